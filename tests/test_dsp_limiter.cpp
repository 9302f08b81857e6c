// The look-ahead limiter, its gain computer and the stereo widener.
#include <gtest/gtest.h>

#include "SoundCheck.h"
#include "dsp/modules/KST_Limiter.h"
#include "test_dsp_rig.h"

#include <vector>

using namespace tolvane_test;

namespace
{
    // Wires the module's three audio inputs to writable buffers and the other two to silence, and
    // sets threshold and width before prepare and reset.
    struct LimiterRun
    {
        explicit LimiterRun (float thresholdDb, float width = 1.0f, float rate = 44100.0f)
        {
            in[0] = &rig.wire (limiter, KST_Limiter::oscillatorPathInput);
            in[1] = &rig.wire (limiter, KST_Limiter::subInput);
            in[2] = &rig.wire (limiter, KST_Limiter::samplerPathInput);
            rig.wireSilent (limiter, KST_Limiter::samplerPathCopyInput);
            rig.wireSilent (limiter, KST_Limiter::spareInput);
            limiter.setParameter (KST_Limiter::thresholdParameter, thresholdDb, 0.5f);
            // Width goes in as percent and as normalised: width 1 is 100 % and normalised 1.
            limiter.setParameter (KST_Limiter::widthParameter, width * 100.0f, width);
            limiter.prepare (rate, 64.0f);
            limiter.reset();
        }

        // Feeds signal(i) into the sampler-path input (the other inputs silent); returns both
        // outputs.
        std::pair<std::vector<float>, std::vector<float>> run (int total, const std::function<float (int)>& signal)
        {
            std::vector<float> left, right;
            // The oscillator and sub inputs are zeroed once here; only in[2] is rewritten each
            // block.
            fillConstant (*in[0], 0.0f);
            fillConstant (*in[1], 0.0f);
            for (int start = 0; start < total; start += 64)
            {
                // The final block shrinks when total is not a multiple of 64.
                const int n = std::min (64, total - start);
                for (int i = 0; i < n; ++i)
                    in[2]->setSample (0, i, signal (start + i));
                limiter.step (n);
                for (int i = 0; i < n; ++i)
                {
                    left.push_back (limiter.getOutputBuffer (KST_Limiter::leftOutput)->getSample (0, i));
                    right.push_back (limiter.getOutputBuffer (KST_Limiter::rightOutput)->getSample (0, i));
                }
            }
            return { left, right };
        }

        DspRig rig;
        KST_Limiter limiter;
        KST_AudioBuffer* in[3] {};
    };

    // The core as the module prepares it.
    void prepareCore (LimiterCore& core, double rate, float thresholdDb, float lookahead = 0.005f)
    {
        // Coefficient and value are set directly, so the threshold smoother starts at the
        // threshold instead of ramping to it.
        core.thresholdSmoother.coefficient = 0.005f;
        core.thresholdSmoother.value = thresholdDb;
        core.meterSmoother.coefficient = 0.005f;
        core.setLookahead (lookahead);
        core.prepare ({ rate, 1024, 1 });
    }

    float gainOf (float decibels)
    {
        // Decibels to linear gain: −20 dB gives 0.1, −0.1 dB about 0.9886.
        return std::pow (10.0f, decibels / 20.0f);
    }
}

TEST (Limiter, SteadyLevelsAfterLimitingAndMakeUp)
{
    struct Case
    {
        const char* name;
        float input, thresholdDb, expected;
    };
    // The make-up mirrors a negative threshold: at −20 dB a −10 dBFS input is held to −20.1 dB and
    // lifted 20 dB to −0.1 dB, and at −30 dB a −40 dB input below the threshold just gains 30 dB.
    // From 2.1 dB up the input comes out unchanged, while 2.0 dB still limits.
    const Case cases[] = {
        { "-10 dBFS DC at -20 dB: -20.1 dB, +20 dB make-up", gainOf (-10.0f), -20.0f, gainOf (-0.1f) },
        { "-3 dBFS DC at -6 dB", gainOf (-3.0f), -6.0f, gainOf (-0.03f) },
        { "negative DC is limited alike", -gainOf (-10.0f), -20.0f, -gainOf (-0.1f) },
        { "below the threshold only the make-up applies", 0.01f, -30.0f, gainOf (-40.0f + 30.0f) },
        { "2.0 dB is active with a make-up of 10^0.1", 0.1f, 2.0f, 0.1f * std::pow (10.0f, 0.1f) },
        { "2.1 dB passes the delayed sum", 0.5f, 2.1f, 0.5f },
        { "3 dB passes the delayed sum", 2.0f, 3.0f, 2.0f },
        { "silence stays silent", 0.0f, -20.0f, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        LimiterRun run (c.thresholdDb);
        const auto [left, right] = run.run (8192, [&] (int) { return c.input; });
        // The tolerance becomes relative once the expected value exceeds 1.
        EXPECT_NEAR (left.back(), c.expected, 1.0e-4f * std::max (1.0f, std::abs (c.expected)));
        // With width 1 the two outputs agree exactly.
        EXPECT_EQ (left.back(), right.back());
    }
}

TEST (Limiter, GainStartsFallingOneLookaheadBeforeAPeakAndReleasesIn2Ms)
{
    // A -40 dB floor (below the -20 dB threshold, +20 dB make-up) shows the gain; one
    // full-scale sample at 3000 leaves the module 220 samples later.
    constexpr int peak = 3000;
    LimiterRun run (-20.0f);
    const auto out = run.run (4096, [] (int i) { return i == peak ? 1.0f : 0.01f; }).first;

    // Before the peak only the make-up acts: 0.01 × 10 = 0.1.
    EXPECT_NEAR (out[peak - 1], 0.1f, 1.0e-5f);
    EXPECT_NEAR (out[peak], 0.1f, 1.0e-5f); // 220 samples before the peak: still 0 dB
    EXPECT_LT (out[peak + 1], 0.1f * 0.995f); // then the ramp falls
    // The gain falls linearly in decibels across the 220-sample ramp, so halfway it is about −10.1
    // dB, half the −20.2 dB the full-scale peak needs.
    EXPECT_NEAR (toDecibels (out[peak + 110] / 0.1f), -10.1f, 0.1f);
    // On the peak the 0 dBFS sample is held to −20.2 dB and lifted 20 dB, leaving −0.2 dB.
    EXPECT_NEAR (out[peak + 220], gainOf (-0.2f), 1.0e-4f);

    // Release: the reduction shrinks by 1 - exp(-1 / 88.2) per sample.
    const double c = 1.0 - std::exp (-1.0 / (44100.0 * (double) 0.002f));
    for (int k : { 1, 88, 300 })
    {
        const float reduction = (float) (-20.2 * std::pow (1.0 - c, k));
        // Reads the floor after the peak, where out / 0.1 is the gain the remaining reduction
        // leaves.
        EXPECT_NEAR (toDecibels (out[(size_t) (peak + 220 + k)] / 0.1f), reduction, 0.01f) << k;
    }
}

// One silent sample with the reduction preset to −10 dB moves it toward 0 by the release
// coefficient c: −10 + 10c, with c = 1 − exp(−1 / (rate · 0.002)).
TEST (Limiter, ReleaseCoefficientFollowsTheRate)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        LimiterCore core;
        prepareCore (core, rate, 0.0f);
        core.reduction = -10.0f;
        juce::AudioBuffer<float> audio (1, 64), out (1, 64);
        audio.clear();
        core.process (audio, out, 1, 0.0f);

        const double c = 1.0 - std::exp (-1.0 / (rate * 0.002));
        EXPECT_NEAR (core.releaseCoefficient, c, 1.0e-9) << rate;
        EXPECT_NEAR (core.reduction, -10.0 + 10.0 * c, 1.0e-5) << rate;
    }
}

// With no lookahead the audio delay is bypassed and the gain ring has zero delay, so the spike on
// sample 10 is limited on that sample, to −0.2 dB after make-up, and sample 9 still reads the
// plain 0.1.
TEST (Limiter, ZeroLookaheadLimitsWithoutDelayOrRamp)
{
    LimiterCore core;
    prepareCore (core, 44100.0, -20.0f, 0.0f);
    core.setLookahead (0.0f);
    EXPECT_TRUE (core.audioDelay.bypassed);
    EXPECT_EQ (core.gainRing.delaySamples, 0);

    juce::AudioBuffer<float> audio (1, 64), out (1, 64);
    for (int i = 0; i < 64; ++i)
        audio.setSample (0, i, i == 10 ? 1.0f : 0.01f);
    core.process (audio, out, 64, -20.0f);

    for (int i = 0; i < 64; ++i)
        ASSERT_TRUE (std::isfinite (out.getSample (0, i))) << i;
    EXPECT_NEAR (out.getSample (0, 9), 0.1f, 1.0e-5f);
    EXPECT_NEAR (out.getSample (0, 10), gainOf (-0.2f), 1.0e-4f);
}

TEST (Limiter, SamplesNearTheSoftZeroStayFinite)
{
    // Around -1e-6 the last shaping step's denominator T + 1e-6 would vanish.
    LimiterCore core;
    prepareCore (core, 44100.0, 0.0f, 0.0f);
    juce::AudioBuffer<float> audio (1, 64), out (1, 64);

    // Starts 32 float steps nearer zero than −1e-6, then moves one step away per sample for 128
    // samples, so the run crosses −1e-6.
    float x = -1.0e-6f;
    for (int k = 0; k < 32; ++k)
        x = std::nextafter (x, 0.0f);

    for (int block = 0; block < 2; ++block)
    {
        for (int i = 0; i < 64; ++i, x = std::nextafter (x, -1.0f))
            audio.setSample (0, i, x);
        // A copy of the block as fed, for the checks and messages below.
        const juce::AudioBuffer<float> input (audio);
        core.process (audio, out, 64, 0.0f);
        for (int i = 0; i < 64; ++i)
        {
            const float y = out.getSample (0, i);
            ASSERT_TRUE (std::isfinite (y)) << input.getSample (0, i);
            // Each output stays finite, no louder than its input and not positive.
            EXPECT_LE (std::abs (y), std::abs (input.getSample (0, i)));
            EXPECT_LE (y, 0.0f);
        }
    }
}

// Bands 1 to numBands − 1 each have a delay line whose length in samples scales with the rate,
// about 1.088 times longer at 48000 than at 44100; band 0 is not checked.
TEST (Limiter, WidenerBandDelaysFollowTheRate)
{
    struct Case
    {
        double rate;
        int delays[5];
    };
    const Case cases[] = {
        { 44100.0, { 1322, 1102, 970, 881, 793 } },
        { 48000.0, { 1439, 1200, 1055, 959, 863 } },
    };

    for (const auto& c : cases)
    {
        Widener widener;
        widener.prepare ({ c.rate, 1024, 1 });
        widener.reset();
        for (int b = 1; b < Widener::numBands; ++b)
            EXPECT_EQ (widener.delays[(size_t) b].delaySamples, c.delays[b - 1]) << c.rate << " band " << b;
    }
}

// Width 1 keeps left and right identical; width 0 makes them differ by more than 0.01 somewhere
// after the first 4096 samples.
TEST (Limiter, WidthOneKeepsMonoAndWidthZeroWidens)
{
    auto signal = [] (int i) { return 0.05f * std::sin (0.07f * (float) i) + 0.04f * std::sin (0.9f * (float) i); };

    LimiterRun narrow (-20.0f, 1.0f);
    const auto [l1, r1] = narrow.run (8192, signal);
    EXPECT_TRUE (tolvane_test::hasSound (l1, 44100.0));
    EXPECT_EQ (l1, r1);

    LimiterRun wide (-20.0f, 0.0f);
    const auto [l0, r0] = wide.run (8192, signal);
    float difference = 0.0f;
    for (size_t i = 4096; i < l0.size(); ++i)
        difference = std::max (difference, std::abs (l0[i] - r0[i]));
    EXPECT_GT (difference, 0.01f);

    // Width 1 passes the limited signal unchanged: the widener is transparent at amount 0.
    EXPECT_EQ (l1.back(), narrow.limiter.limitedBuffer.getSample (0, 63));
}

// With widenerEnabled off both outputs match even at width 0; a peak above 0.5 shows the limited
// sine still carries signal.
TEST (Limiter, WithoutWidenerBothOutputsCarryTheSameSignal)
{
    LimiterRun run (-20.0f, 0.0f);
    run.limiter.widenerEnabled = false;
    const auto [left, right] = run.run (4096, [] (int i) { return 0.3f * std::sin (0.05f * (float) i); });
    EXPECT_EQ (left, right);
    EXPECT_GT (*std::max_element (left.begin(), left.end()), 0.5f);
}

// Reduction meters read 0 before any audio and −10.1 dB after a steady −10 dBFS input at a −20 dB
// threshold, equal on both ids; ids 0, 4, 14 and 17 read 0.
TEST (Limiter, ReductionMeterOnIds15And16)
{
    LimiterRun run (-20.0f);
    EXPECT_EQ (run.limiter.getMeterValue (KST_MeterId::limiterReductionLeft), 0.0f);
    run.run (4096, [] (int) { return gainOf (-10.0f); });
    EXPECT_NEAR (run.limiter.getMeterValue (KST_MeterId::limiterReductionLeft), -10.1f, 0.01f);
    EXPECT_EQ (run.limiter.getMeterValue (KST_MeterId::limiterReductionRight),
               run.limiter.getMeterValue (KST_MeterId::limiterReductionLeft));
    for (int id : { 0, 4, 14, 17 })
        EXPECT_EQ (run.limiter.getMeterValue (id), 0.0f) << id;

    // The meter releases by 0.5 % of the distance per block.
    run.run (64, [] (int) { return 0.0f; });
    const float afterOne = run.limiter.getMeterValue (KST_MeterId::limiterReductionLeft);
    const double c = 1.0 - std::exp (-1.0 / (44100.0 * (double) 0.002f));
    // After the silent block's first sample the reduction has recovered by one release step, −10.1
    // · (1 − c), and the meter moves 0.5 % of the way toward that value.
    const float shallowest = (float) (-10.1 * (1.0 - c)); // the silent block's deepest reduction
    EXPECT_NEAR (afterOne, -10.1f + (shallowest + 10.1f) * 0.005f, 0.002f);
}
