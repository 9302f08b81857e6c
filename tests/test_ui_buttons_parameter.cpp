// Buttons bound to processor parameters: the image parameter button, the power switch and the
// wave-type radio group. Clicks write through the real parameters; changes made elsewhere
// come back as toggle states.
#include "test_ui_buttons_fixture.h"

#include "ui/controls/KST_ButtonIcons.h"
#include "ui/controls/KST_ButtonStyle.h"
#include "ui/controls/KST_ImageParameterButton.h"
#include "ui/controls/KST_OnOffButton.h"
#include "ui/controls/KST_WaveTypeButton.h"

#include <gtest/gtest.h>

using namespace ui_buttons_test;

namespace
{
    constexpr int distortionSwitch = KST_ParameterIndex::tubeDistortion1Bypass;
    constexpr int waveType = KST_ParameterIndex::analogOscillator1Wavetype;

    // The button is made visible first and then forced into the given state. The image is
    // therefore drawn as that state, whatever the mouse would give.
    juce::Image renderInState (juce::Button& button, juce::Button::ButtonState state)
    {
        button.setVisible (true);
        button.setState (state);
        return render (button);
    }

    // These buttons keep their own hover flag, set by the mouse entering and leaving.
    template <typename ButtonType>
    juce::Image renderHovered (ButtonType& button, bool on, bool hovered, juce::Button::ButtonState state)
    {
        // The toggle is set without notification, so no change message goes out while a case is
        // being prepared. The hover flag is then set by a real enter or exit, apart from the
        // ButtonState.
        button.setToggleState (on, juce::dontSendNotification);
        if (hovered)
            button.mouseEnter (mouseEventIn (button));
        else
            button.mouseExit (mouseEventIn (button));
        // Hover and ButtonState are independent inputs here, so a case can pair a hovered flag
        // with buttonNormal, or a non-hovered flag with buttonDown.
        return renderInState (button, state);
    }
}

//==============================================================================
TEST (ImageParameterButton, ClickWritesTheToggleStateInAGestureOfItsOwn)
{
    // The switch is put at 0 before the button exists, and the host's record is then emptied.
    // After that, the recorded values hold only what the clicks below write.
    ProcessorRig rig (distortionSwitch);
    rig.setFromElsewhere (distortionSwitch, 0.0f);
    rig.host.values.clear();

    // The last argument, true, puts the caption before the icon, as the placement test further
    // down shows.
    KST_ImageParameterButton button (&rig.editor, distortionSwitch, juce::Colour (0xfffcc400), squareIcon (8), "drive",
                                     true);
    button.setClickingTogglesState (true);
    button.setBounds (0, 0, 80, 20);
    EXPECT_FALSE (button.getToggleState());

    // The first click turns the toggle on, and the parameter follows it to 1. The second click
    // takes both back to 0.
    click (button);
    EXPECT_TRUE (button.getToggleState());
    EXPECT_EQ (rig.parameter (distortionSwitch).getValue(), 1.0f);

    click (button);
    EXPECT_FALSE (button.getToggleState());
    EXPECT_EQ (rig.parameter (distortionSwitch).getValue(), 0.0f);

    // Two clicks give two written values. Each one is wrapped in its own begin and end pair, hence
    // two begins and two ends rather than one long gesture.
    EXPECT_EQ (rig.host.values, (std::vector<float> { 1.0f, 0.0f }));
    EXPECT_EQ (rig.host.gestureBegins, 2);
    EXPECT_EQ (rig.host.gestureEnds, 2);
}

TEST (ImageParameterButton, FollowsTheParameterWithoutRunningItsClickHandler)
{
    ProcessorRig rig (distortionSwitch);
    // The button is created while the parameter already reads 1, so it starts on without any
    // click.
    rig.setFromElsewhere (distortionSwitch, 1.0f);

    KST_ImageParameterButton button (&rig.editor, distortionSwitch, juce::Colour (0xfffcc400), squareIcon (8), "drive",
                                     true);
    EXPECT_TRUE (button.getToggleState());

    // The counter catches any run of onClick. Toggle changes that come from the parameter must
    // leave it at 0.
    int clicks = 0;
    button.onClick = [&] { ++clicks; };
    rig.setFromElsewhere (distortionSwitch, 0.0f);
    EXPECT_FALSE (button.getToggleState());
    rig.setFromElsewhere (distortionSwitch, 1.0f);
    EXPECT_TRUE (button.getToggleState());
    EXPECT_EQ (clicks, 0);
}

TEST (ImageParameterButton, UnboundButtonOnlyToggles)
{
    // The rig gets -1 and the button is built without an index, so it is bound to no parameter. A
    // click still flips the toggle, but the host records no value.
    ProcessorRig rig (-1);
    KST_ImageParameterButton button (&rig.editor, juce::Colour (0xfffcc400), squareIcon (8), "glide", true);
    button.setClickingTogglesState (true);
    button.setBounds (0, 0, 80, 20);

    EXPECT_FALSE (button.getToggleState());
    click (button);
    EXPECT_TRUE (button.getToggleState());
    EXPECT_TRUE (rig.host.values.empty());
}

TEST (ImageParameterButton, FrameAndIconColoursPerState)
{
    ProcessorRig rig;
    EditorLookAndFeel lookAndFeel;
    KST_ImageParameterButton button (&rig.editor, distortionSwitch, juce::Colour (0xfffcc400), squareIcon (8), "",
                                     true);
    // The width is 40 with an empty caption, so the icon box is the whole area that remains.
    button.setBounds (0, 0, 40, 20);

    // The empty name leaves 6 pixels: the icon box is (6, 4, 34, 12) and the fitted square
    // icon sits in its middle, 12 x 12 from x = 17.
    struct Case
    {
        bool on;
        bool hovered;
        juce::Button::ButtonState state;
        juce::uint32 frame;
        juce::uint32 icon;
    };
    // Hover brightens both the frame and the icon. A pressed button uses the same colours whether
    // or not the hover flag is set, as the two buttonDown rows with the toggle on show.
    const Case cases[] = {
        { true, false, juce::Button::buttonNormal, 0xff414141, 0xfffcc400 },
        { true, true, juce::Button::buttonNormal, 0xff4f4f4f, 0xfffcc812 },
        { true, true, juce::Button::buttonDown, 0xff5b5b5b, 0xfffccc23 },
        { true, false, juce::Button::buttonDown, 0xff5b5b5b, 0xfffccc23 },
        { false, false, juce::Button::buttonNormal, 0xff414141, 0xff838383 },
        { false, true, juce::Button::buttonNormal, 0xff4f4f4f, 0xff8c8c8c },
        { false, false, juce::Button::buttonDown, 0xff5b5b5b, 0xff949494 },
    };

    for (const auto& c : cases)
    {
        const auto image = renderHovered (button, c.on, c.hovered, c.state);
        // Pixel (20, 0) on the top edge samples the frame. Pixel (23, 10) falls inside the
        // 12-pixel icon square, which spans x 17 to 28 and y 4 to 15.
        EXPECT_EQ (image.getPixelAt (20, 0), juce::Colour (c.frame)) << c.on << c.hovered << (int) c.state;
        EXPECT_EQ (image.getPixelAt (23, 10), juce::Colour (c.icon)) << c.on << c.hovered << (int) c.state;
        // The icon's top-left corner (17, 4) is fully opaque, and the column just left of it (16,
        // 10) is empty. Together they pin the icon's placement exactly.
        EXPECT_EQ (image.getPixelAt (17, 4).getAlpha(), 255);
        EXPECT_EQ (image.getPixelAt (16, 10).getAlpha(), 0);
    }
}

TEST (ImageParameterButton, FullyDimmedShowsNoIconAndDarkFrameAndCaption)
{
    ProcessorRig rig;
    EditorLookAndFeel lookAndFeel;
    KST_ImageParameterButton button (&rig.editor, distortionSwitch, juce::Colour (0xfffcc400), squareIcon (8), "MMM",
                                     true);
    button.setBounds (0, 0, 80, 20);
    button.setToggleState (true, juce::dontSendNotification);
    // The amount is set and then announced with fadeChanged. At 1 the button is fully dimmed.
    button.fadeAmount = 1.0f;
    button.fadeChanged();

    const auto image = render (button);
    // The caption area runs from x 1 to textWidth + 5, and the icon's box is taken to start at
    // textWidth + 7. Both are derived from the measured width of "MMM" in the default font.
    const int textWidth = KST_ButtonStyle::textWidth (KST_ButtonStyle::defaultFont(), "MMM");
    EXPECT_EQ (image.getPixelAt (40, 0), juce::Colour (0xff2e2e2e));
    const auto caption = strongestInk (image, { 1, 1, textWidth + 5, 18 });
    // Text edges are only partly opaque, so the strongest ink is compared with its alpha forced to
    // 255, within a tolerance of 3.
    EXPECT_TRUE (closeTo (caption.withAlpha ((juce::uint8) 255), juce::Colour (0xff3c3c3c), 3));
    // Nothing of the icon: its box holds only the frame.
    EXPECT_EQ (strongestInk (image, { textWidth + 7, 2, 80 - textWidth - 8, 16 }).getAlpha(), 0);
}

TEST (ImageParameterButton, IconSitsRightOfTheCaptionOrLeftOfIt)
{
    ProcessorRig rig;
    for (const bool textFirst : { true, false })
    {
        KST_ImageParameterButton button (&rig.editor, juce::Colour (0xfffcc400), squareIcon (8), "", textFirst);
        button.setBounds (0, 0, 40, 20);
        const auto image = render (button);
        // Icon box (6, 4, 34, 12) or (0, 4, 34, 12): a centred 12-pixel square.
        const int left = textFirst ? 17 : 11;
        // With an empty caption the icon is the only ink. The first fully opaque column (threshold
        // 255) is therefore its left edge: 6 + (34 - 12) / 2 = 17 with the caption first, or 0 +
        // 11 = 11 without.
        EXPECT_EQ (firstInkColumn (image, image.getBounds(), 255), left) << textFirst;
    }
}

TEST (ImageParameterButton, HelpTipAndHoverFollowTheMouse)
{
    ProcessorRig rig;
    KST_ImageParameterButton button (&rig.editor, distortionSwitch, juce::Colour (0xfffcc400), squareIcon (8), "drive",
                                     true);
    // Entering with a help id shows one tip that fades in, and leaving hides it once. The hover
    // flag follows both calls.
    button.helpId = 33;

    button.mouseEnter (mouseEventIn (button));
    EXPECT_TRUE (button.isHovered);
    ASSERT_EQ (rig.editor.shownTips.size(), 1u);
    EXPECT_EQ (rig.editor.shownTips[0].helpId, 33);
    EXPECT_TRUE (rig.editor.shownTips[0].fadeIn);

    button.mouseExit (mouseEventIn (button));
    EXPECT_FALSE (button.isHovered);
    EXPECT_EQ (rig.editor.hiddenTips, 1);
}

//==============================================================================
TEST (OnOffButton, ReadsTheParameterAndWritesEveryClickInAGestureOfItsOwn)
{
    ProcessorRig rig (distortionSwitch);
    rig.setFromElsewhere (distortionSwitch, 1.0f);
    rig.host.values.clear();

    // No setClickingTogglesState call is made here, yet each click flips the state. The on/off
    // button toggles on its own and is named "OnOff".
    KST_OnOffButton button (&rig.editor, distortionSwitch);
    button.setBounds (0, 0, 20, 20);
    EXPECT_EQ (button.getName(), "OnOff");
    EXPECT_TRUE (button.getToggleState());

    click (button);
    EXPECT_FALSE (button.getToggleState());
    EXPECT_EQ (rig.parameter (distortionSwitch).getValue(), 0.0f);
    click (button);
    EXPECT_EQ (rig.parameter (distortionSwitch).getValue(), 1.0f);

    // Each click writes once, each inside its own gesture. That is why two values give two begins
    // and two ends.
    EXPECT_EQ (rig.host.values, (std::vector<float> { 0.0f, 1.0f }));
    EXPECT_EQ (rig.host.gestureBegins, 2);
    EXPECT_EQ (rig.host.gestureEnds, 2);
}

TEST (OnOffButton, FollowsItsOwnParameterOnly)
{
    ProcessorRig rig;
    KST_OnOffButton button (&rig.editor, distortionSwitch);

    rig.setFromElsewhere (distortionSwitch, 0.0f);
    EXPECT_FALSE (button.getToggleState());

    // A change reported for the next parameter index leaves the button off. It reacts only to
    // changes for its own index.
    button.parameterValueChanged (1.0f, 1.0f, distortionSwitch + 1, true);
    EXPECT_FALSE (button.getToggleState());

    rig.setFromElsewhere (distortionSwitch, 1.0f);
    EXPECT_TRUE (button.getToggleState());
}

TEST (OnOffButton, PowerSymbolColoursAndGeometry)
{
    ProcessorRig rig;
    KST_OnOffButton button (&rig.editor, distortionSwitch);
    button.setBounds (0, 0, 20, 20);

    struct Case
    {
        bool on;
        juce::Button::ButtonState state;
        juce::uint32 colour;
    };
    // Unlike the image button, the hover colour here comes from the buttonOver state rather than a
    // hover flag. The colour brightens from normal to over to down, both on and off.
    const Case cases[] = {
        { true, juce::Button::buttonNormal, 0xfffcc400 }, { true, juce::Button::buttonOver, 0xfffcc917 },
        { true, juce::Button::buttonDown, 0xfffccd2a },   { false, juce::Button::buttonNormal, 0xff646464 },
        { false, juce::Button::buttonOver, 0xff727272 },  { false, juce::Button::buttonDown, 0xff7d7d7d },
    };
    for (const auto& c : cases)
    {
        button.setToggleState (c.on, juce::dontSendNotification);
        const auto image = renderInState (button, c.state);
        // The ring at three o'clock (radius 9 around (10, 10), 2 wide) and the bar at the top.
        EXPECT_EQ (image.getPixelAt (18, 10), juce::Colour (c.colour)) << c.on << (int) c.state;
        EXPECT_EQ (image.getPixelAt (9, 3), juce::Colour (c.colour)) << c.on << (int) c.state;
        // Pixel (10, 14) lies between the centre and the lower ring, inside the symbol, and is
        // left empty.
        EXPECT_EQ (image.getPixelAt (10, 14).getAlpha(), 0);
    }

    // The ring has radius 9 around (10, 10) in a 20 by 20 box, so its left, right and bottom lie
    // at 1, 19 and 19.
    const auto ring = KST_OnOffButton::createPowerRing (20, 20).getBounds();
    EXPECT_NEAR (ring.getX(), 1.0f, 2.0e-3f);
    EXPECT_NEAR (ring.getRight(), 19.0f, 2.0e-3f);
    EXPECT_NEAR (ring.getBottom(), 19.0f, 2.0e-3f);
    // The opening of 72 degrees faces up: the ring's ends lie 9 cos 36 degrees above the centre.
    EXPECT_NEAR (ring.getY(), 10.0f - 9.0f * std::cos (0.6283185f), 1.0e-3f);

    juce::Path bar;
    // The bar is a vertical segment at x = 10, running from the top edge down to just past y = 9.
    KST_OnOffButton::addPowerBar (bar, 20);
    EXPECT_EQ (bar.getBounds().getX(), 10.0f);
    EXPECT_EQ (bar.getBounds().getY(), 0.0f);
    EXPECT_NEAR (bar.getBounds().getBottom(), 9.00009f, 1.0e-4f);
}

//==============================================================================
namespace
{
    // The oscillator panel's wave group, delivered its first value as the opening editor does.
    struct WaveGroup
    {
        // One button is made for each entry of KST_WaveTypeButtons, in that order, so a button's
        // index matches its position in the list.
        explicit WaveGroup (ProcessorRig& rig) : group (&rig.editor)
        {
            for (const auto& info : KST_WaveTypeButtons)
            {
                auto* button = buttons.add (new KST_WaveTypeButton (&rig.editor, info.name, juce::Colour (0xff05ba6e),
                                                                    KST_ButtonStyle::createIcon (info.iconSvg)));
                button->helpId = info.helpId;
                button->setVisible (true);
                // The radio group works among siblings.
                parent.addAndMakeVisible (button);
                group.addButton (button);
            }
            // This pushes the parameter's present value to its listeners, the group among them.
            // The matching button is therefore already on when construction ends.
            rig.parameter (waveType).notifyListeners (false);
        }

        // This returns the index of the single button that is on. Otherwise it gives -100 minus
        // the number that are on: -100 means none are on, and -102 means two are on.
        int selected() const
        {
            int result = -1, count = 0;
            for (int i = 0; i < buttons.size(); ++i)
                if (buttons[i]->getToggleState())
                    result = i, ++count;
            return count == 1 ? result : -100 - count;
        }

        // Members are destroyed in reverse order: the group first, then the buttons, then their
        // parent. The group therefore never holds a button that has already been deleted.
        juce::Component parent;
        juce::OwnedArray<KST_WaveTypeButton> buttons;
        KST_ParameterGroupControl group;
    };
}

TEST (WaveTypeGroup, ClicksWriteThePositionAndSwitchTheOthersOff)
{
    ProcessorRig rig (waveType);
    rig.setFromElsewhere (waveType, 0.0f);
    WaveGroup waves (rig);
    // The record is emptied after the group's first notification, so only the clicks below are
    // counted.
    rig.host.values.clear();
    EXPECT_EQ (waves.selected(), 0);

    click (*waves.buttons[2]);
    EXPECT_EQ (waves.selected(), 2);
    EXPECT_EQ (rig.parameter (waveType).getRealValue(), 2.0f);

    click (*waves.buttons[3]);
    EXPECT_EQ (waves.selected(), 3);
    EXPECT_EQ (rig.parameter (waveType).getRealValue(), 3.0f);

    // Clicking the selected button keeps it and writes nothing.
    click (*waves.buttons[3]);
    EXPECT_EQ (waves.selected(), 3);

    const auto& range = rig.parameter (waveType).getRange();
    // The host receives normalised values, the real positions 2 and 3 converted through the
    // parameter's range. The third click adds nothing.
    EXPECT_EQ (rig.host.values, (std::vector<float> { range.convertTo0to1 (2.0f), range.convertTo0to1 (3.0f) }));
    // Each write in a gesture of its own, so that a host records it.
    EXPECT_EQ (rig.host.gestureBegins, 2);
    EXPECT_EQ (rig.host.gestureEnds, 2);
}

TEST (WaveTypeGroup, AutomationSelectsWithoutWritingBack)
{
    ProcessorRig rig (waveType);
    WaveGroup waves (rig);
    rig.host.values.clear();

    rig.setFromElsewhere (waveType, 2.0f);
    EXPECT_EQ (waves.selected(), 2);
    // Position 2 in the list is the button named "saw".
    EXPECT_EQ (waves.buttons[2]->getName(), "saw");
    rig.setFromElsewhere (waveType, 1.0f);
    EXPECT_EQ (waves.selected(), 1);

    // Only the two values set from elsewhere are recorded. The group's reaction to them writes
    // nothing back.
    EXPECT_EQ (rig.host.values.size(), 2u);

    // A value without a button selects none.
    waves.group.parameterValueChanged (1.0f, 7.0f, waveType, true);
    EXPECT_EQ (waves.selected(), -100);
    waves.group.parameterValueChanged (0.0f, -1.0f, waveType, true);
    EXPECT_EQ (waves.selected(), -100);
}

TEST (WaveTypeGroup, ButtonsOutlivingTheGroupNoLongerReachIt)
{
    ProcessorRig rig (waveType);
    juce::Component parent;
    KST_WaveTypeButton sine (&rig.editor, "sine", juce::Colour (0xff05ba6e),
                             KST_ButtonStyle::createIcon (KST_ButtonIcons::sineWave));
    KST_WaveTypeButton saw (&rig.editor, "saw", juce::Colour (0xff05ba6e),
                            KST_ButtonStyle::createIcon (KST_ButtonIcons::sawWave));
    parent.addAndMakeVisible (sine);
    parent.addAndMakeVisible (saw);
    {
        // The group lives only inside this block, so it is gone before the click below.
        KST_ParameterGroupControl group (&rig.editor);
        group.addButton (&sine);
        group.addButton (&saw);
    }
    rig.host.values.clear();
    // The click still toggles the button by itself. Yet with the group gone, no value reaches the
    // host.
    click (saw);
    EXPECT_TRUE (saw.getToggleState());
    EXPECT_TRUE (rig.host.values.empty());
}

TEST (WaveTypeButton, IconAndNameAreCentredInFiftyFourPixelsAndTinted)
{
    ProcessorRig rig;
    EditorLookAndFeel lookAndFeel;
    KST_WaveTypeButton square (&rig.editor, "square", juce::Colour (0xff05ba6e),
                               KST_ButtonStyle::createIcon (KST_ButtonIcons::squareWave));
    // The button sizes itself to 60 by 20 on construction, starts off and toggles on click without
    // any setup.
    EXPECT_EQ (square.getWidth(), 60);
    EXPECT_EQ (square.getHeight(), 20);
    EXPECT_FALSE (square.getToggleState());
    EXPECT_TRUE (square.getClickingTogglesState());

    const int textWidth = KST_ButtonStyle::textWidth (KST_ButtonStyle::defaultFont(), "square");
    // The icon and its gap take 14 pixels, and the caption follows. The whole is centred in 54
    // pixels; for a caption 30 wide, x0 = (54 - 44) / 2 = 5.
    const int x0 = (54 - (14 + textWidth)) / 2;
    EXPECT_EQ (square.getIconX(), x0);

    // The icon's right edge (a full-pixel column from y = 7 to 12 of the 8-high artwork centred
    // at y = 6) and the name in the state's colour. A name wider than 40 pixels pushes the
    // icon's start left of the button.
    struct Case
    {
        bool on;
        bool hovered;
        juce::Button::ButtonState state;
        juce::uint32 colour;
    };
    const Case cases[] = {
        { true, false, juce::Button::buttonNormal, 0xff05ba6e },
        { true, true, juce::Button::buttonNormal, juce::Colour (0xff05ba6e).brighter (0.1f).getARGB() },
        { false, false, juce::Button::buttonNormal, 0xff646464 },
        { false, true, juce::Button::buttonNormal, 0xff727272 },
        { false, false, juce::Button::buttonDown, 0xff7d7d7d },
    };
    for (const auto& c : cases)
    {
        const auto image = renderHovered (square, c.on, c.hovered, c.state);
        // Column x0 + 13 is the icon's last full column and x0 + 14 is empty. The caption is
        // searched from x0 + 20 onwards, in the same colour as the icon.
        EXPECT_EQ (image.getPixelAt (x0 + 13, 10), juce::Colour (c.colour)) << c.on << c.hovered << (int) c.state;
        EXPECT_EQ (image.getPixelAt (x0 + 14, 10).getAlpha(), 0);
        const auto caption = strongestInk (image, { x0 + 20, 0, 40, 20 });
        EXPECT_TRUE (closeTo (caption.withAlpha ((juce::uint8) 255), juce::Colour (c.colour), 3));
    }
}

TEST (WaveTypeButton, HelpTipOnEnterAndExit)
{
    ProcessorRig rig;
    KST_WaveTypeButton saw (&rig.editor, "saw", juce::Colour (0xff05ba6e),
                            KST_ButtonStyle::createIcon (KST_ButtonIcons::sawWave));
    saw.helpId = 42;
    // Entering and leaving once gives one tip shown, with the button's help id, and one tip
    // hidden. The hover flag is clear at the end.
    saw.mouseEnter (mouseEventIn (saw));
    saw.mouseExit (mouseEventIn (saw));
    ASSERT_EQ (rig.editor.shownTips.size(), 1u);
    EXPECT_EQ (rig.editor.shownTips[0].helpId, 42);
    EXPECT_EQ (rig.editor.hiddenTips, 1);
    EXPECT_FALSE (saw.isHovered);
}
