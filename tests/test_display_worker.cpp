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
    // Wake-ups (context switches) of the process's display thread so far, from /proc.
    long displayThreadWakeUps()
    {
        long switches = 0;
        for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
        {
            if (task.getChildFile ("comm").loadFileAsString().trim() != "KST_Display")
                continue;
            juce::StringArray lines;
            lines.addLines (task.getChildFile ("status").loadFileAsString());
            for (const auto& line : lines)
                if (line.startsWith ("voluntary_ctxt_switches") || line.startsWith ("nonvoluntary_ctxt_switches"))
                    switches += line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();
        }
        return switches;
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
        juce::Thread::sleep (tolvane_test::scaledWait (300));

        // However slowly this tree runs, a worker that sleeps between frames wakes about once
        // per frame of the fastest display (the scope's 25 ms) in the time that passed; twice
        // that leaves room for preemption, and polling clients (5 ms) would wake it five times
        // as often.
        const auto start = juce::Time::getMillisecondCounter();
        const long before = displayThreadWakeUps();
        juce::Thread::sleep (1000);
        const long wakeUps = displayThreadWakeUps() - before;
        const auto elapsedMs = (long) (juce::Time::getMillisecondCounter() - start);
        EXPECT_LE (wakeUps, 2 * (elapsedMs / 25) + 5) << "in " << elapsedMs << " ms";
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
