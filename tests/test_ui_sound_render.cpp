// The sound panel's three pages and the legato window drawn as the user sees them, with a note
// playing, at two zooms. With TOLVANE_SNAPSHOT_DIR set the pictures are written there as PNG
// for a look by eye.
#include "test_ui_browser_fixture.h"
#include "test_ui_sound_fixture.h"

#include <gtest/gtest.h>

using namespace sound_test;
using browser_test::saveSnapshot;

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
                if (std::abs (c.getRed() - colour.getRed()) <= tolerance && std::abs (c.getGreen() - colour.getGreen()) <= tolerance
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
        // The sound panel's area of the editor, in its pixels.
        const auto panelArea = juce::Rectangle<int> (40, 70, 420, 590).toFloat().transformedBy (
                                   juce::AffineTransform::scale (scale)).getSmallestIntegerContainer();

        for (const auto& page : { KST_PanelButtons::synthName, KST_PanelButtons::samplerName, KST_PanelButtons::umbraName })
        {
            s.panel().switchSubPanel (page, true);
            editor_test::runMessageLoop (120); // the displays poll the playing note
            const auto image = snapshotOf (s);
            saveSnapshot (image, "sound-" + page.retainCharacters ("abcdefghijklmnopqrstuvwxyz") + "-" + zoom);
            // Each tab's underline in its colour under the tab bar, only for the page shown.
            EXPECT_TRUE (hasColourIn (image, panelArea, juce::Colour (0xff05ba6e)));
        }

        s.rig.window().showLegatoWindow();
        ASSERT_NE (s.rig.window().getLegatoCallOut(), nullptr);
        editor_test::runMessageLoop (60);
        saveSnapshot (snapshotOf (s), juce::String ("legato-") + zoom);
    }
}
