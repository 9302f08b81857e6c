// The whole voice through the processor's block loop: clean numbers at every rate and host
// block size, the same output for the same input, and bounded output under automation.
#include "SoundCheck.h"
#include "test_voice_fixture.h"

#include <cmath>

using voice_test::VoiceFixture;

namespace
{
    // Samples that are not a number, infinite or subnormal, counted over the used channels.
    int countBadSamples (const juce::AudioBuffer<float>& audio)
    {
        int bad = 0;
        for (int ch = 0; ch < audio.getNumChannels(); ++ch)
            for (int i = 0; i < audio.getNumSamples(); ++i)
            {
                const float x = audio.getSample (ch, i);
                bad += (! std::isfinite (x) || std::fpclassify (x) == FP_SUBNORMAL) ? 1 : 0;
            }
        return bad;
    }

    struct Performance
    {
        int noteOnBlock, noteOffBlock, numBlocks;
    };

    // Host blocks covering a note of about 0.4 s and 0.6 s of release.
    Performance performanceFor (double rate, int hostBlock)
    {
        const int blocksPerSecond = (int) std::ceil (rate / hostBlock);
        return { 1, 1 + juce::jmax (1, (int) (0.4 * blocksPerSecond)), 2 + blocksPerSecond };
    }
}

struct WholeVoiceTest : VoiceFixture
{
    // Plays note 36 (velocity 100) at sample 3 of one block and releases it at sample 5 of a
    // later one; calls the hook before every block and hands every rendered block over.
    template <typename BeforeBlock, typename AfterBlock>
    void perform (int hostBlock, const Performance& p, BeforeBlock&& before, AfterBlock&& after)
    {
        juce::AudioBuffer<float> audio (2, hostBlock);
        for (int block = 0; block < p.numBlocks; ++block)
        {
            juce::MidiBuffer midi;
            if (block == p.noteOnBlock)
                midi.addEvent (juce::MidiMessage::noteOn (1, 36, (juce::uint8) 100), juce::jmin (3, hostBlock - 1));
            if (block == p.noteOffBlock)
                midi.addEvent (juce::MidiMessage::noteOff (1, 36), juce::jmin (5, hostBlock - 1));
            before (block);
            processHostBlock (audio, midi);
            after (block, audio);
        }
    }
};

TEST_F (WholeVoiceTest, ANoteRendersCleanlyAtEveryRateAndHostBlockSize)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        for (int hostBlock : { 32, 100, 512, 2048 })
        {
            create (rate, hostBlock);
            const auto p = performanceFor (rate, hostBlock);
            int bad = 0;
            float peakDuringNote = 0.0f, lastBlockPeak = 0.0f;
            std::vector<float> left;

            perform (
                hostBlock, p, [] (int) {},
                [&] (int block, const juce::AudioBuffer<float>& audio)
                {
                bad += countBadSamples (audio);
                left.insert (left.end(), audio.getReadPointer (0), audio.getReadPointer (0) + hostBlock);
                if (block >= p.noteOnBlock && block <= p.noteOffBlock)
                    peakDuringNote = juce::jmax (peakDuringNote, audio.getMagnitude (0, 0, hostBlock));
                lastBlockPeak = audio.getMagnitude (0, hostBlock);
                });

            const auto name = juce::String (rate) + " Hz, " + juce::String (hostBlock);
            EXPECT_EQ (bad, 0) << name;
            EXPECT_GT (peakDuringNote, 0.01f) << name; // the bass sounds
            EXPECT_TRUE (tolvane_test::hasSound (left, rate)) << name;
            EXPECT_LT (peakDuringNote, 4.0f) << name;
            EXPECT_TRUE (std::isfinite (lastBlockPeak)) << name;
            EXPECT_EQ (log.count (KST_MessageTypes::voiceStarted), 1) << name;
            ASSERT_FALSE (log.entries.empty()) << name;
            EXPECT_EQ (log.entries.front().note, 36) << name;
        }
    }
}

TEST_F (WholeVoiceTest, TheSameInputGivesTheSameOutput)
{
    const int hostBlock = 100;
    const auto p = performanceFor (44100.0, hostBlock);

    auto renderAll = [&]
    {
        create (44100.0, hostBlock);
        std::vector<float> out;
        perform (
            hostBlock, p, [] (int) {},
            [&] (int, const juce::AudioBuffer<float>& audio)
            {
            for (int ch = 0; ch < 2; ++ch)
                out.insert (out.end(), audio.getReadPointer (ch), audio.getReadPointer (ch) + hostBlock);
            });
        return out;
    };

    const auto first = renderAll();
    const auto second = renderAll();
    // Two silent renders would be equal too.
    EXPECT_TRUE (tolvane_test::hasSound (first, 44100.0));
    ASSERT_EQ (first.size(), second.size());
    int differing = 0;
    for (size_t i = 0; i < first.size(); ++i)
        differing += first[i] != second[i] ? 1 : 0;
    EXPECT_EQ (differing, 0);
}

// Every automatable parameter moves through its whole range, out of step with the others,
// while a note plays and releases; the output stays a clean, bounded signal.
TEST_F (WholeVoiceTest, AutomatingEveryParameterDuringANoteStaysBounded)
{
    for (int hostBlock : { 64, 512 })
    {
        create (48000.0, hostBlock);
        const auto p = performanceFor (48000.0, hostBlock);
        std::vector<juce::AudioProcessorParameter*> automatable;
        for (auto* parameter : processor->getParameterList())
            if (parameter->isAutomatable())
                automatable.push_back (parameter);
        ASSERT_FALSE (automatable.empty());

        int bad = 0;
        float peak = 0.0f;
        std::vector<float> left;
        perform (
            hostBlock, p,
            [&] (int block)
            {
            for (size_t k = 0; k < automatable.size(); ++k)
            {
                const double phase = (double) block * 0.137 + (double) k * 0.071;
                automatable[k]->setValue ((float) (0.5 + 0.5 * std::sin (phase * juce::MathConstants<double>::twoPi)));
            }
            },
            [&] (int, const juce::AudioBuffer<float>& audio)
            {
            bad += countBadSamples (audio);
            left.insert (left.end(), audio.getReadPointer (0), audio.getReadPointer (0) + hostBlock);
            peak = juce::jmax (peak, audio.getMagnitude (0, hostBlock));
        });

        EXPECT_EQ (bad, 0) << hostBlock;
        EXPECT_LT (peak, 8.0f) << hostBlock;
        // Bounded, but not by silence.
        EXPECT_TRUE (tolvane_test::hasSound (left, 48000.0)) << hostBlock;
    }
}
