#pragma once

#include <juce_events/juce_events.h>

#include <cstdlib>
#include <functional>
#include <unistd.h>

namespace juce
{
    // JUCE's own message-queue step on Linux: dispatches one pending message, or returns false
    // at once when none is pending.
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace tolvane_test
{
    // A path for a new scratch folder in the temporary folder. The process id in its name keeps
    // test processes that CTest runs side by side from ever sharing one.
    inline juce::File newScratchFolder (const juce::String& prefix)
    {
        return juce::File::getSpecialLocation (juce::File::tempDirectory)
            .getNonexistentChildFile (prefix + juce::String ((int) getpid()) + "-", "", false);
    }

    // How many times longer the tests wait for what another thread or the message loop brings:
    // the sanitizer and Debug trees run several times slower than the Release tree, and test.sh
    // sets TOLVANE_TEST_WAIT_FACTOR there (1 to 100; 1 when unset).
    inline int waitFactor()
    {
        static const int factor = []
        {
            const char* text = std::getenv ("TOLVANE_TEST_WAIT_FACTOR");
            return juce::jlimit (1, 100, text != nullptr ? std::atoi (text) : 1);
        }();
        return factor;
    }

    // A time-out or waiting time of the Release tree, scaled for the tree the tests run in.
    inline int scaledWait (int milliseconds)
    {
        return milliseconds * waitFactor();
    }

    // The moment a scaled wait of this many milliseconds from now ends, on the millisecond
    // counter.
    inline juce::uint32 deadlineIn (int milliseconds)
    {
        return juce::Time::getMillisecondCounter() + (juce::uint32) scaledWait (milliseconds);
    }

    // Runs the message loop until the condition holds or the (scaled) time-out passes.
    inline bool runMessageLoopUntil (const std::function<bool()>& condition, int timeoutMs = 2000)
    {
        const auto end = deadlineIn (timeoutMs);
        while (! condition())
        {
            if (juce::Time::getMillisecondCounter() > end)
                return false;
            if (! juce::dispatchNextMessageOnSystemQueue (true))
                juce::Thread::sleep (1);
        }
        return true;
    }

    // Dispatches everything that is pending now (and what that posts in turn, briefly; the
    // time scales as the time-outs do).
    inline void runMessageLoopFor (int milliseconds)
    {
        runMessageLoopUntil ([] { return false; }, milliseconds);
    }
}
