/*
 * Keeps one process-wide list of refused names behind a mutex: the replacement pthread_setname_np
 * below appends to it and refusedThreadNames copies a tail of it, so threads that name themselves
 * and a reader can meet on it.
 */
#include "ThreadNames.h"

#include <algorithm>
#include <iterator>
#include <mutex>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(realtime_sanitizer)
// Clang reports sanitizers through __has_feature, GCC through the __SANITIZE_ macros; either check
// alone sets the flag.
#define TOLVANE_TEST_SANITIZED_THREADS 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TOLVANE_TEST_SANITIZED_THREADS 1
#endif

namespace
{
    struct RefusedThreadNames
    {
        std::mutex lock;
        std::vector<std::string> names;
    };

    RefusedThreadNames& refusedNames()
    {
        // A function-local static is built on first use, so a thread named during static
        // initialisation still finds the list.
        static RefusedThreadNames refused;
        return refused;
    }
}

std::vector<std::string> tolvane_test::refusedThreadNames (size_t first)
{
    auto& refused = refusedNames();
    const std::lock_guard<std::mutex> guard (refused.lock);
    // The start is clamped: with 3 names noted and first 5, the copy is empty rather than starting
    // past the end.
    return { refused.names.begin() + (std::ptrdiff_t) std::min (first, refused.names.size()), refused.names.end() };
}

std::string tolvane_test::describeRefusedThreadName (const std::string& name)
{
    return "a thread was named \"" + name + "\", longer than the system takes (15 bytes)";
}

#if defined(__linux__) && ! defined(TOLVANE_TEST_SANITIZED_THREADS)
#include <cerrno>
#include <dlfcn.h>
#include <pthread.h>

namespace
{
    // The framework's own threads that tests start, whose names are not ours to choose.
    const char* const frameworkThreadNames[] = { "JUCE FileBrowser", "JUCE Plugin Message Thread" };
}

extern "C" int pthread_setname_np (pthread_t thread, const char* name) __THROW
{
    using SetName = int (*) (pthread_t, const char*);
    static const auto system = reinterpret_cast<SetName> (dlsym (RTLD_NEXT, "pthread_setname_np"));
    // The next definition is looked up once through RTLD_NEXT; without one the call gives ENOSYS,
    // which is not noted.
    const int result = system != nullptr ? system (thread, name) : ENOSYS;
    if (result == ERANGE
        && std::none_of (std::begin (frameworkThreadNames), std::end (frameworkThreadNames),
                         [name] (const char* frameworkName) { return std::string (frameworkName) == name; }))
    {
        auto& refused = refusedNames();
        const std::lock_guard<std::mutex> guard (refused.lock);
        refused.names.emplace_back (name);
    }
    return result;
}
#endif
#undef TOLVANE_TEST_SANITIZED_THREADS
