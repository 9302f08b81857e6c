// The sound panel's tab button: selection on mouse down, the announced name, its drawing.
#include "TestHelpers.h"
#include "test_ui_buttons_fixture.h"

#include "ui/controls/KST_ButtonStyle.h"
#include "ui/controls/KST_PanelButton.h"

#include <gtest/gtest.h>

using namespace ui_buttons_test;

namespace
{
    // Collects action messages in arrival order. They are posted, so they only appear after the
    // message loop runs.
    struct TabActionLog final : public juce::ActionListener
    {
        void actionListenerCallback (const juce::String& message) override { messages.add (message); }
        juce::StringArray messages;
    };

    // Two tabs set up as the tab bar sets them: click toggling in one radio group.
    struct TabBar
    {
        // Both tabs get click toggling, radio group 77 and the log as listener.
        TabBar()
        {
            for (auto* tab : { &synth, &sampler })
            {
                tab->setClickingTogglesState (true);
                tab->setRadioGroupId (77);
                tab->setVisible (true);
                tab->addActionListener (&log);
                // The radio group works among siblings.
                parent.addChildComponent (tab);
            }
            // Synth starts selected without notification, so the log begins empty.
            synth.setToggleState (true, juce::dontSendNotification);
        }

        // Gives posted action messages 50 ms of message loop in which to arrive.
        void deliverMessages() { tolvane_test::runMessageLoopFor (50); }

        // Declared before the tabs, so it is built before them and destroyed after them.
        EditorLookAndFeel lookAndFeel;
        juce::Component parent;
        // The icon is a 16 px black square; the tab draws it tinted in its own colour.
        KST_PanelButton synth { "synth", juce::Colour (0xff05ba6e), squareIcon (16, "#000000") };
        KST_PanelButton sampler { "sampler", juce::Colour (0xffff8a00), squareIcon (16, "#000000") };
        TabActionLog log;

        // Detaches both tabs from parent before any member is destroyed.
        ~TabBar() { parent.removeAllChildren(); }
    };
}

TEST (PanelButton, IsNinetyBySixtyAndSelectsOnMouseDown)
{
    TabBar bar;
    EXPECT_EQ (bar.sampler.getWidth(), 90);
    EXPECT_EQ (bar.sampler.getHeight(), 60);

    // Selection changes on the press itself, before release, and the radio group switches synth
    // off.
    pressOn (bar.sampler);
    EXPECT_TRUE (bar.sampler.getToggleState());
    EXPECT_FALSE (bar.synth.getToggleState());
    releaseOn (bar.sampler);

    bar.deliverMessages();
    // The one press-and-release announces the tab's name once.
    EXPECT_EQ (bar.log.messages, juce::StringArray ("sampler"));
}

TEST (PanelButton, ClickingTheSelectedTabKeepsItAndAnnouncesItAgain)
{
    TabBar bar;
    // Clicking the already-selected tab keeps it on and announces it again on every click.
    click (bar.synth);
    click (bar.synth);
    bar.deliverMessages();

    EXPECT_TRUE (bar.synth.getToggleState());
    EXPECT_EQ (bar.log.messages, juce::StringArray ("synth", "synth"));
}

TEST (PanelButton, SelectingWithoutNotificationAnnouncesNothing)
{
    TabBar bar;
    // The radio group still switches synth off, but no name is announced.
    bar.sampler.setToggleState (true, juce::dontSendNotification);
    bar.deliverMessages();

    EXPECT_TRUE (bar.sampler.getToggleState());
    EXPECT_FALSE (bar.synth.getToggleState());
    EXPECT_TRUE (bar.log.messages.isEmpty());
}

TEST (PanelButton, IconAndNameAreCentredInEightyFourPixels)
{
    TabBar bar;
    const int textWidth = KST_ButtonStyle::textWidth (KST_ButtonStyle::defaultFont(), "synth");
    // The 16 px icon, a 6 px gap and the text are centred as a block in 84 px. For example, text
    // 30 wide gives x0 = (84 - 16 - 30) / 2 = 19, with the text at 41.
    const int x0 = (84 - 16 - textWidth) / 2;
    EXPECT_EQ (bar.synth.getIconX(), x0);
    EXPECT_EQ (bar.synth.getTextX(), x0 + 22);

    // The black icon artwork shows in the tab colour, from x0, vertically centred.
    const auto image = render (bar.synth);
    // The 60 px tall tab centres the 16 px icon on rows 22 to 37. So (x0, 30) and (x0 + 15, 22)
    // are icon pixels, while x0 - 1 and row 21 fall just outside it.
    EXPECT_EQ (image.getPixelAt (x0, 30), juce::Colour (0xff05ba6e));
    EXPECT_EQ (image.getPixelAt (x0 + 15, 22), juce::Colour (0xff05ba6e));
    EXPECT_EQ (image.getPixelAt (x0 - 1, 30).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (x0 + 8, 21).getAlpha(), 0);
    // The name in the tab colour after the icon.
    const auto ink = strongestInk (image, { x0 + 22, 0, 60, 60 });
    EXPECT_TRUE (closeTo (ink.withAlpha ((juce::uint8) 255), juce::Colour (0xff05ba6e), 3));
}

TEST (PanelButton, OnlyTheSelectedTabIsUnderlinedAndHoverVeilsTheTab)
{
    TabBar bar;
    auto image = render (bar.synth);
    // The selected tab's bottom row is coloured in the middle but transparent at both ends, so the
    // underline is shorter than the tab. The top stays clear.
    EXPECT_EQ (image.getPixelAt (45, 59), juce::Colour (0xff05ba6e));
    EXPECT_EQ (image.getPixelAt (0, 59).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (89, 59).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (45, 2).getAlpha(), 0);

    image = render (bar.sampler);
    // The unselected tab draws no underline.
    EXPECT_EQ (image.getPixelAt (45, 59).getAlpha(), 0);

    // Hover lays a faint translucent white over the tab, seen here near its top right corner.
    bar.sampler.setState (juce::Button::buttonOver);
    image = render (bar.sampler);
    EXPECT_EQ (image.getPixelAt (88, 2), juce::Colour (0x14ffffff));
}
