// The processor with a host audio thread playing while other threads do what they do in a
// session: controls and automation change parameters, presets switch in the background, the
// sample is swapped, the displays read what the engine publishes. Run under ThreadSanitizer
// (every suite here ends in "Threads"), these show the thread boundaries free of races.
#include "SoundCheck.h"
#include "TestHelpers.h"
#include "content/KST_AudioFileRender.h"
#include "content/KST_BinaryXml.h"
#include "content/KST_PersistentStore.h"
#include "content/KST_PresetManager.h"
#include "core/engine/KST_LevelManager_Mirel.h"
#include "core/engine/MirelAudioProcessor.h"
#include "core/framework/KST_DisplayWorker.h"
#include "core/framework/KST_ParameterManager.h"
#include "core/framework/KST_ScopeFeed.h"
#include "dsp/circuits/KST_TriodeModels.h"
#include "test_content_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
    constexpr int blockSize = 256;

    // As a host closes an editor: the processor is told first.
    void closeEditor (juce::AudioProcessor& p, std::unique_ptr<juce::AudioProcessorEditor>& editor)
    {
        p.editorBeingDeleted (editor.get());
        editor.reset();
    }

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

        // Bypassed: under the callback lock the block gets what the framework's bypassed
        // processing gives a plug-in without an input (silence), and processBlock is not
        // called, as in a host that bypasses the plug-in.
        enum class Mode
        {
            playing,
            bypassed
        };

        explicit HostThread (MirelAudioProcessor& p, Mode m = Mode::playing,
                             std::chrono::microseconds pauseBetweenBlocks = std::chrono::microseconds (200))
            : processor (p), mode (m), pause (pauseBetweenBlocks)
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
            const auto end = tolvane_test::deadlineIn (10000);
            while (played.load() < target && juce::Time::getMillisecondCounter() < end)
                tolvane_test::runMessageLoopFor (1);
        }

        // Waits while the host plays until the display worker has published a new spectrum. The
        // worker may get no time for a while on a loaded machine, so the wait is for the update
        // itself, up to a generous limit, not for a number of blocks.
        bool waitForSpectrumUpdate()
        {
            const auto end = tolvane_test::deadlineIn (10000);
            while (! processor.checkAndClearSpectrumUpdate())
            {
                if (juce::Time::getMillisecondCounter() > end)
                    return false;
                waitForBlocks (1);
            }
            return true;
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
                    if (mode == Mode::bypassed)
                    {
                        audio.clear();
                    }
                    else if (! processor.isSuspended())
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
                std::this_thread::sleep_for (pause);
            }
        }

        MirelAudioProcessor& processor;
        const Mode mode;
        const std::chrono::microseconds pause;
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
                                                                             { { KST_ParameterIdentifier::vca1Level,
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

        void startHost (HostThread::Mode mode = HostThread::Mode::playing,
                        std::chrono::microseconds pause = std::chrono::microseconds (200))
        {
            host = std::make_unique<HostThread> (*processor, mode, pause);
        }

        bool settledOn (const juce::String& name)
        {
            return ! presets().isLoadUnderWay() && ! processor->isProcessingSuspended()
                   && presets().getCurrentPresetName() == name;
        }

        // Requests the preset and runs the message loop until it is current; answers how many
        // milliseconds passed until the request was taken (the load started), or -1.
        double requestAndTime (const juce::String& name)
        {
            const auto start = juce::Time::getMillisecondCounterHiRes();
            double takenAfter = -1.0;
            presets().requestPresetAtIndex (filteredIndexOf (name));
            const bool loaded = tolvane_test::runMessageLoopUntil (
                [&]
                {
                if (takenAfter < 0.0 && ! presets().isPresetRequested())
                    takenAfter = juce::Time::getMillisecondCounterHiRes() - start;
                return settledOn (name);
                },
                10000);
            return loaded ? takenAfter : -1.0;
        }

        // A plain editor stands in for the plug-in's: the block loop only asks whether one is
        // open, which every editor tells the processor.
        static void useBlankEditors (MirelAudioProcessor& p)
        {
            p.setEditorFactory (
                [] (MirelAudioProcessor& owner) -> juce::AudioProcessorEditor*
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
                return new Blank (owner);
                });
        }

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
                // Over the sound check's floor: rounding noise is not heard.
                heard += b.peak >= tolvane_test::defaultPeakFloor ? 1 : 0;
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
    auto* cutoff = parameters.getParameterByName (KST_ParameterIdentifier::analogFilter1Cutoff);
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
        parameters.setParameterValue (KST_ParameterIdentifier::sampler1LoopOn, (float) (round % 2), false);
        parameters.setParameterValue (KST_ParameterIdentifier::sampler1Start, 0.1f * (float) (round % 5), false);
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
        ASSERT_TRUE (tolvane_test::runMessageLoopUntil ([&] { return settledOn ("Gamma"); }, 10000)) << round;
        host->waitForBlocks (3);

        // Back to the first preset for the next round.
        presets().requestPresetAtIndex (alpha);
        ASSERT_TRUE (tolvane_test::runMessageLoopUntil ([&] { return settledOn ("Alpha"); }, 10000));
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

    // On a loaded machine the worker may not have had its time within those blocks.
    if (spectrumUpdates == 0 && host->waitForSpectrumUpdate())
    {
        ++spectrumUpdates;
        juce::Path path;
        processor->createSpectrumPath (path, { 0, 0, 300, 100 }, 20.0f, 0);
    }

    // The request to switch presets resets the scope from the audio thread.
    presets().requestPresetAtIndex (filteredIndexOf ("Beta"));
    EXPECT_TRUE (tolvane_test::runMessageLoopUntil (
        [&] { return presets().getCurrentPresetName() == "Beta" && ! processor->isProcessingSuspended(); }, 10000));
    host->waitForBlocks (3);

    // As a host closes it: the processor is told first.
    processor->editorBeingDeleted (editor.get());
    editor.reset();
    EXPECT_FALSE (processor->isEditorShowing());
    host->waitForBlocks (3);
    host->stop();

    EXPECT_TRUE (heard);
    EXPECT_GT (spectrumUpdates, 0);
}

namespace
{
    // The threads of this process right now.
    int countThreads()
    {
        return juce::File ("/proc/self/task").getNumberOfChildFiles (juce::File::findDirectories);
    }

    // Threads that ended their work leave the process's list a moment later, and on a loaded
    // machine that moment can be long: a count is taken once it has held for a few looks.
    int countSettledThreads()
    {
        int last = countThreads(), held = 0;
        const auto deadline = tolvane_test::deadlineIn (5000);
        while (held < 3 && juce::Time::getMillisecondCounter() < deadline)
        {
            tolvane_test::runMessageLoopFor (50);
            const int now = countThreads();
            held = now == last ? held + 1 : 0;
            last = now;
        }
        return last;
    }

    // No preset request can wait for blocks that never come: the request thread takes it
    // itself once no block has run for a short while. The slower test trees stretch the bound
    // by their TOLVANE_TEST_WAIT_FACTOR (1 to 100; 1 when unset).
    double requestBoundMs()
    {
        const char* factor = std::getenv ("TOLVANE_TEST_WAIT_FACTOR");
        return 100.0 * juce::jlimit (1, 100, factor != nullptr ? std::atoi (factor) : 1);
    }

    // Requests each of the names in turn (through request, which answers after how many
    // milliseconds the request was taken, or -1 when it did not load) and answers the quickest,
    // so that a moment of a busy machine does not count against the bound.
    template <typename Request>
    double quickestOf (const juce::StringArray& names, Request&& request)
    {
        double best = 1.0e9;
        for (const auto& name : names)
        {
            const double takenAfter = request (name);
            EXPECT_GE (takenAfter, 0.0) << name << " did not load";
            if (takenAfter >= 0.0)
                best = juce::jmin (best, takenAfter);
        }
        return best;
    }
}

// A host that runs no blocks (its engine stopped, the plug-in bypassed or suspended): a preset
// clicked in the browser is taken within the bound and loads, and the instance keeps no thread
// for it afterwards. The bound is met by the quickest of a few requests, so that a moment of a
// busy machine does not count against it.
TEST_F (EngineThreads, APresetRequestLoadsWhileNoBlockRuns)
{
    const juce::StringArray names { "Beta", "Gamma", "Alpha" };
    const auto quickest = [&] (const char* what)
    {
        const double best = quickestOf (names, [&] (const juce::String& name) { return requestAndTime (name); });
        RecordProperty (std::string (what) + "QuickestTakenAfterMs", (int) best);
        return best;
    };

    EXPECT_LE (quickest ("stopped"), requestBoundMs());
    EXPECT_EQ (processor->getParameterManager()->getParameterByName (KST_ParameterIdentifier::vca1Level)->getValue(),
               0.5f);
    ASSERT_TRUE (tolvane_test::runMessageLoopUntil ([&] { return ! presets().isRequestThreadRunning(); }, 5000));

    // Bypassed: the host takes the callback lock for every block but never calls processBlock.
    startHost (HostThread::Mode::bypassed, std::chrono::milliseconds (5));
    host->waitForBlocks (3);
    EXPECT_LE (quickest ("bypassed"), requestBoundMs());
    host->stop();
}

// While the host runs blocks the block loop takes every request, within the bound: each switch
// has its fade-out block, also when the blocks come at the pace of a real-time host rather
// than back to back.
TEST_F (EngineThreads, WhileBlocksRunEverySwitchFadesOutFirst)
{
    // 256 samples at 44.1 kHz last 5.8 ms; a host that pauses 8 ms between them runs late.
    startHost (HostThread::Mode::playing, std::chrono::milliseconds (8));
    host->waitForBlocks (5);

    const juce::StringArray names { "Beta", "Gamma", "Alpha", "Beta", "Gamma" };
    const double quickest = quickestOf (names,
                                        [&] (const juce::String& name)
                                        {
        const double takenAfter = requestAndTime (name);
        host->waitForBlocks (2);
        return takenAfter;
    });
    RecordProperty ("PlayingQuickestTakenAfterMs", (int) quickest);
    EXPECT_LE (quickest, requestBoundMs());
    host->stop();

    int fadeOutBlocks = 0;
    for (const auto& b : host->blocks)
        if (b.processed && ! b.loadStartPendingBefore && ! b.fadeInPendingBefore && b.fadeInPendingAfter)
            ++fadeOutBlocks;
    EXPECT_EQ (fadeOutBlocks, names.size());
    expectSilenceFromTheFadeOutToTheSuspension (host->blocks);
}

// An idle instance (prepared, processing silence, no editor) has no thread of its own: the
// displays' work runs on one worker of the process while an editor is open, the request
// thread only while a request is served, the recorder's only while it is armed, the model
// loader of the process only while it loads, and the parameters' message-thread poll only
// while a control listens.
TEST_F (EngineThreads, IdleInstancesKeepNoThreadOfTheirOwn)
{
    // The process's "Tube" model loader runs only while it loads: the fixture's prepare asked
    // for the model, which stays in memory once loaded, and the loader then ends for good.
    ASSERT_TRUE (TriodeModelStore::getShared().waitUntilLoaded (1, 2, tolvane_test::scaledWait (60000)));
    ASSERT_TRUE (tolvane_test::runMessageLoopUntil ([] { return ! TriodeModelStore::getShared().isLoaderRunning(); },
                                                    tolvane_test::scaledWait (5000)));

    // The framework's own timer thread, which the process keeps once any timer has run.
    struct Once final : juce::Timer
    {
        void timerCallback() override { stopTimer(); }
    } once;
    once.startTimer (1);
    tolvane_test::runMessageLoopFor (50);

    const int before = countSettledThreads();
    std::vector<std::unique_ptr<MirelAudioProcessor>> idle;
    juce::AudioBuffer<float> audio (2, blockSize);
    juce::MidiBuffer midi;
    for (int i = 0; i < 3; ++i)
    {
        idle.push_back (std::make_unique<MirelAudioProcessor>());
        auto& p = *idle.back();
        p.setRateAndBufferSizeDetails (44100.0, blockSize);
        p.prepareToPlay (44100.0, blockSize);
        for (int b = 0; b < 20; ++b)
        {
            const juce::ScopedLock sl (p.getCallbackLock());
            audio.clear();
            p.processBlock (audio, midi);
        }
    }
    // None of them added a thread (one of the process's may have ended meanwhile).
    EXPECT_LE (countSettledThreads(), before);
    for (auto& p : idle)
    {
        EXPECT_FALSE (p->areAnalysersWorking());
        EXPECT_FALSE (p->getScope()->getDisplayWorker()->isRunning());
        EXPECT_FALSE (p->getPresetManager()->isRequestThreadRunning());
        EXPECT_FALSE (p->getAudioFileRender()->isWriterThreadRunning());
    }
    EXPECT_FALSE (KST_Parameter::areChangesWatched());

    // An editor: the analysers work on the one display worker until the last editor closes.
    auto& first = *idle[0];
    auto& second = *idle[1];
    useBlankEditors (first);
    useBlankEditors (second);
    std::unique_ptr<juce::AudioProcessorEditor> a (first.createEditorIfNeeded());
    std::unique_ptr<juce::AudioProcessorEditor> b (second.createEditorIfNeeded());
    auto* worker = first.getScope()->getDisplayWorker();
    EXPECT_EQ (worker, second.getScope()->getDisplayWorker());
    EXPECT_TRUE (first.areAnalysersWorking());
    EXPECT_TRUE (worker->isRunning());
    EXPECT_EQ (worker->getNumClients(), 6);
    EXPECT_LE (countThreads(), before + 1);
    closeEditor (first, a);
    EXPECT_FALSE (first.areAnalysersWorking());
    EXPECT_TRUE (worker->isRunning());
    closeEditor (second, b);
    EXPECT_FALSE (worker->isRunning());

    // A preset request, then the thread that served it goes; the recorder's thread lives from
    // arming to disarming.
    ASSERT_TRUE (second.getPresetManager()->getFilteredList().size() > 1);
    second.getPresetManager()->requestPresetAtIndex (1);
    EXPECT_TRUE (second.getPresetManager()->isRequestThreadRunning());
    auto* recorder = first.getAudioFileRender();
    recorder->toggleArmed ("Idle");
    EXPECT_TRUE (recorder->isWriterThreadRunning());
    recorder->toggleArmed ("Idle");
    EXPECT_FALSE (recorder->isWriterThreadRunning());
    ASSERT_TRUE (tolvane_test::runMessageLoopUntil (
        [&] { return ! second.getPresetManager()->isRequestThreadRunning() && ! second.isProcessingSuspended(); },
        5000));

    // A thread that has ended its work may take a moment to leave the process's list.
    EXPECT_TRUE (tolvane_test::runMessageLoopUntil ([&] { return countThreads() <= before; }, 5000))
        << countThreads() << " threads, " << before << " before";
    for (auto& p : idle)
        p->releaseResources();
    idle.clear();
}

// Editors opening and closing on the message thread while the host's audio thread plays: the
// analysers join and leave the display worker, the block loop starts and stops feeding them.
TEST_F (EngineThreads, EditorsOpenAndCloseWhileBlocksRun)
{
    useBlankEditors (*processor);
    startHost();
    host->waitForBlocks (3);

    for (int round = 0; round < 12; ++round)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        EXPECT_TRUE (processor->areAnalysersWorking());
        // Each editor that opens is fed: the display draws what the worker publishes.
        const auto draw = [&] (int which)
        {
            juce::Path path;
            processor->createSpectrumPath (path, { 0, 0, 300, 100 }, 20.0f, which);
        };
        bool updated = false;
        for (int tick = 0; tick < 6; ++tick)
        {
            host->waitForBlocks (4);
            if (processor->checkAndClearSpectrumUpdate())
            {
                updated = true;
                draw (tick % 3);
            }
        }
        // On a loaded machine the worker may not have had its time yet.
        if (! updated && host->waitForSpectrumUpdate())
        {
            updated = true;
            draw (round % 3);
        }
        EXPECT_TRUE (updated) << "round " << round << ": no spectrum while the editor was open";
        // The host may prepare again while the editor is open.
        if (round % 4 == 3)
        {
            host->stop();
            // As a host stops, it releases the key: a key held through a preparation keeps the
            // voice's gate while its envelopes start again from rest, silent until the release.
            {
                juce::AudioBuffer<float> audio (2, blockSize);
                juce::MidiBuffer release;
                release.addEvent (juce::MidiMessage::noteOff (1, 36), 0);
                const juce::ScopedLock sl (processor->getCallbackLock());
                processor->processBlock (audio, release);
            }
            processor->prepareToPlay (44100.0, blockSize);
            EXPECT_TRUE (processor->areAnalysersWorking());
            startHost();
        }
        closeEditor (*processor, editor);
        EXPECT_FALSE (processor->areAnalysersWorking());
        host->waitForBlocks (2);
    }
    host->stop();

    for (const auto& b : host->blocks)
        ASSERT_TRUE (b.finite);
}

// The host prepares again and releases (a sample-rate change, a reactivation) while presets load
// with no block running, which the request thread does itself: prepare and the load's steps
// never overlap, and every load ends on its preset with the sound back.
TEST_F (EngineThreads, PrepareAndReleaseWhileLoadsRunWithoutBlocks)
{
    const juce::StringArray names { "Beta", "Gamma", "Alpha", "Beta", "Gamma", "Alpha" };
    for (int round = 0; round < names.size(); ++round)
    {
        const auto& name = names[round];
        presets().requestPresetAtIndex (filteredIndexOf (name));
        int calls = 0;
        const auto end = tolvane_test::deadlineIn (10000);
        while (! settledOn (name) && juce::Time::getMillisecondCounter() < end)
        {
            if (calls++ % 3 == 2)
                processor->releaseResources();
            else
                processor->prepareToPlay (calls % 2 == 0 ? 48000.0 : 44100.0, blockSize);
        }
        ASSERT_TRUE (settledOn (name)) << name;
        EXPECT_GT (calls, 0);
    }

    processor->prepareToPlay (44100.0, blockSize);
    startHost();
    host->waitForBlocks (40);
    host->stop();
    for (const auto& b : host->blocks)
        ASSERT_TRUE (b.finite);
    EXPECT_TRUE (std::any_of (host->blocks.begin(), host->blocks.end(),
                              [] (const HostThread::Block& b) { return b.peak >= tolvane_test::defaultPeakFloor; }));
}

namespace
{
    // Presets whose every one of these values, and whose sample, tells them apart.
    const char* const telltaleParameters[] = {
        KST_ParameterIdentifier::vca1Level,
        KST_ParameterIdentifier::analogFilter1Cutoff,
        KST_ParameterIdentifier::keyboardFollow1Glide,
        KST_ParameterIdentifier::adsr4Sustain,
        KST_ParameterIdentifier::mixer1LevelOutput,
        KST_ParameterIdentifier::output1Level,
    };

    struct Telltale
    {
        int index;
        juce::String name, uuid, sampleUuid;
        float value (size_t parameter) const { return 0.05f + 0.3f * (float) index + 0.01f * (float) parameter; }
    };

    // What a saved state holds: the preset's name and uuid, the values above and the sample.
    struct SavedState
    {
        juce::String name, uuid, sampleUuid;
        std::vector<float> values;
    };

    SavedState readState (const juce::MemoryBlock& blob)
    {
        SavedState state;
        auto xml = KST_BinaryXml::decode (blob);
        auto* preset = xml != nullptr ? xml->getChildByName ("mirel_preset") : nullptr;
        if (preset == nullptr)
            return state;
        if (auto* info = preset->getChildByName ("info"))
        {
            state.name = info->getStringAttribute ("name");
            state.uuid = info->getStringAttribute ("uuid");
        }
        if (auto* sample = preset->getChildByName ("sample"))
            state.sampleUuid = sample->getStringAttribute ("uuid");
        for (const auto* identifier : telltaleParameters)
            for (auto* p : preset->getChildWithTagNameIterator ("parameter"))
                if (p->getStringAttribute ("uniqueId") == identifier)
                    state.values.push_back ((float) p->getDoubleAttribute ("value"));
        return state;
    }
}

// A host saves the state (autosave, undo) from a thread of its own while presets switch, first
// while it plays, then stopped: every state names one preset and holds that preset's values and
// sample, never the other's.
TEST_F (EngineThreads, StatesTakenDuringSwitchesBelongToOnePreset)
{
    const std::vector<Telltale> telltales { { 0, "One", "one-uuid", "low" },
                                            { 1, "Two", "two-uuid", "mid" },
                                            { 2, "Three", "three-uuid", "" } };
    for (const auto& t : telltales)
    {
        auto xml = content_test::makePresetXml (t.name, t.uuid);
        for (size_t i = 0; i < std::size (telltaleParameters); ++i)
        {
            auto* p = xml->createNewChildElement ("parameter");
            p->setAttribute ("uniqueId", telltaleParameters[i]);
            p->setAttribute ("value", juce::String (t.value (i)));
        }
        if (t.sampleUuid.isNotEmpty())
        {
            auto* sample = xml->createNewChildElement ("sample");
            sample->setAttribute ("name", t.sampleUuid);
            sample->setAttribute ("uuid", t.sampleUuid);
            sample->setAttribute ("note", 36);
        }
        ASSERT_TRUE (content_test::writePresetFile (main.patches().getChildFile ("States/" + t.name + ".mirl"), *xml));
    }
    presets().refreshPresets();

    // The host's saving thread checks each state at once. The preset loaded before the first
    // switch is none of the three.
    std::atomic<bool> saving { true }, switched { false };
    std::atomic<int> saved { 0 };
    std::mutex failuresLock;
    juce::StringArray failures;
    const auto check = [&] (const juce::MemoryBlock& blob, bool mayBeTheFirst)
    {
        const auto state = readState (blob);
        juce::String failure;
        const auto found = std::find_if (telltales.begin(), telltales.end(),
                                         [&] (const Telltale& t) { return t.name == state.name; });
        if (found == telltales.end())
        {
            if (! (mayBeTheFirst && state.name == "Alpha"))
                failure = "a state named " + state.name;
        }
        else if (state.uuid != found->uuid || state.sampleUuid != found->sampleUuid
                 || state.values.size() != std::size (telltaleParameters))
        {
            failure = state.name + " with uuid " + state.uuid + " and sample " + state.sampleUuid;
        }
        else
        {
            for (size_t i = 0; i < state.values.size(); ++i)
                if (std::abs (state.values[i] - found->value (i)) > 1.0e-6f)
                    failure = state.name + " with " + telltaleParameters[i] + " " + juce::String (state.values[i]);
        }
        ++saved;
        if (failure.isNotEmpty())
        {
            const std::lock_guard<std::mutex> guard (failuresLock);
            failures.add (failure);
        }
    };
    std::thread hostSaving (
        [&]
        {
        while (saving)
        {
            const bool mayBeTheFirst = ! switched;
            juce::MemoryBlock blob;
            processor->getStateInformation (blob);
            check (blob, mayBeTheFirst);
        }
    });

    constexpr int playedSwitches = 200, stoppedSwitches = 60;
    startHost();
    for (int i = 0; i < playedSwitches + stoppedSwitches; ++i)
    {
        if (i == playedSwitches)
            host->stop();
        const auto& name = telltales[(size_t) i % telltales.size()].name;
        presets().requestPresetAtIndex (filteredIndexOf (name));
        ASSERT_TRUE (tolvane_test::runMessageLoopUntil ([&] { return settledOn (name); }, 10000)) << i;
        switched = true;

        // The message thread saves too, as a host's project save does.
        juce::MemoryBlock blob;
        processor->getStateInformation (blob);
        check (blob, false);
        EXPECT_EQ (readState (blob).name, name);
    }
    saving = false;
    hostSaving.join();

    RecordProperty ("StatesChecked", saved.load());
    EXPECT_GT (saved.load(), playedSwitches + stoppedSwitches);
    EXPECT_TRUE (failures.isEmpty()) << failures.size() << " of " << saved.load()
                                     << " states mixed, first: " << failures[0];
}

// The host destroys the instance at any moment of a preset load, playing or stopped: the load
// and its thread end with the processor.
TEST_F (EngineThreads, DestroyedWhileAPresetLoads)
{
    for (int round = 0; round < 12; ++round)
    {
        auto instance = std::make_unique<MirelAudioProcessor>();
        instance->setRateAndBufferSizeDetails (44100.0, blockSize);
        instance->prepareToPlay (44100.0, blockSize);
        auto& instancePresets = *instance->getPresetManager();
        std::unique_ptr<HostThread> instanceHost;
        if (round % 2 == 0)
            instanceHost = std::make_unique<HostThread> (*instance);

        // Alpha is current: Beta or Gamma loads, and the instance goes at the request or a few
        // milliseconds into the load.
        instancePresets.requestPresetAtIndex (round % 2 + 1);
        std::this_thread::sleep_for (std::chrono::milliseconds (round % 4 * 3));

        instanceHost.reset();
        instance->releaseResources();
        instance.reset();
    }
}

// The host destroys the instance while a preset load waits for the "Tube" model, which a fresh
// install generates first: the wait is called off and the instance goes, with no thread killed.
TEST_F (EngineThreads, DestroyedWhileALoadWaitsForTheTubeModel)
{
    ASSERT_TRUE (content_test::writePresetFile (
        main.patches().getChildFile ("Deep/Tube Bass.mirl"),
        *content_test::makePresetXml ("Tube Bass", "tube-bass",
                                      { { KST_ParameterIdentifier::tubeDistortion1Type, "0.75" } })));

    auto instance = std::make_unique<MirelAudioProcessor>();
    instance->setRateAndBufferSizeDetails (44100.0, blockSize);
    instance->prepareToPlay (44100.0, blockSize);
    auto& instancePresets = *instance->getPresetManager();
    auto instanceHost = std::make_unique<HostThread> (*instance);

    int index = -1;
    for (int i = 0; i < instancePresets.getFilteredList().size(); ++i)
        if (instancePresets.getFilteredList()[i]->getName() == "Tube Bass")
            index = i;
    ASSERT_GE (index, 0);
    instancePresets.requestPresetAtIndex (index);

    // Its values are applied and it is current: the load waits for the model (or has ended, on
    // a machine that generated it first).
    ASSERT_TRUE (tolvane_test::runMessageLoopUntil ([&]
                                                    { return instancePresets.getCurrentPresetName() == "Tube Bass"; },
                                                    10000));
    RecordProperty ("StillWaitingForTheModel", instancePresets.isLoadUnderWay() ? 1 : 0);

    instanceHost.reset();
    instance.reset();
}
