// The processor with a host audio thread playing while other threads do what they do in a
// session: controls and automation change parameters, presets switch in the background, the
// sample is swapped, the displays read what the engine publishes. Run under ThreadSanitizer
// (every suite here ends in "Threads"), these show the thread boundaries free of races.
#include "TestHelpers.h"
#include "content/KST_PersistentStore.h"
#include "content/KST_PresetManager.h"
#include "core/engine/KST_LevelManager_Mirel.h"
#include "core/engine/MirelAudioProcessor.h"
#include "core/framework/KST_ParameterManager.h"
#include "core/framework/KST_ScopeFeed.h"
#include "test_content_fixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace
{
    constexpr int blockSize = 256;

    // What a host's audio thread does: blocks under the callback lock, silence while the
    // processor is suspended; a note is pressed in the first block and pressed again every
    // 32 blocks (a preset switch releases every key).
    class HostThread
    {
    public:
        struct Block
        {
            bool processed = false;
            bool loadStartPendingBefore = false;
            bool fadeInPendingBefore = false, fadeInPendingAfter = false;
            float peak = 0.0f;
            bool finite = true;
        };

        explicit HostThread (MirelAudioProcessor& p) : processor (p)
        {
            blocks.reserve (20000);
            thread = std::thread ([this] { run(); });
        }

        ~HostThread() { stop(); }

        void stop()
        {
            running = false;
            if (thread.joinable())
                thread.join();
        }

        // Waits (on the calling thread) until the host has played n more blocks.
        void waitForBlocks (int n)
        {
            const int target = played.load() + n;
            const auto end = juce::Time::getMillisecondCounter() + 10000;
            while (played.load() < target && juce::Time::getMillisecondCounter() < end)
                tolvane_test::runMessageLoopFor (1);
        }

        // Read after stop().
        std::vector<Block> blocks;

    private:
        void run()
        {
            juce::AudioBuffer<float> audio (2, blockSize);
            juce::MidiBuffer noteOn, none;
            noteOn.addEvent (juce::MidiMessage::noteOn (1, 36, (juce::uint8) 110), 0);
            int count = 0;

            while (running)
            {
                Block block;
                {
                    const juce::ScopedLock sl (processor.getCallbackLock());
                    audio.clear();
                    if (! processor.isSuspended())
                    {
                        block.processed = true;
                        block.loadStartPendingBefore = processor.getPresetManager()->isLoadStartPending();
                        block.fadeInPendingBefore = processor.isFadeInPending();
                        processor.processBlock (audio, count % 32 == 0 ? noteOn : none);
                        block.fadeInPendingAfter = processor.isFadeInPending();
                        ++count;
                    }
                }
                for (int ch = 0; ch < audio.getNumChannels(); ++ch)
                    for (int i = 0; i < blockSize; ++i)
                        block.finite = block.finite && std::isfinite (audio.getSample (ch, i));
                block.peak = audio.getMagnitude (0, blockSize);
                if (blocks.size() < blocks.capacity())
                    blocks.push_back (block);
                ++played;
                std::this_thread::sleep_for (std::chrono::microseconds (200));
            }
        }

        MirelAudioProcessor& processor;
        std::atomic<bool> running { true };
        std::atomic<int> played { 0 };
        std::thread thread;
    };

    struct EngineThreads : ::testing::Test
    {
        void SetUp() override
        {
            // Two library samples and three presets.
            library = main.folder.getChildFile ("Samples/Imported");
            library.createDirectory();
            addLibrarySample ("low", "Low.wav");
            addLibrarySample ("mid", "Mid.wav");
            for (const auto* name : { "Alpha", "Beta", "Gamma" })
                content_test::writePresetFile (main.patches().getChildFile (juce::String ("Deep/") + name + ".mirl"),
                                               *content_test::makePresetXml (name, juce::String (name).toLowerCase(),
                                                                             { { "Synth_voice_0_Vca1_level",
                                                                                 "0.5" } }));

            processor = std::make_unique<MirelAudioProcessor>();
            processor->setRateAndBufferSizeDetails (44100.0, blockSize);
            processor->prepareToPlay (44100.0, blockSize);
        }

        void TearDown() override
        {
            host.reset();
            processor->releaseResources();
            processor.reset();
        }

        void addLibrarySample (const juce::String& uuid, const juce::String& fileName)
        {
            juce::WavAudioFormat wav;
            const auto file = library.getChildFile (fileName);
            std::unique_ptr<juce::AudioFormatWriter> writer (
                wav.createWriterFor (new juce::FileOutputStream (file), 44100.0, 1, 16, {}, 0));
            ASSERT_NE (writer, nullptr);
            juce::AudioBuffer<float> audio (1, 22050);
            for (int i = 0; i < audio.getNumSamples(); ++i)
                audio.setSample (0, i, 0.5f * (float) std::sin (i * 0.03));
            writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
            writer.reset();

            SampleRecord r;
            r.uuid = uuid;
            r.name = fileName;
            r.local_path = "/Imported/" + fileName;
            r.midiNote = "36";
            r.detectedPitch = 65.4;
            ASSERT_TRUE (KST_PersistentStore::getInstance()->addSampleRecord (r));
        }

        void startHost() { host = std::make_unique<HostThread> (*processor); }

        KST_PresetManager& presets() { return *processor->getPresetManager(); }

        int filteredIndexOf (const juce::String& name)
        {
            const auto& list = presets().getFilteredList();
            for (int i = 0; i < list.size(); ++i)
                if (list[i]->getName() == name)
                    return i;
            return -1;
        }

        // Nothing of the old sound is heard between a switch's fade-out block and the
        // suspension that the request thread brings about: a block processed while the start
        // of a load is pending is silent and leaves the fade-in due.
        static void expectSilenceFromTheFadeOutToTheSuspension (const std::vector<HostThread::Block>& blocks)
        {
            int fadeOuts = 0, fadeIns = 0, heard = 0;
            for (size_t i = 0; i < blocks.size(); ++i)
            {
                const auto& b = blocks[i];
                ASSERT_TRUE (b.finite) << i;
                if (! b.processed)
                {
                    EXPECT_EQ (b.peak, 0.0f) << i;
                    continue;
                }
                if (b.loadStartPendingBefore)
                {
                    EXPECT_EQ (b.peak, 0.0f) << "block " << i << " played before the suspension";
                    EXPECT_TRUE (b.fadeInPendingAfter) << i;
                }
                fadeOuts += ! b.fadeInPendingBefore && b.fadeInPendingAfter ? 1 : 0;
                fadeIns += b.fadeInPendingBefore && ! b.fadeInPendingAfter ? 1 : 0;
                heard += b.peak > 0.0f ? 1 : 0;
            }
            EXPECT_GE (fadeOuts, 1);
            EXPECT_GE (fadeIns, fadeOuts);
            EXPECT_GT (heard, 0);
        }

        content_test::ScopedMainFolder main;
        juce::File library;
        std::unique_ptr<MirelAudioProcessor> processor;
        std::unique_ptr<HostThread> host;
    };

    // A listener that counts what reaches it on the message thread.
    struct CountingListener final : KST_ParameterListener
    {
        void parameterValueChanged (float value, float, int, bool) override
        {
            EXPECT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread());
            last = value;
        }
        float last = -1.0f;
    };
}

TEST_F (EngineThreads, ParameterChangesDuringPlayback)
{
    auto& parameters = *processor->getParameterManager();
    CountingListener listener;
    auto* cutoff = parameters.getParameterByName ("Synth_voice_0_AnalogFilter1_cutoff");
    ASSERT_NE (cutoff, nullptr);
    cutoff->addListener (&listener);

    startHost();
    host->waitForBlocks (5);

    // The host's automation from a thread of its own, the controls from the message thread.
    std::atomic<bool> automating { true };
    std::thread automation (
        [&]
        {
        for (int round = 0; automating; ++round)
            for (int i = 0; i < parameters.getNumParameters(); ++i)
                if (auto* p = parameters.getParameter (i); p != nullptr && p->isAutomatable())
                    p->setValue (std::fmod (0.37f * (float) (i + round), 1.0f));
    });

    for (int round = 0; round < 40; ++round)
    {
        cutoff->setValueNotifyingHostAndListeners ((float) (round % 10) / 10.0f);
        parameters.setParameterValue ("Synth_voice_0_Sampler1_loop_on", (float) (round % 2), false);
        parameters.setParameterValue ("Synth_voice_0_Sampler1_start", 0.1f * (float) (round % 5), false);
        host->waitForBlocks (1);
    }
    automating = false;
    automation.join();

    // A change from another thread reaches the listener on the message thread.
    std::thread ([cutoff] { cutoff->setValue (0.625f); }).join();
    EXPECT_TRUE (tolvane_test::runMessageLoopUntil ([&] { return listener.last == 0.625f; }));
    host->stop();
    cutoff->removeListener (&listener);

    for (const auto& b : host->blocks)
        ASSERT_TRUE (b.finite);
}

TEST_F (EngineThreads, PresetSwitchesDuringPlaybackIncludingARequestWhileOneIsPending)
{
    const int beta = filteredIndexOf ("Beta"), gamma = filteredIndexOf ("Gamma"), alpha = filteredIndexOf ("Alpha");
    ASSERT_GE (beta, 0);
    ASSERT_GE (gamma, 0);
    ASSERT_GE (alpha, 0);

    startHost();
    host->waitForBlocks (5);

    for (int round = 0; round < 6; ++round)
    {
        // The second request replaces or follows the first before the audio thread has
        // necessarily taken it: the last one asked for wins.
        presets().requestPresetAtIndex (round % 2 == 0 ? beta : alpha);
        presets().requestPresetAtIndex (gamma);
        const auto settled = [&]
        {
            return ! presets().isPresetRequested() && ! presets().isLoadStartPending()
                   && ! processor->isProcessingSuspended() && presets().getCurrentPresetName() == "Gamma";
        };
        ASSERT_TRUE (tolvane_test::runMessageLoopUntil (settled, 10000)) << round;
        host->waitForBlocks (3);

        // Back to the first preset for the next round.
        presets().requestPresetAtIndex (alpha);
        ASSERT_TRUE (tolvane_test::runMessageLoopUntil (
            [&]
            {
            return ! presets().isPresetRequested() && ! presets().isLoadStartPending()
                   && ! processor->isProcessingSuspended() && presets().getCurrentPresetName() == "Alpha";
            },
            10000));
        host->waitForBlocks (3);
    }

    host->stop();
    expectSilenceFromTheFadeOutToTheSuspension (host->blocks);
}

TEST_F (EngineThreads, SampleSwapsDuringPlayback)
{
    auto& engine = processor->getEngine();
    startHost();
    host->waitForBlocks (3);

    for (int round = 0; round < 30; ++round)
    {
        ASSERT_TRUE (engine.loadSampleByUuid (round % 2 == 0 ? "low" : "mid", 36, round % 3 == 0));
        // The editor's view of the sample while it plays.
        const float position = engine.getSamplePlayPosition();
        EXPECT_TRUE (position >= 0.0f && position <= 1.0f) << position;
        if (round % 5 == 4)
            engine.unloadSample (true);
        host->waitForBlocks (2);
    }
    tolvane_test::runMessageLoopFor (20); // the posted announcements
    host->stop();

    for (const auto& b : host->blocks)
        ASSERT_TRUE (b.finite);
}

TEST_F (EngineThreads, DisplaysReadWhatTheEngineAndTheFeedsPublish)
{
    // A plain editor stands in for the plug-in's: the block loop only asks whether one is open,
    // which every editor tells the processor.
    processor->setEditorFactory (
        [] (MirelAudioProcessor& p) -> juce::AudioProcessorEditor*
        {
        struct Blank final : juce::AudioProcessorEditor
        {
            explicit Blank (MirelAudioProcessor& o) : juce::AudioProcessorEditor (o), owner (o)
            {
                setSize (10, 10);
                owner.editorOpened();
            }
            ~Blank() override { owner.editorClosed(); }
            MirelAudioProcessor& owner;
        };
        return new Blank (p);
        });
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    EXPECT_TRUE (processor->isEditorShowing());

    auto& engine = processor->getEngine();
    auto* scope = processor->getScope();
    ASSERT_NE (scope, nullptr);
    startHost();

    std::vector<float> scopeSamples (1024);
    bool heard = false;
    int spectrumUpdates = 0;
    for (int tick = 0; tick < 60; ++tick)
    {
        // What the controls poll on their timers.
        for (int module = 0; module < KST_LevelManager_Mirel::numModules; ++module)
            for (int meter = 0; meter < 20; ++meter)
                heard = heard || engine.getModuleMeterValue (module, meter) > 0.0f;
        const auto voice = engine.getVoiceDisplay();
        EXPECT_TRUE (voice.umbraPitchClass >= 0 && voice.umbraPitchClass < 12);
        if (tick == 30)
            engine.clearOutputPeakHold();

        // The spectrum display and the oscilloscope's render thread.
        if (processor->checkAndClearSpectrumUpdate())
        {
            ++spectrumUpdates;
            juce::Path path;
            processor->createSpectrumPath (path, { 0, 0, 300, 100 }, 20.0f, tick % 3);
        }
        scope->read (scopeSamples.data(), (int) scopeSamples.size());
        host->waitForBlocks (1);
    }

    // The request to switch presets resets the scope from the audio thread.
    presets().requestPresetAtIndex (filteredIndexOf ("Beta"));
    EXPECT_TRUE (tolvane_test::runMessageLoopUntil (
        [&] { return presets().getCurrentPresetName() == "Beta" && ! processor->isProcessingSuspended(); }, 10000));
    host->waitForBlocks (3);

    editor.reset();
    EXPECT_FALSE (processor->isEditorShowing());
    host->waitForBlocks (3);
    host->stop();

    EXPECT_TRUE (heard);
    EXPECT_GT (spectrumUpdates, 0);
}
