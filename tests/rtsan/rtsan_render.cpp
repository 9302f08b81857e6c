// Renders notes and parameter automation through the processor's audio callback with
// RealtimeSanitizer active. processBlock is marked nonblocking, so every allocation, release,
// lock and system call made inside it (and in the host callback below) is a report, and an
// unsuppressed report ends the run with a non-zero exit code. What the framework itself
// forces on the audio thread is named in rtsan_suppressions.txt.
//
// Each configuration is played twice: once to warm up (first-time growth is allowed there,
// with the sanitizer off), then with the sanitizer on. The session then goes on with the
// sanitizer on: preset switches (one requested while another is pending), sample swaps,
// parameter changes from another thread, and all of it again with the editor open (which
// needs a display: run under xvfb-run where there is none); then the editor opened and
// closed while an audio thread plays, and a preset switch while no block runs followed by
// blocks again.
#include "content/KST_AudioFileRender.h"
#include "content/KST_PersistentStore.h"
#include "content/KST_PresetManager.h"
#include "core/engine/KST_LevelManager_Mirel.h"
#include "core/engine/MirelAudioProcessor.h"
#include "core/framework/KST_ParameterManager.h"
#include "plugin/KST_PluginEntry.h"
#include "tests/FailOnAssertions.h"
#include "tests/OpenGLDrivers.h"
#include "tests/SoundCheck.h"
#include "tests/TestHelpers.h"
#include "tests/rtsan/VoicePerformance.h"

// Every test tree runs this session too, most without the sanitizer; there the warm-up has
// nothing to switch off.
#if __has_include(<sanitizer/rtsan_interface.h>)
#include <sanitizer/rtsan_interface.h>
using SanitizerOff = __rtsan::ScopedDisabler;
#else
struct SanitizerOff
{
    SanitizerOff() {}
};
#endif

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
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
    // never stopped; the first channel of the automated performance goes into `performed`
    // (reserved by the caller).
    int play (MirelAudioProcessor& processor, const Parameters& automatable, Performance& performance,
              juce::AudioBuffer<float>& audio, double sampleRate, std::vector<float>& performed)
    {
        // The framework's callback lock, taken by the host wrapper around each block; only
        // the message thread's short held-note changes contend for it.
        const auto render = [&] (const Parameters& automated, int block, juce::MidiBuffer& midi)
        {
            const juce::ScopedLock sl (processor.getCallbackLock());
            hostCallback (processor, automated, block, audio, midi);
        };

        int blocks = 0;
        performed.clear();
        for (int block = 0; block < Performance::numBlocks; ++block, ++blocks)
        {
            render (automatable, block, performance.midi[(size_t) block]);
            performed.insert (performed.end(), audio.getReadPointer (0),
                              audio.getReadPointer (0) + audio.getNumSamples());
            // The message thread takes up what the automation posted, so that the next
            // block's automation posts again, as it does in a host.
            while (juce::dispatchNextMessageOnSystemQueue (true))
            {
            }
        }

        const Parameters noAutomation;
        for (auto* parameter : automatable)
            parameter->setValue (parameter->getDefaultValue());
        render (noAutomation, 0,
                performance.midi[(size_t) Performance::releaseBlock]); // releases what may still be held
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

    // What a host does around each block: its callback lock, and silence while suspended.
    void hostBlock (MirelAudioProcessor& processor, juce::AudioBuffer<float>& audio, juce::MidiBuffer& midi)
    {
        const juce::ScopedLock sl (processor.getCallbackLock());
        if (processor.isSuspended())
            audio.clear();
        else
            hostCallback (processor, {}, 0, audio, midi);
    }

    // The audio thread's side of a request that arrives while another load starts or runs:
    // it must leave the request pending, touching nothing but atomics.
    bool pickUpRequest (KST_PresetManager& presets) TOLVANE_NONBLOCKING
    {
        return presets.isPresetRequested() && presets.loadRequestedPreset();
    }

    // Plays blocks (the message loop running between them) until the condition holds; false
    // after 20 s.
    template <typename Condition>
    bool playUntil (MirelAudioProcessor& processor, juce::AudioBuffer<float>& audio, juce::MidiBuffer& midi,
                    Condition done)
    {
        const auto end = tolvane_test::deadlineIn (20000);
        while (! done())
        {
            if (juce::Time::getMillisecondCounter() > end)
                return false;
            hostBlock (processor, audio, midi);
            midi.clear();
            while (juce::dispatchNextMessageOnSystemQueue (true))
            {
            }
            juce::Thread::sleep (1);
        }
        return true;
    }

    // A session around a held note: preset switches, sample swaps and parameter changes from
    // another thread, all with the sanitizer on.
    bool playSession (MirelAudioProcessor& processor, juce::AudioBuffer<float>& audio, const char* what)
    {
        auto& presets = *processor.getPresetManager();
        auto& engine = processor.getEngine();
        auto& parameters = *processor.getParameterManager();

        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 36, (juce::uint8) 100), 0);
        playUntil (processor, audio, midi, [n = 0]() mutable { return ++n > 8; });

        // A control moves parameters from a thread of its own while the audio plays.
        std::atomic<bool> moving { true };
        std::thread control (
            [&]
            {
            for (int round = 0; moving; ++round)
            {
                for (int i = 0; i < parameters.getNumParameters(); i += 7)
                    if (auto* p = parameters.getParameter (i))
                        p->setValueNotifyingHostAndListeners (std::fmod (0.11f * (float) (i + round), 1.0f));
                juce::Thread::sleep (2);
            }
        });

        const auto settledOn = [&] (const juce::String& name)
        {
            return [&presets, &processor, name]
            {
                return ! presets.isPresetRequested() && ! presets.isLoadStartPending()
                       && ! processor.isProcessingSuspended() && presets.getCurrentPresetName() == name;
                };
        };

        bool ok = true;
        for (int round = 0; round < 3 && ok; ++round)
        {
            // A switch, and a second request (for a third preset) while the first is pending.
            const int current = juce::jmax (0, presets.getCurrentFilteredIndex());
            const int first = (current + 1) % 3, second = (current + 2) % 3;
            presets.requestPresetAtIndex (first);
            hostBlock (processor, audio, midi); // fades out and marks the start
            presets.requestPresetAtIndex (second);
            pickUpRequest (presets); // must leave it pending
            ok = playUntil (processor, audio, midi, settledOn (presets.getFilteredList()[second]->getName()));

            // The sample swapped under the playing note.
            midi.addEvent (juce::MidiMessage::noteOn (1, 40, (juce::uint8) 100), 0);
            engine.loadSampleByUuid (round % 2 == 0 ? "rtsan-a" : "rtsan-b", 36, false);
            ok = ok && playUntil (processor, audio, midi, [n = 0]() mutable { return ++n > 6; });
        }

        moving = false;
        control.join();
        if (! ok)
            std::fprintf (stderr, "rtsan: a preset switch did not end (%s)\n", what);
        return ok;
    }

    bool settledOn (MirelAudioProcessor& processor, const juce::String& name)
    {
        auto& presets = *processor.getPresetManager();
        return ! presets.isPresetRequested() && ! presets.isLoadStartPending() && ! processor.isProcessingSuspended()
               && presets.getCurrentPresetName() == name;
    }

    // A host that runs no blocks (stopped, or the plug-in bypassed): the request thread loads
    // the preset itself, and the blocks that follow (a fade-in first) play with the sanitizer
    // on.
    bool switchWithoutBlocks (MirelAudioProcessor& processor, juce::AudioBuffer<float>& audio)
    {
        auto& presets = *processor.getPresetManager();
        const int target = (juce::jmax (0, presets.getCurrentFilteredIndex()) + 1) % 3;
        const auto name = presets.getFilteredList()[target]->getName();
        presets.requestPresetAtIndex (target);
        if (! tolvane_test::runMessageLoopUntil ([&] { return settledOn (processor, name); }, 10000))
        {
            std::fprintf (stderr, "rtsan: a preset requested while no block ran did not load\n");
            return false;
        }

        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 38, (juce::uint8) 100), 0);
        return playUntil (processor, audio, midi, [n = 0]() mutable { return ++n > 8; });
    }

    // The host's audio thread plays while the message thread opens and closes the editor: the
    // block loop starts and stops feeding the displays, and the analysers join and leave the
    // display worker, with the sanitizer on.
    bool editorComesAndGoesWhilePlaying (MirelAudioProcessor& processor, int hostBlockSize)
    {
        std::atomic<bool> playing { true };
        std::atomic<int> played { 0 };
        std::thread audioThread (
            [&]
            {
            juce::AudioBuffer<float> audio (2, hostBlockSize);
            juce::MidiBuffer midi;
            midi.addEvent (juce::MidiMessage::noteOn (1, 36, (juce::uint8) 100), 0);
            while (playing.load())
            {
                hostBlock (processor, audio, midi);
                midi.clear();
                ++played;
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            }
        });

        bool opened = true;
        for (int round = 0; round < 4 && opened; ++round)
        {
            std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
            opened = editor != nullptr && processor.isEditorShowing();
            if (editor != nullptr)
                editor->setVisible (true);
            tolvane_test::runMessageLoopFor (150);
            processor.editorBeingDeleted (editor.get()); // as a host closes it
            editor.reset();
            tolvane_test::runMessageLoopFor (30);
        }

        playing = false;
        audioThread.join();
        if (! opened)
            std::fprintf (stderr, "rtsan: the editor did not open while the audio played\n");
        return opened && played.load() > 0;
    }

    // Two library samples, before the processor reads them.
    bool prepareContent (const juce::File& folder)
    {
        const auto samples = folder.getChildFile ("Samples/Imported");
        if (! samples.createDirectory().wasOk())
            return false;
        for (const auto* uuid : { "rtsan-a", "rtsan-b" })
        {
            const auto file = samples.getChildFile (juce::String (uuid) + ".wav");
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer (
                wav.createWriterFor (new juce::FileOutputStream (file), 48000.0, 1, 16, {}, 0));
            if (writer == nullptr)
                return false;
            juce::AudioBuffer<float> audio (1, 24000);
            for (int i = 0; i < audio.getNumSamples(); ++i)
                audio.setSample (0, i, 0.5f * (float) std::sin (i * 0.02));
            writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());

            SampleRecord record;
            record.uuid = uuid;
            record.name = file.getFileName();
            record.local_path = "/Imported/" + file.getFileName();
            record.midiNote = "36";
            record.detectedPitch = 65.4;
            if (! KST_PersistentStore::getInstance()->addSampleRecord (record))
                return false;
        }
        return true;
    }

    int run (const juce::File& folder)
    {
        if (! prepareContent (folder))
        {
            std::fprintf (stderr, "rtsan: could not write the library samples\n");
            return 1;
        }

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
            std::vector<float> performed;
            performed.reserve ((size_t) (Performance::numBlocks * hostBlock));

            {
                const SanitizerOff warmUp;
                if (play (*processor, automatable, performance, audio, sampleRate, performed) < 0)
                {
                    std::fprintf (stderr, "rtsan: the voice did not stop in warm-up (host block %d)\n", hostBlock);
                    return 1;
                }
            }

            // The recorder armed: its block writes and voice-message handling run too.
            if (auto* recorder = processor->getAudioFileRender())
                recorder->toggleArmed ("Deep Bass");

            const int blocks = play (*processor, automatable, performance, audio, sampleRate, performed);
            if (blocks < 0)
            {
                std::fprintf (stderr, "rtsan: the voice did not stop (host block %d)\n", hostBlock);
                return 1;
            }
            // A callback that rendered nothing would pass the sanitizer too.
            if (const auto sound = tolvane_test::hasSound (performed, sampleRate); ! sound)
            {
                std::fprintf (stderr, "rtsan: the performance is not heard (host block %d): %s\n", hostBlock,
                              sound.message());
                return 1;
            }
            total += blocks;

            // Three presets to switch between (saved on the message thread, as the save dialog
            // does).
            auto& presets = *processor->getPresetManager();
            if (presets.getFilteredList().size() < 3)
            {
                for (const auto* name : { "Dark", "Deep", "Warm" })
                    presets.saveNewPreset (name, "Rtsan");
                presets.refreshPresets();
            }
            if (presets.getFilteredList().size() < 3)
            {
                std::fprintf (stderr, "rtsan: could not save the presets\n");
                return 1;
            }

            if (! playSession (*processor, audio, "editor closed"))
                return 1;

            // The same with the plug-in's editor open: the block loop feeds the displays, and
            // the controls poll what the engine publishes.
            attachTolvaneEditor (*processor);
            std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditorIfNeeded());
            if (editor == nullptr || ! processor->isEditorShowing())
            {
                std::fprintf (stderr, "rtsan: the editor did not open\n");
                return 1;
            }
            editor->setVisible (true);
            if (! playSession (*processor, audio, "editor open"))
                return 1;
            processor->editorBeingDeleted (editor.get()); // as a host closes it
            editor.reset();

            if (! editorComesAndGoesWhilePlaying (*processor, hostBlock))
                return 1;
            if (! switchWithoutBlocks (*processor, audio))
                return 1;

            processor->releaseResources();
            processor.reset();
            tolvane_test::runMessageLoopFor (10); // what the parameters posted for the editor
        }

        std::printf ("rtsan: %d host blocks of notes and automation, then preset switches, sample swaps and "
                     "parameter changes with the editor closed and open, the editor opened and closed while "
                     "playing, and a switch while no block ran, rendered without a real-time fault\n",
                     total);
        return 0;
    }
}

int main()
{
    // In a Debug build an assertion fails the run too.
    static std::atomic<int> assertions { 0 };
    tolvane_test::FailOnAssertions::install ([] (const juce::String&) { ++assertions; });

    const auto folder = tolvane_test::newScratchFolder ("tolvane-rtsan-");
    if (! folder.createDirectory().wasOk())
        return 1;
    setenv ("TOLVANE_INSTALLDIR", folder.getFullPathName().toRawUTF8(), 1);

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = run (folder);
        // An editor that stayed open long enough has made an OpenGL context.
        tolvane_test::keepOpenGLDriversLoaded();
    }
    folder.deleteRecursively();
    if (assertions > 0)
    {
        std::fprintf (stderr, "rtsan: %d assertion(s) failed, reported above\n", assertions.load());
        result = 1;
    }
    tolvane_test::FailOnAssertions::mainHasEnded();
    return result;
}
