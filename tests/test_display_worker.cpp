// The display worker while its inputs are silent: it wakes about once per display frame, not
// once per client poll.
#include <gtest/gtest.h>

#include "TestHelpers.h"

#include "core/engine/KST_Analyser.h"
#include "core/framework/KST_DisplayWorker.h"
#include "core/framework/KST_ScopeFeed.h"
#include "ui/controls/TriggeredScope.h"

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace
{
    // What the scheduler tells of the process's display thread, from /proc: its wake-ups (the
    // times it blocked and was woken again, its voluntary context switches; its preemptions
    // are none), the time it ran and the time it waited, ready, for a processor.
    struct DisplayThreadTimes
    {
        long wakeUps = 0;
        double ranMs = 0.0, queuedMs = 0.0;
    };

    // The display thread's folder in /proc, or an invalid File while it has none.
    juce::File findDisplayThread()
    {
        for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
            if (task.getChildFile ("comm").loadFileAsString().trim() == "KST_Display")
                return task;
        return {};
    }

    bool readDisplayThread (const juce::File& task, DisplayThreadTimes& times)
    {
        juce::StringArray lines;
        lines.addLines (task.getChildFile ("status").loadFileAsString());
        bool counted = false;
        for (const auto& line : lines)
            if (line.startsWith ("voluntary_ctxt_switches"))
            {
                times.wakeUps = (long) line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();
                counted = true;
            }
        // Nanoseconds on a processor, then waiting for one.
        const auto schedule = juce::StringArray::fromTokens (task.getChildFile ("schedstat").loadFileAsString(), " ",
                                                             "");
        if (! counted || schedule.size() < 2)
            return false;
        times.ranMs = (double) schedule[0].getLargeIntValue() / 1.0e6;
        times.queuedMs = (double) schedule[1].getLargeIntValue() / 1.0e6;
        return true;
    }

    // The audio thread of a host: a block every 10 ms into three analysers and the scope.
    struct SilentFeeder
    {
        static constexpr int blockSize = 480;

        SilentFeeder (std::vector<std::unique_ptr<Analyser<float>>>& a, drow::ScopeFeed& s) : analysers (a), scope (s)
        {
            thread = std::thread ([this] { run(); });
        }

        ~SilentFeeder()
        {
            stop.store (true);
            thread.join();
        }

        void run()
        {
            juce::AudioBuffer<float> block (1, blockSize);
            for (int n = 0; ! stop.load(); ++n)
            {
                block.clear();
                if (amplitude.load() > 0.0f)
                    for (int i = 0; i < blockSize; ++i)
                        block.setSample (0, i, amplitude.load() * std::sin (0.05f * (float) (n * blockSize + i)));
                for (auto& analyser : analysers)
                    analyser->pushBlock (block);
                scope.addSamples (block.getReadPointer (0), blockSize);
                juce::Thread::sleep (10);
            }
        }

        std::vector<std::unique_ptr<Analyser<float>>>& analysers;
        drow::ScopeFeed& scope;
        std::atomic<float> amplitude { 0.0f };
        std::atomic<bool> stop { false };
        std::thread thread;
    };
}

TEST (DisplayWorkerThreads, SilentDisplaysLetItSleepUntilTheNextFrame)
{
    KST_DisplayWorker worker;
    std::vector<std::unique_ptr<Analyser<float>>> analysers;
    for (int i = 0; i < 3; ++i)
    {
        analysers.push_back (std::make_unique<Analyser<float>> (10)); // the shortest frames: 5 ms polls
        analysers.back()->prepare (96000, 48000.0f);
        analysers.back()->makeFifo();
        worker.addClient (analysers.back().get());
    }
    drow::ScopeFeed scopeFeed (&worker);
    drow::TriggeredScope scope (scopeFeed);
    scope.setBounds (0, 0, 288, 110);

    {
        SilentFeeder feeder (analysers, scopeFeed);
        // The display thread takes its name once it first runs, which a loaded machine delays.
        juce::File task;
        DisplayThreadTimes before, after;
        const auto named = tolvane_test::deadlineIn (5000);
        while ((task = findDisplayThread()) == juce::File() && juce::Time::getMillisecondCounter() < named)
            juce::Thread::sleep (5);
        EXPECT_NE (task, juce::File()) << "no display thread in /proc";
        juce::Thread::sleep (tolvane_test::scaledWait (300));

        // A worker that sleeps between frames sleeps each time until the next frame of the
        // fastest display (the scope's 25 ms), one that polls for a poll of its clients (5 ms).
        // What it slept is the time that passed less the time the thread ran or waited for a
        // processor, which load lengthens: a polling worker then wakes less often a second but
        // still sleeps a poll each time, while a sleeping one still wakes once a frame. Twice a
        // poll on average lies between the two. A worker that never sleeps (a busy or yielding
        // loop) is never woken and sleeps nothing, which that bound lets through: the sleeping
        // one also wakes at least once in four frames, as load makes it wait for a processor
        // after each wake-up for a few milliseconds, not for three frames.
        constexpr double pollMs = 5.0, frameMs = 25.0;
        const auto start = juce::Time::getMillisecondCounterHiRes();
        const bool readBefore = readDisplayThread (task, before);
        juce::Thread::sleep (1000);
        const bool readAfter = readDisplayThread (task, after);
        const auto elapsedMs = juce::Time::getMillisecondCounterHiRes() - start;
        EXPECT_TRUE (readBefore && readAfter) << "the display thread's times in /proc";
        const long wakeUps = after.wakeUps - before.wakeUps;
        const double ranMs = after.ranMs - before.ranMs, queuedMs = after.queuedMs - before.queuedMs;
        const double sleptMs = elapsedMs - ranMs - queuedMs;
        const auto times = juce::String (wakeUps) + " wake-ups in " + juce::String (juce::roundToInt (elapsedMs))
                           + " ms, of which it ran " + juce::String (juce::roundToInt (ranMs)) + " ms and waited "
                           + juce::String (juce::roundToInt (queuedMs)) + " ms for a processor";
        EXPECT_GE (sleptMs, 2.0 * pollMs * (double) wakeUps) << times;
        EXPECT_GE ((double) wakeUps, elapsedMs / (4.0 * frameMs)) << times;
        for (auto& analyser : analysers)
            EXPECT_FALSE (analyser->takeNewDataFlag()) << "silence changed the spectrum";

        // Sound wakes the displays again.
        feeder.amplitude.store (0.5f);
        const auto deadline = tolvane_test::deadlineIn (5000);
        bool spectrumMoved = false;
        while (! spectrumMoved && juce::Time::getMillisecondCounter() < deadline)
        {
            juce::Thread::sleep (5);
            spectrumMoved = analysers[0]->takeNewDataFlag();
        }
        EXPECT_TRUE (spectrumMoved);
    }

    for (auto& analyser : analysers)
        worker.removeClient (analyser.get());
}
