// The ladder filter: cutoff modulation and cap, dry/wet, response, self-biasing feedback and
// stability.
#include <gtest/gtest.h>

#include "SoundCheck.h"
#include "dsp/blocks/KST_SmoothedGain.h"
#include "dsp/modules/KST_AnalogFilter.h"
#include "test_dsp_rig.h"

#include <random>
#include <vector>

using namespace tolvane_test;

namespace
{
    // Sets up one filter in a rig with every input it reads wired, and the defaults the tests
    // start from: no resonance, low-pass, key follow on and both channels fully wet.
    struct FilterRun
    {
        explicit FilterRun (float rate = 44100.0f)
        {
            // Each wire call returns the buffer the test writes that input through; audio[0] feeds
            // the sampler path and audio[1] the oscillator path.
            audio[0] = &rig.wire (filter, KST_AnalogFilter::samplerPathInput);
            audio[1] = &rig.wire (filter, KST_AnalogFilter::oscillatorPathInput);
            filterEnvelope = &rig.wire (filter, KST_AnalogFilter::filterEnvelopeInput);
            pitch = &rig.wire (filter, KST_AnalogFilter::pitchInput);
            amplitude = &rig.wire (filter, KST_AnalogFilter::amplitudeEnvelopeInput);
            // The two companion inputs get buffers but stay silent; no test here drives them.
            rig.wireSilent (filter, KST_AnalogFilter::amplitudeCompanionInput);
            rig.wireSilent (filter, KST_AnalogFilter::samplerCompanionInput);
            // An amplitude envelope of 1 leaves the wet output unscaled; the dry/wet test shows
            // that 0.5 here halves it exactly.
            fillConstant (*amplitude, 1.0f);
            filter.prepare (rate, 64.0f);
            set (KST_AnalogFilter::resonanceParameter, 0.0f, 0.0f);
            set (KST_AnalogFilter::typeParameter, 0.0f, 0.0f); // type "Lo-Pass"
            set (KST_AnalogFilter::keyFollowParameter, 1.0f, 1.0f);
            set (KST_AnalogFilter::dryWetCh0Parameter, 1.0f, 1.0f);
            set (KST_AnalogFilter::dryWetCh1Parameter, 1.0f, 1.0f);
        }

        // Each parameter takes a real value and a normalised one; the tests pass the pair they
        // need, for instance real 0 with normalised resonance 0.3.
        void set (int index, float real, float normalised) { filter.setParameter (index, real, normalised); }

        // Runs `total` samples of the signal (the same on both channels); returns channel `ch`'s
        // output.
        std::vector<float> run (int total, const std::function<float (int)>& signal, int ch = 0)
        {
            std::vector<float> out;
            // Feeds at most 64 samples per step, so 8192 samples are 128 full blocks and 100 would
            // be one block of 64 and one of 36.
            for (int start = 0; start < total; start += 64)
            {
                const int n = std::min (64, total - start);
                for (int i = 0; i < n; ++i)
                {
                    // Both paths get the same sample, so the output does not depend on which path
                    // the filter takes; only the first n samples of each buffer are written.
                    audio[0]->setSample (0, i, signal (start + i));
                    audio[1]->setSample (0, i, signal (start + i));
                }
                filter.step (n);
                for (int i = 0; i < n; ++i)
                    out.push_back (filter.getOutputBuffer (ch)->getSample (0, i));
            }
            return out;
        }

        // Gain in dB of a sine through channel 0 over the second of two seconds.
        float sineGainDb (float frequency)
        {
            // Radians per sample: 1000 Hz at 44100 Hz gives about 0.1425.
            const double w = 2.0 * juce::MathConstants<double>::pi * frequency / filter.sampleRate;
            // Two seconds of samples; only the second half is summed below, so the first second of
            // each run is left out of the measurement.
            const int total = 2 * (int) filter.sampleRate;
            auto out = run (total, [w] (int i) { return (float) (0.1 * std::sin (w * i)); });
            double sum = 0.0;
            for (size_t i = out.size() / 2; i < out.size(); ++i)
                sum += (double) out[i] * out[i];
            // The input sine of amplitude 0.1 has a mean square of 0.005, so the output's mean
            // square over it, in dB, is the gain; an unchanged sine gives 0 dB.
            return (float) (10.0 * std::log10 (sum / (double) (out.size() / 2) / 0.005));
        }

        DspRig rig;
        KST_AnalogFilter filter;
        KST_AudioBuffer* audio[2] {};
        KST_AudioBuffer* filterEnvelope = nullptr;
        KST_AudioBuffer* pitch = nullptr;
        KST_AudioBuffer* amplitude = nullptr;
    };

    // Three sines at 0.013, 0.31 and 1.7 radians per sample, about 91 Hz, 2176 Hz and 11932 Hz at
    // 44100 Hz, so a cutoff change anywhere in the range alters the output; the peak stays below
    // 0.6.
    float testSignal (int i)
    {
        return 0.3f * std::sin (0.013f * (float) i) + 0.2f * std::sin (0.31f * (float) i)
               + 0.1f * std::sin (1.7f * (float) i);
    }

    // The last 512 outputs of a long run, when the smoothed coefficient has settled.
    std::vector<float> settledOutput (float cutoff, float envelope, float pitchValue, bool keyFollow)
    {
        // Cutoff, envelope, pitch and key follow are the only things that differ between calls;
        // resonance is always real 0 with normalised 0.3.
        FilterRun run;
        run.set (KST_AnalogFilter::cutoffParameter, cutoff, 0.5f);
        run.set (KST_AnalogFilter::resonanceParameter, 0.0f, 0.3f);
        run.set (KST_AnalogFilter::keyFollowParameter, keyFollow ? 1.0f : 0.0f, keyFollow ? 1.0f : 0.0f);
        fillConstant (*run.filterEnvelope, envelope);
        fillConstant (*run.pitch, pitchValue);
        run.filter.reset();
        auto out = run.run (8192, testSignal);
        // 8192 samples are 128 blocks; only the last 512 are compared.
        return { out.end() - 512, out.end() };
    }

    // Reads b at each index of a, so b must be at least as long as a.
    float largestFilterDifference (const std::vector<float>& a, const std::vector<float>& b)
    {
        float d = 0.0f;
        for (size_t i = 0; i < a.size(); ++i)
            d = std::max (d, std::abs (a[i] - b[i]));
        return d;
    }
}

TEST (AnalogFilter, CutoffModulationFollowsEnvelopeKeyboardAndCap)
{
    struct Case
    {
        const char* name;
        float cutoff, envelope, pitch;
        bool keyFollow;
        float sameAsCutoff; // unmodulated cutoff that must sound the same
    };
    // Worked: envelope 1 takes 400 Hz up four octaves to 6400 Hz, and 4000 Hz up four octaves
    // would be 64000 Hz, so it lands on the same cap as 20000 Hz; a pitch of 0.25 with key follow
    // doubles 1000 Hz to 2000 Hz.
    const Case cases[] = {
        { "cap: 20000 Hz runs at 12428.848 Hz", 20000.0f, 0.0f, 0.0f, true, 12428.848f },
        { "cap after modulation", 4000.0f, 1.0f, 0.0f, true, 12428.848f },
        { "envelope 1 raises four octaves", 400.0f, 1.0f, 0.0f, true, 6400.0f },
        { "envelope 0.25 raises one octave", 1000.0f, 0.25f, 0.0f, true, 2000.0f },
        { "key follow: note 72 doubles", 1000.0f, 0.0f, 0.25f, true, 2000.0f },
        { "key follow: note 48 halves", 1000.0f, 0.0f, -0.25f, true, 500.0f },
        { "key follow off ignores the pitch", 1000.0f, 0.0f, 0.25f, false, 1000.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto modulated = settledOutput (c.cutoff, c.envelope, c.pitch, c.keyFollow);
        const auto reference = settledOutput (c.sameAsCutoff, 0.0f, 0.0f, c.keyFollow);
        EXPECT_TRUE (tolvane_test::hasSound (reference, 44100.0)); // silence would match too
        // The 2e-4 bound lies well below the 1e-3 that a 2 % cutoff change exceeds.
        EXPECT_LT (largestFilterDifference (modulated, reference), 2.0e-4f);
    }

    // The comparison is sensitive: a cutoff 2 % off is clearly different.
    EXPECT_GT (largestFilterDifference (settledOutput (2000.0f, 0.0f, 0.0f, true),
                                        settledOutput (2040.0f, 0.0f, 0.0f, true)),
               1.0e-3f);
}

TEST (AnalogFilter, ResponseOfTheThreeTypesWithoutResonance)
{
    // Two cascaded one-pole stages at the cutoff: low-pass H^2, high-pass (1 - H)^2,
    // band-pass 2 H (1 - H). The stages are discrete, so the high-pass carries an extra loss of
    // (1 - step)^2, about 0.6 dB at 1 kHz.
    auto onePoleDb = [] (double ratio) { return -10.0 * std::log10 (1.0 + ratio * ratio); };
    // Type 0 is low-pass, type 1 band-pass and type 2 high-pass. At the cutoff each stage is -3.01
    // dB: low-pass and high-pass -6.02 dB, band-pass 6.02 - 6.02 = 0 dB; at 4000 Hz the low-pass
    // is 2 x -12.30 = -24.6 dB.
    auto expectedDb = [&] (int type, double ratio)
    {
        const double low = onePoleDb (ratio), high = onePoleDb (1.0 / ratio);
        return (float) (type == 0 ? 2.0 * low : type == 2 ? 2.0 * high : 20.0 * std::log10 (2.0) + low + high);
    };

    struct Case
    {
        int type;
        float frequency;
        float tolerance;
    };
    const Case cases[] = {
        { 0, 100.0f, 0.1f }, { 0, 1000.0f, 0.4f }, { 0, 4000.0f, 1.0f }, { 1, 1000.0f, 0.4f },
        { 1, 250.0f, 0.5f }, { 2, 4000.0f, 0.9f }, { 2, 1000.0f, 0.9f }, { 2, 250.0f, 1.2f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "type " << c.type << " at " << c.frequency);
        FilterRun run;
        run.set (KST_AnalogFilter::cutoffParameter, 1000.0f, 0.5f);
        // The normalised type runs 0, 0.5 and 1 for the three types.
        run.set (KST_AnalogFilter::typeParameter, (float) c.type, (float) c.type / 2.0f);
        run.filter.reset();
        EXPECT_NEAR (run.sineGainDb (c.frequency), expectedDb (c.type, c.frequency / 1000.0), c.tolerance);
    }
}

TEST (AnalogFilter, DryWetZeroPassesTheChannelAndOneAppliesTheAmplitudeEnvelope)
{
    FilterRun run;
    run.set (KST_AnalogFilter::cutoffParameter, 300.0f, 0.3f);
    run.set (KST_AnalogFilter::resonanceParameter, 0.0f, 0.7f);
    run.set (KST_AnalogFilter::dryWetCh0Parameter, 0.0f, 0.0f); // channel 0 dry
    fillConstant (*run.amplitude, 0.5f);
    run.filter.reset();

    const auto dry = run.run (256, testSignal, 0);
    // Exact equality: a fully dry channel passes the input untouched, even with resonance and an
    // amplitude envelope of 0.5.
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ (dry[(size_t) i], testSignal (i)) << i;

    // Channel 1 is fully wet: the filtered signal times input 5.
    FilterRun full;
    full.set (KST_AnalogFilter::cutoffParameter, 300.0f, 0.3f);
    full.set (KST_AnalogFilter::resonanceParameter, 0.0f, 0.7f);
    full.filter.reset();
    const auto wetAtOne = full.run (256, testSignal, 1);

    FilterRun half;
    half.set (KST_AnalogFilter::cutoffParameter, 300.0f, 0.3f);
    half.set (KST_AnalogFilter::resonanceParameter, 0.0f, 0.7f);
    fillConstant (*half.amplitude, 0.5f);
    half.filter.reset();
    const auto wet = half.run (256, testSignal, 1);
    // Halving the amplitude envelope halves every wet sample, so the envelope scales the wet
    // signal and nothing else.
    for (int i = 0; i < 256; ++i)
        ASSERT_FLOAT_EQ (wet[(size_t) i], 0.5f * wetAtOne[(size_t) i]) << i;
    // Makes sure the wet signal really differs from the dry one, in both level and sound.
    EXPECT_GT (largestFilterDifference (wetAtOne, dry), 0.05f);
    EXPECT_TRUE (tolvane_test::soundsDifferent (wetAtOne, dry, 44100.0));
}

TEST (AnalogFilter, DryWetChangesFadeByOneThousandthPerBlock)
{
    auto constantInput = [] (int) { return 0.5f; };

    FilterRun wetOnly;
    wetOnly.set (KST_AnalogFilter::cutoffParameter, 300.0f, 0.5f);
    wetOnly.filter.reset();
    const auto wet = wetOnly.run (64 * 1000, constantInput);

    FilterRun run;
    run.set (KST_AnalogFilter::cutoffParameter, 300.0f, 0.5f);
    run.set (KST_AnalogFilter::dryWetCh0Parameter, 0.0f, 0.0f);
    run.filter.reset();
    // Channel 0 is reset while fully dry and only then set to fully wet, so the run below shows
    // the fade from 0 towards 1 block by block.
    run.set (KST_AnalogFilter::dryWetCh0Parameter, 1.0f, 1.0f);
    const auto mixed = run.run (64 * 1000, constantInput);

    // After one block the position is 0.001: dry gain 1, wet gain 12 x 0.001 x 0.05.
    for (int i = 0; i < 64; ++i)
        ASSERT_NEAR (mixed[(size_t) i], 0.5f + 0.0006f * wet[(size_t) i], 1.0e-6f) << i;

    // After 1000 blocks it is 1 - 0.999^1000 = 0.632: wet gain 1, dry gain from the curve.
    const float position = 1.0f - std::pow (0.999f, 1000.0f);
    // Worked: 0.999^1000 is about 0.368, so the dry side of the curve is read at 0.368 and gives
    // about 0.6237.
    const float dryGain = dryWetCurve (1.0f - position);
    EXPECT_NEAR (dryGain, 0.6237f, 0.001f);
    EXPECT_NEAR (mixed.back(), wet.back() + dryGain * 0.5f, 1.0e-3f);
}

TEST (AnalogFilter, SilentInputSettlesAtTheFeedbackOffsetLevel)
{
    // With silence in, the -0.1 feedback offset drives the ladder to u = -k a T(u - 0.1).
    const double fc = 1000.0;
    // Evaluated at 1000 Hz the polynomial gives a of about 1.0402; k is 2.005.
    const double a = (float) (1.0003 + 4.1825e-05 * fc - 1.9622e-09 * fc * fc + 2.0765e-14 * fc * fc * fc
                              - 1.2589e-18 * fc * fc * fc * fc);
    const double k = (float) (0.5 * 4.01);
    auto pade = [] (double v) { return v * (v * v + 27.0) / (9.0 * v * v + 27.0); };
    double u = 0.0;
    // The half-and-half update damps the iteration; once u stops changing it solves u = -k a
    // pade(u - 0.1).
    for (int i = 0; i < 200; ++i)
        u = 0.5 * u + 0.5 * (-k * a * pade (u - 0.1));
    EXPECT_NEAR (u, 0.068, 0.002);

    FilterRun run;
    run.set (KST_AnalogFilter::cutoffParameter, 1000.0f, 0.5f);
    run.set (KST_AnalogFilter::resonanceParameter, 0.0f, 0.5f);
    run.filter.reset();
    const auto out = run.run (44100, [] (int) { return 0.0f; });
    // After a second of silence the filter's last output must equal that solution to within 1e-4.
    EXPECT_NEAR (out.back(), u, 1.0e-4);

    // Without resonance the feedback is cut off and silence stays silence.
    FilterRun open;
    open.set (KST_AnalogFilter::cutoffParameter, 1000.0f, 0.5f);
    open.filter.reset();
    // With resonance at normalised 0 the output stays exactly zero, not merely small.
    EXPECT_EQ (open.run (4096, [] (int) { return 0.0f; }).back(), 0.0f);
}

TEST (AnalogFilter, StaysFiniteAndBoundedAcrossResonanceCutoffAndType)
{
    // A fixed seed makes the noise, and any failure, the same on every run.
    std::minstd_rand random (11);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);

    // 3 rates x 4 resonances x 5 cutoffs x 3 types give 180 runs, including cutoffs above half the
    // sample rate at 22050 Hz.
    for (float rate : { 44100.0f, 22050.0f, 96000.0f })
        for (float res : { 0.0f, 0.5f, 0.9f, 1.0f })
            for (float cutoff : { 6.0f, 200.0f, 2000.0f, 12000.0f, 20000.0f })
                for (int type : { 0, 1, 2 })
                {
                    SCOPED_TRACE (testing::Message()
                                  << rate << " Hz, res " << res << ", cutoff " << cutoff << ", type " << type);
                    FilterRun run (rate);
                    run.set (KST_AnalogFilter::cutoffParameter, cutoff, 0.5f);
                    run.set (KST_AnalogFilter::resonanceParameter, 0.0f, res);
                    run.set (KST_AnalogFilter::typeParameter, (float) type, 0.0f);
                    fillConstant (*run.filterEnvelope, 0.0f);
                    run.filter.reset();
                    const auto out = run.run (8192, [&] (int) { return noise (random); });
                    float largest = 0.0f;
                    for (float y : out)
                    {
                        ASSERT_TRUE (std::isfinite (y));
                        largest = std::max (largest, std::abs (y));
                    }
                    // The input noise peaks at 1, so 50 leaves room for resonance gain but catches
                    // a run that grows without bound.
                    EXPECT_LT (largest, 50.0f);
                }
}

TEST (AnalogFilter, MeterIsTheInputRmsOfChannelZeroForAnyId)
{
    FilterRun run;
    run.set (KST_AnalogFilter::cutoffParameter, 1000.0f, 0.5f);
    // An alternating +0.5 and -0.5 input has an RMS of exactly 0.5.
    run.run (64, [] (int i) { return i % 2 == 0 ? 0.5f : -0.5f; });
    // The id, even a negative one, does not change the value read.
    for (int id : { 0, 4, 15, -3 })
        EXPECT_FLOAT_EQ (run.filter.getMeterValue (id), 0.5f);

    run.filter.reset();
    // Reset clears the meter to zero.
    EXPECT_EQ (run.filter.getMeterValue (0), 0.0f);
}

TEST (AnalogFilter, KeepsNoInputTwoAndHasTwoOutputBuffers)
{
    DspRig rig;
    KST_AnalogFilter filter;
    // Input 2 is wired, yet the filter keeps no buffer for it; numOutputs is 3 while output index
    // 2 has no buffer, so only outputs 0 and 1 carry audio.
    rig.wire (filter, 2);
    EXPECT_EQ (filter.getInputBuffer (2), nullptr);
    EXPECT_EQ (filter.getOutputBuffer (2), nullptr);
    EXPECT_EQ (filter.numOutputs, 3);
    EXPECT_EQ (filter.typeId, 8);
}
