// The helpers the modules share: the delay lines, the signal conventions, the dry/wet curve
// and crossfade, and the smoothed gain.
#include <gtest/gtest.h>

#include "dsp/blocks/KST_Delay.h"
#include "dsp/blocks/KST_SignalConventions.h"
#include "dsp/blocks/KST_SmoothedGain.h"

#include <cmath>
#include <limits>
#include <vector>

namespace
{
    // ProcessSpec takes sample rate, maximum block size and channel count in that order; the
    // defaults give mono with blocks of up to 64.
    juce::dsp::ProcessSpec specOf (double rate, int channels = 1, int maximumBlock = 64)
    {
        return { rate, (juce::uint32) maximumBlock, (juce::uint32) channels };
    }

    // Wraps the buffer in an AudioBlock so the delay processes it in place.
    void processDelay (kst::Delay& delay, juce::AudioBuffer<float>& block)
    {
        juce::dsp::AudioBlock<float> audio (block);
        delay.process (juce::dsp::ProcessContextReplacing<float> (audio));
    }

    // Runs a rising ramp through a delay in blocks of the given sizes and returns the output.
    std::vector<float> runRamp (kst::Delay& delay, const std::vector<int>& blockSizes)
    {
        // Input values keep counting up across blocks, so input sample i holds i + 1 and a delay
        // of d samples shows up as output i = i − d + 1.
        std::vector<float> out;
        float next = 1.0f;
        for (int n : blockSizes)
        {
            juce::AudioBuffer<float> block (1, n);
            for (int i = 0; i < n; ++i)
                block.setSample (0, i, next++);
            processDelay (delay, block);
            for (int i = 0; i < n; ++i)
                out.push_back (block.getSample (0, i));
        }
        return out;
    }

    KST_AudioBuffer constantBuffer (float value)
    {
        // Only the first 64 samples of channel 0 are filled; any other channel keeps whatever the
        // default buffer holds.
        KST_AudioBuffer b;
        for (int i = 0; i < 64; ++i)
            b.setSample (0, i, value);
        return b;
    }
}

TEST (DelayLine, FiveMillisecondsInWholeSamples)
{
    // The counts match truncating rate × 0.005f, a float lying just below 0.005: 48000 gives just
    // under 240, hence 239, and 44100 gives about 220.5, hence 220.
    const std::pair<double, int> cases[] = { { 44100.0, 220 }, { 48000.0, 239 }, { 88200.0, 440 }, { 96000.0, 479 } };

    for (const auto& [rate, samples] : cases)
    {
        kst::Delay delay;
        delay.delaySeconds = 0.005f;
        delay.prepare (specOf (rate));
        EXPECT_EQ (delay.delaySamples, samples) << rate;
        // The ring holds the delay plus one maximum block of 64 samples.
        EXPECT_EQ (delay.ring.getNumSamples(), samples + 64);

        // The RingBuffer must turn the same delay into the same count as kst::Delay.
        RingBuffer ring;
        ring.delaySeconds = 0.005f;
        ring.prepare (specOf (rate));
        EXPECT_EQ (ring.delaySamples, samples) << rate;
    }
}

TEST (DelayLine, DelaysExactlyAcrossRingWraps)
{
    kst::Delay delay;
    delay.delaySeconds = 0.005f;
    delay.prepare (specOf (44100.0));

    // Uneven block sizes make writes and reads cross the ring's end at different places.
    std::vector<int> sizes;
    for (int i = 0; i < 40; ++i)
        sizes.push_back (i % 3 == 0 ? 64 : (i % 3 == 1 ? 17 : 1));

    const auto out = runRamp (delay, sizes);
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_EQ (out[i], i < 220 ? 0.0f : (float) (i - 220 + 1)) << "sample " << i;

    // reset clears the contents but keeps the write position.
    const int position = delay.writePosition;
    // reset keeps writePosition, so only the stored samples change.
    delay.reset();
    EXPECT_EQ (delay.writePosition, position);
    const auto afterReset = runRamp (delay, { 64, 64, 64, 64 });
    for (int i = 0; i < 220 && i < (int) afterReset.size(); ++i)
        ASSERT_EQ (afterReset[(size_t) i], 0.0f);
    // The new ramp starts at 1 again, so after 220 cleared samples its first value reappears
    // exactly.
    EXPECT_EQ (afterReset[220], 1.0f);
}

// A bypassed delay passes input unchanged and leaves writePosition at 0. A delay never given a
// duration passes input straight through. A mono-prepared delay leaves a second channel alone.
TEST (DelayLine, BypassZeroDelayAndExtraChannels)
{
    kst::Delay bypassed;
    bypassed.delaySeconds = 0.005f;
    bypassed.prepare (specOf (48000.0));
    bypassed.bypassed = true;
    const auto untouched = runRamp (bypassed, { 64, 5 });
    for (size_t i = 0; i < untouched.size(); ++i)
        EXPECT_EQ (untouched[i], (float) (i + 1));
    EXPECT_EQ (bypassed.writePosition, 0);

    // delaySeconds is left at its default here, which the test expects to yield zero delay
    // samples.
    kst::Delay none;
    none.prepare (specOf (48000.0));
    EXPECT_EQ (none.delaySamples, 0);
    const auto same = runRamp (none, { 64, 33, 64, 1 });
    for (size_t i = 0; i < same.size(); ++i)
        ASSERT_EQ (same[i], (float) (i + 1));

    // Only the prepared channels are processed.
    kst::Delay mono;
    mono.delaySeconds = 0.005f;
    mono.prepare (specOf (48000.0, 1));
    juce::AudioBuffer<float> stereo (2, 64);
    for (int i = 0; i < 64; ++i)
    {
        stereo.setSample (0, i, 1.0f);
        stereo.setSample (1, i, 2.0f);
    }
    processDelay (mono, stereo);
    // All 64 outputs of channel 0 fall within the 239-sample delay, so they are zero; channel 1
    // keeps its 2.0.
    EXPECT_EQ (stereo.getMagnitude (0, 0, 64), 0.0f);
    EXPECT_EQ (stereo.getSample (1, 63), 2.0f);
}

// A negative write position must behave exactly like the same position counted back from the
// ring's end.
TEST (DelayLine, NegativePositionsComeIntoRange)
{
    kst::Delay a, b;
    for (auto* d : { &a, &b })
    {
        d->delaySeconds = 0.001f;
        d->prepare (specOf (44100.0));
    }
    const int length = a.ring.getNumSamples();
    a.writePosition = -3;
    // -3 and length − 3 name the same ring slot.
    b.writePosition = length - 3;

    const auto outA = runRamp (a, { 64, 64, 64 });
    const auto outB = runRamp (b, { 64, 64, 64 });
    EXPECT_EQ (outA, outB);
    // Both delays end at the same in-range position.
    EXPECT_EQ (a.writePosition, b.writePosition);

    RingBuffer ring;
    ring.delaySeconds = 0.0f;
    ring.prepare (specOf (44100.0));
    // Even with zero delay and write index -10, read returns what was just written, and the index
    // ends up inside the buffer.
    ring.writeIndex = -10;
    std::vector<float> in (64), out (64);
    for (int i = 0; i < 64; ++i)
        in[(size_t) i] = (float) i + 0.5f;
    ring.write (in.data(), 64);
    ring.read (out.data(), 64);
    EXPECT_EQ (out, in);
    EXPECT_TRUE (juce::isPositiveAndBelow (ring.writeIndex, ring.buffer.getNumSamples()));
}

// For both zero and 220 samples of delay, each read returns the samples written that many samples
// earlier. Samples before the start read as zero.
TEST (RingBufferTest, ReadReturnsTheLastWriteDelayed)
{
    struct Case
    {
        float delaySeconds;
        int expectedDelay;
    };
    for (const auto& c : { Case { 0.0f, 0 }, Case { 0.005f, 220 } })
    {
        SCOPED_TRACE (c.expectedDelay);
        RingBuffer ring;
        ring.delaySeconds = c.delaySeconds;
        ring.prepare (specOf (44100.0));

        float next = 1.0f;
        int written = 0;
        for (int n : { 64, 17, 64, 1, 64, 64, 30, 64, 64 })
        {
            std::vector<float> in ((size_t) n), out ((size_t) n, -1.0f);
            for (auto& s : in)
                s = next++;
            ring.write (in.data(), n);
            ring.read (out.data(), n);
            for (int i = 0; i < n; ++i)
            {
                // With 220 delay and 81 samples already written (64 + 17), i = 0 gives index -139,
                // so the output is still 0.
                const int index = written + i - c.expectedDelay; // zero-based sample number
                ASSERT_EQ (out[(size_t) i], index < 0 ? 0.0f : (float) (index + 1));
            }
            written += n;
        }

        std::vector<float> untouched (4, 7.0f);
        // A zero-length read writes nothing into the destination.
        ring.read (untouched.data(), 0);
        EXPECT_EQ (untouched[0], 7.0f);
    }
}

TEST (SignalConventions, PitchValuesNotesAndGains)
{
    // Pitch is (note − 60) / 48: note 72 gives 12/48 = 0.25, and note 127 gives 67/48 ≈ 1.3958333.
    const std::pair<int, float> pitches[] = {
        { 0, -1.25f }, { 48, -0.25f }, { 60, 0.0f }, { 72, 0.25f }, { 127, 1.3958333f }
    };
    for (const auto& [note, pitch] : pitches)
        EXPECT_FLOAT_EQ (kst::pitchOfNote (note), pitch) << note;

    // One unit of pitch spans four octaves from middle C: 0.25 doubles 261.62 to 523.24, and 1/48
    // raises it one semitone to 277.17.
    const std::pair<float, float> frequencies[] = {
        { 0.0f, 261.62f }, { 0.25f, 523.24f }, { -0.25f, 130.81f }, { 1.0f / 48.0f, 277.17f }
    };
    for (const auto& [pitch, hz] : frequencies)
        EXPECT_NEAR (kst::frequencyOfPitch (kst::middleCFrequency, pitch), hz, 0.01f) << pitch;

    // Gain is 10^(dB/20), so -6 dB gives 0.5011872. -100 dB and below give exactly 0, while -99
    // still gives 1.1220185e-5.
    const std::pair<float, float> gains[] = { { 0.0f, 1.0f },    { 20.0f, 10.0f },  { -6.0f, 0.5011872f },
                                              { -100.0f, 0.0f }, { -140.0f, 0.0f }, { -99.0f, 1.1220185e-5f } };
    for (const auto& [db, gain] : gains)
        EXPECT_NEAR (kst::decibelsToGain (db), gain, gain * 1.0e-5f) << db;

    // 2.9 still counts as held and 0.99 as off, so a value just under a code's boundary takes the
    // lower code.
    const std::pair<float, int> gates[] = { { 0.0f, kst::gateOff },
                                            { 1.0f, kst::gateStart },
                                            { 2.9f, kst::gateHeld },
                                            { 3.0f, kst::gateRelease },
                                            { 0.99f, kst::gateOff } };
    for (const auto& [sample, code] : gates)
        EXPECT_EQ (kst::gateCodeOf (sample), code) << sample;

    // A step covers the coefficient's share of the gap: 1.0 towards 0.0 with 0.25 gives 0.75, and
    // equal values stay put.
    EXPECT_FLOAT_EQ (kst::smoothTowards (1.0f, 0.0f, 0.25f), 0.75f);
    EXPECT_EQ (kst::smoothTowards (0.5f, 0.5f, 0.01f), 0.5f);
}

TEST (DryWet, CurvePoints)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The curve rises from 0 to 0.999 at mix 0.5 and reaches 1 from 7/12 upward. Values above 1
    // hold at 1; negative inputs and NaN give 0.
    const std::pair<float, float> cases[] = {
        { 0.0f, 0.0f },         { 1.0f / 12.0f, 0.05f }, { 1.0f / 24.0f, 0.025f }, { 0.25f, 0.2f }, { 0.5f, 0.999f },
        { 7.0f / 12.0f, 1.0f }, { 0.8f, 1.0f },          { 1.0f, 1.0f },           { 2.0f, 1.0f },  { -0.5f, 0.0f },
        { nan, 0.0f },          { 0.99999994f, 1.0f },
    };
    for (const auto& [mix, value] : cases)
        EXPECT_NEAR (dryWetCurve (mix), value, 1.0e-6f) << mix;
}

// The cases fit wet gain = dryWetCurve(mix) and dry gain = dryWetCurve(1 − mix); mix 0.25 gives
// dry 1 and wet 0.2. Only the first and last mix samples set the gains, and the wet buffer is
// overwritten with the blended result.
TEST (DryWet, CrossfadeMovesLinearlyBetweenTheBlockEnds)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        const char* name;
        float firstMix, lastMix;
        int n;
        float startDry, startWet, endDry, endWet; // gains at the first sample and after n steps
    };
    const Case cases[] = {
        { "all wet", 1.0f, 1.0f, 64, 0.0f, 1.0f, 0.0f, 1.0f },
        { "all dry", 0.0f, 0.0f, 64, 1.0f, 0.0f, 1.0f, 0.0f },
        { "equal mix", 0.5f, 0.5f, 64, 0.999f, 0.999f, 0.999f, 0.999f },
        { "wet side of 7/12", 0.6f, 0.9f, 64, 0.74f, 1.0f, 0.06f, 1.0f },
        { "jump from dry to wet", 0.0f, 1.0f, 64, 1.0f, 0.0f, 0.0f, 1.0f },
        { "one sample", 0.25f, 0.25f, 1, 1.0f, 0.2f, 1.0f, 0.2f },
        { "NaN at the start", nan, 1.0f, 64, 0.0f, 0.0f, 0.0f, 1.0f },
        { "NaN at the end", 1.0f, nan, 32, 0.0f, 1.0f, 0.0f, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        KST_AudioBuffer dry = constantBuffer (2.0f), wet = constantBuffer (3.0f), mix = constantBuffer (c.firstMix);
        // The last mix sample is written after the constant fill, so for n = 1 the single sample
        // holds lastMix.
        mix.setSample (0, c.n - 1, c.lastMix);
        if (c.n > 1)
            for (int i = 1; i < c.n - 1; ++i)
                mix.setSample (0, i, 0.5f); // inner values are not read

        crossfadeDryWet (wet, dry, mix, c.n);

        for (int i = 0; i < c.n; ++i)
        {
            // t runs i / n, so the last sample sits (n − 1)/n of the way and never quite reaches
            // the end gains.
            const float t = (float) i / (float) c.n;
            const float gd = c.startDry + (c.endDry - c.startDry) * t;
            const float gw = c.startWet + (c.endWet - c.startWet) * t;
            ASSERT_NEAR (wet.getSample (0, i), gd * 2.0f + gw * 3.0f, 1.0e-4f) << "sample " << i;
        }
        // With n below 64, samples past n keep the wet value 3.0.
        EXPECT_EQ (wet.getSample (0, 63), c.n < 64 ? 3.0f : wet.getSample (0, 63));
    }

    // Constant all-wet and all-dry are exact.
    KST_AudioBuffer dry = constantBuffer (0.3f), wet = constantBuffer (-0.7f);
    // Constant full wet and full dry must come out exactly, without rounding from the gain
    // products.
    crossfadeDryWet (wet, dry, constantBuffer (1.0f), 64);
    EXPECT_EQ (wet.getSample (0, 40), -0.7f);
    crossfadeDryWet (wet, dry, constantBuffer (0.0f), 64);
    EXPECT_EQ (wet.getSample (0, 40), 0.3f);
}

// Each ramp sample moves value toward the target by rampCoefficient times the gap. From 0 toward 1
// the first sample is 0.005, and after 64 samples the value is 1 − 0.995^64.
TEST (SmoothedGainTest, RampFollowsTheOnePoleRule)
{
    KST_SmoothedGain gain;
    EXPECT_EQ (gain.coefficient, 0.01f);
    EXPECT_EQ (gain.rampCoefficient, 0.005f);
    EXPECT_EQ (gain.value, 0.0f);
    EXPECT_TRUE (gain.buffer.hasBeenCleared());

    auto& ramp = gain.renderRamp (1.0f, 64);
    // renderRamp returns the gain's own buffer rather than a new one.
    EXPECT_EQ (&ramp, &gain.buffer);
    EXPECT_FALSE (ramp.hasBeenCleared());
    EXPECT_FLOAT_EQ (ramp.getSample (0, 0), 0.005f);
    EXPECT_NEAR (ramp.getSample (0, 63), 1.0f - std::pow (0.995f, 64.0f), 1.0e-5f);
    // value ends at the last ramp sample, so the next block continues from it.
    EXPECT_EQ (gain.value, ramp.getSample (0, 63));

    // A partial ramp leaves the rest of the buffer as it was.
    const float tail = ramp.getSample (0, 63);
    // A 10-sample ramp writes only the first 10 samples, leaving sample 63 as before.
    gain.renderRamp (1.0f, 10);
    EXPECT_EQ (ramp.getSample (0, 63), tail);

    KST_SmoothedGain steady;
    steady.value = 0.42f;
    // With the target equal to the current value, every step adds zero, so the ramp is flat at
    // 0.42.
    steady.renderRamp (0.42f, 64);
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ (steady.buffer.getSample (0, i), 0.42f);
}
