// The browser and the two dialogs drawn as the user sees them, over a small library. With
// TOLVANE_SNAPSHOT_DIR set the pictures are written there as PNG for a look by eye.
#include "test_ui_browser_fixture.h"

#include <gtest/gtest.h>

using browser_test::BrowserRig;
using tolvane_test::saveSnapshot;

namespace
{
    juce::Image browserSnapshot (BrowserRig& b)
    {
        BrowserRig::finishAnimations();
        return b.rig.editor->createComponentSnapshot (b.rig.editor->getLocalBounds(), true, 1.0f);
    }

    bool nearBrowserColour (juce::Colour a, juce::Colour b, int tolerance = 6)
    {
        return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
               && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
    }
}

TEST (UiBrowserRender, BrowserWithTagsRowsAndSelection)
{
    for (const char* zoom : { "0.7", "1.0", "1.3" })
    {
        BrowserRig b (browser_test::smallLibrary(), zoom);
        b.presets().addTagToFilter ("Favorites");
        b.presets().removeTagFromFilter ("Favorites");
        b.window().actionListenerCallback ("show preset browser");
        auto* browser = b.top<KST_PresetBrowserDialog>();
        ASSERT_NE (browser, nullptr);
        auto image = browserSnapshot (b);
        saveSnapshot (image, juce::String ("browser-") + zoom);

        if (juce::String (zoom) != "1.0")
            continue;

        // The current preset (the first) is selected: accent bar at the row's left edge, row
        // background, under the tag area (panel at x 160, list at y 50 + 121).
        EXPECT_TRUE (nearBrowserColour (image.getPixelAt (161 + 1, 50 + 121 + 30), juce::Colour (0xfffcc400)));
        EXPECT_TRUE (nearBrowserColour (image.getPixelAt (161 + 10, 50 + 121 + 5), juce::Colour (0xff202123)));
        // The dimmed editor outside the panel, and the panel's bottom strip.
        EXPECT_TRUE (nearBrowserColour (image.getPixelAt (700, 400), juce::Colour (0xff202123)));
        EXPECT_TRUE (nearBrowserColour (image.getPixelAt (400, 50 + 580), juce::Colour (0xff2e3134)));
    }
}

TEST (UiBrowserRender, SaveAsDialogWithARefusal)
{
    BrowserRig b;
    b.window().actionListenerCallback ("show saveas dialog");
    auto* dialog = b.top<KST_SaveAsDialog>();
    ASSERT_NE (dialog, nullptr);
    saveSnapshot (browserSnapshot (b), "saveas");

    dialog->getNameEditor().setText ("Version 1.2");
    EXPECT_FALSE (dialog->savePreset());
    saveSnapshot (browserSnapshot (b), "saveas-refused");
}

TEST (UiBrowserRender, SampleToFactoryDialog)
{
    {
        BrowserRig b;
        b.window().actionListenerCallback ("show save sample to factory");
        ASSERT_NE (b.top<KST_SampleToFactoryDialog>(), nullptr);
        saveSnapshot (browserSnapshot (b), "factory-add");
    }

    browser_test::SampleRig s ("Imported", "/Imported/low.wav");
    s.b.window().actionListenerCallback ("show save sample to factory");
    auto* dialog = s.b.top<KST_SampleToFactoryDialog>();
    ASSERT_NE (dialog, nullptr);
    saveSnapshot (browserSnapshot (s.b), "factory-edit");

    dialog->getNameEditor().setText ("Deep Growl");
    ASSERT_TRUE (dialog->addSampleToFactory());
    saveSnapshot (browserSnapshot (s.b), "factory-stored");
}

TEST (UiBrowserRender, NewPackOverlay)
{
    BrowserRig b;
    b.window().actionListenerCallback ("show preset browser");
    auto* browser = b.top<KST_PresetBrowserDialog>();
    ASSERT_NE (browser, nullptr);
    browser->getTagCloud().showNewBankOverlay();
    saveSnapshot (browserSnapshot (b), "browser-newpack");
}
