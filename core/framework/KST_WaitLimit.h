#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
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

// How long a wait may last: until a deadline, or until its cancellation (if any) is cancelled,
// whichever comes first.
struct KST_WaitLimit
{
    using Clock = std::chrono::steady_clock;

    Clock::time_point deadline = Clock::now();
    const KST_Cancellation* cancellation = nullptr;

    // A wait of at most the given time from now, ended early by the cancellation.
    static KST_WaitLimit within (std::chrono::milliseconds duration, const KST_Cancellation* cancellation = nullptr)
    {
        return { Clock::now() + std::max (duration, std::chrono::milliseconds (0)), cancellation };
    }

    // No wait at all: a limit that has already passed.
    static KST_WaitLimit none() { return { Clock::now(), nullptr }; }

    // The same cancellation, with the deadline brought forward to at most `duration` from now.
    KST_WaitLimit atMost (std::chrono::milliseconds duration) const
    {
        return { std::min (deadline, Clock::now() + std::max (duration, std::chrono::milliseconds (0))), cancellation };
    }

    bool isCancelled() const noexcept { return cancellation != nullptr && cancellation->isCancelled(); }
    bool hasEnded() const noexcept { return isCancelled() || Clock::now() >= deadline; }

    // Sleeps on `condition` until `ready()` holds, the deadline passes or the wait is cancelled.
    // `guard` holds the mutex that guards what `ready` reads (it is held on entry and on
    // return, released while this sleeps). Returns ready().
    template <typename Ready>
    bool wait (std::condition_variable& condition, std::unique_lock<std::mutex>& guard, Ready ready) const
    {
        if (ready())
            return true;

        // The watch is made and dropped without the waiter's mutex held: cancel holds the
        // cancellation's lock while it takes that mutex.
        guard.unlock();
        bool result = false;
        {
            const KST_Cancellation::Watch watch (cancellation, *guard.mutex(), condition);
            guard.lock();
            result = condition.wait_until (guard, deadline, [&] { return ready() || isCancelled(); }) && ready();
            guard.unlock();
        }
        guard.lock();
        return result || ready();
    }
};
