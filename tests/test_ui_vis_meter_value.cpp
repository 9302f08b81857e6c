/*
 * Tests the numeric meter readout through the real editor and level manager. It covers the dB text
 * rules of formatDb, the colour choice of colourForDb with its hover highlight, and the ink
 * colours of each text area in a rendered snapshot. It also checks that a click clears the held
 * peak of the real output module and that the timer period changes after the first pause.
 */
#include "test_ui_controls_fixture.h"

#include "core/engine/KST_LevelManager_Mirel.h"
#include "dsp/modules/KST_Output.h"
#include "ui/controls/KST_MeterValueDisplay.h"

#include <cmath>
#include <limits>

using namespace ui_controls_test;

namespace
{
    class MeterValueTest : public ControlsTest
    {
    protected:
        std::unique_ptr<KST_MeterValueDisplay> makeDisplay()
        {
            auto d = std::make_unique<KST_MeterValueDisplay> (editor);
            d->setBounds (0, 0, 120, 40);
            return d;
        }

        // Colours of the well-covered text pixels inside an area of a transparent snapshot.
        static juce::Array<juce::Colour> inkIn (const juce::Image& image, juce::Rectangle<int> area)
        {
            // Only pixels above alpha 220 count as ink, which skips anti-aliased edges that blend
            // with transparency.
            juce::Array<juce::Colour> ink;
            for (int y = area.getY(); y < area.getBottom(); ++y)
                for (int x = area.getX(); x < area.getRight(); ++x)
                    if (image.getPixelAt (x, y).getAlpha() > 220)
                        ink.add (image.getPixelAt (x, y));
            return ink;
        }

        static void expectInk (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
        {
            const auto ink = inkIn (image, area);
            // An area with no ink fails outright, rather than passing with nothing to compare.
            ASSERT_FALSE (ink.isEmpty());
            for (auto c : ink)
                ASSERT_TRUE (coloursNear (c.withAlpha ((juce::uint8) 255), colour, 4));
        }
    };
}

TEST (MeterValueFormat, TextsFollowTheRangeTable)
{
    // The expected text for -100 dB and below, and for NaN.
    const juce::String infinity = juce::String ("\t-") + juce::String (juce::CharPointer_UTF8 ("\xe2\x88\x9e"));
    struct Case
    {
        float db;
        juce::String text;
    };
    // Magnitudes of 10 and above drop decimals by truncating: 12.7 gives +12 and -99.9 gives -99.
    // Smaller values keep one decimal, and 0 prints as "-0.0".
    const Case cases[] = {
        { 12.7f, "+12" },      { 10.0f, "+10" },
        { 3.5f, "+3.5" },      { 0.0f, "-0.0" },
        { -3.5f, "-3.5" },     { -12.7f, "-12" },
        { -99.9f, "-99" },     { -100.0f, infinity },
        { -150.0f, infinity }, { std::numeric_limits<float>::quiet_NaN(), infinity },
    };
    for (const auto& c : cases)
        EXPECT_EQ (KST_MeterValueDisplay::formatDb (c.db), c.text) << c.db;
}

TEST_F (MeterValueTest, PeakTurnsRedAtZeroAndOnlyItBrightensWithTheHighlight)
{
    auto display = makeDisplay();
    struct Case
    {
        float db;
        float highlight;
        juce::uint32 argb;
    };
    // Exactly 0 dB turns red while -0.01 dB stays yellow. Highlights of 0.3 and 0.6 brighten the
    // yellow by steps.
    const Case cases[] = {
        { 0.0f, 0.0f, 0xffff5432u },
        { -0.01f, 0.0f, 0xfffcc400u },
        { -20.0f, 0.3f, 0xfffcd13au },
        { -20.0f, 0.6f, 0xfffdda5fu },
    };
    for (const auto& c : cases)
    {
        display->highlight = c.highlight;
        EXPECT_EQ (display->colourForDb (c.db), juce::Colour (c.argb)) << c.db << " " << c.highlight;
    }

    // Silence while hovered: peak in the brightened yellow, the level number and "dB" plain.
    display->mouseEnter (mouseEvent (*display, { 5.0f, 5.0f }, { 5.0f, 5.0f }, 0, false));
    display->timerCallback();
    const auto image = render (*display);
    expectInk (image, { 25, 0, 35, 35 }, juce::Colour (0xfffcd13au));
    expectInk (image, { 62, 0, 36, 40 }, juce::Colour (0xfffcc400u));
    expectInk (image, { 100, 0, 20, 35 }, juce::Colour (0xfffcc400u));
}

TEST_F (MeterValueTest, ClickResetsTheHeldPeakInTheOutputModule)
{
    auto* output = dynamic_cast<KST_Output*> (editor->getProcessor()->getEngine().getModule (KST_ModuleIndex::output));
    ASSERT_NE (output, nullptr);
    // peakHold is set on the module directly; processIdle then makes it readable through the level
    // manager.
    output->peakHold = 0.8f;
    output->processIdle (64); // the audio thread publishes the hold
    auto* levels = editor->getLevelManager();
    ASSERT_FLOAT_EQ (levels->getModuleMeterValue (KST_ModuleIndex::output, KST_MeterId::outputPeakHold), 0.8f);

    auto display = makeDisplay();
    press (*display, { 50.0f, 20.0f });
    // The meter reads 0 at once; the audio thread's next step restarts the hold itself.
    EXPECT_FLOAT_EQ (levels->getModuleMeterValue (KST_ModuleIndex::output, KST_MeterId::outputPeakHold), 0.0f);
    output->processIdle (64);
    EXPECT_FLOAT_EQ (output->peakHold, 0.0f);
    EXPECT_FLOAT_EQ (levels->getModuleMeterValue (KST_ModuleIndex::output, KST_MeterId::outputPeakHold), 0.0f);
    // The press leaves the hover highlight at 0.6, and leaving the display clears it to 0.
    EXPECT_FLOAT_EQ (display->highlight, 0.6f);
    display->mouseExit (mouseEvent (*display, { 150.0f, 20.0f }, { 150.0f, 20.0f }, 0, false));
    EXPECT_FLOAT_EQ (display->highlight, 0.0f);
}

TEST_F (MeterValueTest, RunsAt100msUntilTheFirstPauseThenAt50)
{
    auto display = makeDisplay();
    // 100 ms from construction; after a stop and restart it runs at 50 ms.
    EXPECT_EQ (display->getTimerInterval(), 100);
    display->stopAnimation();
    EXPECT_FALSE (display->isTimerRunning());
    display->startAnimation();
    EXPECT_EQ (display->getTimerInterval(), 50);
}
