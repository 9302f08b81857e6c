// The retrigger and loop crossfades written into the sample's audio, and their write-back.
#include "TestHelpers.h"
#include "test_dsp_sampler_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

using namespace sampler_test;

namespace
{
    // Two unrelated sinusoids, so frames from different positions differ and a misplaced copy
    // shows.
    float wave (int k)
    {
        return std::sin (0.013f * (float) k) + 0.25f * std::cos (0.071f * (float) k);
    }

    std::unique_ptr<KST_Sample> waveSample (int frames, int channels = 1)
    {
        // Channel c is scaled by c + 1, so the channels differ and a crossed channel shows.
        std::vector<std::vector<float>> data ((size_t) channels, std::vector<float> ((size_t) frames));
        for (int c = 0; c < channels; ++c)
            for (int k = 0; k < frames; ++k)
                data[(size_t) c][(size_t) k] = (float) (c + 1) * wave (k);
        return makeSample (data);
    }

    // The frames build() should write at the start: the new start plus the old playback fading
    // out from gain by gain / count per frame.
    std::vector<float> expectedRetrigger (const std::vector<float>& x, int s, int p, int count, float gain, bool heard)
    {
        std::vector<float> y (x);
        float g = gain;
        // The comparisons are exact, so the gain is accumulated in float step by step rather than
        // computed per frame: a gain of 0.7 over 256 frames steps by −0.7 / 256 ≈ −0.00273.
        const float step = (0.0f - gain) / (float) count;
        for (int j = 0; j < count; ++j)
        {
            // When the old playback is not heard, each frame keeps its own value, so the expected
            // audio equals the original.
            y[(size_t) (s + j)] = (heard ? x[(size_t) (p + j)] * g : 0.0f) + x[(size_t) (s + j)];
            g += step;
        }
        return y;
    }

    void setLoop (Player& p, float from, float to, float amount)
    {
        p.setSwitch (KST_Sampler::loopOnParam, true);
        p.setNormalised (KST_Sampler::loopStartParam, from);
        p.setNormalised (KST_Sampler::loopEndParam, to);
        p.setNormalised (KST_Sampler::crossFadeAmountParam, amount);
    }

    // The frames buildLoop() should write before the loop end.
    std::vector<float> expectedLoop (const std::vector<float>& x, int count, int b, int e)
    {
        std::vector<float> y (x);
        float up = 0.0f, down = 1.0f;
        // up and down are each accumulated in float, rising from 0 and falling from 1 by 1 /
        // count, so the result can be compared exactly.
        const float step = 1.0f / (float) count;
        for (int j = 0; j < count; ++j)
        {
            // Frame e − count + j mixes in frame b − count + j, the frame at the same distance
            // before the loop start.
            y[(size_t) (e - count + j)] = x[(size_t) (b - count + j)] * up + x[(size_t) (e - count + j)] * down;
            up += step;
            down += (0.0f - 1.0f) / (float) count;
        }
        return y;
    }
}

TEST (DspSampleCrossfade, RetriggerLengthShrinksNearTheEndOfTheSample)
{
    struct Case
    {
        int current;
        int count;
    };
    // 2000 frames: at most 256 frames, and none within 256 frames of the end.
    const Case cases[] = { { 100, 256 }, { 1488, 256 }, { 1600, 144 }, { 1743, 1 }, { 1744, 0 }, { 1900, 0 } };

    for (const auto& c : cases)
    {
        auto s = waveSample (2000);
        const auto original = channelOf (*s, 0);
        SampleLoopBuffer buffer;

        // Start 10 and start gain 0.7; the return value is the number of frames crossfaded.
        EXPECT_EQ (buffer.build (*s, 10, c.current, 0.7f), c.count) << c.current;
        EXPECT_EQ (buffer.retriggerActive, c.count > 0);
        if (c.count > 0)
            EXPECT_EQ (channelOf (*s, 0), expectedRetrigger (original, 10, c.current, c.count, 0.7f, true))
                << c.current;
        else
            EXPECT_EQ (channelOf (*s, 0), original);

        // Restoring is called whether or not a region was built; either way the audio is back to
        // the original and the position reads −1.
        buffer.restoreRetrigger (*s, buffer.retriggerCount);
        EXPECT_EQ (channelOf (*s, 0), original);
        EXPECT_EQ (buffer.retriggerPosition, -1);
    }
}

TEST (DspSampleCrossfade, StartGainAndSwitchDecideHowMuchOfTheOldPlaybackIsHeard)
{
    struct Case
    {
        float gain;
        bool on;
    };
    // With gain 0 or the switch off the old playback is silent, yet build still reports 256 frames
    // and stays active.
    const Case cases[] = { { 1.0f, true }, { 0.4f, true }, { 0.0f, true }, { 1.0f, false } };

    for (const auto& c : cases)
    {
        auto s = waveSample (4000);
        const auto original = channelOf (*s, 0);
        SampleLoopBuffer buffer;
        buffer.crossfadeOnRetrigger = c.on;

        ASSERT_EQ (buffer.build (*s, 500, 2000, c.gain), 256);
        EXPECT_TRUE (buffer.retriggerActive);
        EXPECT_EQ (channelOf (*s, 0), expectedRetrigger (original, 500, 2000, 256, c.gain, c.on && c.gain != 0.0f))
            << c.gain << " " << c.on;
    }
}

TEST (DspSampleCrossfade, ASecondRetriggerWritesTheFirstBackBeforeBuilding)
{
    auto s = waveSample (4000);
    const auto original = channelOf (*s, 0);
    SampleLoopBuffer buffer;

    buffer.build (*s, 500, 1000, 1.0f);
    buffer.build (*s, 500, 2000, 1.0f);
    // The second build leaves no trace of the first: the result equals a single build from frame
    // 2000.
    EXPECT_EQ (channelOf (*s, 0), expectedRetrigger (original, 500, 2000, 256, 1.0f, true));

    buffer.restoreRetrigger (*s, buffer.retriggerCount);
    EXPECT_EQ (channelOf (*s, 0), original);
}

TEST (DspSampleCrossfade, EveryChannelOfTheSampleIsCrossfaded)
{
    for (int channels : { 1, 2 })
    {
        auto s = waveSample (8000, channels);
        SampleLoopBuffer buffer;
        buffer.build (*s, 0, 3000, 1.0f);
        buffer.loopCount = 100;
        // A loop from 1000 to 5000 with 100 crossfade frames rewrites frames 4900 to 4999, clear
        // of the retrigger region at frames 0 to 255.
        buffer.buildLoop (*s, 100, 1000, 5000);

        auto plain = waveSample (8000, channels);
        for (int c = 0; c < channels; ++c)
        {
            const auto x = channelOf (*plain, c);
            auto expected = expectedLoop (x, 100, 1000, 5000);
            const auto retrigger = expectedRetrigger (x, 0, 3000, 256, 1.0f, true);
            // The retrigger covers the first 256 frames and the loop crossfade the 100 frames
            // before 5000; outside both, the frames are unchanged.
            std::copy (retrigger.begin(), retrigger.begin() + 256, expected.begin());
            EXPECT_EQ (channelOf (*s, c), expected) << channels << " channels, channel " << c;
        }

        // restoreAll gives back both regions on every channel.
        buffer.restoreAll (*s);
        for (int c = 0; c < channels; ++c)
            EXPECT_EQ (channelOf (*s, c), channelOf (*plain, c));
    }
}

TEST (DspSampleCrossfade, LoopCrossfadeRewritesOnlyTheFramesBeforeTheLoopEnd)
{
    auto s = waveSample (10000);
    const auto original = channelOf (*s, 0);
    SampleLoopBuffer buffer;

    buffer.loopCount = 100;
    buffer.buildLoop (*s, 100, 1000, 5000);
    // The loop region starts count frames before the loop end: 5000 − 100 = 4900.
    EXPECT_EQ (buffer.loopPosition, 4900);
    EXPECT_EQ (channelOf (*s, 0), expectedLoop (original, 100, 1000, 5000));

    // Rebuilt longer: the first region goes back before the new one is made from clean audio.
    buffer.restoreLoop (*s, buffer.loopCount);
    buffer.loopCount = 200;
    buffer.buildLoop (*s, 200, 1000, 5000);
    EXPECT_EQ (channelOf (*s, 0), expectedLoop (original, 200, 1000, 5000));
}

TEST (DspSampleCrossfade, PlayerBuildsTheLoopCrossfadeFromItsParameters)
{
    Player p;
    auto s = waveSample (10000);
    const auto original = channelOf (*s, 0);
    // The region from 0.1 to 0.5 of 10000 frames spans frames 1000 to 5000, and 0.025 of its 4000
    // frames gives 100 crossfade frames; 0.05 later gives 200.
    setLoop (p, 0.1f, 0.5f, 0.025f);

    // Assigning the sample builds the loop region at once.
    p.sampler.setSample (s.get());
    EXPECT_EQ (channelOf (*s, 0), expectedLoop (original, 100, 1000, 5000));

    p.setNormalised (KST_Sampler::crossFadeAmountParam, 0.05f);
    // The change of amount takes effect when the next block is processed.
    p.run (64);
    EXPECT_EQ (channelOf (*s, 0), expectedLoop (original, 200, 1000, 5000));

    p.setSwitch (KST_Sampler::loopOnParam, false);
    p.run (64);
    // With the loop switched off, the loop region is written back.
    EXPECT_EQ (channelOf (*s, 0), original);
}

TEST (DspSampleCrossfade, PlayerRetriggerCrossfadeLastsUntilPlaybackPassesIt)
{
    for (bool xfadeOn : { true, false })
    {
        Player p;
        p.setSwitch (KST_Sampler::xfadeParam, xfadeOn);
        auto s = waveSample (48000);
        const auto original = channelOf (*s, 0);
        p.sampler.setSample (s.get());

        // A second trigger at position 1000 builds the retrigger region at the start, with the old
        // playback read from frame 1000; with the switch off, only the start frames remain.
        p.run (1000, true);
        p.run (64, true);
        EXPECT_EQ (p.sampler.retriggerLength, 256);
        EXPECT_EQ (channelOf (*s, 0), expectedRetrigger (original, 0, 1000, 256, 1.0f, xfadeOn));

        // 64 + 300 samples carry playback past the 256-frame region, which is then written back.
        p.run (300);
        EXPECT_FALSE (p.sampler.loopBuffer.retriggerActive);
        EXPECT_EQ (channelOf (*s, 0), original);
    }
}

TEST (DspSampleCrossfade, ChangingTheSampleGivesTheOldOneItsAudioBack)
{
    Player p;
    // A loop from 0.25 to 0.75 with amount 0.5, so the first sample gets a loop region as well as
    // the retrigger region.
    setLoop (p, 0.25f, 0.75f, 0.5f);

    auto a = waveSample (8000), b = waveSample (8000, 2);
    const auto originalA = channelOf (*a, 0);
    p.sampler.setSample (a.get());
    p.run (500, true);
    p.run (64, true);
    ASSERT_NE (channelOf (*a, 0), originalA);

    p.sampler.setSample (b.get());
    // Assigning b writes a's regions back and builds b's loop region at once.
    EXPECT_EQ (channelOf (*a, 0), originalA);
    EXPECT_TRUE (p.sampler.loopBuffer.loopActive);

    p.sampler.clearSample();
    const auto plainB = waveSample (8000, 2);
    // clearSample writes back both channels of b.
    EXPECT_EQ (channelOf (*b, 0), channelOf (*plainB, 0));
    EXPECT_EQ (channelOf (*b, 1), channelOf (*plainB, 1));
}

// One thread plays with constant restarts while another swaps, frees and re-parameterises
// samples: nothing crashes, every sample is read only while assigned, the output stays finite,
// and each sample that stays alive ends with its loaded audio.
TEST (SamplerThreads, SamplesSwappedWhilePlayingAreSafe)
{
    Player p;
    setLoop (p, 0.2f, 0.6f, 0.3f);

    // Three samples of 6000, 7000 and 8000 frames, with one, two and one channels, stay alive for
    // the whole test.
    std::vector<std::unique_ptr<KST_Sample>> kept;
    std::vector<std::vector<float>> originals;
    for (int i = 0; i < 3; ++i)
    {
        kept.push_back (waveSample (6000 + 1000 * i, 1 + i % 2));
        originals.push_back (channelOf (*kept.back(), 0));
    }

    std::atomic<bool> stop { false };
    std::atomic<bool> finite { true };
    std::atomic<int> soundingBlocks { 0 };
    std::thread audio (
        [&]
        {
        int block = 0;
        while (! stop.load())
        {
            for (int i = 0; i < 64; ++i)
            {
                // The pitch input changes with the block number, and a gate start every 16 samples
                // retriggers four times per 64-sample block.
                p.feeds[KST_Sampler::pitchInput][i] = 0.1f * (float) (block % 7);
                p.feeds[KST_Sampler::delayedGateInput][i] = (float) (i % 16 == 0 ? kst::gateStart : kst::gateHeld);
            }
            p.sampler.process (64);
            const auto* out = p.sampler.getOutputBuffer (KST_Sampler::signalOutput)->getReadPointer (0);
            bool sounding = false;
            for (int i = 0; i < 64; ++i)
            {
                // finite only ever goes from true to false, so one bad sample anywhere fails the
                // test.
                if (! std::isfinite (out[i]))
                    finite = false;
                sounding = sounding || out[i] != 0.0f;
            }
            soundingBlocks += sounding ? 1 : 0;
            ++block;
        }
    });

    // Swapping starts once the player is audibly playing.
    p.sampler.setSample (kept[0].get());
    for (int waited = 0; soundingBlocks.load() == 0 && waited < tolvane_test::scaledWait (5000); ++waited)
        juce::Thread::sleep (1);
    EXPECT_GT (soundingBlocks.load(), 0);

    for (int round = 0; round < 300; ++round)
    {
        // The three kept samples are assigned in turn while the crossfade amount changes under the
        // audio thread.
        p.sampler.setSample (kept[(size_t) round % 3].get());
        p.setNormalised (KST_Sampler::crossFadeAmountParam, 0.1f * (float) (round % 5));
        std::this_thread::yield();

        // A sample made and freed around its assignment: deleted as soon as it is replaced.
        auto temporary = waveSample (3000);
        p.sampler.setSample (temporary.get());
        std::this_thread::yield();
        // temporary is destroyed when this iteration ends, right after clearSample, so the player
        // must no longer read it by then.
        p.sampler.clearSample();
    }

    // The audio thread is joined before the checks, so all of its writes are finished.
    stop = true;
    audio.join();

    EXPECT_TRUE (finite.load());
    // Only channel 0 is compared, because originals holds channel 0 of each kept sample.
    for (size_t i = 0; i < kept.size(); ++i)
        EXPECT_EQ (channelOf (*kept[i], 0), originals[i]) << i;
}
