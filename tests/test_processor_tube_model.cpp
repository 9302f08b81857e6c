// The "Tube" model as a host meets it through the whole plug-in: model files on storage that
// never answers (a loader held in a read of a pipe stands in for a stalled network share),
// damaged model files, and the user told of a repair; and a prepare on storage so slow that
// every page-in takes long.
#include "ChildSteps.h"
#include "SoundCheck.h"
#include "TestHelpers.h"
#include "content/KST_PresetManager.h"
#include "core/engine/KST_LevelManager_Mirel.h"
#include "core/engine/KST_TubeModelNotices.h"
#include "core/engine/MirelAudioProcessor.h"
#include "core/framework/KST_ImagePager.h"
#include "core/framework/KST_ParameterManager.h"
#include "dsp/circuits/KST_TriodeModels.h"
#include "dsp/tables/KST_TriodeModelGenerator.h"
#include "test_content_fixtures.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

extern char** environ;

namespace
{
    constexpr double stallRate = 48000.0;
    constexpr int stallBlock = 256;
    // Fully wet "Tube" without its model: what little the rest of the voice lets through (the
    // model plays at 0.05 and more).
    constexpr float silentPeak = 0.001f;

    bool tubeModelLoadedInProcess()
    {
        return TriodeModelStore::getShared().isLoaded (1, 2);
    }

    // Storage that never answers: the process's model loader, in its look for the "Models"
    // folder, waits in a read of a pipe that nothing writes to, as a read of a stalled network
    // share holds it, until release. The pipe's read end stays open for good, so that a look
    // after the release finds its end at once.
    class StalledModels
    {
    public:
        StalledModels()
        {
            if (::pipe2 (ends, O_CLOEXEC) != 0)
                ends[0] = ends[1] = -1;
        }
        ~StalledModels() { release(); }

        // From here, the process's loader waits before it reads the models in this folder. Set
        // after the processor is made (which points the loader at its own folder).
        bool stall (const juce::File& models)
        {
            if (ends[0] < 0)
                return false;
            TriodeModelStore::getShared().setFolderProvider (
                [readEnd = ends[0], models]
                {
                char c = 0;
                while (::read (readEnd, &c, 1) < 0 && errno == EINTR)
                {
                }
                return models;
            });
            return true;
        }

        // The loader goes on; it finds no model files there and makes them.
        void release()
        {
            if (ends[1] >= 0)
                ::close (ends[1]);
            ends[1] = -1;
        }

    private:
        int ends[2] { -1, -1 };
    };

    void setTubeType (MirelAudioProcessor& p, int type)
    {
        auto* parameters = p.getParameterManager();
        parameters->setParameterValue (KST_ParameterIdentifier::tubeDistortion1Type, (float) type / 4.0f, false);
        parameters->setParameterValue (KST_ParameterIdentifier::tubeDistortion1Bypass, 1.0f, false);
        parameters->setParameterValue (KST_ParameterIdentifier::tubeDistortion1DrywetCh0, 1.0f, false);
        parameters->setParameterValue (KST_ParameterIdentifier::tubeDistortion1DrywetCh1, 1.0f, false);
    }

    void prepareForStall (MirelAudioProcessor& p)
    {
        p.setRateAndBufferSizeDetails (stallRate, stallBlock);
        p.prepareToPlay (stallRate, stallBlock);
    }

    // A held note from the first block, as the host's audio thread plays it; the peak of each
    // block.
    std::vector<float> playBlocks (MirelAudioProcessor& p, int blocks)
    {
        std::vector<float> peaks;
        juce::AudioBuffer<float> audio (2, stallBlock);
        for (int b = 0; b < blocks; ++b)
        {
            juce::MidiBuffer midi;
            if (b == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, 36, (juce::uint8) 100), 0);
            const juce::ScopedLock sl (p.getCallbackLock());
            audio.clear();
            p.processBlock (audio, midi);
            peaks.push_back (audio.getMagnitude (0, stallBlock));
        }
        return peaks;
    }

    int filteredIndexOfPreset (KST_PresetManager& presets, const juce::String& name)
    {
        const auto& list = presets.getFilteredList();
        for (int i = 0; i < list.size(); ++i)
            if (list[i]->getName() == name)
                return i;
        return -1;
    }
}

// A preset with "Tube" loads on the request thread while no block runs, and its load waits for
// the model, whose files never answer. The host then destroys the instance: the wait ends at
// once, the request thread within its stop time, and nothing is killed (a thread the framework
// kills takes the process down).
TEST (TubeModelStallThreads, DestroyingTheProcessorWhileALoadWaitsOnAStalledModelEndsInTime)
{
    if (tubeModelLoadedInProcess())
        GTEST_SKIP() << "an earlier test of this process loaded the model; CTest runs this test alone";

    content_test::ScopedMainFolder install;
    const auto models = install.folder.getChildFile ("Models");
    StalledModels stalled;
    for (const auto& [name, type] : { std::pair { "Alpha", "0.0" }, std::pair { "Beta", "0.75" } })
        ASSERT_TRUE (content_test::writePresetFile (
            install.patches().getChildFile (juce::String ("Stall/") + name + ".mirl"),
            *content_test::makePresetXml (name, juce::String (name).toLowerCase(),
                                          { { KST_ParameterIdentifier::tubeDistortion1Type, type } })));

    auto p = std::make_unique<MirelAudioProcessor>();
    ASSERT_TRUE (stalled.stall (models));
    setTubeType (*p, 0);
    prepareForStall (*p);

    auto& presets = *p->getPresetManager();
    const int beta = filteredIndexOfPreset (presets, "Beta");
    ASSERT_GE (beta, 0);
    presets.requestPresetAtIndex (beta);
    // No block runs: the request thread takes the load itself, suspends processing and, with
    // "Tube" applied, waits for its model.
    ASSERT_TRUE (tolvane_test::runMessageLoopUntil ([&] { return p->isProcessingSuspended(); },
                                                    tolvane_test::scaledWait (5000)));
    tolvane_test::runMessageLoopFor (200);
    EXPECT_TRUE (p->isProcessingSuspended());
    EXPECT_TRUE (presets.isRequestThreadRunning());
    EXPECT_FALSE (tubeModelLoadedInProcess());

    const auto start = juce::Time::getMillisecondCounterHiRes();
    p.reset();
    RecordProperty ("DestructionMs", (int) (juce::Time::getMillisecondCounterHiRes() - start));

    stalled.release();
}

// A block of a non-real-time render that waits for a model on storage that never answers
// ends its wait when the owner cancels it, and later blocks do not wait again.
TEST (TubeModelStallThreads, AnOfflineBlockWaitingOnAStalledModelEndsWhenCancelled)
{
    if (tubeModelLoadedInProcess())
        GTEST_SKIP() << "an earlier test of this process loaded the model; CTest runs this test alone";

    content_test::ScopedMainFolder install;
    const auto models = install.folder.getChildFile ("Models");
    StalledModels stalled;

    auto p = std::make_unique<MirelAudioProcessor>();
    ASSERT_TRUE (stalled.stall (models));
    setTubeType (*p, 0);
    p->setNonRealtime (true);
    prepareForStall (*p);
    setTubeType (*p, 3);

    std::atomic<bool> blockDone { false };
    std::vector<float> peaks;
    std::thread render (
        [&]
        {
        peaks = playBlocks (*p, 1);
        blockDone = true;
    });
    // The block waits (the model cannot arrive), until its owner cancels the wait.
    tolvane_test::runMessageLoopFor (300);
    EXPECT_FALSE (blockDone.load());
    p->getEngine().cancelBackgroundWaits();
    ASSERT_TRUE (tolvane_test::runMessageLoopUntil ([&] { return blockDone.load(); }, tolvane_test::scaledWait (5000)));
    render.join();

    // Without its model "Tube" is silent (fully wet, the voice has nothing else), and the blocks
    // after it go on without waiting.
    ASSERT_EQ (peaks.size(), 1u);
    EXPECT_LT (peaks[0], silentPeak);
    for (const auto peak : playBlocks (*p, 4))
        EXPECT_LT (peak, silentPeak);

    p.reset();
    stalled.release();
}

// The process ends (the plug-in's library unloads) while the process's model loader still
// waits on storage that never answers: nothing joins the loader, so the end is not held up.
// The child process is this test program running this test with the variable below set.
TEST (TubeModelStallThreads, TheProcessEndsWhileItsLoaderWaitsOnAStalledModel)
{
    constexpr const char* childVariable = "TOLVANE_TEST_STALLED_LOADER_CHILD";
    if (std::getenv (childVariable) != nullptr)
    {
        const auto models = juce::File (std::getenv ("TOLVANE_INSTALLDIR")).getChildFile ("StalledModels");
        // Kept for good: the process ends with the loader held.
        static auto* const stalled = new StalledModels();
        ASSERT_TRUE (stalled->stall (models));
        auto& store = TriodeModelStore::getShared();
        EXPECT_FALSE (store.waitUntilLoaded (1, 2, 300));
        EXPECT_TRUE (store.isLoaderRunning());
        return; // the process now ends with the loader held in its read
    }

    const auto output = tolvane_test::newScratchFolder ("tolvane-stalled-exit-").withFileExtension ("log");
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e)
        environment.emplace_back (*e);
    environment.push_back (std::string (childVariable) + "=1");
    std::vector<char*> envp;
    for (auto& e : environment)
        envp.push_back (e.data());
    envp.push_back (nullptr);

    std::string program =
        juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName().toStdString();
    std::string filter = "--gtest_filter=TubeModelStallThreads.TheProcessEndsWhileItsLoaderWaitsOnAStalledModel";
    char* argv[] { program.data(), filter.data(), nullptr };

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, 1, output.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC,
                                      0644);
    posix_spawn_file_actions_adddup2 (&actions, 1, 2);
    pid_t child = -1;
    const int spawned = posix_spawn (&child, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy (&actions);
    ASSERT_EQ (spawned, 0);

    int status = 0;
    bool ended = false;
    const auto deadline = tolvane_test::deadlineIn (60000);
    while (! ended && juce::Time::getMillisecondCounter() < deadline)
    {
        ended = waitpid (child, &status, WNOHANG) == child;
        if (! ended)
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }
    if (! ended)
    {
        kill (child, SIGKILL);
        waitpid (child, &status, 0);
    }
    const auto log = output.loadFileAsString();
    output.deleteFile();
    ASSERT_TRUE (ended) << "the process did not end:\n" << log;
    EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0) << log;
}

// Real-time blocks never wait for the model, also while its files never answer: "Tube" stays
// silent and every block returns. (Under RealtimeSanitizer any wait in the block would fail.)
TEST (TubeModelRealtime, ARealTimeBlockNeverWaitsForTheModel)
{
    if (tubeModelLoadedInProcess())
        GTEST_SKIP() << "an earlier test of this process loaded the model; CTest runs this test alone";

    content_test::ScopedMainFolder install;
    const auto models = install.folder.getChildFile ("Models");
    StalledModels stalled;

    auto p = std::make_unique<MirelAudioProcessor>();
    ASSERT_TRUE (stalled.stall (models));
    setTubeType (*p, 0);
    prepareForStall (*p);
    setTubeType (*p, 3);
    for (const auto peak : playBlocks (*p, 20))
        EXPECT_LT (peak, silentPeak);

    p.reset();
    stalled.release();
}

namespace
{
    // What the first model file holds in each case, as bytes on disk.
    juce::MemoryBlock damagedModelBytes (const juce::String& kind)
    {
        if (kind == "short")
            return juce::MemoryBlock ((size_t) TriodeModelFiles::fileSize / 2, true);

        juce::MemoryBlock block ((size_t) TriodeModelFiles::fileSize);
        if (kind == "random")
        {
            juce::Random (99).fillBitsRandomly (block.getData(), block.getSize());
        }
        else
        {
            auto* values = static_cast<float*> (block.getData());
            for (size_t i = 0; i < block.getSize() / sizeof (float); ++i)
                values[i] = std::numeric_limits<float>::quiet_NaN();
        }
        return block;
    }

    struct TubeModelNoticesThreads : ::testing::TestWithParam<const char*>
    {
    };
}

// A model file that is not a model file, in an installation whose instance plays "Tube": no
// crash, the file kept aside, the model made again in its place, "Tube" sounding from the
// first block, and the user told once in an "Oops!" box over an open editor, whichever
// instance's editor opens (with "nan" the editor is open before the repair, else after it).
TEST_P (TubeModelNoticesThreads, ADamagedModelFileIsReplacedAndToldOnce)
{
    if (tubeModelLoadedInProcess())
        GTEST_SKIP() << "an earlier test of this process loaded the model; CTest runs this test alone";

    const juce::String kind (GetParam());
    content_test::ScopedMainFolder install;
    const auto models = install.folder.getChildFile ("Models");
    models.createDirectory();
    const auto damaged = models.getChildFile ("tube_data_b_1.blob");
    const auto bytes = damagedModelBytes (kind);
    ASSERT_TRUE (damaged.replaceWithData (bytes.getData(), bytes.getSize()));

    auto p = std::make_unique<MirelAudioProcessor>();
    auto* platform = new KST_RecordingPlatform();
    p->setPlatform (std::unique_ptr<KST_Platform> (platform));
    const bool openFirst = kind == "nan";
    if (openFirst)
        p->editorOpened();

    setTubeType (*p, 3);
    prepareForStall (*p);
    const auto peaks = playBlocks (*p, 16);
    EXPECT_GT (peaks[0], 0.0f);
    EXPECT_GT (*std::max_element (peaks.begin(), peaks.end()), 0.01f);

    juce::MemoryBlock kept;
    ASSERT_TRUE (models.getChildFile ("tube_data_b_1.blob.damaged").loadFileAsData (kept));
    EXPECT_TRUE (kept == bytes);
    EXPECT_EQ (damaged.getSize(), TriodeModelFiles::fileSize);

    if (! openFirst)
        p->editorOpened();
    ASSERT_TRUE (
        tolvane_test::runMessageLoopUntil ([&] { return ! platform->boxes.empty(); }, tolvane_test::scaledWait (5000)));
    tolvane_test::runMessageLoopFor (100);
    ASSERT_EQ (platform->boxes.size(), 1u);
    EXPECT_EQ (platform->boxes[0].title, "Oops!");
    EXPECT_TRUE (platform->boxes[0].message.contains ("\"tube_data_b_1.blob\""));
    EXPECT_TRUE (platform->boxes[0].message.contains ("\"tube_data_b_1.blob.damaged\""));

    // Told once: not again when the editor opens again, nor in another instance's editor.
    p->editorClosed();
    p->editorOpened();
    auto other = std::make_unique<MirelAudioProcessor>();
    auto* otherPlatform = new KST_RecordingPlatform();
    other->setPlatform (std::unique_ptr<KST_Platform> (otherPlatform));
    other->editorOpened();
    tolvane_test::runMessageLoopFor (200);
    EXPECT_EQ (platform->boxes.size(), 1u);
    EXPECT_TRUE (otherPlatform->boxes.empty());
    other->editorClosed();
    p->editorClosed();
}

INSTANTIATE_TEST_SUITE_P (Kinds, TubeModelNoticesThreads, ::testing::Values ("nan", "random", "short"));

// The text of the box for each kind of repair.
TEST (TubeModelNotices, SaysWhatWasKeptAndWhatCouldNotBeMoved)
{
    EXPECT_EQ (KST_TubeModelNotices::describe ({ { "tube_data_b_1.blob", "tube_data_b_1.blob.damaged" } }),
               "The \"Tube\" model file \"tube_data_b_1.blob\" was damaged. It has been kept as "
               "\"tube_data_b_1.blob.damaged\" and made again.");
    EXPECT_EQ (KST_TubeModelNotices::describe ({ { "tube_data_b_2.blob", "" } }),
               "The \"Tube\" model file \"tube_data_b_2.blob\" is damaged and could not be moved aside. \"Tube\" "
               "plays a model made in memory until the file is replaced.");
}

namespace
{
    std::atomic<int> slowPageInRuns { 0 };

    // Each run of the page-in of the plug-in's file on storage so slow that it takes twice the
    // slice after which a wait for background data asks whether it is still wanted.
    void slowPageInRun()
    {
        ++slowPageInRuns;
        std::this_thread::sleep_for (
            std::chrono::milliseconds (2 * KST_LevelManager_Mirel::backgroundDataCancelCheckMilliseconds));
    }

    enum SlowPrepareFailure
    {
        slowPageInNeverRan = 10,
        slowPrepareTookManyRuns,
        slowPrepareTookLong,
        slowPrepareLeftTheFileOut
    };
}

// In a process of its own, whose first prepare pages its file in.
TOLVANE_CHILD_STEP (prepareWhileEveryPageInIsSlow)
{
    KST_ImagePager::setRunHook (&slowPageInRun);
    auto p = std::make_unique<MirelAudioProcessor>();
    const auto start = std::chrono::steady_clock::now();
    prepareForStall (*p);
    const auto took = std::chrono::steady_clock::now() - start;
    const int runs = slowPageInRuns.load();
    p.reset();

    if (runs == 0)
        return slowPageInNeverRan;
    if (runs > 2)
        return slowPrepareTookManyRuns;
    // About two runs, with room for a slow machine, and far from the wait's bound.
    const auto bound = std::min (tolvane_test::scaledWait (2000),
                                 KST_LevelManager_Mirel::backgroundDataWaitMilliseconds / 2);
    if (took > std::chrono::milliseconds (bound))
        return slowPrepareTookLong;
    if (! KST_ImagePager::isInMemory())
        return slowPrepareLeftTheFileOut;
    return 0;
}

// Every run of the page-in takes longer than the slices of the prepare's wait: the prepare asks
// for one run and waits for that one, instead of asking again in every slice for a run that
// never counts until the wait's bound.
TEST (PrepareOnSlowStorageThreads, APrepareWaitsForTheRunItAskedFor)
{
    const int outcome = tolvane_test::runChildStep ("prepareWhileEveryPageInIsSlow");
    EXPECT_EQ (outcome, 0) << (outcome == slowPrepareTookManyRuns ? "the prepare asked for run after run"
                               : outcome == slowPrepareTookLong   ? "the prepare waited far longer than two runs"
                                                                  : "see the exit codes of the step");
}
