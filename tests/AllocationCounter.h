#pragma once

// Counts the heap allocations and releases a thread makes inside a guarded scope, to show that
// audio-thread code touches no allocator. AllocationCounter.cpp replaces this binary's malloc,
// calloc, realloc, the aligned allocators, free and every global operator new and delete with
// forwards to the C library's own allocator that count on a thread whose scope is open; other
// threads and code outside a scope are not affected. With TOLVANE_TRACE_ALLOCATIONS set in the
// environment, each counted call prints its call stack to stderr.

#include <cstdlib> // brings __GLIBC__

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)             \
    || __has_feature(realtime_sanitizer)
#define TOLVANE_TEST_SANITIZED_ALLOCATOR 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TOLVANE_TEST_SANITIZED_ALLOCATOR 1
#endif

// The sanitizers bring their own allocators, and only glibc offers its allocator under a
// second name to forward to; elsewhere nothing is replaced and the counting tests skip.
#if defined(__GLIBC__) && ! defined(TOLVANE_TEST_SANITIZED_ALLOCATOR)
#define TOLVANE_COUNT_ALLOCATIONS 1
#else
#define TOLVANE_COUNT_ALLOCATIONS 0
#endif

namespace allocation_test
{
    // Counts the calling thread's allocations and releases for its lifetime. Scopes nest: an
    // inner one counts from zero, and what it saw counts for the outer one too.
    class AllocationCounter
    {
    public:
        AllocationCounter() noexcept;
        ~AllocationCounter();

        // malloc, calloc, realloc, the aligned allocators and every operator new.
        long allocations() const noexcept;
        // free and every operator delete of a non-null pointer.
        long releases() const noexcept;

        AllocationCounter (const AllocationCounter&) = delete;
        AllocationCounter& operator= (const AllocationCounter&) = delete;

    private:
        // Unused where nothing is counted (sanitized builds).
        [[maybe_unused]] bool wasCounting;
        [[maybe_unused]] long outerAllocations, outerReleases;
    };
}
