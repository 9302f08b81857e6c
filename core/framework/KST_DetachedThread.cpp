/*
 * Runs work on threads that nobody joins. KST_DetachedWorker merges requests: each one raises a
 * counter, starts a serving thread when none runs, and that thread repeats the work until its
 * finished count catches up. The worker and its thread share State through a shared pointer, so
 * State lives as long as either of them.
 */
#include "core/framework/KST_DetachedThread.h"
#include "core/framework/KST_WaitLimit.h"

#include <condition_variable>
#include <mutex>

#include <system_error>
#include <thread>

#if defined(__linux__) || defined(__APPLE__) || defined(__FreeBSD__)
#include <dlfcn.h>
#include <pthread.h>
#endif

void KST_DetachedThread::keepCodeLoaded() noexcept
{
#if defined(__linux__) || defined(__APPLE__) || defined(__FreeBSD__)
    // Runs once per process; later calls only read the flag.
    static const bool kept = []
    {
        // The library that holds this function, opened once more and never closed, and marked
        // so that no close unloads it.
        Dl_info info {};
        if (dladdr (reinterpret_cast<void*> (&KST_DetachedThread::keepCodeLoaded), &info) != 0
            && info.dli_fname != nullptr)
            dlopen (info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
        return true;
    }();
    (void) kept;
#endif
}

bool KST_DetachedThread::start (const char* name, std::function<void()> work)
{
    keepCodeLoaded();
    try
    {
        std::thread thread (
            [name, task = std::move (work)]
            {
#if defined(__linux__)
            pthread_setname_np (pthread_self(), name);
#else
            (void) name;
#endif
            task();
        });
        thread.detach();
        return true;
    }
    catch (const std::system_error&)
    {
        // No thread to be had (a process at its limit): the caller's waits end at their bound.
        return false;
    }
}

struct KST_DetachedWorker::State
{
    const char* name;
    void (*work)();
    std::mutex lock;
    std::condition_variable changed;
    unsigned requested = 0, done = 0;
    bool running = false;

    // Under lock: the number of the run that serves this request.
    unsigned ask (const std::shared_ptr<State>& self)
    {
        const auto number = ++requested;
        // If the start fails, running stays false, so the next request tries to start a thread
        // again.
        if (! running)
            running = KST_DetachedThread::start (name, [self] { self->serve(); });
        return number;
    }

    void serve()
    {
        std::unique_lock<std::mutex> guard (lock);
        while (done != requested)
        {
            // Reads the count before unlocking. A request made while the work runs raises
            // requested past number, so the loop runs again: with requests 1 and 2 served, a third
            // request during that run forces one more run.
            const auto number = requested;
            guard.unlock();
            work();
            guard.lock();
            done = number;
            changed.notify_all();
        }
        // Set under the lock, so an ask that follows starts a new thread rather than relying on
        // this one.
        running = false;
        changed.notify_all();
    }
};

KST_DetachedWorker::KST_DetachedWorker (const char* threadName, void (*work)()) : state (std::make_shared<State>())
{
    state->name = threadName;
    state->work = work;
}

void KST_DetachedWorker::request()
{
    const std::lock_guard<std::mutex> guard (state->lock);
    state->ask (state);
}

bool KST_DetachedWorker::requestAndWait (const KST_WaitLimit& limit)
{
    std::unique_lock<std::mutex> guard (state->lock);
    const auto number = state->ask (state);
    auto& s = *state;
    // Also wakes if the thread stopped or never started. Then done < number, so the call returns
    // false just as it does when the limit ends first.
    return limit.wait (s.changed, guard, [&s, number] { return s.done >= number || ! s.running; }) && s.done >= number;
}
