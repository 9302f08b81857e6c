#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

// Every wait off the audio thread has an end: a deadline, and a cancellation through which the
// wait's owner ends it at once from any thread (before it stops the thread that waits, so that
// the stop never has to give up on it). Plain C++, so that any layer can take part.
class KST_Cancellation
{
public:
    KST_Cancellation() = default;
    ~KST_Cancellation() = default;

    // Any thread: ends every wait that watches this, and makes later ones return at once,
    // until reset.
    void cancel();
    // Any thread: waits that watch this may last again.
    void reset() noexcept { cancelled.store (false); }
    bool isCancelled() const noexcept { return cancelled.load(); }

    // Held by a wait for as long as it sleeps on a condition variable: cancel wakes it. Made
    // without the waiter's mutex held (cancel takes that mutex to wake it).
    class Watch
    {
    public:
        Watch (const KST_Cancellation* cancellation, std::mutex& waiterMutex, std::condition_variable& waiterCondition);
        ~Watch();

    private:
        const KST_Cancellation* cancellation;
        std::mutex& mutex;
        std::condition_variable& condition;

        friend class KST_Cancellation;
        Watch (const Watch&) = delete;
        Watch& operator= (const Watch&) = delete;
    };

private:
    std::atomic<bool> cancelled { false };
    // Watching is not a change of the cancellation's state: waits hold it as const.
    mutable std::mutex lock;
    mutable std::vector<Watch*> watches;

    KST_Cancellation (const KST_Cancellation&) = delete;
    KST_Cancellation& operator= (const KST_Cancellation&) = delete;
};

// How long a wait may last: until a deadline, until its cancellation (if any) is cancelled, or
// until its owner (if asked) calls it off, whichever comes first.
struct KST_WaitLimit
{
    using Clock = std::chrono::steady_clock;

    Clock::time_point deadline = Clock::now();
    const KST_Cancellation* cancellation = nullptr;
    // An owner that cannot cancel the wait, only answer whether it still wants it (true: no
    // longer), is asked before the wait and every pollInterval while it sleeps, never with the
    // wait's mutex held. It must outlive the wait. Null: nobody is asked.
    const std::function<bool()>* calledOff = nullptr;
    std::chrono::milliseconds pollInterval { 40 };

    // A wait of at most the given time from now, ended early by the cancellation.
    static KST_WaitLimit within (std::chrono::milliseconds duration, const KST_Cancellation* cancellation = nullptr)
    {
        KST_WaitLimit limit;
        limit.deadline = Clock::now() + std::max (duration, std::chrono::milliseconds (0));
        limit.cancellation = cancellation;
        return limit;
    }

    // No wait at all: a limit that has already passed.
    static KST_WaitLimit none() { return {}; }

    // The same cancellation, with the deadline brought forward to at most `duration` from now.
    KST_WaitLimit atMost (std::chrono::milliseconds duration) const
    {
        auto limit = *this;
        limit.deadline = std::min (deadline, Clock::now() + std::max (duration, std::chrono::milliseconds (0)));
        return limit;
    }

    // The same limit, also ended once `owner` answers true (asked every `interval`, see
    // calledOff). `owner` must outlive every wait within the limit.
    KST_WaitLimit askingEvery (std::chrono::milliseconds interval, const std::function<bool()>& owner) const
    {
        auto limit = *this;
        limit.calledOff = owner != nullptr ? &owner : nullptr;
        limit.pollInterval = std::max (interval, std::chrono::milliseconds (1));
        return limit;
    }

    bool isCancelled() const { return isCancelledNow() || (calledOff != nullptr && (*calledOff)()); }
    bool hasEnded() const { return isCancelled() || Clock::now() >= deadline; }

    // Sleeps on `condition` until `ready()` holds, the deadline passes or the wait is cancelled.
    // `guard` holds the mutex that guards what `ready` reads (it is held on entry and on
    // return, released while this sleeps). Returns ready().
    template <typename Ready>
    bool wait (std::condition_variable& condition, std::unique_lock<std::mutex>& guard, Ready ready) const
    {
        if (ready())
            return true;

        // The watch is made and dropped without the waiter's mutex held: cancel holds the
        // cancellation's lock while it takes that mutex. The owner is asked without it too.
        guard.unlock();
        bool result = false;
        {
            const KST_Cancellation::Watch watch (cancellation, *guard.mutex(), condition);
            while (calledOff == nullptr || ! (*calledOff)())
            {
                const auto until = calledOff != nullptr ? std::min (deadline, Clock::now() + pollInterval) : deadline;
                guard.lock();
                result = condition.wait_until (guard, until, [&] { return ready() || isCancelledNow(); }) && ready();
                guard.unlock();
                if (result || isCancelledNow() || Clock::now() >= deadline)
                    break;
            }
        }
        guard.lock();
        return result || ready();
    }

private:
    bool isCancelledNow() const noexcept { return cancellation != nullptr && cancellation->isCancelled(); }
};
