// The self-drawing buttons: sizes, state colours, icon placement and help tips.
#include "test_ui_buttons_fixture.h"

#include "ui/controls/KST_ButtonStyle.h"
#include "ui/controls/KST_PlainButtons.h"

#include <gtest/gtest.h>

using namespace ui_buttons_test;

namespace
{
    // Each TEST_F gets an EditorLookAndFeel that stays alive for the whole test. The colour checks
    // in these tests are made with it in place.
    class PlainButtons : public ::testing::Test
    {
    protected:
        EditorLookAndFeel lookAndFeel;
    };

    // This helper does not make the button visible, unlike the one for parameter buttons. Tests
    // that need it visible call setVisible themselves.
    juce::Image renderPlainInState (juce::Button& button, juce::Button::ButtonState state)
    {
        button.setState (state);
        return render (button);
    }
}

TEST_F (PlainButtons, TextButtonSizesItselfToItsTextInTheFontOfItsSize)
{
    // The same word is measured in both fonts. The ASSERT makes sure the two sizes give different
    // widths, so the rows below can tell them apart.
    const auto width14 = KST_ButtonStyle::textWidth (KST_ButtonStyle::defaultFont(), "Browse");
    const auto width20 = KST_ButtonStyle::textWidth (KST_ButtonStyle::titleFont(), "Browse");
    ASSERT_GT (width20, width14);

    struct Case
    {
        const char* text;
        int fontSize;
        int width;
    };
    const Case cases[] = {
        { "Browse", 14, width14 },
        { "Browse", 20, width20 },
        { "", 14, 0 },
        { "Browse", 16, 0 }, // only 14 and 20 have a font
    };

    for (const auto& c : cases)
    {
        // No setBounds call is made: the constructor alone sets the width from the text and the
        // height from the size. A size with no font gives width 0 but keeps its height.
        KST_TextButton button (c.text, c.fontSize);
        EXPECT_EQ (button.getWidth(), c.width) << c.text << " " << c.fontSize;
        EXPECT_EQ (button.getHeight(), c.fontSize) << c.text << " " << c.fontSize;
    }
}

TEST_F (PlainButtons, TextButtonBrightensItsTextUnderTheMouseAndMoreWhenPressed)
{
    KST_TextButton button ("MMMM", 20);
    button.setVisible (true);

    struct Case
    {
        juce::Button::ButtonState state;
        juce::uint32 colour;
    };
    const Case cases[] = {
        { juce::Button::buttonNormal, 0xff838383 },
        { juce::Button::buttonOver, 0xffacacac },
        { juce::Button::buttonDown, 0xffbababa },
    };
    for (const auto& c : cases)
    {
        const auto image = renderPlainInState (button, c.state);
        // The alpha must be above 200, so the sample is solid glyph rather than an anti-aliased
        // edge, before its colour is compared.
        const auto ink = strongestInk (image, image.getBounds());
        EXPECT_GT (ink.getAlpha(), 200);
        EXPECT_TRUE (closeTo (ink.withAlpha ((juce::uint8) 255), juce::Colour (c.colour), 3))
            << ink.toDisplayString (true) << " for state " << (int) c.state;
    }
}

TEST_F (PlainButtons, TextButtonUsesTheOnColourIdOnlyWhenOnAndSet)
{
    KST_TextButton button ("MMMM", 20);
    // While the on colour id is unset, the on state draws the same grey as off. Only after
    // setColour does the on state change the text.
    button.setToggleState (true, juce::dontSendNotification);
    auto ink = strongestInk (render (button), button.getLocalBounds());
    EXPECT_TRUE (closeTo (ink.withAlpha ((juce::uint8) 255), juce::Colour (0xff838383), 3));

    button.setColour (juce::TextButton::textColourOnId, juce::Colour (0xff05ba6e));
    ink = strongestInk (render (button), button.getLocalBounds());
    EXPECT_TRUE (closeTo (ink.withAlpha ((juce::uint8) 255), juce::Colour (0xff05ba6e), 3));

    button.setToggleState (false, juce::dontSendNotification);
    ink = strongestInk (render (button), button.getLocalBounds());
    EXPECT_TRUE (closeTo (ink.withAlpha ((juce::uint8) 255), juce::Colour (0xff838383), 3));
}

TEST_F (PlainButtons, CircleButtonFillBrightensLessWhenPressedThanUnderTheMouse)
{
    KST_CircleButton button ("?");
    button.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff3a3a3a));
    button.setBounds (0, 0, 30, 30);
    button.setVisible (true);

    struct Case
    {
        juce::Button::ButtonState state;
        juce::uint32 fill;
    };
    // Pixel (15, 3) lies inside the circle near its top and samples the fill. Hover lifts it to
    // 0x4b, and pressing lifts it only to 0x43.
    const Case cases[] = {
        { juce::Button::buttonNormal, 0xff3a3a3a },
        { juce::Button::buttonOver, 0xff4b4b4b },
        { juce::Button::buttonDown, 0xff434343 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (renderPlainInState (button, c.state).getPixelAt (15, 3), juce::Colour (c.fill)) << (int) c.state;

    // The text is lighter under the mouse (0xffbababa) than pressed (0xffa6a6a6).
    const auto textArea = juce::Rectangle<int> (8, 8, 14, 14);
    const auto hoverInk = strongestInk (renderPlainInState (button, juce::Button::buttonOver), textArea);
    const auto downInk = strongestInk (renderPlainInState (button, juce::Button::buttonDown), textArea);
    EXPECT_GT (hoverInk.getPerceivedBrightness(), downInk.getPerceivedBrightness());
}

TEST_F (PlainButtons, ImageButtonDrawsTheCopyOfItsStateFittedOrAtItsOwnSize)
{
    const juce::Colour colour (0xff405060);
    struct Case
    {
        bool fit;
        juce::Button::ButtonState state;
        juce::Colour expected;
    };
    // Without fitting, hover brightens the image by 0.5 and pressing by 0.8. A fitted button that
    // is pressed uses the same copy.
    const Case cases[] = {
        { false, juce::Button::buttonNormal, colour },
        { false, juce::Button::buttonOver, colour.brighter (0.5f) },
        { false, juce::Button::buttonDown, colour.brighter (0.8f) },
        { true, juce::Button::buttonDown, colour.brighter (0.8f) },
    };

    for (const auto& c : cases)
    {
        KST_ImageButton button (squareIcon (10), "icon", colour, c.fit);
        button.setBounds (0, 0, 30, 30);
        button.setVisible (true);
        const auto image = renderPlainInState (button, c.state);
        EXPECT_EQ (image.getPixelAt (15, 15), c.expected) << c.fit << " " << (int) c.state;

        // Unscaled: a 10-pixel icon centred in 30 pixels covers 10..19; fitted, it fills the button.
        EXPECT_EQ (image.getPixelAt (2, 15).getAlpha(), c.fit ? 255 : 0);
        // Pixel (10, 10) is the unscaled icon's top-left corner and lies inside the fitted icon
        // too, so it shows the state's colour in both cases.
        EXPECT_EQ (image.getPixelAt (10, 10), c.expected);
    }
}

TEST_F (PlainButtons, ImageButtonIconOffsetMovesTheUnscaledIcon)
{
    KST_ImageButton button (squareIcon (10), "arrow", juce::Colour (0xffffffff), false);
    button.setBounds (0, 0, 30, 30);
    // The horizontal offset stays 0, and the icon moves up by 2 instead. The 10-pixel icon centred
    // at 10 to 19 now covers 8 to 17, so (15, 8) has ink and (15, 18) has none.
    button.setIconOffset (-2);
    EXPECT_EQ (button.iconOffsetX, 0);

    const auto image = render (button);
    EXPECT_EQ (image.getPixelAt (15, 8).getAlpha(), 255);
    EXPECT_EQ (image.getPixelAt (15, 18).getAlpha(), 0);
}

TEST_F (PlainButtons, ImageTextButtonPlacesItsArrowInASquareOfAThirdOfItsHeight)
{
    KST_ImageTextButton button (nullptr, "Go", juce::Colour (0x00000000), juce::Colour (0xffffffff));
    button.setOutlineOnly();
    button.setBounds (0, 0, 100, 40);

    // The arrow's strokes reach the corners of the 13-pixel square at (77, 13).
    const auto image = render (button);
    // The side is 13, a third of 40 rounded down. y = 13 centres it, since (40 - 13) / 2 gives 13.
    const juce::Rectangle<int> square (77, 13, 13, 13);
    // This finds the bounding box of every pixel with any ink in columns 50 to 99.
    int minX = 1000, maxX = -1, minY = 1000, maxY = -1;
    for (int y = 0; y < 40; ++y)
        for (int x = 50; x < 100; ++x)
            if (image.getPixelAt (x, y).getAlpha() > 0)
            {
                minX = juce::jmin (minX, x);
                maxX = juce::jmax (maxX, x);
                minY = juce::jmin (minY, y);
                maxY = juce::jmax (maxY, y);
            }
    // The box may exceed the square by one pixel of anti-aliasing. It must also reach within 2
    // pixels of the square's left and right sides.
    EXPECT_GE (minX, square.getX() - 1);
    EXPECT_LE (maxX, square.getRight());
    EXPECT_GE (minY, square.getY() - 1);
    EXPECT_LE (maxY, square.getBottom());
    EXPECT_LE (minX, square.getX() + 2);
    EXPECT_GE (maxX, square.getRight() - 2);
}

TEST_F (PlainButtons, ImageTextButtonBackgroundBrightensOnlyWhenVisibleAndHovered)
{
    const juce::Colour background (0xff3a3a3a);
    struct Case
    {
        juce::Colour background;
        bool filled;
        juce::Button::ButtonState state;
        juce::Colour edge;
        juce::Colour inside;
    };
    // Hover brightens the background by 0.1 and pressing by 0.13, both at the edge and inside.
    const Case cases[] = {
        { background, true, juce::Button::buttonNormal, background, background },
        { background, true, juce::Button::buttonOver, background.brighter (0.1f), background.brighter (0.1f) },
        { background, true, juce::Button::buttonDown, background.brighter (0.13f), background.brighter (0.13f) },
        // A frame only: the inside stays empty.
        { background, false, juce::Button::buttonNormal, background, juce::Colour (0x00000000) },
        // A transparent background never lights up.
        { juce::Colour (0x00000000), true, juce::Button::buttonOver, juce::Colour (0x00000000),
          juce::Colour (0x00000000) },
    };

    for (const auto& c : cases)
    {
        // The caption is empty, so pixel (50, 20) samples only the background and (50, 0) only the
        // edge.
        KST_ImageTextButton button (nullptr, "", c.background, juce::Colour (0xffffffff));
        if (! c.filled)
            button.setOutlineOnly();
        button.setBounds (0, 0, 100, 40);
        button.setVisible (true);
        const auto image = renderPlainInState (button, c.state);
        EXPECT_EQ (image.getPixelAt (50, 0), c.edge) << (int) c.state << " " << c.filled;
        EXPECT_EQ (image.getPixelAt (50, 20), c.inside) << (int) c.state << " " << c.filled;
    }
}

TEST_F (PlainButtons, LogoIsDrawnInTheAccentInsteadOfItsOwnYellow)
{
    KST_LogoButton button;
    button.setBounds (0, 0, 103, 26);
    const auto image = render (button);

    // Pixels are counted that exactly match the accent or exactly match the logo's other yellow.
    // There must be over 100 of the first and none of the second.
    int accent = 0, ownYellow = 0;
    for (int y = 0; y < 26; ++y)
        for (int x = 0; x < 103; ++x)
        {
            const auto c = image.getPixelAt (x, y);
            accent += c == juce::Colour (0xfffcc400) ? 1 : 0;
            ownYellow += c == juce::Colour (0xffffd307) ? 1 : 0;
        }
    EXPECT_GT (accent, 100);
    EXPECT_EQ (ownYellow, 0);
}

TEST_F (PlainButtons, KstButtonTakesItsColoursFromItsIdsByToggleState)
{
    struct Case
    {
        bool toggles;
        bool on;
        juce::Button::ButtonState state;
        int fillId;
        int outlineId;
        float amount;
    };
    const Case cases[] = {
        { true, true, juce::Button::buttonNormal, KST_Button::fillOnColourId, KST_Button::outlineOnColourId, 0.0f },
        { true, false, juce::Button::buttonNormal, KST_Button::fillOffColourId, KST_Button::outlineOffColourId, 0.0f },
        { true, false, juce::Button::buttonOver, KST_Button::fillOffColourId, KST_Button::outlineOffColourId, 0.1f },
        { true, true, juce::Button::buttonDown, KST_Button::fillOnColourId, KST_Button::outlineOnColourId, 0.13f },
        // Not toggling: only the on ids matter, whatever the toggle state.
        { false, false, juce::Button::buttonNormal, KST_Button::fillOnColourId, KST_Button::outlineOnColourId, 0.0f },
        { false, false, juce::Button::buttonDown, KST_Button::fillOnColourId, KST_Button::outlineOnColourId, 0.13f },
    };

    for (const auto& c : cases)
    {
        KST_Button button ("");
        // Each id from 1 to 6 gets a distinct colour, for example id 3 becomes (90, 60, 30). A
        // sampled pixel then shows which id was used.
        for (int id = 1; id <= 6; ++id)
            button.setColour (id,
                              juce::Colour ((juce::uint8) (id * 30), (juce::uint8) (id * 20), (juce::uint8) (id * 10)));
        button.setClickingTogglesState (c.toggles);
        button.setToggleState (c.on, juce::dontSendNotification);
        button.setBounds (0, 0, 60, 20);
        button.setVisible (true);

        const auto image = renderPlainInState (button, c.state);
        // The expected colour is the id's colour, brightened by the case's amount for hover or
        // press. In the normal state it is left unchanged.
        const auto brighten = [&] (int id)
        { return c.amount > 0.0f ? button.findColour (id).brighter (c.amount) : button.findColour (id); };
        // The centre (30, 10) samples the fill and the top edge (30, 0) samples the outline.
        EXPECT_EQ (image.getPixelAt (30, 10), brighten (c.fillId)) << c.toggles << c.on << (int) c.state;
        EXPECT_EQ (image.getPixelAt (30, 0), brighten (c.outlineId)) << c.toggles << c.on << (int) c.state;
    }
}

TEST (PlainButtonsHelp, KstButtonShowsAHelpTipOnlyWithAnEditorAndAHelpId)
{
    ProcessorRig rig;

    // This button has a help id but no editor, and the next one has an editor but no help id.
    // Neither may show or hide a tip.
    KST_Button textOnly ("OK");
    textOnly.helpId = 5;
    textOnly.mouseEnter (mouseEventIn (textOnly));
    textOnly.mouseExit (mouseEventIn (textOnly));

    KST_Button withoutId (&rig.editor, "ok", "OK");
    withoutId.mouseEnter (mouseEventIn (withoutId));
    withoutId.mouseExit (mouseEventIn (withoutId));
    EXPECT_TRUE (rig.editor.shownTips.empty());
    EXPECT_EQ (rig.editor.hiddenTips, 0);

    KST_Button withId (&rig.editor, "ok", "OK");
    withId.helpId = 12;
    withId.mouseEnter (mouseEventIn (withId));
    ASSERT_EQ (rig.editor.shownTips.size(), 1u);
    EXPECT_EQ (rig.editor.shownTips[0].helpId, 12);
    EXPECT_TRUE (rig.editor.shownTips[0].fadeIn);
    withId.mouseExit (mouseEventIn (withId));
    EXPECT_EQ (rig.editor.hiddenTips, 1);
}
