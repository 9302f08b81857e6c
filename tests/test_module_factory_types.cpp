// The two module types the factory makes outside the voice: the sine oscillator and the simple
// filter. Neither writes its outputs.
#include <gtest/gtest.h>

#include "core/framework/KST_Connection.h"
#include "dsp/blocks/KST_SignalConventions.h"
#include "dsp/modules/KST_SimpleFilter.h"
#include "dsp/modules/KST_SineOscillator.h"
#include "test_dsp_rig.h"

#include <cmath>

namespace
{
    // True when both outputs exist, each holds 64 samples and each has zero magnitude over all 64.
    bool outputsSilent (KST_Module_DSP& module)
    {
        for (int o = 0; o < 2; ++o)
        {
            auto* out = module.getOutputBuffer (o);
            if (out == nullptr || out->getNumSamples() != 64 || out->getMagnitude (0, 64) != 0.0f)
                return false;
        }
        return true;
    }
}

TEST (SineOscillator, AdvancesItsPhaseAndStaysSilent)
{
    struct Case
    {
        float pitch;
        float rate;
    };
    for (const auto& c : { Case { 0.0f, 48000.0f }, Case { 0.25f, 44100.0f }, Case { -0.5f, 96000.0f } })
    {
        SCOPED_TRACE (c.pitch);
        KST_SineOscillator osc;
        tolvane_test::DspRig rig;
        tolvane_test::fillConstant (rig.wire (osc, KST_SineOscillator::pitchInput), c.pitch);
        tolvane_test::fillConstant (rig.wire (osc, 1), 0.75f);
        osc.prepare (c.rate, 64.0f);
        // The third argument is the frequency factor, which is 1 here; the next test scales it.
        osc.setParameter (0, 1.0f, 1.0f);

        EXPECT_EQ (osc.name, "SineOscillator");
        EXPECT_EQ (osc.phase, 0.0f);
        EXPECT_TRUE (outputsSilent (osc));

        // For example, pitch 0.25 doubles 261.62 Hz to 523.24 Hz. At 44100 Hz that is about 0.0745
        // radians per sample, or about 4.77 after 64 samples.
        const double increment = 261.62 * std::pow (2.0, 4.0 * c.pitch) * 6.28318 / c.rate;
        osc.process (64);
        EXPECT_NEAR (osc.phase, 64.0 * increment, 1.0e-3);
        EXPECT_EQ (osc.getInputBuffer (1)->getSample (0, 0), 0.75f);

        for (int block = 0; block < 500; ++block)
        {
            // Block lengths alternate between 64 and 13. The upper bound allows the phase up to
            // one 64-sample block's advance beyond a full turn.
            osc.process (block % 2 == 0 ? 64 : 13);
            ASSERT_GE (osc.phase, 0.0f);
            ASSERT_LE (osc.phase, kst::twoPi + 64.0 * increment + 1.0e-3);
        }
        EXPECT_TRUE (outputsSilent (osc));
    }
}

TEST (SineOscillator, FrequencyFactorScalesTheIncrementAndWildPhasesRecover)
{
    KST_SineOscillator osc;
    osc.setParameter (0, 0.0f, 0.5f);
    osc.process (10); // no pitch input connected: pitch value 0
    // 10 samples × factor 0.5 × 261.62 Hz × 2π / 44100, since an unconnected pitch reads as 0.
    EXPECT_NEAR (osc.phase, 10.0 * 0.5 * 261.62 * 6.28318 / 44100.0, 1.0e-5);

    // Factor 0 gives a zero increment, so the phase must not move.
    osc.setParameter (0, 0.0f, 0.0f);
    const float before = osc.phase;
    osc.process (64);
    EXPECT_EQ (osc.phase, before);

    // A phase far beyond one turn, or not a number at all, comes back into range in one step
    // instead of looping on the audio thread.
    for (float wild : { 1.0e12f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN() })
    {
        osc.phase = wild;
        osc.process (64);
        EXPECT_TRUE (std::isfinite (osc.phase)) << wild;
        EXPECT_LE (osc.phase, kst::twoPi) << wild;
    }
}

TEST (SimpleFilter, SumsItsInputsAndStaysSilent)
{
    KST_SimpleFilter filter;
    EXPECT_EQ (filter.name, "SimpleFilter");
    EXPECT_EQ (filter.typeId, 6);
    EXPECT_TRUE (outputsSilent (filter));

    tolvane_test::DspRig rig;
    auto& a = rig.wire (filter, 0);
    auto& b = rig.wire (filter, 1);
    rig.lastConnection().cables.add (new KST_Cable (1.0f, &a)); // input 1 also hears input 0's source
    tolvane_test::fillConstant (a, 0.5f);
    tolvane_test::fillConstant (b, 0.25f);

    filter.prepare (48000.0f, 64.0f);
    filter.reset();
    filter.process (64);
    EXPECT_EQ (filter.getInputBuffer (0)->getSample (0, 10), 0.5f);
    // Input 1 sums its own source (0.25) and input 0's source (0.5) through the extra cable,
    // giving 0.75.
    EXPECT_EQ (filter.getInputBuffer (1)->getSample (0, 10), 0.75f);
    EXPECT_TRUE (outputsSilent (filter));

    filter.setParameter (0, 3.0f, 0.3f);
    // Slot 0 holds the normalised value and slot 1 the real one, matching the normalised-then-real
    // layout.
    EXPECT_EQ (filter.getParameterSlot (0), 0.3f);
    EXPECT_EQ (filter.getParameterSlot (1), 3.0f);
}
