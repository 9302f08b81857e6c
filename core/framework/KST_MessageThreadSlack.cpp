#include "core/framework/KST_MessageThreadSlack.h"

#include <juce_events/juce_events.h>

#include <atomic>

#if JUCE_LINUX
#include <sys/prctl.h>
#endif

namespace KST_MessageThreadSlack
{
    const char* const pollingThreadName = "JUCE Plugin Message Thread";
}

namespace
{
    std::atomic<int> slackOpenEditors { 0 };

    bool isFrameworkPollingThread()
    {
        auto* thread = juce::Thread::getCurrentThread();
        return thread != nullptr && thread->getThreadName() == KST_MessageThreadSlack::pollingThreadName;
    }

    // Runs on whichever thread dispatches the messages, with the state as it is by then.
    void applySlackOnThisThread()
    {
#if JUCE_LINUX
        if (! isFrameworkPollingThread())
            return;
        // 0 gives the thread its default slack back (the one it started with).
        const long slack = slackOpenEditors.load() > 0 ? 0L : KST_MessageThreadSlack::idleSlackNanoseconds;
        prctl (PR_SET_TIMERSLACK, (unsigned long) slack, 0UL, 0UL, 0UL);
#endif
    }

    void postSlackUpdate()
    {
        juce::MessageManager::callAsync (applySlackOnThisThread);
    }
}

namespace KST_MessageThreadSlack
{
    void instanceCreated()
    {
        postSlackUpdate();
    }

    void editorOpened()
    {
        slackOpenEditors.fetch_add (1);
        postSlackUpdate();
    }

    void editorClosed()
    {
        slackOpenEditors.fetch_sub (1);
        // Also after the host's run loop let go: the framework then starts a new polling thread,
        // which finds this message waiting.
        postSlackUpdate();
    }

    int openEditors() noexcept
    {
        return slackOpenEditors.load();
    }
}
