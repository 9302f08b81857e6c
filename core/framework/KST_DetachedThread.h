#pragma once

#include <functional>
#include <memory>

struct KST_WaitLimit;

// Background work on a thread that nobody ever joins: work that may be held for as long as
// storage does not answer (a read, a page-in of the plug-in's own file), so that nothing waits
// for it without a bound. Whoever needs its result waits for that, bounded and cancellable.
namespace KST_DetachedThread
{
    // Runs work on a new thread of that name; false when no thread could be started. What the
    // work touches must stay valid until it ends (shared ownership, or data of the program).
    // The first call keeps the plug-in's code in the process for good, so that a host may unload
    // the plug-in while such a thread still runs.
    bool start (const char* name, std::function<void()> work);

    // Keeps the plug-in's code in the process for good. A thread that may be left to end by
    // itself (held in a read when its owner goes) calls it when it is made: a destructor of ours
    // runs inside the host's dlclose, after the system has decided to unmap the file.
    void keepCodeLoaded() noexcept;
}

// Work that many may ask for, done on a detached thread that exists only while requests wait.
// A request made while the work runs is served by the next run, so a waiter never takes a run
// that began before its request for its own. The state is shared with the thread, so the owner
// may go (the plug-in unload) while the work still runs.
class KST_DetachedWorker
{
public:
    KST_DetachedWorker (const char* threadName, void (*work)());

    // Asks for a run and returns at once.
    void request();
    // Asks for a run and waits, within the limit, for one that began after the request; false
    // when the limit ends first or no thread could be started.
    bool requestAndWait (const KST_WaitLimit& limit);

private:
    struct State;
    std::shared_ptr<State> state;
};
