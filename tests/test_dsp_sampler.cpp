// The sample player: rate, region, loop, fades, meter and the behaviour without a sample.
#include "SoundCheck.h"
#include "test_dsp_sampler_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace sampler_test;

namespace
{
    // Frame k holds the value k, so an output value reads back the position it was taken from.
    float rampSample (int k)
    {
        return (float) k;
    }
    // Every frame is 1, so the output shows only the gains applied to it.
    float dc (int)
    {
        return 1.0f;
    }

    // The frequency the library gives a root note: the power in single, the product in double.
    double rootFrequency (int note)
    {
        // Note 57 gives 440 × 2^−1 = 220 Hz; building the frequency this way lets its case expect
        // exactly 1.0 with no tolerance.
        return 440.0 * (double) std::pow (2.0f, (float) (note - 69) / 12.0f);
    }
}

TEST (DspSampler, FramesPerOutputSampleFollowPitchRootNoteAndRates)
{
    struct Case
    {
        const char* name;
        bool keyFollow;
        double frequency;
        const char* midiNote;
        int note;
        float fineTune;
        double fileRate;
        float hostRate;
        bool legacy;
        double expected;
        double tolerance;
    };

    // One equal-tempered semitone, about 2^(1/12), reached by turning the fine tune fully either
    // way from its centre of 0.5.
    const double r = 1.0594631;
    // A note 12 above the root, or a sample an octave below, gives 2; in fixed mode the key is
    // ignored and the step is the sample's frequency over its root note's, 16.35 / 8.175799 for an
    // empty root note; note 0 raises the target to 10 Hz, giving 10 / 261.62; file rate over host
    // rate gives 44100 / 48000 = 0.91875 or 96000 / 48000 = 2, unless the legacy switch is on.
    const Case cases[] = {
        { "key follow at the sample's pitch", true, 261.62, "60", 60, 0.5f, 48000, 48000, false, 1.0, 0.0 },
        { "key follow an octave up", true, 261.62, "60", 72, 0.5f, 48000, 48000, false, 2.0, 2e-5 },
        { "key follow, sample an octave lower", true, 130.81, "48", 60, 0.5f, 48000, 48000, false, 2.0, 2e-5 },
        { "fine tune up a semitone", true, 261.62, "60", 60, 1.0f, 48000, 48000, false, r, 1e-6 },
        { "fine tune down a semitone", true, 261.62, "60", 60, 0.0f, 48000, 48000, false, 1.0 / r, 1e-6 },
        { "fixed rate ignores the key", false, 440.0, "69", 30, 0.5f, 48000, 48000, false, 1.0, 0.0 },
        { "fixed rate at the root note's frequency", false, rootFrequency (57), "57", 90, 0.5f, 48000, 48000, false,
          1.0, 0.0 },
        { "fixed rate, empty root note is note 0", false, 16.35, "", 60, 0.5f, 48000, 48000, false, 16.35 / 8.175799,
          1e-5 },
        { "target raised to 10 Hz", true, 261.62, "60", 0, 0.5f, 48000, 48000, false, 10.0 / 261.62, 1e-6 },
        { "44.1 kHz sample at 48 kHz", true, 261.62, "60", 60, 0.5f, 44100, 48000, false, 0.91875, 1e-6 },
        { "legacy rate ignores the sample's rate", true, 261.62, "60", 60, 0.5f, 44100, 48000, true, 1.0, 0.0 },
        { "96 kHz sample at 48 kHz", true, 261.62, "60", 60, 0.5f, 96000, 48000, false, 2.0, 1e-6 },
    };

    for (const auto& c : cases)
    {
        // Each case gets a fresh player at its host rate, with the parameters set before the
        // sample is assigned.
        Player p (c.hostRate);
        p.setSwitch (KST_Sampler::keyfollowParam, c.keyFollow);
        p.setNormalised (KST_Sampler::pitchParam, c.fineTune);
        p.sampler.legacySampleRate = c.legacy;
        auto s = makeSample ({ std::vector<float> (4000, 0.5f) }, c.fileRate, c.frequency, c.midiNote);
        p.sampler.setSample (s.get());

        // Cases whose ratio is exact use a tolerance of 0 and must match bit for bit.
        EXPECT_NEAR (p.stepAfterTrigger (c.note), c.expected, c.tolerance) << c.name;
    }
}

TEST (DspSampler, StartsAtTheStartFractionAndStopsAtTheEndOfTheAudioFraction)
{
    Player p;
    // On 48000 frames, the start fraction 0.25 gives frame 12000.
    p.setNormalised (KST_Sampler::startParam, 0.25f);
    p.setNormalised (KST_Sampler::endParam, 0.5f);
    auto s = makeSample (48000, rampSample);
    p.sampler.setSample (s.get());

    p.run (1, true);
    EXPECT_EQ (p.sampler.triggerPosition, 12000.0f);
    // The trigger sample plus 11999 makes 12000 steps of one frame, so the position is 12000 +
    // 12000 = 24000, still below the end.
    p.run (11999);
    EXPECT_TRUE (p.sampler.playing);
    EXPECT_EQ (p.sampler.position, 24000.0);

    // 48004 x 0.5 - 1: the end counts the four frames that follow the sample.
    p.run (1);
    EXPECT_FALSE (p.sampler.playing);
    // Stopping puts the position back at the trigger position, 12000, and the block that follows
    // is silent.
    EXPECT_EQ (p.sampler.position, 12000.0);
    EXPECT_EQ (p.run (64), std::vector<float> (64, 0.0f));
}

TEST (DspSampler, ReadsInterpolatedFramesThroughTheGainSmoothing)
{
    Player p;
    auto s = makeSample (4000, rampSample);
    p.sampler.setSample (s.get());

    // An octave down reads every half frame; the gain rises from 0 towards 1 by 0.01 a sample.
    const auto out = p.run (300, true, 48);
    // The gain is tracked in double: after j + 1 steps it is 1 − 0.99^(j+1), so sample 0 is 0.01 ×
    // 0 and sample 100 is about 0.638 × 50 = 31.9.
    double gain = 0.0;
    for (int j = 0; j < 300; ++j)
    {
        gain += (1.0 - gain) * 0.01;
        // Frame j lands at j / 2 on the ramp, so its value before gain is 0.5 × j; the tolerance
        // grows with j along with the expected value.
        ASSERT_NEAR (out[(size_t) j], gain * 0.5 * j, 1e-3 * (1.0 + j)) << j;
    }
}

TEST (DspSampler, LoopBoundsComeFromTheRegionAndTheLoopParameters)
{
    struct Case
    {
        float regionStart, regionEnd, from, to, loopStart, loopEnd;
    };
    // On 1000 frames the loop fractions map to frames, the region start raises a loop start of 500
    // to 600, the region end lowers a loop end of 750 to 700, and an end below the start (10
    // against 500) is kept as it is, without reordering.
    const Case cases[] = {
        { 0.0f, 1.0f, 0.5f, 0.75f, 500.0f, 750.0f },
        { 0.6f, 1.0f, 0.5f, 0.75f, 600.0f, 750.0f },
        { 0.0f, 0.7f, 0.5f, 0.75f, 500.0f, 700.0f },
        { 0.0f, 1.0f, 0.5f, 0.005f, 500.0f, 10.0f },
    };

    for (const auto& c : cases)
    {
        Player p;
        p.setSwitch (KST_Sampler::loopOnParam, true);
        p.setNormalised (KST_Sampler::startParam, c.regionStart);
        p.setNormalised (KST_Sampler::endParam, c.regionEnd);
        p.setNormalised (KST_Sampler::loopStartParam, c.from);
        p.setNormalised (KST_Sampler::loopEndParam, c.to);
        auto s = makeSample (1000, rampSample);
        p.sampler.setSample (s.get());

        // Loop settings made before setSample are already in place when it returns, with no block
        // run.
        EXPECT_TRUE (p.sampler.looping);
        EXPECT_EQ (p.sampler.loopStart, c.loopStart) << c.from << " " << c.to;
        EXPECT_EQ (p.sampler.loopEnd, c.loopEnd) << c.from << " " << c.to;
    }
}

TEST (DspSampler, PlaysOnceWithoutLoopAndKeepsWrappingWithLoop)
{
    for (bool loop : { false, true })
    {
        Player p;
        p.setSwitch (KST_Sampler::loopOnParam, loop);
        p.setNormalised (KST_Sampler::loopStartParam, 0.5f);
        p.setNormalised (KST_Sampler::loopEndParam, 0.75f);
        auto s = makeSample (1000, rampSample);
        p.sampler.setSample (s.get());

        p.run (1, true);
        double highest = 0.0;
        bool wrapped = false;
        // 5000 one-frame steps pass through the 1000-frame sample several times over.
        for (int j = 0; j < 5000; ++j)
        {
            const double before = p.sampler.position;
            p.run (1);
            highest = std::max (highest, p.sampler.position);
            // A wrap is a backward move while still playing; the backward jump on stopping does
            // not count, because playing is false by then.
            wrapped = wrapped || (p.sampler.playing && p.sampler.position < before);
        }

        EXPECT_EQ (p.sampler.playing, loop);
        EXPECT_EQ (wrapped, loop);
        if (loop)
        {
            // Looping never reaches the loop end, at 0.75 × 1000 = 750.
            EXPECT_LT (highest, 750.0);
        }
    }
}

TEST (DspSampler, LoopChangesMadeBetweenBlocksApplyAtTheNextBlock)
{
    Player p;
    auto s = makeSample (1000, rampSample);
    p.sampler.setSample (s.get());
    ASSERT_FALSE (p.sampler.looping);

    p.setSwitch (KST_Sampler::loopOnParam, true);
    // The switch does not reach the loop state until a block is processed.
    EXPECT_FALSE (p.sampler.looping);
    p.run (1);
    EXPECT_TRUE (p.sampler.looping);
    EXPECT_TRUE (p.sampler.isLoopEnabled());
}

TEST (DspSampler, RegionFadeRisesOverTheAttackAndFallsOverTheDecay)
{
    struct Case
    {
        float attack, decay;
        int frame;
        float fade;
        int stage;
    };
    // On 1000 frames, attack 0.1 ends the rise at frame 100, so frame 50 is at 0.5 in stage 0;
    // decay 0.5 starts the fall halfway from frame 100 to the end, at 550, so frame 775 is at 0.5
    // in stage 2; attack 0 with decay 1 stays full in stage 1 throughout; attack 0.2 with decay 0
    // falls from frame 200, so frame 600 is at 0.5.
    const Case cases[] = {
        { 0.1f, 0.5f, 50, 0.5f, 0 },  { 0.1f, 0.5f, 300, 1.0f, 1 }, { 0.1f, 0.5f, 775, 0.5f, 2 },
        { 0.0f, 1.0f, 0, 1.0f, 1 },   { 0.0f, 1.0f, 999, 1.0f, 1 }, { 0.2f, 0.0f, 200, 1.0f, 2 },
        { 0.2f, 0.0f, 600, 0.5f, 2 },
    };

    for (const auto& c : cases)
    {
        Player p;
        p.setNormalised (KST_Sampler::attackParam, c.attack);
        p.setNormalised (KST_Sampler::decayParam, c.decay);
        auto s = makeSample (1000, dc);
        p.sampler.setSample (s.get());

        p.run (1, true);
        // frame counts the samples after the trigger sample; 0 checks the trigger sample itself.
        if (c.frame > 0)
            p.run (c.frame);

        EXPECT_NEAR (p.sampler.fadeGain, c.fade, 1e-6) << c.attack << " " << c.decay << " @" << c.frame;
        EXPECT_EQ (p.sampler.fadeStage, c.stage) << c.attack << " " << c.decay << " @" << c.frame;
    }
}

TEST (DspSampler, AttackAndDecayBoundariesForTheEditor)
{
    Player p;
    // Without a sample, the attack end reads 0.
    EXPECT_EQ (p.sampler.getAttackEnd(), 0.0f);

    p.setNormalised (KST_Sampler::startParam, 0.1f);
    p.setNormalised (KST_Sampler::endParam, 0.9f);
    p.setNormalised (KST_Sampler::attackParam, 0.25f);
    p.setNormalised (KST_Sampler::decayParam, 0.5f);
    auto s = makeSample (1000, dc);
    p.sampler.setSample (s.get());

    // The region runs from 0.1 to 0.9 of 1000 frames; attack 0.25 of its 800 frames ends at 300,
    // and decay 0.5 starts halfway from there to 900, at 600.
    EXPECT_FLOAT_EQ (p.sampler.getStartPosition(), 100.0f);
    EXPECT_FLOAT_EQ (p.sampler.getEndPosition(), 900.0f);
    EXPECT_FLOAT_EQ (p.sampler.getAttackEnd(), 300.0f);
    EXPECT_FLOAT_EQ (p.sampler.getDecayStart(), 600.0f);
}

TEST (DspSampler, ATinyAttackJumpsStraightToFullGain)
{
    struct Case
    {
        float attack;
        float firstSample;
    };
    // With attack 0 the first sample holds only the first 0.01 step of the gain smoothing; with
    // attack 0.01 the 10-frame rise starts at 0.
    const Case cases[] = { { 0.0001f, 0.99f }, { 0.0f, 0.01f }, { 0.01f, 0.0f } };

    for (const auto& c : cases)
    {
        Player p;
        p.setNormalised (KST_Sampler::attackParam, c.attack);
        auto s = makeSample (1000, dc);
        p.sampler.setSample (s.get());
        EXPECT_NEAR (p.run (1, true)[0], c.firstSample, 1e-6) << c.attack;
    }
}

TEST (DspSampler, WithoutASampleOrItsAudioTheOutputsAreSilent)
{
    // A sample whose only channel holds no frames.
    MemoryReader empty ({ std::vector<float>() }, 48000.0);
    KST_Sample noAudio ("empty.wav", empty, 20.0, "/Imported/empty.wav");

    for (KST_Sample* s : { (KST_Sample*) nullptr, &noAudio })
    {
        Player p;
        if (s != nullptr)
            p.sampler.setSample (s);
        for (int output : { KST_Sampler::signalOutput, KST_Sampler::signalCopyOutput })
            p.sampler.getOutputBuffer (output)->setSample (0, 0, 5.0f);

        EXPECT_EQ (p.run (64, true), std::vector<float> (64, 0.0f));
        EXPECT_EQ (p.sampler.getOutputBuffer (KST_Sampler::signalCopyOutput)->getSample (0, 0), 0.0f);
        EXPECT_EQ (p.sampler.getMeterValue (0), 0.0f);
        EXPECT_EQ (p.sampler.getPlayPositionNormalised(), 0.0f);
    }
}

TEST (DspSampler, BothOutputsCarryTheSameSignalAndTheMeterFollowsIt)
{
    Player p;
    // A 48000-frame sine, long enough to keep sounding through the first block.
    auto s = makeSample (48000, [] (int k) { return std::sin (0.05f * (float) k); });
    p.sampler.setSample (s.get());

    p.run (64, true);
    const auto* a = p.sampler.getOutputBuffer (KST_Sampler::signalOutput)->getReadPointer (0);
    const auto* b = p.sampler.getOutputBuffer (KST_Sampler::signalCopyOutput)->getReadPointer (0);
    EXPECT_TRUE (tolvane_test::hasSound (a, 64, p.sampler.sampleRate));
    // The copy output matches the main output sample for sample.
    EXPECT_TRUE (std::equal (a, a + 64, b));

    // Rises at once to a louder block, then falls by 0.008 of the difference per block.
    const float level = p.sampler.getOutputBuffer (KST_Sampler::signalOutput)->getRMSLevel (0, 0, 64);
    EXPECT_FLOAT_EQ (p.sampler.getMeterValue (0), level);

    p.sampler.clearSample();
    // After clearSample this block is silent, so the meter makes one fall: level − level × 0.008.
    p.run (64);
    EXPECT_FLOAT_EQ (p.sampler.getMeterValue (0), level - level * 0.008f);
}

TEST (DspSampler, PublishesThePlayPositionAsAFractionOfTheSample)
{
    Player p;
    auto s = makeSample (1000, rampSample);
    p.sampler.setSample (s.get());
    // 250 one-frame steps on 1000 frames reach 0.25.
    p.run (250, true);
    EXPECT_FLOAT_EQ (p.sampler.getPlayPositionNormalised(), 0.25f);

    p.sampler.clearSample();
    EXPECT_EQ (p.sampler.getPlayPositionNormalised(), 0.0f);
}
