#include "core/framework/KST_DetachedThread.h"

#include <atomic>
#include <system_error>
#include <thread>

#if defined(__linux__) || defined(__APPLE__) || defined(__FreeBSD__)
#include <dlfcn.h>
#include <pthread.h>
#endif

bool KST_DetachedThread::start (const char* name, std::function<void()> work)
{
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

void KST_DetachedThread::keepCodeLoaded() noexcept
{
#if defined(__linux__) || defined(__APPLE__) || defined(__FreeBSD__)
    static std::atomic<bool> kept { false };
    if (kept.exchange (true))
        return;

    // The library that holds this function, opened once more and never closed, and marked so
    // that no close unloads it.
    Dl_info info {};
    if (dladdr (reinterpret_cast<void*> (&KST_DetachedThread::keepCodeLoaded), &info) != 0 && info.dli_fname != nullptr)
        dlopen (info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
#endif
}
