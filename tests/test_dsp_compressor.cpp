// The compressor: static curve, side-chain choice, release, the 5 ms fade into a reduction,
// dry/wet and bypass, and its meters.
#include <gtest/gtest.h>

#include "dsp/modules/KST_Compressor.h"
#include "test_dsp_rig.h"

#include <vector>

using namespace tolvane_test;

namespace
{
    // Converts decibels to linear amplitude with 10^(dB/20), so -8 dB gives about 0.398 and 0 dB
    // gives 1.
    float compressorGainOf (float decibels)
    {
        return std::pow (10.0f, decibels / 20.0f);
    }

    // Wires both path inputs to rig buffers and gives the copy and spare inputs silence. It sets
    // every parameter before prepare and reset, so each case starts from the same settled
    // configuration.
    struct CompressorRun
    {
        CompressorRun (float thresholdDb, float ratio, float outGainDb, bool sidechain)
        {
            in0 = &rig.wire (compressor, KST_Compressor::samplerPathInput);
            in1 = &rig.wire (compressor, KST_Compressor::oscillatorPathInput);
            rig.wireSilent (compressor, KST_Compressor::samplerPathCopyInput);
            rig.wireSilent (compressor, KST_Compressor::spareInput);
            // The side-chain flag goes in as 1 or 0 for both the real and the normalised value.
            set (KST_Compressor::sidechainOnParameter, sidechain ? 1.0f : 0.0f, sidechain ? 1.0f : 0.0f);
            set (KST_Compressor::thresholdParameter, thresholdDb, 0.5f);
            set (KST_Compressor::kneeParameter, 3000.0f, 1.0f); // knee: stored only
            set (KST_Compressor::attackParameter, 100.0f, 1.0f); // attack: stored only
            set (KST_Compressor::releaseParameter, 50.0f, 0.5f); // release, ms
            set (KST_Compressor::ratioParameter, ratio, 0.5f);
            set (KST_Compressor::outGainParameter, outGainDb, 0.5f);
            set (KST_Compressor::bypassParameter, 1.0f, 1.0f); // bypass 1: the compressor acts
            set (KST_Compressor::dryWetCh0Parameter, 1.0f, 1.0f);
            set (KST_Compressor::dryWetCh1Parameter, 1.0f, 1.0f);
            // Prepared at 44.1 kHz with 64-sample blocks, which matches the 64-sample chunks
            // runConstant steps in.
            compressor.prepare (44100.0f, 64.0f);
            compressor.reset();
        }

        // Forwards both the real value and its normalised counterpart to setParameter, which takes
        // the pair.
        void set (int index, float real, float normalised) { compressor.setParameter (index, real, normalised); }

        // Runs constant inputs; returns the last samples of both paths' outputs.
        std::pair<float, float> runConstant (int total, float a, float b)
        {
            // Both inputs are refilled before every step so each block sees the constant values.
            // The last chunk is shortened with std::min, so total 1 steps a single sample.
            for (int start = 0; start < total; start += 64)
            {
                fillConstant (*in0, a);
                fillConstant (*in1, b);
                compressor.step (std::min (64, total - start));
            }
            // Index of the final sample inside the last block. Blocks start at multiples of 64, so
            // total 8192 gives 63 and total 1 gives 0.
            const int last = (total - 1) % 64;
            return { compressor.getOutputBuffer (KST_Compressor::samplerPathOutput)->getSample (0, last),
                     compressor.getOutputBuffer (KST_Compressor::oscillatorPathOutput)->getSample (0, last) };
        }

        DspRig rig;
        KST_Compressor compressor;
        // Pointers to the buffers that rig.wire returned in the constructor; the tests write their
        // inputs through them.
        KST_AudioBuffer* in0 = nullptr;
        KST_AudioBuffer* in1 = nullptr;
    };
}

// Above the threshold the expected level is threshold + (input - threshold) / ratio + out gain;
// below it, input + out gain. For example -10 dB into -20 dB at 2:1 is 10 dB over, which halves to
// 5, giving -15 dB.
TEST (Compressor, StaticCurveOfLevelThresholdRatioAndOutputGain)
{
    struct Case
    {
        float inputDb, thresholdDb, ratio, outGainDb, expectedDb;
    };
    const Case cases[] = {
        { -8.0f, -20.0f, 4.0f, 0.0f, -17.0f }, // 12 dB over x -0.75 = -9 dB
        { -10.0f, -20.0f, 2.0f, 0.0f, -15.0f },  { 0.0f, -20.0f, 16.0f, 0.0f, -18.75f },
        { 3.0f, 0.0f, 2.0f, 0.0f, 1.5f },        { -30.0f, -20.0f, 4.0f, 0.0f, -30.0f }, // below the threshold
        { -20.0f, -20.0f, 4.0f, 0.0f, -20.0f }, // at the threshold (hard knee)
        { -6.0f, -20.0f, 1.0f, 0.0f, -6.0f }, // ratio 1: no reduction at any level
        { -6.0f, -20.0f, 1.0f, 6.0f, 0.0f },     { -8.0f, -20.0f, 4.0f, -10.0f, -27.0f },
        { -30.0f, -20.0f, 4.0f, 10.0f, -20.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.inputDb << " dB in, threshold " << c.thresholdDb << ", ratio " << c.ratio
                                         << ", out gain " << c.outGainDb);
        CompressorRun run (c.thresholdDb, c.ratio, c.outGainDb, true);
        // 8192 samples let the 5 ms fade finish. With the side-chain on, only the sampler path
        // drives the detector, and the silent oscillator path must stay exactly zero.
        const auto [out0, out1] = run.runConstant (8192, compressorGainOf (c.inputDb), 0.0f);
        EXPECT_NEAR (toDecibels (out0), c.expectedDb, 0.01f);
        EXPECT_EQ (out1, 0.0f);
    }
}

TEST (Compressor, DetectorIsTheSumOfBothPathsOrTheSamplerPathAlone)
{
    // Both paths at -14 dB sum to -8 dB: 12 dB over -20 dB at 4:1 gives -9 dB on both.
    CompressorRun summed (-20.0f, 4.0f, 0.0f, false);
    const auto [a0, a1] = summed.runConstant (8192, compressorGainOf (-14.0f), compressorGainOf (-14.0f));
    // The sum is really -7.98 dB, because doubling adds 6.02 dB. That gives 12.02 dB over the
    // threshold, a reduction of -9.016 and an output of -23.016, hence the 0.02 tolerance.
    EXPECT_NEAR (toDecibels (a0), -23.0f, 0.02f);
    EXPECT_NEAR (toDecibels (a1), -23.0f, 0.02f);

    // With the side-chain switch a loud oscillator path and a silent sampler path: no reduction.
    CompressorRun sidechained (-20.0f, 4.0f, 0.0f, true);
    // 0.9 on the oscillator path is about -0.9 dB, far above -20 dB, yet the detector reads only
    // the silent sampler path.
    const auto [b0, b1] = sidechained.runConstant (8192, 0.0f, 0.9f);
    EXPECT_EQ (b0, 0.0f);
    EXPECT_NEAR (b1, 0.9f, 1.0e-5f); // the mix ramp stalls a few parts in 10^6 short of 1
    EXPECT_EQ (sidechained.compressor.getMeterValue (KST_MeterId::compressorReduction), 0.0f);
}

// The expected coefficient is 1 - exp(-1 / (ms / 1000 * rate)). 500 ms at 44.1 kHz is 22050
// samples, giving 4.535e-5, and 0.005 ms is 0.22 samples, giving 0.989.
TEST (Compressor, ReleaseCoefficientFromMilliseconds)
{
    struct Case
    {
        float releaseMs;
        double rate, expected;
    };
    const Case cases[] = {
        { 0.005f, 44100.0, 0.98927 },
        { 500.0f, 44100.0, 0.00004535 },
        { 50.0f, 48000.0, 1.0 - std::exp (-1.0 / 2400.0) },
    };

    for (const auto& c : cases)
    {
        CompressorCore core;
        core.gainRing.delaySeconds = 0.005f;
        core.prepare ({ c.rate, 1024, 1 });
        // Starting at -12 dB on silent input, a single release step moves the reduction toward 0
        // by the coefficient. At 50 ms and 48 kHz, c ≈ 4.17e-4 and the reduction becomes ≈
        // -11.995.
        core.reduction = -12.0f;
        juce::AudioBuffer<float> silent (1, 64), reductions (1, 64), gains (1, 64);
        silent.clear();
        core.process (silent, reductions, gains, 1, -20.0f, 0.5, c.releaseMs, 4.0f, 0.0f);
        // Relative tolerance of 0.1 % of the expected coefficient.
        EXPECT_NEAR (core.releaseCoefficient, c.expected, c.expected * 1.0e-3) << c.releaseMs;
        EXPECT_NEAR (core.reduction, -12.0 * (1.0 - core.releaseCoefficient), 1.0e-5) << c.releaseMs;
    }
}

TEST (Compressor, ReductionFadesInLinearlyOver220Samples)
{
    CompressorRun run (-20.0f, 4.0f, 0.0f, true);
    std::vector<float> reductions;
    for (int block = 0; block < 8; ++block)
    {
        // A -8 dB input at 4:1 over -20 dB targets a -9 dB reduction, read per sample from
        // reductionOut across 8 blocks (512 samples).
        fillConstant (*run.in0, compressorGainOf (-8.0f));
        run.compressor.step (64);
        for (int i = 0; i < 64; ++i)
            reductions.push_back (run.compressor.reductionOut.getSample (0, i));
    }

    // The reduction may only deepen during the fade, allowing 1e-6 of rounding.
    for (size_t i = 1; i < reductions.size(); ++i)
        ASSERT_LE (reductions[i], reductions[i - 1] + 1.0e-6f) << i;

    const auto start = std::find_if (reductions.begin(), reductions.end(), [] (float r) { return r < -0.05f; });
    const auto full = std::find_if (reductions.begin(), reductions.end(), [] (float r) { return r < -8.95f; });
    // The full depth must be reached, or the distance below would be meaningless.
    ASSERT_NE (full, reductions.end());
    // Going from -0.05 to -8.95 dB covers 8.9 of the 9 dB. A linear 220-sample fade spends 220 ×
    // 8.9 / 9 ≈ 217.6 samples on it.
    EXPECT_NEAR ((float) (full - start), 220.0f * 8.9f / 9.0f, 4.0f);
    EXPECT_LT (start - reductions.begin(), 30); // the fade begins as the detector crosses
    EXPECT_NEAR (reductions.back(), -9.0f, 0.001f);

    // Linear in dB: half way through the fade, half the depth.
    EXPECT_NEAR (reductions[(size_t) (start - reductions.begin()) + 110], -4.5f, 0.3f);
}

TEST (Compressor, BypassZeroFadesBothPathsToTheirInputs)
{
    CompressorRun run (-20.0f, 8.0f, 6.0f, false);
    run.set (KST_Compressor::bypassParameter, 0.0f, 0.0f);
    // With bypass 0, both outputs must equal their inputs despite 8:1 and +6 dB, once the fade has
    // finished over 8192 samples.
    const auto [out0, out1] = run.runConstant (8192, 0.5f, -0.25f);
    EXPECT_NEAR (out0, 0.5f, 1.0e-6f);
    EXPECT_NEAR (out1, -0.25f, 1.0e-6f);

    // After a reset both paths start dry and fade to their targets in about 200 samples.
    CompressorRun fresh (-20.0f, 1.0f, 6.0f, false);
    // With ratio 1 and +6 dB the target is about 0.998. A first sample near 0.5 shows that the
    // fade starts from the dry input.
    const float first = fresh.runConstant (1, 0.5f, 0.0f).first;
    EXPECT_NEAR (first, 0.5f, 0.01f);
}

TEST (Compressor, MetersForReductionAndInputLevel)
{
    CompressorRun run (-20.0f, 4.0f, 0.0f, true);
    // Before any step, the input-level meter reads its -100 floor and the reduction meter reads 0.
    // A silent block leaves both unchanged.
    EXPECT_EQ (run.compressor.getMeterValue (KST_MeterId::compressorInputLevel), -100.0f);
    run.runConstant (64, 0.0f, 0.0f);
    EXPECT_EQ (run.compressor.getMeterValue (KST_MeterId::compressorInputLevel), -100.0f);
    EXPECT_EQ (run.compressor.getMeterValue (KST_MeterId::compressorReduction), 0.0f);

    run.runConstant (64, compressorGainOf (-8.0f), 0.0f);
    EXPECT_NEAR (run.compressor.getMeterValue (KST_MeterId::compressorInputLevel), -8.0f, 0.001f); // rises at once

    // After 6400 more samples the reduction meter settles at the static-curve value of -9 dB.
    run.runConstant (64 * 100, compressorGainOf (-8.0f), 0.0f);
    EXPECT_NEAR (run.compressor.getMeterValue (KST_MeterId::compressorReduction), -9.0f, 0.01f);
    // These ids are not compressor meters and read 0.
    for (int id : { 0, 3, 6, 15 })
        EXPECT_EQ (run.compressor.getMeterValue (id), 0.0f) << id;

    // reset returns both meters to their initial values without a step.
    run.compressor.reset();
    EXPECT_EQ (run.compressor.getMeterValue (KST_MeterId::compressorReduction), 0.0f);
    EXPECT_EQ (run.compressor.getMeterValue (KST_MeterId::compressorInputLevel), -100.0f);
}
