#include "TestHelpers.h"
#include "test_ui_editor_topbar_fixture.h"

#include "test_content_fixtures.h"

#include "content/KST_PresetManager.h"
#include "ui/editor/KST_PresetNameButton.h"

#include <gtest/gtest.h>

using topbar_test::TopBarRig;

TEST (UiEditorPresetName, ArrowsStepThroughTheFilteredListAndWrapAtBothEnds)
{
    content_test::ScopedMainFolder main;
    for (const char* name : { "Alpha", "Beta", "Gamma" })
        ASSERT_TRUE (
            content_test::writePresetFile (main.patches().getChildFile (juce::String ("Deep/") + name + ".mirl"),
                                           *content_test::makePresetXml (name, juce::String (name).toLowerCase())));
    TopBarRig rig;
    auto& presets = *rig.rig.processor.getPresetManager();
    ASSERT_EQ (presets.getFilteredList().size(), 3);
    auto& button = rig.bar().getPresetNameButton();

    struct Case
    {
        int current;
        bool up;
        int requested;
    };
    const Case cases[] = {
        { 0, false, 1 },  { 1, false, 2 }, { 2, false, 0 }, // down goes on, and from the last to the first
        { 2, true, 1 },   { 1, true, 0 },  { 0, true, 2 }, // up goes back, and from the first to the last
        { -1, false, 0 }, { -1, true, 0 }, // a current preset outside the list: the first
    };
    for (const auto& c : cases)
    {
        if (c.current >= 0)
            ASSERT_TRUE (presets.loadPreset (*presets.getFilteredList()[c.current]));
        else
            presets.loadDefaultPreset();
        // The synchronous load withdrew any request of the case before.
        ASSERT_EQ (presets.getCurrentFilteredIndex(), c.current);
        ASSERT_EQ (presets.getRequestedIndex(), -1);

        // Looked at as soon as the click has been handled: with no block running the request
        // thread would soon load the request itself.
        (c.up ? button.getUpArrow() : button.getDownArrow()).triggerClick();
        tolvane_test::runMessageLoopUntil ([&] { return presets.getRequestedIndex() != -1; });

        EXPECT_EQ (presets.getRequestedIndex(), c.requested) << c.current << (c.up ? " up" : " down");
        EXPECT_TRUE (presets.isLoadUnderWay() || presets.getCurrentFilteredIndex() == c.requested);
    }
}

TEST (UiEditorPresetName, WithOnlyTheCurrentPresetListedTheArrowsRequestNothing)
{
    content_test::ScopedMainFolder main;
    ASSERT_TRUE (content_test::writePresetFile (main.patches().getChildFile ("Deep/Solo.mirl"),
                                                *content_test::makePresetXml ("Solo", "solo")));
    TopBarRig rig;
    auto& presets = *rig.rig.processor.getPresetManager();
    ASSERT_EQ (presets.getCurrentFilteredIndex(), 0);

    rig.bar().getPresetNameButton().getUpArrow().triggerClick();
    rig.bar().getPresetNameButton().getDownArrow().triggerClick();
    editor_test::runMessageLoop (20);
    EXPECT_FALSE (presets.isLoadUnderWay());
}

TEST (UiEditorPresetName, FieldAndTextColoursPerState)
{
    TopBarRig rig;
    auto& button = rig.bar().getPresetNameButton();
    button.setText ("Deep Bass");

    struct Case
    {
        bool highlighted, down;
        juce::uint32 field;
        juce::uint32 text;
    };
    const Case cases[] = {
        { false, false, 0xff202123, 0xff838383 }, // at rest only the outline shows
        { true, false, 0xff343537, 0xffacacac },
        { false, true, 0xff393a3c, 0xffbababa },
        { true, true, 0xff393a3c, 0xffbababa },
    };

    for (const auto& c : cases)
    {
        juce::Image image (juce::Image::ARGB, button.getWidth(), button.getHeight(), true);
        {
            juce::Graphics g (image);
            g.fillAll (juce::Colour (0xff202123)); // the top bar behind the field
            button.paintButton (g, c.highlighted, c.down);
        }

        EXPECT_EQ (image.getPixelAt (20, 15).getARGB(), c.field) << c.highlighted << c.down;
        EXPECT_EQ (image.getPixelAt (0, 15).getARGB(), 0xff414141u) << "left outline";
        EXPECT_EQ (image.getPixelAt (150, 29).getARGB(), 0xff414141u) << "bottom outline";

        // The brightest pixel of the name is the text colour (fully covered by a stroke).
        juce::Colour brightest = image.getPixelAt (20, 15);
        for (int y = 5; y < 25; ++y)
            for (int x = 100; x < 200; ++x)
                if (image.getPixelAt (x, y).getBrightness() > brightest.getBrightness())
                    brightest = image.getPixelAt (x, y);
        EXPECT_EQ (brightest.getARGB(), c.text) << c.highlighted << c.down;
    }
}
