// The marker overlay: snapping to zero crossings, band drags and the clamps of the region
// parameters, and what it draws from those parameters.
#include "test_ui_controls_fixture.h"
#include "test_ui_sampler_fixture.h"

#include <gtest/gtest.h>

using sampler_test::mouseAt;
using sampler_test::SamplerRig;
using namespace sampler_test::param;

namespace
{
    // A one-second sample is loaded (so the overlay's 380 pixels span one second) and the
    // overlay is given crossings at 0.1 (rising), 0.3 (falling) and 0.6 (rising).
    struct OverlayRig
    {
        SamplerRig s;

        OverlayRig()
        {
            s.addSample ("one", "One second", "Imported", "/Imported/one.wav", 1.0);
            EXPECT_TRUE (s.engine().loadSampleByUuid ("one", -1, false));
            auto crossings = std::make_shared<KST_SampleSnapshot> (*s.sampleEditor().getShownSample());
            crossings->crossingPositions = { 0.1f, 0.3f, 0.6f };
            crossings->crossingRising = { true, false, true };
            s.overlay().setSample (crossings);
        }

        KST_SampleEditorOverlay& overlay() { return s.overlay(); }

        void set (int index, float value) { s.parameter (index)->setValueNotifyingHostAndListeners (value); }
        float get (int index) { return s.value (index); }

        // Presses at a point (x in pixels), drags to fractions of the sample in turn, releases.
        void dragFrom (juce::Point<float> press, std::initializer_list<float> to)
        {
            auto& o = overlay();
            o.mouseMove (mouseAt (o, press, press, false));
            o.mouseDown (mouseAt (o, press, press, false));
            for (float p : to)
                o.mouseDrag (mouseAt (o, { p * 380.0f, press.y }, press, true));
            o.mouseUp (mouseAt (o, press, press, true));
        }
    };
}

TEST (UiSamplerOverlay, MarkersSnapToTheNextCrossingWithinTheirClamps)
{
    struct Case
    {
        const char* what;
        bool loop;
        float loopFrom, loopTo;
        int target; // the parameter dragged
        float mouse; // where the mouse ends, as a fraction
        float expected;
    };
    const Case cases[] = {
        { "start to the next crossing", false, 0.0f, 1.0f, start, 0.45f, 0.6f },
        { "start onto a crossing stays on it", false, 0.0f, 1.0f, start, 0.3f, 0.3f },
        { "start past the last crossing goes to the end", false, 0.0f, 1.0f, start, 0.7f, 1.0f },
        { "with the loop on, start stops at the loop start", true, 0.3f, 0.9f, start, 0.7f, 0.3f },
        { "end to the next crossing", false, 0.0f, 1.0f, end, 0.05f, 0.1f },
        { "with the loop on, end stops at the loop end", true, 0.1f, 0.6f, end, 0.2f, 0.6f },
        { "loop end below the loop start stops at it", true, 0.3f, 0.9f, loopEnd, 0.05f, 0.3f },
        { "loop start beyond the loop end stops at it", true, 0.1f, 0.3f, loopStart, 0.5f, 0.3f },
        { "loop start left of the mouse is snapped right", true, 0.0f, 0.9f, loopStart, 0.15f, 0.3f },
    };

    for (const auto& c : cases)
    {
        OverlayRig r;
        r.set (loopOn, c.loop ? 1.0f : 0.0f);
        r.set (loopEnd, c.loopTo);
        r.set (loopStart, c.loopFrom);
        const float before = r.get (c.target);

        juce::Point<float> press;
        if (c.target == start)
            press = { before * 380.0f, 5.0f };
        if (c.target == end)
            press = { before * 380.0f, 5.0f };
        if (c.target == loopStart)
            press = { before * 380.0f, 15.0f };
        if (c.target == loopEnd)
            press = { before * 380.0f, 15.0f };
        r.dragFrom (press, { c.mouse });

        EXPECT_NEAR (r.get (c.target), c.expected, 1e-5) << c.what;
        EXPECT_EQ (r.overlay().getDragTarget(), KST_SampleEditorOverlay::none) << c.what;
    }
}

TEST (UiSamplerOverlay, TheLoopBandMovesWithItsLengthKept)
{
    // The region is 0.2 .. 0.9 with the loop on at 0.3 .. 0.5; the band is grabbed at 0.4.
    struct Case
    {
        const char* what;
        std::initializer_list<float> mouse;
        float from, to;
    };
    const Case cases[] = {
        { "to the left past the start marker it stops there", { 0.1f }, 0.2f, 0.4f },
        { "to the right past the end marker it stops there", { 0.85f }, 0.7f, 0.9f },
        { "a jump beyond the old loop end keeps the length", { 0.75f }, 0.65f, 0.85f },
        { "in steps both ways", { 0.45f, 0.5f, 0.35f }, 0.25f, 0.45f },
    };

    for (const auto& c : cases)
    {
        OverlayRig r;
        r.set (end, 0.9f);
        r.set (start, 0.2f);
        r.set (loopOn, 1.0f);
        r.set (loopEnd, 0.5f);
        r.set (loopStart, 0.3f);
        ASSERT_EQ (r.overlay().zoneAt (0.4f * 380.0f, 15, true), KST_SampleEditorOverlay::loopBand);

        ui_controls_test::HostRecorder startHost (*r.s.parameter (loopStart)), endHost (*r.s.parameter (loopEnd));
        r.dragFrom ({ 0.4f * 380.0f, 15.0f }, c.mouse);

        EXPECT_NEAR (r.get (loopStart), c.from, 1e-5) << c.what;
        EXPECT_NEAR (r.get (loopEnd), c.to, 1e-5) << c.what;
        // One gesture around the whole drag for each loop point.
        EXPECT_EQ (startHost.events[0], "begin") << c.what;
        EXPECT_EQ (startHost.events[startHost.events.size() - 1], "end") << c.what;
        EXPECT_EQ (endHost.count ("begin"), 1) << c.what;
        EXPECT_EQ (endHost.count ("end"), 1) << c.what;
    }
}

TEST (UiSamplerOverlay, LoopFlagsTellTheDirectionOfTheirCrossingFromTheStart)
{
    OverlayRig r;
    r.set (loopOn, 1.0f);

    // Never dragged: the flags read the crossings at the loop points as they stand.
    r.set (loopEnd, 0.5f);
    r.set (loopStart, 0.25f);
    EXPECT_FALSE (r.overlay().isLoopStartRising()); // 0.3 falls
    EXPECT_TRUE (r.overlay().isLoopEndRising()); // 0.6 rises

    // Dragged, the flag follows the crossing the marker ends on: here the loop start, as the
    // crossing at 0.1 lies below it.
    r.dragFrom ({ 0.5f * 380.0f, 15.0f }, { 0.05f });
    EXPECT_NEAR (r.get (loopEnd), 0.25f, 1e-5);
    EXPECT_FALSE (r.overlay().isLoopEndRising());

    r.dragFrom ({ 0.25f * 380.0f, 15.0f }, { 0.05f });
    EXPECT_NEAR (r.get (loopStart), 0.1f, 1e-5);
    EXPECT_TRUE (r.overlay().isLoopStartRising());

    r.dragFrom ({ 0.25f * 380.0f, 15.0f }, { 0.5f });
    EXPECT_NEAR (r.get (loopEnd), 0.6f, 1e-5);
    EXPECT_TRUE (r.overlay().isLoopEndRising());
}

TEST (UiSamplerOverlay, CrossfadeAndFadesFollowTheParameters)
{
    OverlayRig r;
    r.set (start, 0.2f);
    r.set (KST_ParameterIndex::sampler1Attack, 0.5f);
    r.set (KST_ParameterIndex::sampler1Decay, 0.5f);
    EXPECT_NEAR (r.overlay().getFadeInEnd(), 0.2f + 0.5f * 0.8f, 1e-6);
    EXPECT_NEAR (r.overlay().getFadeOutStart(), 0.6f + 0.4f * 0.5f, 1e-6);

    r.set (loopOn, 1.0f);
    r.set (loopEnd, 0.9f);
    r.set (loopStart, 0.25f);
    r.set (crossfade, 0.5f);
    // Never longer than the part before the loop.
    EXPECT_NEAR (r.overlay().getCrossfadeLength(), 0.25f, 1e-6);
    r.set (crossfade, 0.1f);
    EXPECT_NEAR (r.overlay().getCrossfadeLength(), 0.065f, 1e-6);

    // Zoomed to the second and third quarter, 0.25 lies at the left edge and 0.75 at the right.
    KST_Message range (KST_MessageTypes::waveformRangeChanged);
    range.payload[0] = 0.25;
    range.payload[1] = 0.75;
    range.payload[2] = 0.5;
    r.overlay().messageReceived (&range);
    EXPECT_NEAR (r.overlay().xOf (0.25f), 0.0f, 1e-4);
    EXPECT_NEAR (r.overlay().xOf (0.75f), 380.0f, 1e-3);
}

TEST (UiSamplerOverlay, NothingHappensWithoutASample)
{
    SamplerRig s;
    auto& o = s.overlay();
    EXPECT_FALSE (o.isVisible());
    const juce::Point<float> flag { 0.0f, 5.0f };
    o.mouseDown (mouseAt (o, flag, flag, false));
    o.mouseDrag (mouseAt (o, { 200.0f, 5.0f }, flag, true));
    o.mouseUp (mouseAt (o, { 200.0f, 5.0f }, flag, true));
    EXPECT_FLOAT_EQ (s.value (start), 0.0f);
}
