// The tuner's pitch and octave selectors: key layout, click reports, selection and marking,
// and how a key draws its state.
#include "test_ui_buttons_fixture.h"

#include "ui/controls/KST_PitchSelector.h"

#include <gtest/gtest.h>

using namespace ui_buttons_test;

namespace
{
    // Records each pitchSelected call in a shared vector as tag * 100 + index, so one vector shows
    // both which listener heard the call and which key it named. For example, listener 2 hearing
    // key 7 logs 207, and the order of entries is the order of the calls.
    struct PitchLog final : public KST_PitchSelectorComponent::Listener
    {
        // Holds a reference to the caller's vector, so that vector must outlive the log.
        explicit PitchLog (std::vector<int>& calls, int tagToUse) : log (calls), tag (tagToUse) {}
        void pitchSelected (int index) override { log.push_back (tag * 100 + index); }
        std::vector<int>& log;
        int tag;
    };

    // Keeps its own list of reported octave indices, in call order.
    struct OctaveLog final : public KST_OctaveSelectorComponent::Listener
    {
        void octaveSelected (int index) override { calls.push_back (index); }
        std::vector<int> calls;
    };

    // Reference colours: the tests expect selected and marked keys in orange, and unmarked keys
    // and key outlines in grey.
    constexpr juce::uint32 orange = 0xffff8a00;
    constexpr juce::uint32 grey = 0xff838383;
}

TEST (PitchSelector, KeysSitInTwoRowsLikeAKeyboard)
{
    KST_PitchSelectorComponent pitch (nullptr);
    EXPECT_EQ (pitch.getWidth(), 200);
    EXPECT_EQ (pitch.getHeight(), 44);
    ASSERT_EQ (pitch.buttons.size(), 12);

    struct Key
    {
        const char* label;
        int x, y;
    };
    // Natural keys sit on the lower row at y 24, 25 px apart. Sharps sit on the upper row at y 0,
    // 12 px right of the natural before them. There is no sharp between e (x 50) and f (x 75), as
    // on a keyboard.
    const Key keys[] = {
        { "c", 0, 24 },  { "c#", 12, 0 },  { "d", 25, 24 },  { "d#", 37, 0 },  { "e", 50, 24 },  { "f", 75, 24 },
        { "f#", 87, 0 }, { "g", 100, 24 }, { "g#", 112, 0 }, { "a", 125, 24 }, { "a#", 137, 0 }, { "b", 150, 24 },
    };
    for (int i = 0; i < 12; ++i)
    {
        EXPECT_EQ (pitch.buttons[i]->label, keys[i].label);
        // Streaming i adds the key index to any failure message.
        EXPECT_EQ (pitch.buttons[i]->getBounds(), juce::Rectangle<int> (keys[i].x, keys[i].y, 20, 20)) << i;
        // All twelve keys share one radio group id, so turning one on turns the others off.
        EXPECT_EQ (pitch.buttons[i]->getRadioGroupId(), 8619);
    }

    KST_OctaveSelectorComponent octave (nullptr);
    // Seven octave keys 25 px apart, each 20 wide, so the last one spans x 150 to 170 within the
    // 200 px strip.
    EXPECT_EQ (octave.getBounds(), juce::Rectangle<int> (0, 0, 200, 20));
    ASSERT_EQ (octave.buttons.size(), 7);
    for (int i = 0; i < 7; ++i)
    {
        EXPECT_EQ (octave.buttons[i]->label, juce::String (i));
        EXPECT_EQ (octave.buttons[i]->getBounds(), juce::Rectangle<int> (25 * i, 0, 20, 20));
        EXPECT_EQ (octave.buttons[i]->getRadioGroupId(), 58943);
    }
}

TEST (PitchSelector, ClickReportsTheSwitchedOffKeyThenTheNewOneToTheLastListenerFirst)
{
    KST_PitchSelectorComponent pitch (nullptr);
    std::vector<int> calls;
    PitchLog first (calls, 1), second (calls, 2);
    pitch.addListener (&first);
    pitch.addListener (&second);
    pitch.setVisible (true);

    // selectIndex sets the selection without reporting it, which is why the log stays empty.
    pitch.selectIndex (0);
    EXPECT_TRUE (calls.empty());

    // With key 0 on, clicking key 7 logs 200, 100, 207, 107. The later-added listener is called
    // first, and key 0 being switched off is reported before key 7 being switched on.
    click (*pitch.buttons[7]);
    EXPECT_EQ (pitch.getSelectedIndex(), 7);
    EXPECT_EQ (calls, (std::vector<int> { 200, 100, 207, 107 }));

    // The selected key again: reported once more, still selected.
    calls.clear();
    // Only the second listener remains. Re-clicking the selected key gives a single report,
    // because no other key is switched off.
    pitch.removeListener (&first);
    click (*pitch.buttons[7]);
    EXPECT_EQ (pitch.getSelectedIndex(), 7);
    EXPECT_EQ (calls, (std::vector<int> { 207 }));
}

TEST (PitchSelector, SelectionAndMarksNeverNotifyAndStayWithinTheKeys)
{
    KST_PitchSelectorComponent pitch (nullptr);
    KST_OctaveSelectorComponent octave (nullptr);
    std::vector<int> pitchCalls;
    PitchLog pitchLog (pitchCalls, 0);
    OctaveLog octaveLog;
    pitch.addListener (&pitchLog);
    octave.addListener (&octaveLog);

    struct Case
    {
        int index;
        int pitchSelected;
        int octaveSelected;
    };
    // Each index goes to both selectors. Index 9 lands on the octave selector's last key, 6, while
    // pitch index 12 and both selectors' -1 leave the previous selection as it was.
    const Case cases[] = {
        { 3, 3, 3 },   { 9, 9, 6 }, // octave keys end at 6
        { 12, 9, 6 }, // no pitch key 12: ignored
        { -1, 9, 6 }, // ignored by both
        { 11, 11, 6 }, { 0, 0, 0 },
    };
    for (const auto& c : cases)
    {
        pitch.selectIndex (c.index);
        octave.selectIndex (c.index);
        EXPECT_EQ (pitch.getSelectedIndex(), c.pitchSelected) << c.index;
        EXPECT_EQ (octave.getSelectedIndex(), c.octaveSelected) << c.index;
    }

    // Marking index 8 on the seven-key octave selector marks key 6, the same as selecting beyond
    // the end.
    octave.markIndex (8);
    EXPECT_EQ (octave.buttons[6]->offColour, juce::Colour (orange));
    // Out-of-range marks on the pitch selector mark nothing, so every key keeps the grey off
    // colour.
    pitch.markIndex (12);
    pitch.markIndex (-3);
    for (auto* key : pitch.buttons)
        EXPECT_EQ (key->offColour, juce::Colour (grey));

    // clearSelection also removes the mark: key 4 goes back to grey and both selections read -1.
    pitch.markIndex (4);
    pitch.clearSelection();
    octave.clearSelection();
    EXPECT_EQ (pitch.getSelectedIndex(), -1);
    EXPECT_EQ (octave.getSelectedIndex(), -1);
    EXPECT_EQ (pitch.buttons[4]->offColour, juce::Colour (grey));
    // Selecting, marking and clearing never reached either listener.
    EXPECT_TRUE (pitchCalls.empty());
    EXPECT_TRUE (octaveLog.calls.empty());
}

TEST (PitchSelector, KeyDrawsADiscWhenSelectedAndARingOtherwise)
{
    EditorLookAndFeel lookAndFeel;
    KST_PitchSelectorComponent pitch (nullptr);
    // Key 0 is selected and key 2 is marked, which gives one key in each of the three drawing
    // states.
    pitch.selectIndex (0);
    pitch.markIndex (2);

    // Key "c" selected: filled orange disc, black label. Key "e": grey ring, grey label.
    // Key "d" marked, not selected: orange ring, orange label.
    struct Case
    {
        int index;
        juce::uint32 colour;
        bool filled;
    };
    const Case cases[] = { { 0, orange, true }, { 4, grey, false }, { 2, orange, false } };
    for (const auto& c : cases)
    {
        const auto image = render (*pitch.buttons[c.index]);
        // (10, 0) is the top middle of the 20x20 key, where both disc and ring edges lie. The
        // tolerance of 40 allows for antialiasing there.
        EXPECT_TRUE (closeTo (image.getPixelAt (10, 0), juce::Colour (c.colour), 40)) << c.index;
        // (3, 10) is just inside the left edge. A disc is fully opaque there, while a ring leaves
        // it transparent.
        EXPECT_EQ (image.getPixelAt (3, 10).getAlpha(), c.filled ? 255 : 0) << c.index;
        if (c.filled)
        {
            EXPECT_EQ (image.getPixelAt (3, 10), juce::Colour (c.colour));
        }

        // The label's darkest (filled) or strongest (ring) ink in the middle of the key.
        const juce::Rectangle<int> middle (5, 4, 10, 11);
        // A filled disc carries a black label, so some pixel in the middle must be nearly black.
        if (c.filled)
        {
            float darkest = 1.0f;
            for (int y = middle.getY(); y < middle.getBottom(); ++y)
                for (int x = middle.getX(); x < middle.getRight(); ++x)
                    darkest = juce::jmin (darkest, image.getPixelAt (x, y).getPerceivedBrightness());
            EXPECT_LT (darkest, 0.15f) << c.index;
        }
        else
        {
            // A ring carries its label in the key colour. Alpha is forced opaque so that only hue
            // is compared, within 3 per channel.
            const auto ink = strongestInk (image, middle);
            EXPECT_TRUE (closeTo (ink.withAlpha ((juce::uint8) 255), juce::Colour (c.colour), 3)) << c.index;
        }
    }
}

TEST (PitchSelector, KeyStatesBrightenTheirColour)
{
    // A standalone key with no editor, given explicit on and off colours.
    KST_PitchSelectorButton key (nullptr, "1");
    key.setOnColour (juce::Colour (orange));
    key.setOffColour (juce::Colour (grey));
    key.setBounds (0, 0, 20, 20);
    key.setVisible (true);

    struct Case
    {
        bool on;
        juce::Button::ButtonState state;
        juce::Colour colour;
    };
    // Over brightens the on colour by 0.08 and down by 0.16. The off colour is brightened three
    // times as much: 0.24 and 0.48.
    const Case cases[] = {
        { true, juce::Button::buttonOver, juce::Colour (orange).brighter (0.08f) },
        { true, juce::Button::buttonDown, juce::Colour (orange).brighter (0.16f) },
        { false, juce::Button::buttonOver, juce::Colour (grey).brighter (0.24f) },
        { false, juce::Button::buttonDown, juce::Colour (grey).brighter (0.48f) },
    };
    for (const auto& c : cases)
    {
        // The toggle state is set without notification, and setState forces hover or down without
        // any mouse events.
        key.setToggleState (c.on, juce::dontSendNotification);
        key.setState (c.state);
        const auto image = render (key);
        // The disc's left edge inside, or the ring's strongest pixel at the top.
        const auto colour = c.on ? image.getPixelAt (3, 10) : strongestInk (image, { 8, 0, 4, 2 });
        EXPECT_TRUE (closeTo (colour.withAlpha ((juce::uint8) 255), c.colour, 2)) << c.on << (int) c.state;
    }
}

TEST (PitchSelector, HelpTipWhileTheMouseIsOverAnyKey)
{
    ProcessorRig rig;
    KST_OctaveSelectorComponent octave (&rig.editor);
    // The selector's helpId is what the editor receives with the shown tip.
    octave.helpId = 22;

    // The selector hears the mouse entering and leaving its keys, as their mouse listener.
    auto& key = *octave.buttons[3];
    // Enter shows the tip with a fade-in, and exit hides it once.
    octave.mouseEnter (mouseEventIn (key));
    octave.mouseExit (mouseEventIn (key));
    ASSERT_FALSE (rig.editor.shownTips.empty());
    EXPECT_EQ (rig.editor.shownTips.back().helpId, 22);
    EXPECT_TRUE (rig.editor.shownTips.back().fadeIn);
    EXPECT_EQ (rig.editor.hiddenTips, 1);

    // The keys take the clicks, not the selector.
    bool self = true, children = false;
    // Both outputs are preset to the opposite of the expected values, so the assertions prove that
    // the call overwrote them.
    octave.getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self);
    EXPECT_TRUE (children);
}

TEST (PitchSelector, StopsReportingWhenAListenerDeletesTheSelector)
{
    auto pitch = std::make_unique<KST_PitchSelectorComponent> (nullptr);
    std::vector<int> calls;
    PitchLog first (calls, 1);

    // Destroys the selector from inside its own notification by resetting the unique_ptr that owns
    // it.
    struct Deleter final : public KST_PitchSelectorComponent::Listener
    {
        std::unique_ptr<KST_PitchSelectorComponent>& owner;
        explicit Deleter (std::unique_ptr<KST_PitchSelectorComponent>& o) : owner (o) {}
        void pitchSelected (int) override { owner.reset(); }
    } deleter (pitch);

    pitch->addListener (&first);
    // The last-added listener is called first, so the deleter runs before first. After the
    // deletion no further listener is called, and calls stays empty.
    pitch->addListener (&deleter); // called first
    // Calls buttonClicked directly with key 3, so the report runs without a mouse click.
    pitch->buttonClicked (pitch->buttons[3]);

    // The owning pointer is null, so the selector was destroyed inside the callback.
    EXPECT_EQ (pitch, nullptr);
    EXPECT_TRUE (calls.empty());
}
