/*
 * Tests the number-display controls bound to the second envelope's attack and to the first
 * keyboard-follow bend. They cover how far a drag must travel per display mode and how the readout
 * reports the mouse to its host display. They also check how caption, value and arrows look under
 * fade, the layout table, the unit position helper, saving every bend-range change to the settings
 * file, and the box variant's frame, icon and arrows. The fixture's real editor supplies the
 * parameters and the settings.
 */
#include "test_ui_controls_fixture.h"

#include "content/KST_ModelManager.h"
#include "ui/controls/KST_NumberDisplaySlider.h"
#include "ui/controls/KST_ParameterFonts.h"

#include <thread>

using namespace ui_controls_test;

namespace
{
    constexpr int attack = KST_ParameterIndex::adsr2Attack;
    constexpr int bendRange = KST_ParameterIndex::keyboardFollow1Bend;

    class NumberDisplayTest : public ControlsTest
    {
    protected:
        // Unpremultiplied colour of the most opaque pixel in an area: the solid part of a text.
        static juce::Colour strongestPixel (const juce::Image& image, juce::Rectangle<int> area)
        {
            juce::Colour best (0x00000000);
            for (int y = area.getY(); y < area.getBottom(); ++y)
                for (int x = area.getX(); x < area.getRight(); ++x)
                    if (image.getPixelAt (x, y).getAlpha() > best.getAlpha())
                        best = image.getPixelAt (x, y);
            return best;
        }

        // The colour of a mostly covered text pixel, without its coverage.
        static juce::Colour solid (juce::Colour c)
        {
            EXPECT_GT (c.getAlpha(), 0xc0);
            return c.withAlpha ((juce::uint8) 0xff);
        }
    };
}

TEST_F (NumberDisplayTest, DragDistanceForTheFullRangeDependsOnTheDisplayMode)
{
    struct Case
    {
        int mode, pixels;
    };
    // Upward pixels needed for the full range per display mode: modes 0 and 2 need 150, mode 3
    // needs 120, and modes 1 and 4 need 70.
    const Case cases[] = { { 0, 150 }, { 1, 70 }, { 2, 150 }, { 3, 120 }, { 4, 70 } };
    for (const auto& c : cases)
    {
        // A fresh readout and recorder per case. The preset to 0 comes before the recorder, so
        // only the drag's gesture is counted.
        KST_NumberDisplaySliderValue readout (editor, attack, juce::Colours::white, c.mode);
        readout.setBounds (0, 0, 40, 20);
        setParameter (attack, 0.0f);
        HostRecorder host (*parameter (attack));

        const juce::Point<float> from { 10.0f, 10.0f };
        press (readout, from);
        // Half the full distance upward gives 0.5; the full distance gives 1.
        dragTo (readout, from, from.translated (0.0f, -(float) c.pixels / 2.0f));
        EXPECT_NEAR (parameter (attack)->getValue(), 0.5f, 0.001f) << "mode " << c.mode;
        dragTo (readout, from, from.translated (0.0f, -(float) c.pixels));
        release (readout, from, from.translated (0.0f, -(float) c.pixels));
        EXPECT_NEAR (parameter (attack)->getValue(), 1.0f, 1.0e-4f) << "mode " << c.mode;
        EXPECT_EQ (host.count ("begin"), 1);
        EXPECT_EQ (host.count ("end"), 1);
    }
}

TEST_F (NumberDisplayTest, ReadoutTellsItsHostAboutTheMouseAndTheArrowsLightUp)
{
    KST_NumberDisplaySlider display (editor, attack, "attack", juce::Colour (0xff05ba6e), 0);
    auto* readout = display.getValueDisplay();
    ASSERT_NE (readout, nullptr);
    // The arrows sit at (W + 5, 1) with W the caption's width; sample inside the upper triangle.
    const int w = KST_ParameterFonts::textWidth (KST_ParameterFonts::defaultFont(), "attack");
    // The arrows' origin plus (2, 3), a point inside the upper triangle.
    const juce::Point<int> arrow { w + 5 + 2, 1 + 3 };

    struct Step
    {
        std::function<void()> act;
        const char* state;
        juce::Colour arrows;
    };
    const juce::Point<float> at { 10.0f, 5.0f };
    // Enter lightens the arrows and a press lightens them further. Exit returns them to the base
    // grey they started with, even while the press is held.
    const Step steps[] = {
        { [&] { readout->mouseEnter (mouseEvent (*readout, at, at, 0, false)); }, "mouse inside",
          juce::Colour (0xff7d7d7d) },
        { [&] { press (*readout, at); }, "mouse down", juce::Colour (0xff909090) },
        { [&] { readout->mouseExit (mouseEvent (*readout, at, at, 0, false)); }, "mouse outside",
          juce::Colour (0xff646464) },
    };
    EXPECT_TRUE (coloursNear (render (display).getPixelAt (arrow.x, arrow.y), juce::Colour (0xff646464)));
    for (const auto& step : steps)
    {
        step.act();
        // Waits in case the state reaches the display through the message loop.
        dispatchUntil ([&] { return display.getMouseState() == step.state; });
        EXPECT_EQ (display.getMouseState(), step.state);
        EXPECT_TRUE (coloursNear (render (display).getPixelAt (arrow.x, arrow.y), step.arrows)) << step.state;
    }
    // Ends the press opened by the second step.
    release (*readout, at, at);
}

TEST_F (NumberDisplayTest, FullFadeDimsCaptionAndValueAndHidesTheArrows)
{
    setParameter (attack, 0.5f);
    struct Case
    {
        int layout;
        juce::uint8 alpha;
    };
    // Caption alpha per layout: 0xe6 for layouts 3 and 0, and 0x99 for layout 4.
    const Case cases[] = { { 3, 0xe6 }, { 4, 0x99 }, { 0, 0xe6 } };
    const int w = KST_ParameterFonts::textWidth (KST_ParameterFonts::defaultFont(), "amt");
    // The caption starts at the origin. The arrows area lies 5 px right of it, matching the sample
    // point in the previous test.
    const juce::Rectangle<int> captionArea (0, 0, w, 15), arrowsArea (w + 5, 1, 6, 12);
    for (const auto& c : cases)
    {
        KST_NumberDisplaySlider display (editor, attack, "amt", juce::Colour (0xff05ba6e), c.layout);
        auto* readout = display.getValueDisplay();
        const auto readoutArea = readout->getBounds();

        auto image = render (display);
        const auto caption = strongestPixel (image, captionArea);
        EXPECT_EQ (caption.getAlpha(), c.alpha) << "layout " << c.layout;
        // Before fading, the caption is near white and the value text is drawn in the control's
        // colour.
        EXPECT_TRUE (coloursNear (caption.withAlpha ((juce::uint8) 0xff), juce::Colour (0xfffffaf8)));
        EXPECT_TRUE (coloursNear (solid (strongestPixel (image, readoutArea)), juce::Colour (0xff05ba6e), 3));

        // A full fade reaches the readout's own fadeAmount, turns caption and value the same dark
        // grey, and removes the arrows.
        display.fadeAmount = 1.0f;
        display.fadeChanged();
        EXPECT_EQ (readout->fadeAmount, 1.0f);
        image = render (display);
        EXPECT_TRUE (
            coloursNear (strongestPixel (image, captionArea).withAlpha ((juce::uint8) 0xff), juce::Colour (0xff3c3c3c)))
            << "layout " << c.layout;
        EXPECT_TRUE (coloursNear (solid (strongestPixel (image, readoutArea)), juce::Colour (0xff3c3c3c), 3));
        EXPECT_EQ (strongestPixel (image, arrowsArea).getAlpha(), 0) << "layout " << c.layout;
    }
}

TEST_F (NumberDisplayTest, LayoutsChooseSizeAndReadoutAndAnUnknownLayoutHasNoReadout)
{
    struct Case
    {
        int layout, width, height, mode;
        juce::Rectangle<int> readout;
    };
    // The readout always starts at y 20 and spans the full width, with height equal to the display
    // height minus 20. Layout 4 shares layout 3's size and mode.
    const Case cases[] = {
        { 0, 70, 35, 0, { 0, 20, 70, 15 } }, { 1, 30, 35, 1, { 0, 20, 30, 15 } }, { 2, 70, 50, 2, { 0, 20, 70, 30 } },
        { 3, 40, 40, 3, { 0, 20, 40, 20 } }, { 4, 40, 40, 3, { 0, 20, 40, 20 } },
    };
    for (const auto& c : cases)
    {
        KST_NumberDisplaySlider display (editor, attack, "a", juce::Colours::white, c.layout);
        EXPECT_EQ (display.getBounds(), juce::Rectangle<int> (0, 0, c.width, c.height));
        ASSERT_NE (display.getValueDisplay(), nullptr);
        EXPECT_EQ (display.getValueDisplay()->displayMode, c.mode);
        EXPECT_EQ (display.getValueDisplay()->getBounds(), c.readout);
    }
    // Layout 5 creates no readout. Fading and rendering must still run without a fatal failure.
    KST_NumberDisplaySlider unknown (editor, attack, "a", juce::Colours::white, 5);
    EXPECT_EQ (unknown.getValueDisplay(), nullptr);
    unknown.fadeAmount = 1.0f;
    unknown.fadeChanged();
    EXPECT_NO_FATAL_FAILURE (render (unknown));
}

TEST_F (NumberDisplayTest, UnitStartsJustRightOfTheValueOnAThreePixelGrid)
{
    // Only three points are pinned. With the same second argument, moving the first from 10 to 12
    // moves the result from 11 to 14, which is three pixels.
    EXPECT_EQ (KST_NumberDisplaySliderValue::unitPosition (10, 2), 11);
    EXPECT_EQ (KST_NumberDisplaySliderValue::unitPosition (12, 2), 14);
    EXPECT_EQ (KST_NumberDisplaySliderValue::unitPosition (0, 4), 4);
}

TEST_F (NumberDisplayTest, EveryChangeOfTheBendRangeIsSavedInTheSettings)
{
    // A control bound by settings key rather than by index, labelled "bend".
    KST_NumberDisplaySliderGlobalVal bend (editor, "pitch_bend_range", "bend", juce::Colour (0xfffcc400));
    auto* settings = editor->getModelManager();
    const auto file = settings->getSettingsFile();

    // What the file holds once the settings are quiet.
    const auto storedValue = [&]
    {
        EXPECT_TRUE (settings->persistedSettings.isWritePending());
        settings->flushSettings();
        auto xml = juce::parseXML (file);
        if (xml == nullptr)
            return juce::String();
        for (auto* e : xml->getChildIterator())
            if (e->getStringAttribute ("name") == "pitch_bend_range")
                return e->getStringAttribute ("val");
        return juce::String();
    };

    // A change on the message thread reaches the settings at once.
    setParameter (bendRange, 0.25f);
    EXPECT_DOUBLE_EQ (settings->persistedSettings.getDoubleValue ("pitch_bend_range"), 0.25);
    EXPECT_DOUBLE_EQ (storedValue().getDoubleValue(), 0.25);

    // A change from another thread reaches the settings only after the message loop runs.
    std::thread other ([this] { parameter (bendRange)->setValueNotifyingHostAndListeners (0.5f); });
    other.join();
    dispatchUntil ([&] { return settings->persistedSettings.getDoubleValue ("pitch_bend_range") == 0.5; });
    EXPECT_DOUBLE_EQ (storedValue().getDoubleValue(), 0.5);

    // Dragging the readout is one more source.
    auto* readout = bend.getValueDisplay();
    // A 60 px upward drag, which the test expects to carry the value to the top of the range.
    drag (*readout, { 10.0f, 10.0f }, { 10.0f, -50.0f });
    EXPECT_NEAR (storedValue().getDoubleValue(), 1.0, 1.0e-6);
}

TEST_F (NumberDisplayTest, BoxFrameDimsInTheIconFormAndItsIconAndArrowsVanish)
{
    // An 8x8 white square as the icon, which the box tints in its colour.
    auto icon = juce::Drawable::createFromSVG (*juce::parseXML (
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"8\" height=\"8\"><rect width=\"8\" height=\"8\" fill=\"#ffffff\"/></svg>"));
    KST_BoxDisplaySlider box (editor, attack, juce::Colour (0xff05ba6e), std::move (icon));
    // Hiding the readout leaves only the box's frame, icon and arrows in the snapshot.
    box.getValueDisplay()->setVisible (false); // only the box's own drawing
    EXPECT_EQ (box.getBounds(), juce::Rectangle<int> (0, 0, 70, 20));

    auto image = render (box);
    // Left edge of the frame, then the tinted icon, then the arrows.
    EXPECT_TRUE (coloursNear (image.getPixelAt (0, 10), juce::Colour (0xff414141)));
    EXPECT_TRUE (coloursNear (image.getPixelAt (8, 10), juce::Colour (0xff05ba6e))); // the tinted icon
    EXPECT_TRUE (coloursNear (image.getPixelAt (62, 7), juce::Colour (0xff646464))); // the arrows

    // In the icon form, a full fade darkens the frame and removes both the icon and the arrows.
    box.fadeAmount = 1.0f;
    box.fadeChanged();
    image = render (box);
    EXPECT_TRUE (coloursNear (image.getPixelAt (0, 10), juce::Colour (0xff2e2e2e)));
    EXPECT_EQ (image.getPixelAt (8, 10).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (62, 7).getAlpha(), 0);

    // The captioned form keeps its undimmed frame colour under a full fade.
    KST_BoxDisplaySlider captioned (editor, attack, juce::Colour (0xff05ba6e), "gain");
    captioned.fadeAmount = 1.0f;
    captioned.fadeChanged();
    EXPECT_TRUE (coloursNear (render (captioned).getPixelAt (0, 10), juce::Colour (0xff414141)));
}
