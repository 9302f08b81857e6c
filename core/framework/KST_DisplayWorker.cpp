#include "core/framework/KST_DisplayWorker.h"

#include <algorithm>
#include <limits>

namespace
{
    // Wrap-safe: whether `due` is at or before `now` on the millisecond counter.
    bool displayWorkerIsDue (juce::uint32 due, juce::uint32 now) noexcept
    {
        return (juce::int32) (due - now) <= 0;
    }

    // Longest sleep without any client due (none ever waits that long).
    constexpr int displayWorkerIdleWaitMs = 500;
}

class KST_DisplayWorker::Loop final : public juce::Thread
{
public:
    explicit Loop (KST_DisplayWorker& workerToServe) : juce::Thread ("KST_Display"), worker (workerToServe) {}

    void run() override
    {
        while (! threadShouldExit())
        {
            const int sleepMs = worker.giveDueSlices();
            if (sleepMs > 0 && ! threadShouldExit())
                wait (sleepMs);
        }
    }

private:
    KST_DisplayWorker& worker;
};

KST_DisplayWorker::KST_DisplayWorker() : thread (std::make_unique<Loop> (*this)) {}

KST_DisplayWorker::~KST_DisplayWorker()
{
    thread->stopThread (stopTimeoutMs);
}

void KST_DisplayWorker::addClient (juce::TimeSliceClient* client)
{
    if (client == nullptr)
        return;

    const juce::ScopedLock life (lifeLock);
    {
        const juce::ScopedLock sl (lock);
        const auto known = std::find_if (clients.begin(), clients.end(),
                                         [client] (const Entry& e) { return e.client == client; });
        if (known != clients.end())
            return;
        clients.push_back ({ client, juce::Time::getMillisecondCounter() });
    }

    if (thread->isThreadRunning())
        thread->notify(); // the new client's first slice is due now
    else
        thread->startThread (juce::Thread::Priority::normal);
}

void KST_DisplayWorker::removeClient (juce::TimeSliceClient* client)
{
    if (client == nullptr)
        return;

    const juce::ScopedLock life (lifeLock);
    bool empty = false;
    {
        const juce::ScopedLock slice (sliceLock);
        const juce::ScopedLock sl (lock);
        clients.erase (std::remove_if (clients.begin(), clients.end(),
                                       [client] (const Entry& e) { return e.client == client; }),
                       clients.end());
        empty = clients.empty();
    }

    // Outside the locks that the thread takes, so that it can see the request and end.
    if (empty)
        thread->stopThread (stopTimeoutMs);
}

bool KST_DisplayWorker::isRunning() const
{
    const juce::ScopedLock life (lifeLock);
    return thread->isThreadRunning();
}

int KST_DisplayWorker::getNumClients() const
{
    const juce::ScopedLock sl (lock);
    return (int) clients.size();
}

int KST_DisplayWorker::quietWaitMs (int frameIntervalMs) noexcept
{
    const auto frame = (juce::uint32) juce::jmax (1, frameIntervalMs);
    return (int) (frame - juce::Time::getMillisecondCounter() % frame);
}

int KST_DisplayWorker::giveDueSlices()
{
    // Everything due by then runs in this pass: clients that wait for the same frame meet here
    // even when their answers straddle a millisecond.
    const auto horizon = juce::Time::getMillisecondCounter() + (juce::uint32) gatherMs;

    for (size_t i = 0;; ++i)
    {
        // Removals wait for this lock, so position i keeps its client until the slice is done.
        const juce::ScopedLock slice (sliceLock);
        juce::TimeSliceClient* client = nullptr;
        {
            const juce::ScopedLock sl (lock);
            if (i >= clients.size())
                break;
            if (displayWorkerIsDue (clients[i].due, horizon))
                client = clients[i].client;
        }
        if (client == nullptr)
            continue;

        const int waitMs = client->useTimeSlice();

        const juce::ScopedLock sl (lock);
        if (waitMs < 0)
            clients.erase (clients.begin() + (std::ptrdiff_t) i--);
        else
            clients[i].due = juce::Time::getMillisecondCounter() + (juce::uint32) waitMs;
    }

    const juce::ScopedLock sl (lock);
    const auto now = juce::Time::getMillisecondCounter();
    int sleepMs = displayWorkerIdleWaitMs;
    for (const auto& entry : clients)
        sleepMs = std::min (sleepMs, std::max (0, (int) (juce::int32) (entry.due - now)));
    return sleepMs;
}
