/*
 * Drives the Umbra oscillator through a wrapper that prepares it at 44.1 kHz in blocks of 64,
 * holds its pitch, note and gate inputs constant, and reads one output over whole blocks. The
 * tests check the fundamental's frequency for each type and mode, the silence of high keys in the
 * fixed octave, the levels of the first four partials, the fundamental's sign in the sum, the
 * phase restart at a gate start, and the fade-in of the partial weights.
 */
#include "DspSourceFixture.h"
#include "SoundCheck.h"

#include "dsp/modules/KST_ADSR.h"
#include "dsp/modules/KST_UmbraOscillator.h"

#include <gtest/gtest.h>

namespace
{
    constexpr float umbraRate = 44100.0f;

    struct Umbra
    {
        // Sub, overtones and intensity start at 0 dB before prepare and reset, so each case begins
        // from the same levels.
        Umbra (float typeValue, int mode, int key)
        {
            umbra.umbraMode = mode;
            umbra.setParameter (KST_UmbraOscillator::type, typeValue, typeValue);
            umbra.setParameter (KST_UmbraOscillator::subLevel, 0.0f, 1.0f);
            umbra.setParameter (KST_UmbraOscillator::overtonesLevel, 0.0f, 1.0f);
            umbra.setParameter (KST_UmbraOscillator::intensity, 0.0f, 1.0f);
            umbra.prepare (umbraRate, 64.0f);
            umbra.reset();
            setKey (key);
        }

        void setKey (int key)
        {
            // Pitch moves 1/48 per key from key 60, so key 48 gives -0.25 and key 84 gives 0.5.
            // The gate stays at 2 for every later block.
            feeds.fill (KST_UmbraOscillator::pitchInput, (float) (key - 60) / 48.0f);
            feeds.fill (KST_UmbraOscillator::noteInput, (float) key);
            feeds.fill (KST_UmbraOscillator::gateInput, 2.0f);
        }

        std::vector<float> run (int total, int output) { return tolvane_test::runBlocks (umbra, total, 64, output); }

        KST_UmbraOscillator umbra;
        tolvane_test::InputFeeds feeds {
            umbra, { KST_UmbraOscillator::pitchInput, KST_UmbraOscillator::noteInput, KST_UmbraOscillator::gateInput }
        };
    };
}

TEST (DspUmbra, FundamentalFrequencyTable)
{
    struct Case
    {
        float type;
        int mode;
        int key;
        double hz;
    };
    // Type 1 plays the key's pitch class in a fixed octave, so keys 24 and 48 both give 32.7 Hz,
    // and mode 1 raises it an octave. Type 0 follows the key, with key 60 at 32.7 Hz, so key 36
    // lands two octaves lower at 8.176 Hz.
    const Case cases[] = {
        { 1.0f, 0, 48, 32.7 },  { 1.0f, 1, 48, 65.41 }, { 1.0f, 0, 49, 34.65 }, { 1.0f, 0, 59, 61.74 },
        { 1.0f, 1, 36, 65.41 }, { 1.0f, 0, 24, 32.7 },  { 0.0f, 0, 60, 32.7 },  { 0.0f, 0, 36, 8.176 },
        { 0.0f, 0, 84, 130.8 }, { 0.0f, 1, 72, 65.41 }, { 0.5f, 0, 72, 32.7 },
    };

    for (const auto& c : cases)
    {
        Umbra u (c.type, c.mode, c.key);
        // Five seconds of output give enough cycles for a 0.1 % tolerance, about ±0.033 Hz at 32.7
        // Hz.
        const auto raw = u.run ((int) umbraRate * 5, KST_UmbraOscillator::fundamentalOutput);
        EXPECT_NEAR (tolvane_test::measureFrequency (raw, umbraRate), c.hz, c.hz * 0.001)
            << "type " << c.type << " mode " << c.mode << " key " << c.key;
        EXPECT_EQ (u.umbra.getPitchClass(), c.key % 12);
    }
}

TEST (DspUmbra, KeysFromSixtyAreSilentInTheFixedOctave)
{
    for (int key : { 60, 67, 96 })
    {
        // Starts on key 48 so the module has sounded and set pitch class 0 before the key moves
        // up.
        Umbra u (1.0f, 0, 48);
        u.run (4096, KST_UmbraOscillator::sumOutput);
        u.setKey (key);
        for (int output = 0; output < 4; ++output)
        {
            u.umbra.process (64);
            EXPECT_EQ (u.umbra.getOutputBuffer (output)->getMagnitude (0, 0, 64), 0.0f) << key << " output " << output;
        }
        EXPECT_EQ (u.umbra.getPitchClass(), 0) << "kept from the last sounding block";
    }
}

TEST (DspUmbra, PartialLevels)
{
    // Output 0 = -fundamental x sub + overtones x (-20 dB x intensity, -32 dB, -55 dB x intensity).
    struct Case
    {
        float sub, over, inten;
    };
    const Case cases[] = {
        { 0.0f, 0.0f, 0.0f }, { -6.0f, 0.0f, -12.0f }, { 0.0f, -20.0f, 0.0f }, { -100.0f, 0.0f, -100.0f }
    };

    for (const auto& c : cases)
    {
        Umbra u (1.0f, 1, 48); // 65.41 Hz
        u.umbra.setParameter (KST_UmbraOscillator::subLevel, c.sub, 0.5f);
        u.umbra.setParameter (KST_UmbraOscillator::overtonesLevel, c.over, 0.5f);
        u.umbra.setParameter (KST_UmbraOscillator::intensity, c.inten, 0.5f);
        const auto out = u.run ((int) umbraRate * 2, KST_UmbraOscillator::sumOutput);
        auto gain = [] (float db) { return db > -100.0f ? std::pow (10.0, db / 20.0) : 0.0; };
        // Expected linear levels: the sub gain for partial 1, then overtones times 0.1 (-20 dB),
        // 0.0251 (-32 dB) and 0.00178 (-55 dB). Intensity applies to partials 2 and 4. For sub -6
        // and intensity -12 this gives 0.501, 0.0251, 0.0251 and about 0.00045.
        const double expected[4] = { gain (c.sub), gain (c.over) * 0.1 * gain (c.inten),
                                     gain (c.over) * 0.025118922504317,
                                     gain (c.over) * 0.001778280438382 * gain (c.inten) };

        // The 2e-4 floor lets partials whose expected level is zero, at -100 dB, pass on
        // measurement noise alone.
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR (tolvane_test::amplitudeAt (out, 65.41 * (k + 1), umbraRate, 44100, 44100), expected[k],
                         2.0e-4 + expected[k] * 0.01)
                << "partial " << k + 1 << " case " << c.sub << "/" << c.over << "/" << c.inten;
    }
}

TEST (DspUmbra, FundamentalEntersNegated)
{
    // With the overtones off, the sum is the fundamental's weight times its raw output,
    // which is the negated sine.
    Umbra u (1.0f, 1, 48);
    u.umbra.setParameter (KST_UmbraOscillator::overtonesLevel, -100.0f, 0.0f);
    // 20000 samples let the weights settle before one block is compared sample by sample.
    u.run (20000, KST_UmbraOscillator::sumOutput);
    u.umbra.process (64);
    float peak = 0.0f;
    for (int i = 0; i < 64; ++i)
    {
        const float raw = u.umbra.getOutputBuffer (KST_UmbraOscillator::fundamentalOutput)->getSample (0, i);
        EXPECT_NEAR (u.umbra.getOutputBuffer (KST_UmbraOscillator::sumOutput)->getSample (0, i), raw, 1.0e-5f);
        peak = std::max (peak, std::abs (raw));
    }
    EXPECT_GT (peak, 0.1f);
    EXPECT_TRUE (tolvane_test::hasSound (u.umbra.getOutputBuffer (KST_UmbraOscillator::sumOutput)->getReadPointer (0),
                                         64, umbraRate));
}

TEST (DspUmbra, PhaseResetOnGateStart)
{
    for (const auto& c : tolvane_test::phaseResetCases)
    {
        KST_ADSR envelope5;
        envelope5.setParameter (KST_ADSR::zeroReset, c.zeroReset, c.zeroReset);
        Umbra u (0.0f, 0, 60);
        u.umbra.samplerEnvelope = &envelope5;
        u.umbra.setParameter (KST_UmbraOscillator::phaseResetOn, c.resetOn, c.resetOn);
        u.run (1000, KST_UmbraOscillator::fundamentalOutput);
        u.umbra.envelopeActive = c.envelopeActive;
        // The gate drops from 2 to 1 at sample 10. Whether the phase restarts there depends on the
        // case's reset switch, the envelope's zero reset and whether the envelope is active.
        u.feeds[KST_UmbraOscillator::gateInput][10] = 1.0f;
        u.umbra.process (64);
        const float raw = u.umbra.getOutputBuffer (KST_UmbraOscillator::fundamentalOutput)->getSample (0, 10);
        if (c.restarts)
        {
            EXPECT_NEAR (raw, 0.0f, 1.0e-6f) << c.name;
            // After a restart at sample 10, the phase advances 54 samples at 32.7 Hz: 54 × 32.7 ×
            // 2π / 44100 ≈ 0.2516 rad.
            EXPECT_NEAR (u.umbra.phases[0], 54.0f * 32.7f * 6.28318f / umbraRate, 1.0e-3f) << c.name;
        }
        else
        {
            EXPECT_GT (std::abs (raw), 1.0e-3f) << c.name;
        }
    }
}

TEST (DspUmbra, WeightsFadeInAfterReset)
{
    Umbra u (1.0f, 1, 48);
    u.run (200, KST_UmbraOscillator::sumOutput);
    // Each weight moves 0.5 % of the way to its target per sample from zero. After 200 samples
    // weight 0 is 1 − 0.995^200 ≈ 0.633, and weight 1, aiming at 0.1, is about 0.0633.
    EXPECT_NEAR (u.umbra.weights[0].value, 1.0f - std::pow (0.995f, 200.0f), 1.0e-4f);
    EXPECT_NEAR (u.umbra.weights[1].value, 0.1f * (1.0f - std::pow (0.995f, 200.0f)), 1.0e-5f);
    u.umbra.reset();
    EXPECT_EQ (u.umbra.weights[0].value, 0.0f);
}
