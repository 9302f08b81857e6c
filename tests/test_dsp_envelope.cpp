/*
 * Drives the ADSR module one sample at a time by writing a gate code into its gate input, then
 * records the envelope output, the companion output and the stage after each sample. Code 1 starts
 * or restarts the attack and 2 holds. 3 marks the release sample, and 0 after a hold also releases
 * while the stage number stays unchanged. The tests check segment lengths against seconds × rate,
 * restart levels, the companion's 5 ms delay and its hold behaviour for a sampler envelope, and
 * the stage and level meters.
 */
#include "DspSourceFixture.h"

#include "dsp/modules/KST_ADSR.h"

#include <gtest/gtest.h>

namespace
{
    // Prepares at the given rate with 64-sample blocks, sets the default segment times and levels,
    // and resets. Tests that change parameters later call adsr.reset again where the new values
    // must apply from the start.
    struct Envelope
    {
        explicit Envelope (float rate = 44100.0f)
        {
            adsr.prepare (rate, 64.0f);
            set (KST_ADSR::attack, 0.01f);
            set (KST_ADSR::decay, 0.1f);
            set (KST_ADSR::sustain, 0.5f);
            set (KST_ADSR::release, 0.1f);
            set (KST_ADSR::level, 1.0f);
            adsr.reset();
        }

        // The same value is passed as both the real and the normalised parameter.
        void set (int index, float value) { adsr.setParameter (index, value, value); }

        // Feeds one gate code per sample (the code sequence, then holdCode) and records the
        // envelope, its companion and the stage after every sample.
        void run (const std::vector<int>& codes, int total, int holdCode)
        {
            // Every run clears the recordings, so the vectors always describe the latest run only.
            out0.clear();
            out1.clear();
            stages.clear();
            for (int i = 0; i < total; ++i)
            {
                // Codes are used in order, then holdCode. For example, codes {1} with holdCode 2
                // feed 1, 2, 2, 2 and so on.
                feeds[KST_ADSR::gateInput][0] = (float) (i < (int) codes.size() ? codes[(size_t) i] : holdCode);
                // Processing one sample at a time makes the stage visible at every sample
                // boundary.
                adsr.process (1);
                out0.push_back (adsr.getOutputBuffer (KST_ADSR::envelopeOutput)->getSample (0, 0));
                out1.push_back (adsr.getOutputBuffer (KST_ADSR::companionOutput)->getSample (0, 0));
                stages.push_back (adsr.stage);
            }
        }

        // Returns the first sample index at that stage, or -1 if it never occurs. Callers that
        // subtract two results assume both were found.
        int firstStage (int stage) const
        {
            for (size_t i = 0; i < stages.size(); ++i)
                if (stages[i] == stage)
                    return (int) i;
            return -1;
        }

        KST_ADSR adsr;
        // Declared after adsr, so adsr is constructed before the feeds that take it.
        tolvane_test::InputFeeds feeds { adsr, { KST_ADSR::gateInput } };
        std::vector<float> out0, out1;
        std::vector<int> stages;
    };
}

TEST (DspEnvelope, SegmentTimesInSamples)
{
    // Samples from the start (or release) sample until the segment's end is crossed.
    struct Case
    {
        float rate;
        float seconds;
    };
    const Case cases[] = {
        { 44100.0f, 0.001f }, { 44100.0f, 0.01f }, { 44100.0f, 0.5f }, { 48000.0f, 0.02f }, { 96000.0f, 0.25f }
    };

    for (const auto& c : cases)
    {
        // Expected length in samples, for example 0.01 s at 44.1 kHz is 441. For 0.5 s that is
        // 22050 samples with a tolerance of about 45.6.
        const double expected = (double) c.seconds * c.rate;
        // The coefficient and the envelope are single precision, which shifts long segments by
        // a few tenths of a percent.
        const double tolerance = 1.5 + expected * 2.0e-3;

        Envelope a (c.rate);
        a.set (KST_ADSR::attack, c.seconds);
        a.run ({ 1 }, (int) expected + 100, 2);
        EXPECT_NEAR (a.firstStage (KST_ADSR::decayStage), expected, tolerance)
            << "attack " << c.seconds << " at " << c.rate;

        Envelope d (c.rate);
        // A near-zero attack starts the decay almost at once, and sustain 0 makes the decay span
        // the full level. Reset applies the new values.
        d.set (KST_ADSR::attack, 0.0001f);
        d.set (KST_ADSR::decay, c.seconds);
        d.set (KST_ADSR::sustain, 0.0f);
        d.adsr.reset();
        d.run ({ 1 }, (int) expected + 100, 2);
        EXPECT_NEAR (d.firstStage (KST_ADSR::sustainStage) - d.firstStage (KST_ADSR::decayStage), expected, tolerance)
            << "decay " << c.seconds;

        Envelope r (c.rate);
        r.set (KST_ADSR::attack, 0.0001f);
        r.set (KST_ADSR::sustain, 1.0f);
        r.set (KST_ADSR::release, c.seconds);
        r.adsr.reset();
        // Nine holds follow the start, then 3 at index 10. Sustain 1 makes the release start from
        // full level, and its length is counted from index 10 to the first finished sample.
        r.run ({ 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 3 }, (int) expected + 100, 0);
        ASSERT_EQ (r.stages[10], KST_ADSR::releaseStage);
        EXPECT_NEAR (r.firstStage (KST_ADSR::finished) - 10, expected, tolerance) << "release " << c.seconds;
    }
}

TEST (DspEnvelope, ReleaseStartsAfterTheReleaseSample)
{
    Envelope e;
    std::vector<int> codes (2000, 2);
    codes[0] = 1;
    codes[1999] = 3;
    e.run (codes, 2100, 0);
    // The release sample repeats the previous value, and the fall begins one sample later.
    EXPECT_EQ (e.out0[1999], e.out0[1998]) << "the release sample keeps the value";
    EXPECT_LT (e.out0[2000], e.out0[1999]);
    EXPECT_EQ (e.stages[1999], KST_ADSR::releaseStage);

    // A gate that falls from 2 to 0 without a 3 releases too, keeping its stage number.
    Envelope f;
    // A 0.01 s decay reaches sustain well within the 3000 held samples.
    f.set (KST_ADSR::decay, 0.01f);
    std::vector<int> held (3000, 2);
    held[0] = 1;
    f.run (held, 3000, 2);
    ASSERT_EQ (f.adsr.stage, KST_ADSR::sustainStage);
    // Ten samples of gate 0 pull the level below the 0.5 sustain while the stage still reads
    // sustainStage. The default 0.1 s release (4410 samples) then finishes within the next 10000.
    f.run ({}, 10, 0);
    EXPECT_LT (f.out0.back(), 0.5f);
    EXPECT_EQ (f.adsr.stage, KST_ADSR::sustainStage);
    EXPECT_TRUE (f.adsr.isActive());
    f.run ({}, 10000, 0);
    EXPECT_EQ (f.adsr.stage, KST_ADSR::finished);
    EXPECT_FALSE (f.adsr.isActive());
    EXPECT_EQ (f.adsr.getMeterValue (KST_MeterId::envelopeStage), 0.0f);
}

TEST (DspEnvelope, RestartLevels)
{
    struct Case
    {
        const char* name;
        float zero;
        int heldSamples;
        float sustainValue;
        float startsFrom;
    };
    const Case cases[] = {
        { "mid-attack restarts from where it is", 0.0f, 0, 0.5f, -1.0f },
        { "zero reset restarts from 0", 1.0f, 0, 0.5f, 0.0f },
        { "from a sustain of 1: 0.9999", 0.0f, 3000, 1.0f, 0.9999f },
    };

    for (const auto& c : cases)
    {
        Envelope e;
        e.set (KST_ADSR::attack, 0.1f);
        e.set (KST_ADSR::zeroReset, c.zero);
        e.set (KST_ADSR::sustain, c.sustainValue);
        e.adsr.reset();

        // With no hold given, 3000 samples stay inside the 0.1 s (4410-sample) attack, so the
        // restart happens mid-attack. The held case instead shortens the attack after reset so
        // that it reaches the sustain of 1.
        std::vector<int> codes (c.heldSamples > 0 ? (size_t) c.heldSamples : 3000, 2);
        codes[0] = 1;
        if (c.heldSamples > 0)
            e.set (KST_ADSR::attack, 0.0001f);
        e.run (codes, (int) codes.size(), 2);
        const float before = e.adsr.envelope;
        ASSERT_GT (before, 0.3f);

        // A single sample of code 1 restarts. The value at that sample must already be the restart
        // level, and the stage must be attack.
        e.run ({ 1 }, 1, 2);
        // A negative startsFrom stands for the level just before the restart.
        const float expected = c.startsFrom < 0.0f ? before : c.startsFrom;
        EXPECT_FLOAT_EQ (e.adsr.envelope, expected) << c.name;
        EXPECT_EQ (e.adsr.stage, KST_ADSR::attackStage);
    }
}

TEST (DspEnvelope, CompanionIsOutputZeroDelayedByFiveMilliseconds)
{
    for (auto [rate, delay] : { std::pair { 44100.0f, 220 }, std::pair { 48000.0f, 239 } })
    {
        Envelope e (rate);
        std::vector<int> codes (3000, 2);
        codes[0] = 1;
        codes[2000] = 3;
        e.run (codes, 4000, 0);
        // The first delay samples of the companion are 0 (220 at 44.1 kHz, 239 at 48 kHz). After
        // that it equals the envelope from delay samples earlier.
        for (int i = 0; i < delay; ++i)
            ASSERT_EQ (e.out1[(size_t) i], 0.0f);
        for (size_t i = (size_t) delay; i < 4000; ++i)
            ASSERT_EQ (e.out1[i], e.out0[i - (size_t) delay]) << i;
    }
}

TEST (DspEnvelope, SamplerEnvelopeCompanionHoldsTheLevelDuringTheAttack)
{
    Envelope e;
    e.adsr.isSamplerEnvelope.store (true);
    e.set (KST_ADSR::attack, 0.01f); // 441 samples
    e.set (KST_ADSR::level, 0.8f);
    e.set (KST_ADSR::sustain, 0.5f);
    e.adsr.reset();
    std::vector<int> codes (2000, 2);
    codes[0] = 1;
    e.run (codes, 2000, 2);

    const int decayStart = e.firstStage (KST_ADSR::decayStage);
    // Confirms the 441-sample attack actually ran before checking the held companion value.
    ASSERT_GT (decayStart, 400);
    // Shifted by the 220-sample delay, the companion holds the 0.8 level for the whole attack
    // instead of following the rise.
    for (int i = 220; i < decayStart + 220; ++i)
        ASSERT_FLOAT_EQ (e.out1[(size_t) i], 0.8f) << i;
    EXPECT_NEAR (e.out1[(size_t) decayStart + 220], 0.8f * 0.5f, 1.0e-3f) << "level x sustain at the decay's start";
    EXPECT_FLOAT_EQ (e.adsr.retriggerLevel, 0.0f) << "the companion value before the start";
}

TEST (DspEnvelope, MeterAndActivity)
{
    Envelope e;
    // A freshly reset envelope reports 6 on the stage meter, while a finished one reports 0.
    EXPECT_EQ (e.adsr.getMeterValue (KST_MeterId::envelopeStage), 6.0f);
    EXPECT_FALSE (e.adsr.isActive());
    e.run ({ 1 }, 100, 2);
    EXPECT_TRUE (e.adsr.isActive());
    EXPECT_EQ (e.adsr.getMeterValue (KST_MeterId::envelopeLevel), e.adsr.envelope);
    // Id 0 is not an envelope meter and reads 0.
    EXPECT_EQ (e.adsr.getMeterValue (0), 0.0f);

    // An idle envelope fed gate code 0 finishes at once.
    Envelope idle;
    idle.run ({}, 1, 0);
    EXPECT_EQ (idle.adsr.stage, KST_ADSR::finished);
}
