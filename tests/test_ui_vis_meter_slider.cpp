/*
 * Tests the mixer level slider that overlays a live meter on the synth channel. The strip writes
 * the level parameter, follows the channel's on/off parameter, and reads the mixer meter through
 * the fixture's fake level manager. Each timerCallback turns the published linear value into
 * meterDb, and yForLevel turns that into the meter's top row. Pixel checks composite the expected
 * handle, body and meter colours over the 0x575757 background. A drag writes the parameter inside
 * one host gesture, while automation during the drag only changes the bubble text.
 */
#include "test_ui_vis_fixture.h"

#include "core/framework/KST_ModuleDescriptors.h"
#include "core/framework/KST_ParameterDefinitionTexts.h"
#include "ui/controls/KST_ParameterMeterSlider.h"

using namespace ui_vis_test;
using namespace ui_controls_test;

namespace
{
    // Level parameter, meter id and on/off parameter of the strip under test.
    constexpr int synthLevel = KST_ParameterIndex::mixer1LevelCh2, synthMeter = KST_MeterId::mixerOscillator,
                  synthOn = KST_ParameterIndex::mixer1MuteCh2;
    const juce::Colour synthGreen (0xff05ba6eu);

    class MeterSliderTest : public VisTest
    {
    protected:
        std::unique_ptr<KST_ParameterMeterSlider> makeStrip()
        {
            // Built on `fake`, so meter reads come from fake.levels rather than the engine.
            auto s = std::make_unique<KST_ParameterMeterSlider> (&fake, synthLevel, synthMeter, synthOn);
            s->setSliderStyle (juce::Slider::LinearBarVertical);
            s->meterColour = synthGreen;
            s->setBounds (0, 0, 10, 64);
            mainWindow()->addAndMakeVisible (*s);
            return s;
        }

        // The synth channel's meter as the mixer publishes it (linear).
        void setSynthMeter (float linear)
        {
            // All three mixer meters get the same value, so the channel reads it whichever id it
            // uses.
            for (int meter : { KST_MeterId::mixerSampler, KST_MeterId::mixerSub, KST_MeterId::mixerOscillator })
                fake.levels.meters[{ KST_ModuleIndex::mixer, meter }] = linear;
        }
    };
}

TEST_F (MeterSliderTest, StripIsColouredWhileOnAndGreyWhileOffButTheMeterKeepsMoving)
{
    struct Case
    {
        float on;
        juce::Colour handle, body, meter;
    };
    // On: opaque cream handle, with the body and meter in synth green at two brightnesses. Off:
    // translucent handle with grey body and meter.
    const Case cases[] = {
        { 1.0f, juce::Colour (0xfffffae2u), synthGreen.withBrightness (0.65f), synthGreen.withBrightness (0.9f) },
        { 0.0f, juce::Colour (0x80fffae2u), juce::Colour (0xcc575757u), juce::Colour (0xff707070u) },
    };
    for (const auto& c : cases)
    {
        setParameter (synthOn, c.on);
        setParameter (synthLevel, 1.0f);
        auto strip = makeStrip();
        setSynthMeter (1.0f); // 0 dB: the meter's top sits at about 64 * 0.22
        // The timer reads the published value. Linear 1 becomes 0 dB.
        strip->timerCallback();
        EXPECT_NEAR (strip->meterDb, 0.0f, 1.0e-4f);
        const int top = (int) strip->yForLevel();
        EXPECT_GT (top, 8);
        EXPECT_LT (top, 30);

        const auto image = render (*strip);
        const auto under = juce::Colour (0xff575757u);
        // Rows sampled: 1 is the handle, 6 the body above the meter, and top + 4 and 63 lie inside
        // the meter.
        EXPECT_TRUE (coloursNear (image.getPixelAt (5, 1), under.overlaidWith (c.handle))) << c.on;
        EXPECT_TRUE (coloursNear (image.getPixelAt (5, 6), under.overlaidWith (c.body))) << c.on;
        EXPECT_TRUE (coloursNear (image.getPixelAt (5, top + 4), under.overlaidWith (c.body).overlaidWith (c.meter)))
            << c.on;
        EXPECT_TRUE (coloursNear (image.getPixelAt (5, 63), under.overlaidWith (c.body).overlaidWith (c.meter)))
            << c.on;
    }
}

TEST_F (MeterSliderTest, SilenceClampsToTheBottomAndTheMeterVanishes)
{
    setParameter (synthOn, 1.0f);
    setParameter (synthLevel, 0.0f);
    auto strip = makeStrip();
    setSynthMeter (0.0f);
    strip->timerCallback();
    // Linear 0 floors at -100 dB, which maps to y 64, the strip's bottom, leaving no meter.
    EXPECT_FLOAT_EQ (strip->meterDb, -100.0f);
    EXPECT_FLOAT_EQ (strip->yForLevel(), 64.0f);

    // Level 0: body empty, handle on the bottom four rows, nothing else over the background.
    const auto image = render (*strip);
    EXPECT_TRUE (coloursNear (image.getPixelAt (5, 30), juce::Colour (0xff575757u)));
    EXPECT_TRUE (coloursNear (image.getPixelAt (5, 62), juce::Colour (0xfffffae2u)));
}

TEST_F (MeterSliderTest, DoubleClickReturnsTheLevelToItsDefault)
{
    setParameter (synthLevel, 0.1f);
    auto strip = makeStrip();
    const float def = parameter (synthLevel)->getDefaultValue();
    // The default sits near 0.78, well away from the 0.1 start.
    EXPECT_NEAR (def, 0.78f, 0.01f);
    strip->mouseDoubleClick (mouseEvent (*strip, { 5.0f, 30.0f }, { 5.0f, 30.0f }, 2, false));
    // The reset is not applied synchronously, so messages are dispatched until the value arrives.
    dispatchUntil ([&] { return parameter (synthLevel)->getValue() == def; });
    EXPECT_FLOAT_EQ (parameter (synthLevel)->getValue(), def);
}

TEST_F (MeterSliderTest, DragWritesWithGesturesAndAutomationOnlyReachesTheBubble)
{
    setParameter (synthLevel, 0.5f);
    auto strip = makeStrip();
    HostRecorder host (*parameter (synthLevel));

    press (*strip, { 5.0f, 40.0f });
    auto* bubble = strip->getBubble();
    EXPECT_EQ (bubble->getParentComponent(), mainWindow());
    EXPECT_EQ (bubble->title, "level");
    EXPECT_EQ (bubble->getValueText(), formatGain (parameter (synthLevel)->getRealValue()));
    EXPECT_TRUE (strip->dragging);

    // While held, the slider keeps its 0.5 position, but the bubble shows the automated value.
    setParameter (synthLevel, 0.2f); // automation while held
    EXPECT_NEAR (strip->getValue(), 0.5, 1.0e-6);
    EXPECT_EQ (bubble->getValueText(), formatGain (parameter (synthLevel)->getRealValue()));

    // The drag starts from the held 0.5, not the automated 0.2: 0.5 + 13 / 65 = 0.7.
    dragTo (*strip, { 5.0f, 40.0f }, { 5.0f, 27.0f }); // 13 of 65 pixels up
    EXPECT_NEAR (parameter (synthLevel)->getValue(), 0.7f, 0.002f);
    release (*strip, { 5.0f, 40.0f }, { 5.0f, 27.0f });
    EXPECT_EQ (bubble->getParentComponent(), nullptr);
    EXPECT_EQ (host.count ("begin"), 1);
    EXPECT_EQ (host.count ("end"), 1);
    EXPECT_FALSE (strip->dragging);
}

TEST_F (MeterSliderTest, ChannelSwitchAndPauseFollowTheirSources)
{
    setParameter (synthOn, 1.0f);
    auto strip = makeStrip();
    EXPECT_TRUE (strip->channelOn);
    setParameter (synthOn, 0.0f);
    EXPECT_FALSE (strip->channelOn);

    // The timer runs from construction. stopAnimation halts it, and startAnimation restarts it at
    // 50 ms.
    EXPECT_TRUE (strip->isTimerRunning());
    strip->stopAnimation();
    EXPECT_FALSE (strip->isTimerRunning());
    strip->startAnimation();
    EXPECT_EQ (strip->getTimerInterval(), 50);
}
