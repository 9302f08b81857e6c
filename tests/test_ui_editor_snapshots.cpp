#include "SnapshotWriter.h"
#include "test_ui_editor_fixture.h"

#include "content/KST_FileManager.h"
#include "ui/controls/KST_ButtonStyle.h"
#include "ui/editor/MRFileRenderControl.h"
#include "ui/editor/MRTopBar.h"
#include "ui/editor/MRWelcomePanel.h"

#include <gtest/gtest.h>

using editor_test::EditorRig;
using tolvane_test::saveSnapshot;

namespace
{
    MRTopBar& topBar (EditorRig& rig)
    {
        return *dynamic_cast<MRTopBar*> (rig.window().getTopBar());
    }

    bool rowHasColour (const juce::Image& image, int y, int x0, int x1, juce::Colour colour)
    {
        for (int x = x0; x < x1; ++x)
            if (image.getPixelAt (x, y) == colour)
                return true;
        return false;
    }
}

TEST (UiEditorSnapshots, TopBarAndWelcomePanelAtZoom100And130)
{
    for (const char* zoomText : { "1.0", "1.3" })
    {
        EditorRig rig (zoomText);
        const float zoom = rig.editor->getZoom();
        const auto barHeight = (int) std::ceil (70.0f * zoom);

        auto bar = rig.editor->createSnapshot (0, 0, rig.editor->getWidth(), barHeight);
        saveSnapshot (bar, juce::String ("top-bar-") + zoomText);
        // The bar's own fill covers its whole height.
        EXPECT_EQ (bar.getPixelAt (5, barHeight - 2).getARGB(), 0xff202123u);

        rig.window().actionListenerCallback ("show welcome panel");
        ASSERT_EQ (rig.window().getNumOverlays(), 1);
        // Drawn once its fade is over, which a loaded machine may hold up past its length.
        auto* panel = rig.window().getOverlay (0);
        ASSERT_TRUE (tolvane_test::runMessageLoopUntil (
            [panel] { return ! juce::Desktop::getInstance().getAnimator().isAnimating (panel); }));
        auto welcome = rig.editor->createSnapshot (0, 0, rig.editor->getWidth(), rig.editor->getHeight());
        saveSnapshot (welcome, juce::String ("welcome-") + zoomText);

        // The box's colour shows beside the links, and the veil outside it.
        const int boxLeft = (int) std::ceil (243.0f * zoom) + 2;
        EXPECT_TRUE (rowHasColour (welcome, (int) (600.0f * zoom), boxLeft, boxLeft + 10, juce::Colour (0xff2e3134)));
        EXPECT_FALSE (rowHasColour (welcome, (int) (600.0f * zoom), 0, boxLeft - 4, juce::Colour (0xff2e3134)));
    }
}

TEST (UiEditorSnapshots, RecorderStripInEachState)
{
    for (const char* zoomText : { "1.0", "1.3" })
    {
        EditorRig rig (zoomText);
        const float zoom = rig.editor->getZoom();
        auto& control = topBar (rig).getRecorderControl();
        const auto file = KST_FileManager::getInstance()->getRecordingsFolder().getChildFile ("C2-bass.wav");
        ASSERT_TRUE (file.replaceWithText ("RIFF"));

        juce::Image strip (juce::Image::RGB, (int) (130.0f * zoom), (int) (4.0f * 40.0f * zoom), true);
        {
            juce::Graphics g (strip);
            int row = 0;
            for (int type : { 0, 9, 11, 12 })
            {
                if (type != 0)
                {
                    KST_Message message (type);
                    message.payload[0] = file.getFullPathName();
                    control.messageReceived (&message);
                }
                const auto shot = rig.editor->createSnapshot ((int) (615.0f * zoom), (int) (17.0f * zoom),
                                                              (int) (130.0f * zoom), (int) (40.0f * zoom));
                g.drawImageAt (shot, 0, (int) ((float) (row++ * 40) * zoom));
            }
        }
        saveSnapshot (strip, juce::String ("recorder-") + zoomText);

        // The finished state draws its lighter chip behind the text.
        const auto finished = rig.editor->createSnapshot ((int) (623.0f * zoom), (int) (22.0f * zoom),
                                                          (int) (110.0f * zoom), (int) (30.0f * zoom));
        EXPECT_EQ (finished.getPixelAt ((int) (12.0f * zoom), (int) (15.0f * zoom)).getARGB(), 0xff2e3134u);
        file.deleteFile();
    }
}

TEST (UiEditorSnapshots, TextsFitTheirBoxes)
{
    EditorRig rig;
    const auto font = KST_ButtonStyle::defaultFont();
    auto width = [&font] (const juce::String& text) { return font.getStringWidthFloat (text); };

    // The recorder's texts start at x 20 (x 36 beside the file icon) and end before the
    // 110-unit strip does, "Drag File" before the cancel button at 94.
    for (const char* text : { "Sample", "Waiting...", "Recording" })
        EXPECT_LE (20.0f + width (text), 110.0f) << text;
    EXPECT_LE (36.0f + width ("Drag File"), 94.0f);

    // The version line fits its 441-unit line without squeezing.
    EXPECT_LE (width (MRWelcomePanel::getVersionLine()), 441.0f);

    // The packs caption (20 units, from x 10) ends before the link arrow, which takes the
    // right third of the button's height plus 10.
    MRWelcomePanel panel (rig.editor.get());
    const auto& packs = panel.getPacksButton();
    EXPECT_LE (10.0f + KST_ButtonStyle::titleFont().getStringWidthFloat ("tolvane packs"),
               (float) (packs.getWidth() - packs.getHeight() / 3 - 10 - 2));
    EXPECT_LE (packs.getRight(), 243 + 474 - 10) << "inside the box";

    // A preset name of ordinary length stays clear of the arrows.
    EXPECT_LE ((300.0f + width ("Default")) / 2.0f, 273.0f);

    // "Save" and "New" do not overlap each other or the recorder strip.
    auto& bar = topBar (rig);
    EXPECT_LE (bar.getSaveButton().getRight(), bar.getNewButton().getX());
    EXPECT_LE (bar.getNewButton().getRight(), bar.getRecorderControl().getX());
}
