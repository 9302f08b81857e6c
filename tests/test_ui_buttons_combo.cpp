// Combo boxes bound to choice parameters: item ids against real values, writes without
// gestures, read-back without writing back, the fading box's own face.
#include "test_ui_buttons_fixture.h"

#include "ui/controls/KST_ComboBoxLnf.h"
#include "ui/controls/KST_ParameterComboBox.h"

#include <gtest/gtest.h>

using namespace ui_buttons_test;

namespace
{
    // The filter type and distortion type parameters, used by all the tests below.
    constexpr int filterType = KST_ParameterIndex::analogFilter1Type;
    constexpr int distortionType = KST_ParameterIndex::tubeDistortion1Type;

    // The filter-type box as the sound panel builds it: the three entries, ids 1 to 3.
    struct FilterTypeBox
    {
        explicit FilterTypeBox (ProcessorRig& rig) : box (&rig.editor)
        {
            // In the tests below, a real value v selects id v + 1: 2.0 shows "hp".
            const KST_FilterTypePopItem items[] = { { "lp", 0, 1 }, { "bp", 1, 2 }, { "hp", 2, 3 } };
            for (const auto& item : items)
                box.getRootMenu()->addItem (item);
            box.setLookAndFeel (&lookAndFeel);
            box.setBounds (0, 0, 60, 20);
            // This re-announces the current value to the parameter's listeners, so a box built
            // after the value was set can show it.
            rig.parameter (filterType).notifyListeners (false);
        }
        // The look-and-feel is detached before the members are destroyed.
        ~FilterTypeBox() { box.setLookAndFeel (nullptr); }

        KST_FilterTypePopLnf lookAndFeel;
        KST_ParameterComboBox box;
    };

    // The item texts of the fading box, in order.
    const juce::StringArray eightTexts { "one", "two", "three", "four", "five", "six", "seven", "eight" };
}

TEST (ParameterComboBox, ShowsTheFilterTypeAndWritesAPickInAGestureOfItsOwn)
{
    ProcessorRig rig (filterType);
    rig.setFromElsewhere (filterType, 2.0f);
    FilterTypeBox filter (rig);
    // Writes made while setting up are dropped, so only the box's own writes are counted.
    rig.host.values.clear();

    EXPECT_EQ (filter.box.getSelectedId(), 3);
    EXPECT_EQ (filter.box.getText(), "hp");

    // The user's pick arrives as a change of the selection.
    filter.box.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (rig.parameter (filterType).getRealValue(), 0.0f);
    // The single write is wrapped in exactly one gesture begin and one gesture end.
    EXPECT_EQ (rig.host.values, (std::vector<float> { 0.0f }));
    EXPECT_EQ (rig.host.gestureBegins, 1);
    EXPECT_EQ (rig.host.gestureEnds, 1);
    EXPECT_EQ (filter.box.getText(), "lp");
}

TEST (ParameterComboBox, AutomationSelectsWithoutWritingBack)
{
    ProcessorRig rig (filterType);
    FilterTypeBox filter (rig);
    int changes = 0;
    filter.box.onChange = [&] { ++changes; };
    rig.host.values.clear();

    rig.setFromElsewhere (filterType, 1.0f);
    EXPECT_EQ (filter.box.getText(), "bp");
    EXPECT_EQ (changes, 0);
    // The one recorded value is the automation's own write. The box adds none and does not call
    // onChange.
    EXPECT_EQ (rig.host.values.size(), 1u);
}

TEST (ParameterComboBox, RealValuesSelectByTruncation)
{
    ProcessorRig rig;
    FilterTypeBox filter (rig);

    struct Case
    {
        float real;
        int id;
        const char* text;
    };
    const Case cases[] = {
        { 0.0f, 1, "lp" },
        { 1.9f, 2, "bp" },
        { 2.0f, 3, "hp" },
        // Outside the items: no item is selected and no text shows.
        { 3.0f, 0, "" },
    };
    for (const auto& c : cases)
    {
        // This calls the box's listener callback directly with each real value. At 1.9 it selects
        // bp, id 2, because the value is truncated to 1, not rounded to 2.
        filter.box.parameterValueChanged (0.0f, c.real, filterType, true);
        EXPECT_EQ (filter.box.getSelectedId(), c.id) << c.real;
        EXPECT_EQ (filter.box.getText(), c.text) << c.real;
    }
}

TEST (ParameterComboBox, HelpTipFollowsTheMouse)
{
    ProcessorRig rig;
    KST_ParameterComboBox box (&rig.editor);
    // This first enter happens before helpId is set, so it records -1. Both enters record a tip,
    // and the exit hides it once.
    box.mouseEnter (mouseEventIn (box));
    box.helpId = 9;
    box.mouseEnter (mouseEventIn (box));
    box.mouseExit (mouseEventIn (box));

    ASSERT_EQ (rig.editor.shownTips.size(), 2u);
    EXPECT_EQ (rig.editor.shownTips[0].helpId, -1);
    EXPECT_EQ (rig.editor.shownTips[1].helpId, 9);
    EXPECT_TRUE (rig.editor.shownTips[1].fadeIn);
    EXPECT_EQ (rig.editor.hiddenTips, 1);
}

//==============================================================================
TEST (FadingParameterComboBox, HasItsTextsAsIdsAndShowsTheCurrentValueAtOnce)
{
    ProcessorRig rig (distortionType);
    rig.setFromElsewhere (distortionType, 3.0f);
    rig.host.values.clear();

    // Building the box shows the current value (3.0 is "four") without writing anything to the
    // host.
    KST_FadingParameterComboBox box (&rig.editor, distortionType, eightTexts);
    ASSERT_EQ (box.getNumItems(), 8);
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ (box.getItemId (i), i + 1);
        EXPECT_EQ (box.getItemText (i), eightTexts[i]);
        EXPECT_TRUE (box.isItemEnabled (i + 1));
    }
    EXPECT_EQ (box.getText(), "four");
    EXPECT_TRUE (rig.host.values.empty());

    // Id 2 writes a real value of 1.0, again inside one gesture pair.
    box.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (rig.parameter (distortionType).getRealValue(), 1.0f);
    EXPECT_EQ (rig.host.gestureBegins, 1);
    EXPECT_EQ (rig.host.gestureEnds, 1);

    rig.setFromElsewhere (distortionType, 4.0f);
    EXPECT_EQ (box.getText(), "five");
}

TEST (FadingParameterComboBox, OutlineBrightensWhenHoveredOrPressedAndDimsWithTheModule)
{
    struct Case
    {
        bool down;
        bool over;
        float fade;
        juce::uint32 colour;
    };
    const Case cases[] = {
        { false, false, 0.0f, 0xff414141 }, { false, true, 0.0f, 0xff4f4f4f },
        { true, true, 0.0f, 0xff5b5b5b },   { true, false, 0.0f, 0xff5b5b5b },
        { false, false, 1.0f, 0xff2e2e2e }, { false, true, 1.0f, juce::Colour (0xff4f4f4f).darker (0.4f).getARGB() },
    };
    // Pressed gives one colour whether hovered or not. At full fade, the hovered outline is the
    // hovered colour darkened by 0.4.
    for (const auto& c : cases)
        EXPECT_EQ (KST_FadingParameterComboBox::outlineColour (c.down, c.over, c.fade), juce::Colour (c.colour))
            << c.down << c.over << c.fade;
}

TEST (FadingParameterComboBox, FaceDimsTextAndArrowWithTheModule)
{
    ProcessorRig rig;
    // This look-and-feel is installed as the default while the box is drawn.
    EditorLookAndFeel editorLookAndFeel;
    KST_FadingComboboxLnf lookAndFeel;
    rig.setFromElsewhere (distortionType, 0.0f);
    KST_FadingParameterComboBox box (&rig.editor, distortionType, { "MMMM", "two" });
    box.setLookAndFeel (&lookAndFeel);
    box.setBounds (0, 0, 80, 20);

    // Arrow 6 x 4, its right edge 6 pixels inside the box, vertically centred: rows 8 to 11.
    const juce::Point<int> arrowTop (71, 8);
    // Part of the box's left side, where the "MMMM" text is drawn.
    const juce::Rectangle<int> textArea (8, 1, 40, 18);

    struct Case
    {
        float fade;
        juce::uint32 outline;
        juce::Colour text;
        int arrowAlpha;
    };
    // At half fade, the outline and text colours sit halfway between their end points, and the
    // arrow alpha is about 255 / 2, hence 128 with the 2-step tolerance below.
    const Case cases[] = {
        { 0.0f, 0xff414141, juce::Colour (0xfffcc400), 255 },
        { 0.5f, juce::Colour (0xff414141).interpolatedWith (juce::Colour (0xff2e2e2e), 0.5f).getARGB(),
          juce::Colour (0xfffcc400).interpolatedWith (juce::Colour (0xff3c3c3c), 0.5f), 128 },
        { 1.0f, 0xff2e2e2e, juce::Colour (0xff3c3c3c), 0 },
    };
    for (const auto& c : cases)
    {
        box.fadeAmount = c.fade;
        box.fadeChanged();
        const auto image = render (box);
        // Pixel (40, 0) is the middle of the top edge, on the outline.
        EXPECT_EQ (image.getPixelAt (40, 0), juce::Colour (c.outline)) << c.fade;
        EXPECT_NEAR (image.getPixelAt (arrowTop.x, arrowTop.y).getAlpha(), c.arrowAlpha, 2) << c.fade;
        if (c.arrowAlpha > 0)
        {
            // The arrow's colour is compared at full alpha, so only its tint is checked and not
            // its fade.
            EXPECT_TRUE (closeTo (image.getPixelAt (arrowTop.x, arrowTop.y).withAlpha ((juce::uint8) 255),
                                  juce::Colour (0xff646464)));
        }
        // The text colour is read as the strongest pixel in the text area.
        const auto ink = strongestInk (image, textArea);
        EXPECT_TRUE (closeTo (ink.withAlpha ((juce::uint8) 255), c.text, 3))
            << c.fade << " " << ink.toDisplayString (true);
    }
    // Nothing is drawn right of the arrow or inside the box besides text and arrow.
    EXPECT_EQ (render (box).getPixelAt (76, 10).getAlpha(), 0);
    // The look-and-feel is detached before the local look-and-feel objects are destroyed.
    box.setLookAndFeel (nullptr);
}
