/*
 * Tests the ADSR editor against a fake engine. It checks where the four handles sit for given
 * parameter values and how a handle drag clamps its value and sends it to the host inside one
 * gesture. It also checks which handle takes a press when two overlap, how the inactive look drops
 * the fill and handles, and how a note dot follows the stage and level the engine publishes. Each
 * test builds the editor in a 210 by 110 box with all four parameters at 0.5. It then reads handle
 * centres, host events, rendered pixels, the dot's bounds or the cursor.
 */
#include "test_ui_vis_fixture.h"

#include "core/framework/KST_ModuleDescriptors.h"
#include "dsp/modules/KST_ADSR.h"
#include "ui/controls/KST_ParameterADSR.h"

using namespace ui_vis_test;
using namespace ui_controls_test;

namespace
{
    // The first envelope module and its attack, decay, sustain and release parameters.
    constexpr int envelopeModule = KST_ModuleIndex::envelope1;
    constexpr int attackIndex = KST_ParameterIndex::adsr1Attack, decayIndex = KST_ParameterIndex::adsr1Decay,
                  sustainIndex = KST_ParameterIndex::adsr1Sustain, releaseIndex = KST_ParameterIndex::adsr1Release;
    // The editor is built with this colour, so the rim and stroke checks compare against it.
    const juce::Colour blue (0xff3560f6);

    // 210 x 110: segment width 50, area height 100, area from (5, 5) to (205, 105).
    class AdsrTest : public VisTest
    {
    protected:
        AdsrTest()
        {
            adsr.setBounds (0, 0, 210, 110);
            // Starting every test from 0.5 sets the positions the cases count from: attack at x
            // 30, decay at (55, 55), sustain at (155, 55) and release end at x 180.
            setValues (0.5f, 0.5f, 0.5f, 0.5f);
        }

        void setValues (float a, float d, float s, float r)
        {
            setParameter (attackIndex, a);
            setParameter (decayIndex, d);
            setParameter (sustainIndex, s);
            setParameter (releaseIndex, r);
        }

        // The envelope's stage and level as the engine publishes them.
        void publishEnvelope (int stage, float level)
        {
            // The stage is stored as a float beside the level, and the editor reads both on its
            // timer tick.
            fake.levels.meters[{ envelopeModule, KST_MeterId::envelopeStage }] = (float) stage;
            fake.levels.meters[{ envelopeModule, KST_MeterId::envelopeLevel }] = level;
        }

        // The editor is built with the fake engine, its colour, the four parameter indices and the
        // module whose meters feed the note dot.
        KST_ParameterADSR adsr { &fake, blue, attackIndex, decayIndex, sustainIndex, releaseIndex, envelopeModule };
    };
}

TEST_F (AdsrTest, HandlesFollowTheFourParameters)
{
    struct Case
    {
        float a, d, s, r;
        juce::Point<float> attack, decay, sustain, release;
    };
    // Worked: attack x is 5 + a × 50, and decay x adds d × 50 to that. Decay and sustain y are 5 +
    // (1 − s) × 100, sustain x stays at 155 and release x is 155 + r × 50. The second row gives
    // attack 55, decay (80, 105) and release 205.
    const Case cases[] = {
        { 0.0f, 0.0f, 1.0f, 0.0f, { 5, 5 }, { 5, 5 }, { 155, 5 }, { 155, 105 } },
        { 1.0f, 0.5f, 0.0f, 1.0f, { 55, 5 }, { 80, 105 }, { 155, 105 }, { 205, 105 } },
        { 1.0f, 1.0f, 0.25f, 0.5f, { 55, 5 }, { 105, 80 }, { 155, 80 }, { 180, 105 } }, // release start never moves
    };
    for (const auto& c : cases)
    {
        setValues (c.a, c.d, c.s, c.r);
        EXPECT_EQ (adsr.handleCentre (KST_ParameterADSR::attackHandle), c.attack);
        EXPECT_EQ (adsr.handleCentre (KST_ParameterADSR::decayHandle), c.decay);
        EXPECT_EQ (adsr.handleCentre (KST_ParameterADSR::sustainHandle), c.sustain);
        EXPECT_EQ (adsr.handleCentre (KST_ParameterADSR::releaseHandle), c.release);
    }
}

TEST_F (AdsrTest, SustainDragClampsAndWritesOnceInsideItsGesture)
{
    HostRecorder host (*parameter (sustainIndex));
    const juce::Point<float> handle { 155.0f, 55.0f };
    // The handle starts at (155, 55) because sustain is 0.5. The first two drags go above the top
    // and back down, and the last one ends above the top edge.
    press (adsr, handle);
    dragTo (adsr, handle, { 155.0f, -40.0f });
    dragTo (adsr, handle, { 155.0f, 30.0f });
    dragTo (adsr, handle, { 155.0f, -80.0f }); // above the editor: full sustain
    // The editor's own sustain copy moves with the drag and is clamped to 1 from any y above the
    // area's top.
    EXPECT_FLOAT_EQ (adsr.sustainValue, 1.0f);
    EXPECT_EQ (adsr.handleCentre (KST_ParameterADSR::decayHandle).y, 5.0f); // decay follows vertically
    EXPECT_NEAR (parameter (sustainIndex)->getValue(), 0.5f, 1.0e-6f); // not written yet
    release (adsr, handle, { 155.0f, -80.0f });
    // The host must see begin, one value and end, so the three drags collapse into a single write.
    dispatchFor (30);

    // The pending write goes out at the release, before the gesture closes.
    EXPECT_EQ (host.events, juce::StringArray ({ "begin", "value", "end" }));
    EXPECT_FLOAT_EQ (parameter (sustainIndex)->getValue(), 1.0f);
    // After the release no handle is held, so later moves drag nothing.
    EXPECT_EQ (adsr.dragHandle, KST_ParameterADSR::noHandle);

    // Sustain is now 1, so its handle has moved to the top edge and this press starts from (155,
    // 5).
    press (adsr, { 155.0f, 5.0f });
    dragTo (adsr, { 155.0f, 5.0f }, { 155.0f, 300.0f }); // below the editor: no sustain
    // Here the write is awaited before the release, so it can land while the drag is still held.
    dispatchUntil ([&] { return parameter (sustainIndex)->getValue() == 0.0f; });
    release (adsr, { 155.0f, 5.0f }, { 155.0f, 300.0f });
    EXPECT_EQ (parameter (sustainIndex)->getValue(), 0.0f);
}

TEST_F (AdsrTest, HorizontalHandlesMeasureFromTheirSegmentStart)
{
    struct Case
    {
        int parameterIndex;
        juce::Point<float> handle;
        float dragX;
        float expected;
    };
    // Values 0.5 everywhere: attack at 30, decay at 55, release end at 180.
    const Case cases[] = {
        { attackIndex, { 30, 5 }, 45.0f, 0.8f },
        { attackIndex, { 30, 5 }, -20.0f, 0.0f },
        { decayIndex, { 55, 55 }, 90.0f, 1.0f }, // beyond one segment from the attack handle
        { releaseIndex, { 180, 105 }, 165.0f, 0.2f },
    };
    // Worked: attack gives (45 − 5) / 50 = 0.8, and −20 clamps to 0. Decay is measured from the
    // attack handle at 30, so (90 − 30) / 50 = 1.2 clamps to 1. Release is measured from the
    // sustain end at 155, so (165 − 155) / 50 = 0.2.
    for (const auto& c : cases)
    {
        // Values are reset on each pass because a handle's position depends on the parameters
        // before it, which the previous case may have changed.
        setValues (0.5f, 0.5f, 0.5f, 0.5f);
        drag (adsr, c.handle, { c.dragX, c.handle.y });
        // The test waits until the write lands within tolerance, not for a fixed dispatch.
        dispatchUntil ([&] { return std::abs (parameter (c.parameterIndex)->getValue() - c.expected) < 1.0e-5f; });
        EXPECT_NEAR (parameter (c.parameterIndex)->getValue(), c.expected, 1.0e-5f) << c.parameterIndex;
    }
}

TEST_F (AdsrTest, OverlappingHandlesGiveThePressToTheLaterOneAndMissesDoNothing)
{
    setValues (1.0f, 0.0f, 1.0f, 0.5f); // attack and decay handles both at (55, 5)
    HostRecorder attackHost (*parameter (attackIndex)), decayHost (*parameter (decayIndex));
    // The press at (58, 8) reaches both handles. The decay handle takes it, and the drag to x 80
    // gives (80 − 55) / 50 = 0.5.
    drag (adsr, { 58.0f, 8.0f }, { 80.0f, 8.0f });
    dispatchFor (30);
    EXPECT_EQ (attackHost.events.size(), 0);
    EXPECT_EQ (decayHost.events, juce::StringArray ({ "begin", "value", "end" }));
    EXPECT_NEAR (parameter (decayIndex)->getValue(), 0.5f, 1.0e-5f);

    HostRecorder sustainHost (*parameter (sustainIndex));
    // The sustain handle is at (155, 5) here, far from (120, 60).
    drag (adsr, { 120.0f, 60.0f }, { 120.0f, 100.0f }); // no handle there
    dispatchFor (30);
    EXPECT_EQ (attackHost.events.size() + sustainHost.events.size(), 0);
}

TEST_F (AdsrTest, InactiveEditorDrawsOnlyTheCurveAtItsAlpha)
{
    setValues (0.0f, 0.5f, 0.5f, 0.5f); // sustain handle at (155, 55)
    adsr.strokeAlpha = 1.0f;
    auto image = render (adsr);
    // While the editor is active its handles are drawn. The sustain handle's body covers (155,
    // 55), and the attack handle's rim reaches 4 pixels right of its centre at (5, 5).
    EXPECT_TRUE (coloursNear (image.getPixelAt (155, 55), juce::Colour (0xff202123))); // handle body
    EXPECT_TRUE (coloursNear (image.getPixelAt (9, 5), blue, 40)); // attack handle rim
    EXPECT_GT (image.getPixelAt (120, 60).getAlpha(), 0); // fill under the plateau

    adsr.active = false;
    adsr.strokeAlpha = 0.4f;
    image = render (adsr);
    EXPECT_EQ (image.getPixelAt (120, 60).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (9, 5).getAlpha(), 0); // where the attack handle's rim was
    // (120, 55) lies on the plateau between the decay handle at x 30 and the sustain end at 155.
    // The stroke alpha of 0.4 gives 0.4 × 255 = 102, while the colour stays the editor's blue.
    const auto stroke = image.getPixelAt (120, 55);
    EXPECT_NEAR (stroke.getAlpha(), 102, 8);
    EXPECT_TRUE (coloursNear (stroke.withAlpha ((juce::uint8) 255), blue, 6));
}

TEST_F (AdsrTest, NoteDotFollowsStageAndLevel)
{
    setValues (1.0f, 1.0f, 0.5f, 1.0f); // attack x 55, decay x 105, release from 155 to 205
    auto* dot = adsr.getNoteDot();
    ASSERT_NE (dot, nullptr);
    struct Case
    {
        int stage;
        float level;
        bool visible;
        juce::Point<float> centre;
    };
    const Case cases[] = {
        { KST_ADSR::idle, 0.0f, false, {} },
        { KST_ADSR::sustainStage, 0.5f, true, { 105, 55 } },
        { KST_ADSR::attackStage, 0.875f, true, { 30, 17.5f } }, // attack level 0.875 at t = 0.5
        { KST_ADSR::releaseStage, 0.0625f, true, { 180, 98.75f } }, // release level 0.0625 at t = 0.5
        { KST_ADSR::finished, 0.3f, true, { 5, 75 } }, // unknown stage: left edge
        { KST_ADSR::attackStage, 1.2f, false, {} },
    };
    // The dot's y is 5 + (1 − level) × 100, so 0.5 gives 55, 0.875 gives 17.5 and 0.0625 gives
    // 98.75. Its x lies within the stage's segment: the sustain start at 105, mid-attack at 30,
    // mid-release at 180, and the left edge for other stages. Idle or a level above 1 hides it.
    for (const auto& c : cases)
    {
        publishEnvelope (c.stage, c.level);
        // The tick is called directly so each case's published values are read at once.
        adsr.timerCallback();
        EXPECT_EQ (dot->isVisible(), c.visible) << c.stage << " " << c.level;
        if (c.visible)
        {
            EXPECT_EQ (dot->getWidth(), 6);
            EXPECT_NEAR (dot->getBounds().toFloat().getCentreX(), c.centre.x, 1.5f) << c.stage;
            EXPECT_NEAR (dot->getBounds().toFloat().getCentreY(), c.centre.y, 1.5f) << c.stage;
        }
    }
}

TEST_F (AdsrTest, AnimationStopsAndRestartsThePolling)
{
    // Polling starts at construction, and after a stop and restart its interval is 16.
    EXPECT_TRUE (adsr.isTimerRunning());
    adsr.stopAnimation();
    EXPECT_FALSE (adsr.isTimerRunning());
    adsr.startAnimation();
    EXPECT_EQ (adsr.getTimerInterval(), 16);
}

TEST_F (AdsrTest, HoverCursorNamesTheDirectionOfTheFirstHandleHit)
{
    // Both overlapping handles move horizontally, so the cursor is left-right whichever one is hit
    // first.
    setValues (0.0f, 0.0f, 1.0f, 0.5f); // attack and decay both at (5, 5)
    struct Case
    {
        juce::Point<float> at;
        juce::MouseCursor::StandardCursorType cursor;
    };
    const Case cases[] = {
        { { 5, 5 }, juce::MouseCursor::LeftRightResizeCursor },
        { { 155, 15 }, juce::MouseCursor::UpDownResizeCursor }, // sustain, 10 pixels off: still a hit
        { { 180, 105 }, juce::MouseCursor::LeftRightResizeCursor },
        { { 100, 60 }, juce::MouseCursor::NormalCursor },
        { { 155, 16 }, juce::MouseCursor::NormalCursor },
    };
    // Sustain sits at (155, 5): 10 pixels below it still hits and 11 misses.
    for (const auto& c : cases)
    {
        adsr.mouseMove (mouseEvent (adsr, c.at, c.at, 0, false));
        EXPECT_TRUE (adsr.getMouseCursor() == juce::MouseCursor (c.cursor)) << c.at.toString();
    }
}
