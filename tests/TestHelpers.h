#pragma once

#include <juce_events/juce_events.h>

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

    // Runs the message loop until the condition holds or the time-out passes.
    inline bool runMessageLoopUntil (const std::function<bool()>& condition, int timeoutMs = 2000)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        while (! condition())
        {
            if (juce::Time::getMillisecondCounter() > end)
                return false;
            if (! juce::dispatchNextMessageOnSystemQueue (true))
                juce::Thread::sleep (1);
        }
        return true;
    }

    // Dispatches everything that is pending now (and what that posts in turn, briefly).
    inline void runMessageLoopFor (int milliseconds)
    {
        runMessageLoopUntil ([] { return false; }, milliseconds);
    }
}
