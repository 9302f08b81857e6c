// Work on threads that nobody joins (KST_DetachedThread): a wait for it ends when its owner calls
// it off, and the host may unload the plug-in while such a thread still runs.
#include "ChildSteps.h"
#include "TestHelpers.h"

#include "core/framework/KST_DetachedThread.h"
#include "core/framework/KST_WaitLimit.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

namespace
{
    std::atomic<bool> detachedRunHeld { false }, detachedRunReleased { false };
    std::atomic<int> detachedRuns { 0 };

    // A run that storage holds until the test lets it go.
    void heldRun()
    {
        ++detachedRuns;
        detachedRunHeld = true;
        while (! detachedRunReleased.load())
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    bool becomesTrueWithin (int milliseconds, const std::function<bool()>& condition)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (milliseconds);
        while (! condition())
        {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
        return true;
    }

    // Whether the file is mapped into this process.
    bool isMapped (const std::string& path)
    {
        std::ifstream maps ("/proc/self/maps");
        for (std::string line; std::getline (maps, line);)
            if (line.size() >= path.size() && line.compare (line.size() - path.size(), path.size(), path) == 0)
                return true;
        return false;
    }

    // Whether a thread of this process has that name.
    bool hasThreadNamed (const std::string& name)
    {
        for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
            if (task.getChildFile ("comm").loadFileAsString().trim() == juce::String (name))
                return true;
        return false;
    }

    // Exit codes of the step below that say what went wrong.
    enum UnloadStepFailure
    {
        probeNotOpened = 10,
        probeStaysLoadedWithoutThreads,
        probeEntryMissing,
        pageInNeverRan,
        pageInNeverEnded
    };
}

// A host unloads the plug-in (dlclose) while its page-in waits on storage: the page-in goes on
// afterwards in the plug-in's code, which must still be there. The plug-in file here is one that
// really unloads (tests/unload), as a clang build of the plug-in does.
TOLVANE_CHILD_STEP (unloadWhileThePageInIsHeld)
{
    const auto probe = juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                           .getSiblingFile ("tolvane_unload_probe.so")
                           .getFullPathName()
                           .toStdString();

    // With no thread started, closing it unmaps it: otherwise this step would show nothing.
    void* handle = dlopen (probe.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        return probeNotOpened;
    dlclose (handle);
    if (isMapped (probe))
        return probeStaysLoadedWithoutThreads;

    handle = dlopen (probe.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        return probeNotOpened;
    using StartPageIn = void (*) (void (*)());
    const auto startPageIn = reinterpret_cast<StartPageIn> (dlsym (handle, "tolvaneUnloadProbeStartPageIn"));
    if (startPageIn == nullptr)
        return probeEntryMissing;
    startPageIn (&heldRun);
    if (! becomesTrueWithin (tolvane_test::scaledWait (5000), [] { return detachedRunHeld.load(); }))
        return pageInNeverRan;

    dlclose (handle);
    detachedRunReleased = true;
    // The page-in reads every page of its file and its thread ends, all in the closed file's code.
    if (! becomesTrueWithin (tolvane_test::scaledWait (5000), [] { return ! hasThreadNamed ("KST_ImagePager"); }))
        return pageInNeverEnded;
    return 0;
}

TEST (DetachedThreadUnload, TheHostUnloadsThePluginWhileItsPageInIsHeld)
{
    const int outcome = tolvane_test::runChildStep ("unloadWhileThePageInIsHeld");
    EXPECT_EQ (outcome, 0) << (outcome == 128 + SIGSEGV ? "the page-in ran on in unmapped code"
                               : outcome == probeStaysLoadedWithoutThreads
                                   ? "the probe does not unload (GNU-unique symbols?): the test shows nothing"
                                   : "see the exit codes of the step");
}

// A wait for a run that takes many times the interval at which its owner is asked ends with the
// run; once the owner calls it off, it ends within about an interval, whatever the run does.
TEST (DetachedThreadThreads, AWaitAsksItsOwnerBetweenSlicesAndTakesTheRunItAskedFor)
{
    KST_DetachedWorker worker ("KST_TestWorker", &heldRun);
    constexpr auto interval = std::chrono::milliseconds (10);
    std::atomic<bool> calledOff { false }, waitEnded { false }, waitResult { true };
    std::atomic<int> asked { 0 };
    const std::function<bool()> owner = [&]
    {
        ++asked;
        return calledOff.load();
    };

    // Held: the owner calls the wait off.
    detachedRunReleased = false;
    std::thread waiter (
        [&]
        {
        waitResult = worker.requestAndWait (
            KST_WaitLimit::within (std::chrono::seconds (60)).askingEvery (interval, owner));
        waitEnded = true;
    });
    ASSERT_TRUE (becomesTrueWithin (tolvane_test::scaledWait (5000), [&] { return asked.load() >= 5; }));
    EXPECT_FALSE (waitEnded.load());
    calledOff = true;
    EXPECT_TRUE (becomesTrueWithin (tolvane_test::scaledWait (1000), [&] { return waitEnded.load(); }));
    waiter.join();
    EXPECT_FALSE (waitResult.load());

    // Released after many intervals: the run that was asked for ends the wait.
    calledOff = false;
    const int runsBefore = detachedRuns.load();
    waitEnded = false;
    std::thread second (
        [&]
        {
        waitResult = worker.requestAndWait (
            KST_WaitLimit::within (std::chrono::seconds (60)).askingEvery (interval, owner));
        waitEnded = true;
    });
    std::this_thread::sleep_for (interval * 10);
    detachedRunReleased = true;
    EXPECT_TRUE (becomesTrueWithin (tolvane_test::scaledWait (5000), [&] { return waitEnded.load(); }));
    second.join();
    EXPECT_TRUE (waitResult.load());
    EXPECT_LE (detachedRuns.load() - runsBefore, 2);
}
