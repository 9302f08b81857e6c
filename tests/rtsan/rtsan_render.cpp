// Renders notes and parameter automation through the processor's audio callback with
// RealtimeSanitizer active. processBlock is marked nonblocking, so every allocation, release,
// lock and system call made inside it (and in the host callback below) is a report, and an
// unsuppressed report ends the run with a non-zero exit code. The short locks the design
// allows on the audio thread are named in rtsan_suppressions.txt.
//
// Each configuration is played twice: once to warm up (first-time growth is allowed there,
// with the sanitizer off), then with the sanitizer on.
#include "core/engine/MirelAudioProcessor.h"
#include "content/KST_AudioFileRender.h"
#include "core/engine/KST_LevelManager_Mirel.h"
#include "tests/TestHelpers.h"
#include "tests/rtsan/VoicePerformance.h"

#include <sanitizer/rtsan_interface.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace
{
    using Parameters = std::vector<juce::AudioProcessorParameter*>;

    // What a host does in its audio callback: the block's automation, then the block.
    void hostCallback (MirelAudioProcessor& processor, const Parameters& automated, int block,
                       juce::AudioBuffer<float>& audio, juce::MidiBuffer& midi) TOLVANE_NONBLOCKING
    {
        VoicePerformance::automate (automated, block);
        processor.processBlock (audio, midi);
    }

    using Performance = VoicePerformance;

    // The automated performance, then a plain note (without automation) until the voice has
    // stopped, at most 30 s. Returns the number of host blocks rendered, or -1 when the voice
    // never stopped.
    int play (MirelAudioProcessor& processor, const Parameters& automatable, Performance& performance,
              juce::AudioBuffer<float>& audio, double sampleRate)
    {
        // The framework's callback lock, taken by the host wrapper around each block; only
        // the message thread's short held-note changes contend for it.
        const auto render = [&] (const Parameters& automated, int block, juce::MidiBuffer& midi) {
            const juce::ScopedLock sl (processor.getCallbackLock());
            hostCallback (processor, automated, block, audio, midi);
        };

        int blocks = 0;
        for (int block = 0; block < Performance::numBlocks; ++block, ++blocks)
        {
            render (automatable, block, performance.midi[(size_t) block]);
            // The message thread takes up what the automation posted, so that the next
            // block's automation posts again, as it does in a host.
            while (juce::dispatchNextMessageOnSystemQueue (true))
            {
            }
        }

        const Parameters noAutomation;
        for (auto* parameter : automatable)
            parameter->setValue (parameter->getDefaultValue());
        render (noAutomation, 0, performance.midi[(size_t) Performance::releaseBlock]); // releases what may still be held
        ++blocks;

        auto& engine = processor.getEngine();
        const int limit = (int) (30.0 * sampleRate / audio.getNumSamples());
        for (int block = 0; block < limit && engine.isSounding(); ++block, ++blocks)
            render (noAutomation, 0, performance.none);
        render (noAutomation, 0, performance.none); // announces the stop
        render (noAutomation, 0, performance.noteOn);
        blocks += 2;
        for (int block = 0; block < limit && engine.isSounding(); ++block, ++blocks)
            render (noAutomation, 0, performance.none);
        render (noAutomation, 0, performance.none);
        return engine.isSounding() ? -1 : blocks + 1;
    }

    int run()
    {
        constexpr double sampleRate = 48000.0;
        int total = 0;
        for (int hostBlock : { 64, 100, 512 })
        {
            auto processor = std::make_unique<MirelAudioProcessor>();
            processor->setRateAndBufferSizeDetails (sampleRate, hostBlock);
            processor->prepareToPlay (sampleRate, hostBlock);

            Parameters automatable;
            for (auto* parameter : processor->getParameterList())
                if (parameter->isAutomatable())
                    automatable.push_back (parameter);

            Performance performance (hostBlock);
            juce::AudioBuffer<float> audio (2, hostBlock);

            {
                __rtsan::ScopedDisabler warmUp;
                if (play (*processor, automatable, performance, audio, sampleRate) < 0)
                {
                    std::fprintf (stderr, "rtsan: the voice did not stop in warm-up (host block %d)\n", hostBlock);
                    return 1;
                }
            }

            // The recorder armed: its block writes and voice-message handling run too.
            if (auto* recorder = processor->getAudioFileRender())
                recorder->toggleArmed ("Deep Bass");

            const int blocks = play (*processor, automatable, performance, audio, sampleRate);
            if (blocks < 0)
            {
                std::fprintf (stderr, "rtsan: the voice did not stop (host block %d)\n", hostBlock);
                return 1;
            }
            total += blocks;

            processor->releaseResources();
            processor.reset();
            tolvane_test::runMessageLoopFor (10); // what the parameters posted for the editor
        }

        std::printf ("rtsan: %d host blocks of notes and automation rendered without a real-time fault\n", total);
        return 0;
    }
}

int main()
{
    const auto folder = tolvane_test::newScratchFolder ("tolvane-rtsan-");
    if (! folder.createDirectory().wasOk())
        return 1;
    setenv ("TOLVANE_INSTALLDIR", folder.getFullPathName().toRawUTF8(), 1);

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = run();
    }
    folder.deleteRecursively();
    return result;
}
