#pragma once

#include <functional>

// Background work on a thread that nobody ever joins: work that may be held for as long as
// storage does not answer (a read, a page-in of the plug-in's own file), so that nothing waits
// for it without a bound. Whoever needs its result waits for that, bounded and cancellable.
namespace KST_DetachedThread
{
    // Runs work on a new thread of that name; false when no thread could be started. What the
    // work touches must stay valid until it ends (shared ownership, or data of the program).
    bool start (const char* name, std::function<void()> work);

    // Keeps the plug-in's code in the process for good, for a detached thread that still runs
    // when the host unloads the plug-in: the thread ends by itself once its I/O returns, in code
    // that must still be there. Cheap after the first call.
    void keepCodeLoaded() noexcept;
}
