/*
 * Tests the three-channel mixer (sampler, oscillator, sub) through a fixture that sets each level
 * to 0 dB, unmutes each channel, prepares the module and feeds all six inputs with constant 1.
 * Each test then overrides some feeds, runs blocks and reads one output buffer or meter, checking
 * the sub low-pass response across sample rates, the silence at the bottom of the level range, how
 * envelopes and mutes scale the channels, and the meters. Mute value 1 keeps a channel audible; 0
 * fades it out.
 */
#include "DspSourceFixture.h"

#include "dsp/modules/KST_Mixer.h"

#include <gtest/gtest.h>

namespace
{
    // Per channel: the sampler, the oscillator and the sub.
    constexpr int levels[] = { KST_Mixer::levelCh1, KST_Mixer::levelCh2, KST_Mixer::levelCh3 };
    constexpr int mutes[] = { KST_Mixer::muteCh1, KST_Mixer::muteCh2, KST_Mixer::muteCh3 };

    struct Mixer
    {
        explicit Mixer (float rate = 44100.0f)
        {
            for (int c = 0; c < 3; ++c)
            {
                // Level 0 dB with normalised 0.95 and mute 1 make every channel pass at unity.
                mixer.setParameter (levels[c], 0.0f, 0.95f);
                mixer.setParameter (mutes[c], 1.0f, 1.0f);
            }
            mixer.prepare (rate, 64.0f);
            // Constant 1 on every feed lets the envelope and companion inputs, which multiply the
            // channels, leave signals unchanged until a test overrides them.
            for (int input : sources)
                feeds.fill (input, 1.0f);
        }

        static constexpr std::initializer_list<int> sources {
            KST_Mixer::samplerInput,           KST_Mixer::oscillatorInput,         KST_Mixer::subInput,
            KST_Mixer::amplitudeEnvelopeInput, KST_Mixer::amplitudeCompanionInput, KST_Mixer::samplerCompanionInput
        };

        KST_Mixer mixer;
        // Declared after mixer, so the module already exists when the feeds are built from it.
        tolvane_test::InputFeeds feeds { mixer, sources };
    };

    // Steady-state gain of the sub channel for a sine at frequency.
    double subGain (float rate, double frequency)
    {
        Mixer m (rate);
        // One second of sine; taking the peak over the second half skips the filter's start-up.
        const int total = (int) rate;
        const auto out = tolvane_test::runBlocks (m.mixer, total, 64, KST_Mixer::subOutput,
                                                  [&] (int start, int n)
                                                  {
            for (int i = 0; i < n; ++i)
                m.feeds[KST_Mixer::subInput][i] = (float) std::sin (2.0 * M_PI * frequency * (start + i) / rate);
        });
        double peak = 0.0;
        for (size_t i = (size_t) total / 2; i < out.size(); ++i)
            peak = std::max (peak, (double) std::abs (out[i]));
        return peak;
    }
}

// The expected values match a second-order Butterworth magnitude 1/√(1 + (f/280)^4): −3.01 dB at
// 280 Hz, 10·log10(257) ≈ 24.1 dB down at 1120 Hz, four times higher, and about unity at 30 Hz.
TEST (DspMixer, SubLowPassIsThreeDecibelsDownAt280HzAtEveryRate)
{
    for (float rate : { 44100.0f, 48000.0f, 96000.0f })
    {
        EXPECT_NEAR (20.0 * std::log10 (subGain (rate, 280.0)), -3.01, 0.05) << rate;
        EXPECT_NEAR (20.0 * std::log10 (subGain (rate, 1120.0)), -24.1, 0.6) << rate;
        EXPECT_NEAR (subGain (rate, 30.0), 1.0, 0.01) << rate;
    }
}

TEST (DspMixer, LevelsAtTheBottomOfTheRangeAreExactlySilent)
{
    struct Case
    {
        float decibels;
        bool silent;
    };
    // −59.2 dB and below give exact zeros on all three outputs; −59 dB does not.
    const Case cases[] = { { -60.0f, true }, { -59.3f, true }, { -59.2f, true }, { -59.0f, false }, { -6.0f, false } };

    for (const auto& c : cases)
    {
        Mixer m;
        // Levels go to −100 dB and reset so smoothing starts from silence; any output afterwards
        // comes from the target level alone.
        for (int ch = 0; ch < 3; ++ch)
            m.mixer.setParameter (levels[ch], -100.0f, 0.0f);
        m.mixer.reset();
        for (int ch = 0; ch < 3; ++ch)
            m.mixer.setParameter (levels[ch], c.decibels, 0.0f);

        for (int output : { KST_Mixer::samplerOutput, KST_Mixer::oscillatorOutput, KST_Mixer::subOutput })
        {
            const auto out = tolvane_test::runBlocks (m.mixer, 2048, 64, output);
            float peak = 0.0f;
            for (float v : out)
                peak = std::max (peak, std::abs (v));
            if (c.silent)
                EXPECT_EQ (peak, 0.0f) << c.decibels << " dB, output " << output;
            else
                EXPECT_GT (peak, 0.0f) << c.decibels << " dB, output " << output;
        }
    }
}

TEST (DspMixer, EnvelopesMutesAndOutputs)
{
    Mixer m;
    m.mixer.setParameter (KST_Mixer::levelCh1, -6.0f, 0.5f);
    // reset after setting the level, so the −6 dB gain applies at once.
    m.mixer.reset();
    m.feeds.fill (KST_Mixer::samplerInput, 0.5f);
    m.feeds.fill (KST_Mixer::oscillatorInput, 0.25f);
    m.feeds.fill (KST_Mixer::amplitudeEnvelopeInput, 0.5f);
    m.feeds.fill (KST_Mixer::amplitudeCompanionInput, 0.2f);
    m.feeds.fill (KST_Mixer::samplerCompanionInput, 0.7f);
    const float g = std::pow (10.0f, -6.0f / 20.0f);

    m.mixer.process (64);
    auto sample = [&] (int output) { return m.mixer.getOutputBuffer (output)->getSample (0, 63); };
    // The sampler is scaled by level, its input 0.5 and the amplitude companion 0.2; the
    // oscillator by its input and the amplitude envelope 0.5; the level output carries level times
    // input only.
    EXPECT_NEAR (sample (KST_Mixer::samplerOutput), g * 0.5f * 0.2f, 1.0e-6f) << "no fade-in after a reset";
    EXPECT_NEAR (sample (KST_Mixer::oscillatorOutput), 0.25f * 0.5f, 1.0e-6f);
    EXPECT_NEAR (sample (KST_Mixer::samplerLevelOutput), g * 0.5f, 1.0e-6f) << "level only";
    EXPECT_NEAR (sample (KST_Mixer::oscillatorUnmutedOutput), 0.25f * 0.5f, 1.0e-6f);

    // With useSamplerEnvelope set, the sampler companion 0.7 takes the place of 0.2.
    m.mixer.useSamplerEnvelope.store (true);
    m.mixer.process (64);
    EXPECT_NEAR (sample (KST_Mixer::samplerOutput), g * 0.5f * 0.7f, 1.0e-6f);

    // Mute 0 fades the oscillator channel out with the 0.008 coefficient; the unmuted output stays.
    m.mixer.setParameter (KST_Mixer::muteCh2, 0.0f, 0.0f);
    const auto out = tolvane_test::runBlocks (m.mixer, 640, 64, KST_Mixer::oscillatorOutput);
    // Each sample keeps 0.992 of the one before, so sample 124, the 125th, holds 0.125 ·
    // 0.992^125.
    EXPECT_NEAR (out[124], 0.125f * std::pow (0.992f, 125.0f), 1.0e-5f);
    EXPECT_NEAR (sample (KST_Mixer::oscillatorUnmutedOutput), 0.125f, 1.0e-6f);
}

TEST (DspMixer, MetersFollowTheirChannels)
{
    // Meters track the channel outputs: 0.1 for the sampler and 0.3 for the oscillator at unity
    // level and envelopes, 0 for the silent sub, and 0 on id 7.
    Mixer m;
    m.feeds.fill (KST_Mixer::samplerInput, 0.1f);
    m.feeds.fill (KST_Mixer::oscillatorInput, 0.3f);
    m.feeds.fill (KST_Mixer::subInput, 0.0f);
    m.feeds.fill (KST_Mixer::amplitudeEnvelopeInput, 1.0f);
    m.feeds.fill (KST_Mixer::amplitudeCompanionInput, 1.0f);
    tolvane_test::runBlocks (m.mixer, 640, 64, KST_Mixer::samplerOutput);
    EXPECT_NEAR (m.mixer.getMeterValue (KST_MeterId::mixerSampler), 0.1f, 1.0e-3f) << "sampler";
    EXPECT_NEAR (m.mixer.getMeterValue (KST_MeterId::mixerSub), 0.0f, 1.0e-6f) << "sub";
    EXPECT_NEAR (m.mixer.getMeterValue (KST_MeterId::mixerOscillator), 0.3f, 1.0e-3f) << "oscillator";
    EXPECT_EQ (m.mixer.getMeterValue (7), 0.0f);

    // Idle steps clear the oscillator output, so its meter decays.
    for (int i = 0; i < 2000; ++i)
        m.mixer.processIdle (64);
    // After 2000 idle blocks the oscillator output is all zero and its meter below 1e-6.
    EXPECT_EQ (m.mixer.getOutputBuffer (KST_Mixer::oscillatorOutput)->getMagnitude (0, 0, 64), 0.0f);
    EXPECT_LT (m.mixer.getMeterValue (KST_MeterId::mixerOscillator), 1.0e-6f);
}
