// The cut equaliser and its Butterworth sections.
#include <gtest/gtest.h>

#include "dsp/modules/KST_Eq.h"
#include "test_dsp_rig.h"

#include <random>

using namespace tolvane_test;

namespace
{
    // Wires both channel inputs to rig buffers, then prepares at the given rate with 64-sample
    // blocks and resets.
    struct EqRun
    {
        explicit EqRun (float rate)
        {
            in0 = &rig.wire (eq, KST_Eq::channel0Input);
            in1 = &rig.wire (eq, KST_Eq::channel1Input);
            eq.prepare (rate, 64.0f);
            eq.reset();
        }

        // Gain in dB of a sine through channel 0, measured after the filters have settled.
        float sineGainDb (float frequency)
        {
            // Phase advance per sample is 2πf / rate; for example 1000 Hz at 44.1 kHz advances
            // about 0.1425 rad.
            const double step = 2.0 * juce::MathConstants<double>::pi * frequency / eq.sampleRate;
            double phase = 0.0, sumIn = 0.0, sumOut = 0.0;
            // Only blocks starting at or after half a second are summed, so the filters' start-up
            // transient is excluded.
            const int total = (int) eq.sampleRate; // one second; measure the second half

            for (int start = 0; start < total; start += 64)
            {
                for (int i = 0; i < 64; ++i, phase += step)
                    in0->setSample (0, i, (float) std::sin (phase));
                // Snapshot of the source block taken before step, so the power ratio compares each
                // output block with exactly the samples that went in.
                const KST_AudioBuffer input (*in0);
                eq.step (64);
                if (start >= total / 2)
                    for (int i = 0; i < 64; ++i)
                    {
                        sumIn += juce::square ((double) input.getSample (0, i));
                        sumOut += juce::square ((double) eq.getOutputBuffer (KST_Eq::channel0Output)->getSample (0, i));
                    }
            }
            // Gain is the power ratio in dB: 10·log10 of the summed squares out over in.
            return (float) (10.0 * std::log10 (sumOut / sumIn));
        }

        DspRig rig;
        KST_Eq eq;
        KST_AudioBuffer* in0 = nullptr;
        KST_AudioBuffer* in1 = nullptr;
    };

    // Second-order Butterworth magnitude at the bilinear-warped frequency ratio.
    float butterworthDb (bool highPass, double f, double fc, double rate)
    {
        // Both frequencies are pre-warped with tan(π f / rate), as the bilinear transform maps
        // them. 3.14159 serves as π.
        const double w = std::tan (3.14159 * f / rate) / std::tan (3.14159 * fc / rate);
        const double r = highPass ? 1.0 / w : w;
        // -10·log10(1 + r^4) is the second-order Butterworth magnitude. At the cutoff r = 1,
        // giving -3.01 dB.
        return (float) (-10.0 * std::log10 (1.0 + std::pow (r, 4.0)));
    }
}

TEST (Eq, ResponseIsAHighPassAtLowCutAfterALowPassAtHighCut)
{
    struct Case
    {
        float rate, lowCut, highCut, frequency;
    };
    const Case cases[] = {
        { 44100.0f, 5.0f, 20000.0f, 1000.0f },  { 44100.0f, 5.0f, 20000.0f, 20.0f },
        { 44100.0f, 100.0f, 20000.0f, 100.0f }, { 44100.0f, 100.0f, 20000.0f, 25.0f },
        { 44100.0f, 5.0f, 1000.0f, 1000.0f },   { 44100.0f, 5.0f, 1000.0f, 4000.0f },
        { 48000.0f, 300.0f, 2000.0f, 600.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz: " << c.lowCut << ".." << c.highCut << " at "
                                         << c.frequency);
        EqRun run (c.rate);
        run.eq.setParameter (KST_Eq::lowCutParameter, c.lowCut, 0.5f);
        run.eq.setParameter (KST_Eq::highCutParameter, c.highCut, 0.5f);
        // The sections are cascaded, so their dB responses add. 100 Hz with a 100 Hz low cut
        // expects about -3.01 dB plus a negligible high-cut loss.
        const float expected = butterworthDb (true, c.frequency, c.lowCut, c.rate)
                               + butterworthDb (false, c.frequency, c.highCut, c.rate);
        EXPECT_NEAR (run.sineGainDb (c.frequency), expected, 0.05f);
    }
}

// With zeroed state, the first output of each biquad section is b0 times its input. Sections[0] is
// the low-pass and sections[1] the high-pass.
TEST (Eq, FirstSampleAfterResetIsB0TimesTheInput)
{
    EqRun run (44100.0f);
    run.eq.setParameter (KST_Eq::lowCutParameter, 200.0f, 0.5f);
    run.eq.setParameter (KST_Eq::highCutParameter, 3000.0f, 0.5f);
    run.in0->setSample (0, 0, 0.75f);
    run.eq.step (1);

    const auto& lowPass = run.eq.sections[0];
    const auto& highPass = run.eq.sections[1];
    const float lowPassed = (float) (lowPass.b0 * 0.75f);
    EXPECT_EQ (run.in0->getSample (0, 0), 0.75f); // the source is untouched
    // The module's own input buffer ends up holding the low-passed sample, while the rig's source
    // buffer keeps 0.75.
    EXPECT_EQ (run.eq.getInputBuffer (KST_Eq::channel0Input)->getSample (0, 0), lowPassed); // input keeps the low-pass
    EXPECT_EQ (run.eq.getOutputBuffer (KST_Eq::channel0Output)->getSample (0, 0), (float) (highPass.b0 * lowPassed));
}

TEST (Eq, TheSameCutoffDoesNotRecomputeTheSection)
{
    BiquadSection section;
    section.sectionType = BiquadSection::highPass;
    section.resetState (44100.0);
    KST_AudioBuffer buffer;
    fillConstant (buffer, 0.5f);

    // The first call at 1000 Hz computes the coefficients; its b0 and y1 are kept for comparison.
    section.process (buffer, buffer, 64, 1000.0f);
    const double b0 = section.b0;
    const float y1 = section.y1;

    // A changed rate alone is not picked up while the cutoff stays the same.
    section.invSampleRate = 1.0 / 96000.0;
    KST_AudioBuffer silent;
    // A zero-sample call at the same cutoff changes neither the coefficients nor the filter state
    // y1.
    section.process (silent, silent, 0, 1000.0f);
    EXPECT_EQ (section.b0, b0);
    EXPECT_EQ (section.y1, y1);

    // Moving the cutoff by 1 Hz is enough to recompute, now also using the 96 kHz rate.
    section.process (silent, silent, 0, 1001.0f);
    EXPECT_NE (section.b0, b0);

    // Any other section type keeps its coefficients.
    section.sectionType = 7;
    const double b1 = section.b1;
    section.process (silent, silent, 0, 50.0f);
    EXPECT_EQ (section.b1, b1);
}

TEST (Eq, CutoffsAtOrAboveNyquistStayStable)
{
    struct Case
    {
        float rate, highCut;
    };
    // These cases put the high cut at Nyquist (22050 at 44.1 kHz, 16000 at 32 kHz) or above it
    // (20000 at 32 and 22.05 kHz).
    const Case cases[] = { { 44100.0f, 20000.0f },
                           { 44100.0f, 22050.0f },
                           { 32000.0f, 20000.0f },
                           { 22050.0f, 20000.0f },
                           { 32000.0f, 16000.0f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " / " << c.highCut);
        EqRun run (c.rate);
        run.eq.setParameter (KST_Eq::lowCutParameter, 5.0f, 0.0f);
        run.eq.setParameter (KST_Eq::highCutParameter, c.highCut, 1.0f);

        // A fixed seed makes the 128000 noise samples the same on every run.
        std::minstd_rand random (7);
        std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
        float largest = 0.0f;
        for (int block = 0; block < 2000; ++block)
        {
            for (int i = 0; i < 64; ++i)
                run.in0->setSample (0, i, noise (random));
            run.eq.step (64);
            const auto* out = run.eq.getOutputBuffer (KST_Eq::channel0Output)->getReadPointer (0);
            for (int i = 0; i < 64; ++i)
            {
                ASSERT_TRUE (std::isfinite (out[i])) << "block " << block;
                largest = std::max (largest, std::abs (out[i]));
            }
        }
        // Uniform noise in ±1 must leave every output finite with a peak below 4.
        EXPECT_LT (largest, 4.0f);
    }
}

TEST (Eq, UnroutedInstanceFiltersSilence)
{
    DspRig rig;
    KST_Eq eq;
    rig.wireSilent (eq, KST_Eq::channel0Input);
    rig.wireSilent (eq, KST_Eq::channel1Input);
    eq.setParameter (KST_Eq::lowCutParameter, 100.0f, 0.5f);
    eq.setParameter (KST_Eq::highCutParameter, 5000.0f, 0.5f);
    // Inputs wired to silence must give outputs of exactly zero magnitude on both channels.
    eq.step (64);
    EXPECT_EQ (eq.getOutputBuffer (KST_Eq::channel0Output)->getMagnitude (0, 64), 0.0f);
    EXPECT_EQ (eq.getOutputBuffer (KST_Eq::channel1Output)->getMagnitude (0, 64), 0.0f);
}
