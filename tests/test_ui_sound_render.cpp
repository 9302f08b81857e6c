// The sound panel's three pages and the legato window drawn as the user sees them, with a note
// playing, at two zooms. With TOLVANE_SNAPSHOT_DIR set the pictures are written there as PNG
// for a look by eye.
#include "SnapshotWriter.h"
#include "test_ui_sound_fixture.h"
#include "ui/controls/KST_PanelButton.h"

#include <gtest/gtest.h>

using namespace sound_test;
using tolvane_test::saveSnapshot;

namespace
{
    juce::Image snapshotOf (SoundRig& s)
    {
        finishAnimations();
        return s.rig.editor->createComponentSnapshot (s.rig.editor->getLocalBounds(), true, 1.0f);
    }

    // Whether an area of the picture holds a pixel close to the colour.
    bool hasColourIn (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance = 20)
    {
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const auto c = image.getPixelAt (x, y);
                if (std::abs (c.getRed() - colour.getRed()) <= tolerance
                    && std::abs (c.getGreen() - colour.getGreen()) <= tolerance
                    && std::abs (c.getBlue() - colour.getBlue()) <= tolerance)
                    return true;
            }
        return false;
    }
}

TEST (UiSoundRender, EveryPageAndTheLegatoWindowWithANotePlaying)
{
    for (const char* zoom : { "1.0", "1.3" })
    {
        SoundRig s (zoom);
        s.playNote();
        const float scale = s.rig.editor->getZoom();
        // A rectangle of the main window's design, in the editor's pixels.
        const auto area = [scale] (int x, int y, int w, int h)
        {
            return juce::Rectangle<int> (x, y, w, h)
                .toFloat()
                .transformedBy (juce::AffineTransform::scale (scale))
                .getSmallestIntegerContainer();
        };

        // What shows that the page is up and the note plays: the oscilloscope's green trace,
        // the sampler tab's orange underline, the Umbra keyboard's purple note dot.
        struct Page
        {
            juce::String name;
            juce::Button* tab;
            juce::Rectangle<int> where;
            juce::uint32 colour;
        };
        auto& tabs = s.panel().getTabs();
        const Page pages[] = {
            { KST_PanelButtons::synthName, &tabs.getSynthTab(), area (171, 351, 288, 108), 0xff05ba6e },
            { KST_PanelButtons::samplerName, &tabs.getSamplerTab(), area (282, 128, 86, 2), 0xffff8a00 },
            { KST_PanelButtons::umbraName, &tabs.getUmbraTab(), area (60, 390, 150, 80), 0xffb545ec },
        };
        for (const auto& page : pages)
        {
            page.tab->triggerClick();
            // The switch comes through two message hops and the displays poll the playing note:
            // a loaded machine delays both, so they are waited for.
            juce::Image image;
            const auto shows = [&]
            {
                image = snapshotOf (s);
                return hasColourIn (image, page.where, juce::Colour (page.colour));
            };
            const auto deadline = tolvane_test::deadlineIn (2000);
            do
                editor_test::runMessageLoop (30);
            while (! shows() && juce::Time::getMillisecondCounter() < deadline);
            saveSnapshot (image, "sound-" + page.name.retainCharacters ("abcdefghijklmnopqrstuvwxyz") + "-" + zoom);
            EXPECT_TRUE (hasColourIn (image, page.where, juce::Colour (page.colour))) << page.name << " at " << zoom;
        }

        s.rig.showOnDesktop();
        s.rig.window().showLegatoWindow();
        ASSERT_NE (s.rig.window().getLegatoCallOut(), nullptr);
        editor_test::runMessageLoop (60);
        saveSnapshot (snapshotOf (s), juce::String ("legato-") + zoom);
    }
}
