/*
 * Tests for KST_AnalogOscillator that build each oscillator through the Oscillator wrapper, which
 * prepares it at 44.1 kHz with 64-sample blocks, sets its wave and octave, and fills its
 * pitch-envelope, pitch and gate inputs with constants before blocks are rendered through the
 * fixture's runBlocks. The tests then check the measured frequency across waves, octaves, pitch
 * input, pitch parameter and pitch envelope, and the four-sample lag of the corrected waves after
 * a restart. They also check the spectrum for aliasing at a high pitch, silence for a non-integer
 * wave type, the phase-reset rule and the scope's min/max history. A test that needs a restart
 * edits the first gate sample of the feed and processes one more block by hand.
 */
#include "DspSourceFixture.h"

#include "dsp/modules/KST_ADSR.h"
#include "dsp/modules/KST_AnalogOscillator.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

namespace
{
    // The values are the wavetype parameter's values; they are passed as floats wherever a wave is
    // given.
    enum OscillatorWave
    {
        sineWave = 0,
        triangle = 1,
        saw = 2,
        square = 3
    };
    // Used both to prepare the oscillator and to turn measured samples and periods back into
    // hertz.
    constexpr float oscillatorRate = 44100.0f;
    // The equal-tempered semitone ratio 2^(1/12), so the expected frequencies can be written as
    // products of it, for example 261.63 x 1.0595 = 277.18 Hz for one semitone up.
    constexpr float semitoneRatio = 1.0594631f;

    const char* oscillatorWaveName (float wave)
    {
        static const char* names[] = { "sine", "triangle", "saw", "square" };
        // Only exact integers 0 to 3 get a name: 1.5, -1 or NaN all give "other", so the failure
        // messages still print for odd values.
        return wave >= 0.0f && wave <= 3.0f && wave == (float) (int) wave ? names[(int) wave] : "other";
    }

    struct Oscillator
    {
        Oscillator (float wave, float octave = 0.0f, float pitchValue = 0.0f, float envelope = 0.0f)
        {
            osc.prepare (oscillatorRate, 64.0f);
            osc.reset();
            osc.setParameter (KST_AnalogOscillator::wavetype, wave, wave / 3.0f);
            osc.setParameter (KST_AnalogOscillator::octave, octave, 0.5f);
            feeds.fill (KST_AnalogOscillator::pitchEnvelopeInput, envelope);
            feeds.fill (KST_AnalogOscillator::pitchInput, pitchValue);
            // The gate is held at 2.0 on every sample, so nothing restarts while the feed stays
            // untouched.
            feeds.fill (KST_AnalogOscillator::gateInput, 2.0f);
        }

        std::vector<float> run (int total)
        {
            // Renders total samples in 64-sample blocks and returns what signalOutput held across
            // them; the feeds keep their values between calls.
            return tolvane_test::runBlocks (osc, total, 64, KST_AnalogOscillator::signalOutput);
        }

        KST_AnalogOscillator osc;
        // The three input buffers filled by the constructor; tests index this by input to change
        // single samples before a block.
        tolvane_test::InputFeeds feeds { osc,
                                         { KST_AnalogOscillator::pitchEnvelopeInput, KST_AnalogOscillator::pitchInput,
                                           KST_AnalogOscillator::gateInput } };
    };
}

// Each case gets a new oscillator and one second of output, and passes if the measured frequency
// lies within 2e-4 of the expected value, for example 261.63 +- 0.052 Hz. The pitch input works in
// 48-semitone units: 0.25 is 12 semitones, so 261.63 becomes 523.26 Hz. With octave 2 and pitch
// input 0.5, the sine reaches 1046.502 x 4 = 4186 Hz uncapped, but 1.0 would ask for 16744 Hz and
// is held at 14 kHz.
TEST (DspAnalogOscillator, FrequencyCapsAndEnvelopeFactor)
{
    struct Case
    {
        float wave;
        float octave;
        float pitchValue;
        float semitones;
        float envelope;
        double hz;
    };
    const float e = 1.0f / 72.0f; // one semitone at the block start, one more per sample
    const Case cases[] = {
        { sineWave, 0, 0, 0, 0, 261.63 },
        { triangle, 0, 0, 0, 0, 261.63 },
        { saw, 0, 0, 0, 0, 261.63 },
        { square, 0, 0, 0, 0, 261.63 },
        { saw, -1, 0, 0, 0, 130.81 },
        { sineWave, 1, 0, 0, 0, 523.2511 },
        { triangle, -2, 0, 0, 0, 65.41 },
        { square, 0, 0.25f, 0, 0, 523.26 },
        { saw, 0, 0, 12, 0, 523.26 },
        { saw, 2, 0, 0, 0, 1046.502 },
        { sineWave, -4, 0, 0, 0, 16.35 },
        // Caps without envelope: 2058 Hz for saw and square, 2050 Hz for the triangle, 14 kHz for the sine.
        { saw, 2, 0.5f, 0, 0, 2058.0 },
        { square, 2, 0.5f, 0, 0, 2058.0 },
        { triangle, 2, 0.5f, 0, 0, 2050.0 },
        { sineWave, 2, 0.5f, 0, 0, 1046.502 * 4.0 },
        { sineWave, 2, 1.0f, 0, 0, 14000.0 },
        // The envelope acts twice on the corrected waves and once on the sine.
        { sineWave, 0, 0, 0, e, 261.63 * semitoneRatio },
        { saw, 0, 0, 0, e, 261.63 * semitoneRatio * semitoneRatio },
        { square, 0, 0, 0, e, 261.63 * semitoneRatio * semitoneRatio },
        { triangle, 0, 0, 0, e, 261.63 * semitoneRatio * semitoneRatio },
        { triangle, 2, 0.5f, 0, e, 2058.0 },
    };

    for (const auto& c : cases)
    {
        Oscillator o (c.wave, c.octave, c.pitchValue, c.envelope);
        // The pitch parameter is in semitones: 12 doubles the frequency, as 0.25 on the pitch
        // input does.
        o.osc.setParameter (KST_AnalogOscillator::pitch, c.semitones, 0.5f);
        const auto out = o.run ((int) oscillatorRate);
        EXPECT_NEAR (tolvane_test::measureFrequency (out, oscillatorRate, 1000), c.hz, c.hz * 2.0e-4)
            << oscillatorWaveName (c.wave) << " octave " << c.octave << " pitch " << c.pitchValue << " env "
            << c.envelope;
    }
}

TEST (DspAnalogOscillator, CorrectedWavesLagTheNaiveWaveByFourSamples)
{
    // A restart clears the triangle's ring and starts it at its rising zero crossing: the
    // naive ramp 2 x k x increment appears at the output four samples later.
    Oscillator o (triangle, -2.0f);
    // The restart needs phaseResetOn; the gate is held at 2.0 for 1000 samples first, then dropped
    // to 1.0 on sample 0 of one block.
    o.osc.setParameter (KST_AnalogOscillator::phaseResetOn, 1.0f, 1.0f);
    o.run (1000);
    o.feeds[KST_AnalogOscillator::gateInput][0] = 1.0f;
    o.osc.process (64);
    const auto* out = o.osc.getOutputBuffer (KST_AnalogOscillator::signalOutput)->getReadPointer (0);
    // The per-sample phase step of the triangle two octaves down at 65.41 Hz, about 0.001483; at k
    // = 10 the expected output is 1.95 x 2 x 10 x 0.001483, about 0.0578.
    const float increment = 65.41f * (1.0f / oscillatorRate);

    for (int j = 0; j < 5; ++j)
        EXPECT_EQ (out[j], 0.0f) << j;
    for (int k = 1; k < 60; ++k)
        EXPECT_NEAR (out[4 + k], 1.95f * 2.0f * (float) k * increment, 1.0e-3f) << k;
    // The copy output carries the same sample as the main output.
    EXPECT_EQ (o.osc.getOutputBuffer (KST_AnalogOscillator::signalCopyOutput)->getSample (0, 40), out[40]);
}

TEST (DspAnalogOscillator, HighWavesHaveLittleAliasing)
{
    constexpr int order = 14, size = 1 << order;
    // Picks the pitch input that puts the fundamental at 1500 Hz: 1500 / 261.63 is about 30.2
    // semitones, which is about 0.63 in 48-semitone units.
    const float pitchValue = (float) (std::log (1500.0 / 261.63) / std::log ((double) semitoneRatio) / 48.0);
    // Recomputed from the float pitchValue so that f0 follows the value actually passed, not the
    // 1500 Hz that was asked for.
    const double f0 = 261.63f * std::pow (semitoneRatio, 48.0f * pitchValue);

    for (float wave : { saw, square, triangle })
    {
        Oscillator o (wave, 0.0f, pitchValue);
        // 4096 extra samples are rendered and skipped, and the analysed window of 16384 samples
        // starts after them.
        const auto out = o.run (size + 4096);

        // JUCE's frequency-only transform works in place and needs twice the transform size in
        // floats.
        std::vector<float> data ((size_t) size * 2, 0.0f);
        for (int i = 0; i < size; ++i)
        {
            const double x = 2.0 * M_PI * i / size;
            // A four-term Blackman-Harris window, which keeps the window's own leakage well below
            // the -80 dB limit.
            const double w = 0.35875 - 0.48829 * std::cos (x) + 0.14128 * std::cos (2 * x) - 0.01168 * std::cos (3 * x);
            data[(size_t) i] = (float) (w * out[(size_t) (4096 + i)]);
        }
        juce::dsp::FFT (order).performFrequencyOnlyForwardTransform (data.data());

        // About 2.69 Hz per bin at 44.1 kHz with 16384 points.
        const double binHz = oscillatorRate / size;
        double fundamental = 0.0, worst = 0.0, worstHz = 0.0;
        for (int b = 1; b < size / 2; ++b)
        {
            const double hz = b * binHz;
            const double harmonic = std::round (hz / f0);
            // A bin within 12 bins (about 32 Hz) of a multiple of f0 counts as that harmonic.
            // Every other bin above 20 Hz is a candidate alias, and the loudest one is compared
            // with the loudest bin near the fundamental.
            const bool nearHarmonic = harmonic >= 1.0 && std::abs (hz - harmonic * f0) < 12.0 * binHz;
            if (nearHarmonic && harmonic == 1.0)
                fundamental = std::max (fundamental, (double) data[(size_t) b]);
            else if (! nearHarmonic && hz > 20.0 && data[(size_t) b] > worst)
            {
                worst = data[(size_t) b];
                worstHz = hz;
            }
        }

        EXPECT_LT (20.0 * std::log10 (worst / fundamental), -80.0)
            << oscillatorWaveName (wave) << " alias at " << worstHz << " Hz";
    }
}

TEST (DspAnalogOscillator, UnknownWaveTypeWritesSilence)
{
    Oscillator o (saw);
    o.run (256);
    // Confirms that the saw sounds first, so the silence below comes from the wave type and not
    // from an idle oscillator.
    ASSERT_GT (o.osc.getOutputBuffer (KST_AnalogOscillator::signalOutput)->getMagnitude (0, 0, 64), 0.1f);
    // 1.5 is no known wave, so both outputs must fall to exactly zero in the next block.
    o.osc.setParameter (KST_AnalogOscillator::wavetype, 1.5f, 0.5f);
    o.osc.process (64);
    EXPECT_EQ (o.osc.getOutputBuffer (KST_AnalogOscillator::signalOutput)->getMagnitude (0, 0, 64), 0.0f);
    EXPECT_EQ (o.osc.getOutputBuffer (KST_AnalogOscillator::signalCopyOutput)->getMagnitude (0, 0, 64), 0.0f);
}

TEST (DspAnalogOscillator, PhaseResetRule)
{
    // Each case combines the envelope's zeroReset, phaseResetOn and ampEnvelopeActive. A restart
    // puts the sine at zero phase, so its first sample is near 0. Otherwise the phase continues
    // from about 2.39 rad (64 x 2 pi x 261.63 / 44100), whose sine is about 0.68, which is above
    // 0.5.
    for (const auto& c : tolvane_test::phaseResetCases)
    {
        KST_ADSR envelope5;
        envelope5.setParameter (KST_ADSR::zeroReset, c.zeroReset, c.zeroReset);
        Oscillator o (sineWave);
        // The oscillator reads zeroReset through this pointer; o is declared after envelope5, so
        // it is destroyed first.
        o.osc.zeroResetEnvelope = &envelope5;
        o.osc.setParameter (KST_AnalogOscillator::phaseResetOn, c.resetOn, c.resetOn);
        o.run (64); // the angle is now about 2.4 radians
        o.osc.ampEnvelopeActive = c.envelopeActive;
        o.feeds[KST_AnalogOscillator::gateInput][0] = 1.0f;
        o.osc.process (64);
        const float first = o.osc.getOutputBuffer (KST_AnalogOscillator::signalOutput)->getSample (0, 0);
        if (c.restarts)
            EXPECT_NEAR (first, 0.0f, 1.0e-5f) << c.name;
        else
            EXPECT_GT (std::abs (first), 0.5f) << c.name;
    }
}

TEST (DspAnalogOscillator, ScopeHistoryTakesOnePairPer129Samples)
{
    // At 523.25 Hz a cycle lasts about 84.3 samples, fewer than the 129 samples behind each
    // min/max pair, so every pair should reach close to +-1.
    Oscillator o (sineWave, 1.0f); // 523 Hz: every stretch of 129 samples holds a whole cycle
    const auto* scope = static_cast<const AnalogOscillatorScopeTables*> (o.osc.getScopeTables (0));
    ASSERT_NE (scope, nullptr);
    EXPECT_EQ (scope->tableSize, 2048);

    // 645 samples give exactly five pairs.
    o.run (129 * 5);
    EXPECT_EQ (scope->writeIndex, 5);
    for (int i = 1; i < 5; ++i)
    {
        EXPECT_NEAR (scope->maxTable[i], 1.0f, 0.01f) << i;
        EXPECT_NEAR (scope->minTable[i], -1.0f, 0.01f) << i;
    }

    // 2048 more pairs, one full table, bring the masked index back to 5; the raw writeIndex keeps
    // counting past the table size.
    o.run (129 * 2048);
    EXPECT_EQ (scope->writeIndex & scope->indexMask, 5) << "the history wraps after 2048 pairs";
}
