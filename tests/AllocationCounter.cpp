/*
 * Replaces malloc, calloc, realloc, the aligned allocators, free and every global operator new and
 * delete with forwards to glibc's own allocator, each passing first through note. note bumps a
 * thread-local counter only while that thread's counting flag is on. AllocationCounter's
 * constructor saves the thread's counts, zeroes them and turns counting on; its destructor adds
 * what the scope saw back onto the saved counts and restores the flag. operator new and delete go
 * through malloc, aligned_alloc and free defined here, so each C++ allocation is counted exactly
 * once. Without glibc, or under a sanitizer, only stubs that report zero are built.
 */
#include "AllocationCounter.h"

#if TOLVANE_COUNT_ALLOCATIONS

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <execinfo.h>
#include <malloc.h>
#include <new>

namespace
{
    struct ThreadCounts
    {
        // Off outside any AllocationCounter scope, so calls made there count nothing.
        bool counting;
        long allocations, releases;
    };

    // Plain data only: reaching it from inside malloc must not itself allocate.
    thread_local ThreadCounts counts { false, 0, 0 };

    bool traceRequested() noexcept
    {
        // -1 means the environment has not been looked at yet; afterwards it holds 0 or 1. Two
        // threads racing here only repeat the same lookup and store the same value.
        static std::atomic<int> requested { -1 };
        int r = requested.load (std::memory_order_relaxed);
        if (r < 0)
        {
            r = std::getenv ("TOLVANE_TRACE_ALLOCATIONS") != nullptr ? 1 : 0;
            requested.store (r, std::memory_order_relaxed);
        }
        return r != 0;
    }

    // Takes a pointer to member so one function serves both counters, e.g. note
    // (&ThreadCounts::releases).
    void note (long ThreadCounts::*what) noexcept
    {
        if (! counts.counting)
            return;

        ++(counts.*what);
        if (traceRequested())
        {
            // backtrace allocates on its first call: not counted, and no recursion.
            counts.counting = false;
            void* frames[40];
            // Writes up to 40 frames straight to file descriptor 2 (stderr), without building
            // strings on the heap.
            backtrace_symbols_fd (frames, backtrace (frames, 40), 2);
            counts.counting = true;
        }
    }
}

extern "C"
{
    // glibc's second names for its allocator; calling these, not malloc, keeps the replacements
    // below from calling themselves.
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);
    void* __libc_memalign (size_t, size_t);
    void* __libc_valloc (size_t);
    void* __libc_pvalloc (size_t);
    void __libc_free (void*);

    void* malloc (size_t size)
    {
        note (&ThreadCounts::allocations);
        return __libc_malloc (size);
    }

    void* calloc (size_t count, size_t size)
    {
        note (&ThreadCounts::allocations);
        return __libc_calloc (count, size);
    }

    void* realloc (void* pointer, size_t size)
    {
        // Every call counts one allocation, whatever the pointer or size, including a null pointer
        // or a shrink.
        note (&ThreadCounts::allocations);
        return __libc_realloc (pointer, size);
    }

    void* memalign (size_t alignment, size_t size)
    {
        note (&ThreadCounts::allocations);
        return __libc_memalign (alignment, size);
    }

    void* aligned_alloc (size_t alignment, size_t size)
    {
        note (&ThreadCounts::allocations);
        return __libc_memalign (alignment, size);
    }

    int posix_memalign (void** result, size_t alignment, size_t size)
    {
        // An invalid alignment is rejected before counting and leaves *result untouched: 8 passes
        // on a 64-bit system, 12 fails the power-of-two test (12 & 11 is 8), and 0 passes the
        // first two tests but is caught by the last.
        if (alignment % sizeof (void*) != 0 || (alignment & (alignment - 1)) != 0 || alignment == 0)
            return EINVAL;
        note (&ThreadCounts::allocations);
        void* p = __libc_memalign (alignment, size);
        if (p == nullptr)
            return ENOMEM;
        *result = p;
        return 0;
    }

    void* valloc (size_t size)
    {
        note (&ThreadCounts::allocations);
        return __libc_valloc (size);
    }

    void* pvalloc (size_t size)
    {
        note (&ThreadCounts::allocations);
        return __libc_pvalloc (size);
    }

    void free (void* pointer)
    {
        // free of a null pointer is not a release, so delete of null counts nothing.
        if (pointer != nullptr)
            note (&ThreadCounts::releases);
        __libc_free (pointer);
    }
}

// The library's own operator new already ends in malloc, but replacing them here keeps the
// count independent of how libstdc++ was built. Each allocation is counted once, by malloc
// or aligned_alloc.
namespace
{
    void* allocate (std::size_t size, std::size_t alignment) noexcept
    {
        // A zero-size request still gets a distinct non-null block, as operator new must return
        // one.
        if (size == 0)
            size = 1;
        // Alignment 0, passed by the plain forms of new, always takes this path. Example of the
        // rounding below: size 20 at alignment 64 becomes (20 + 63) & ~63, that is 64.
        if (alignment <= alignof (std::max_align_t))
            return malloc (size);
        // aligned_alloc wants a multiple of the alignment.
        return aligned_alloc (alignment, (size + alignment - 1) & ~(alignment - 1));
    }

    void* allocateOrThrow (std::size_t size, std::size_t alignment)
    {
        if (auto* p = allocate (size, alignment))
            return p;
        throw std::bad_alloc();
    }
}

// <new> declares the sized forms only where sized deallocation is on (clang leaves it off).
#if ! defined(__cpp_sized_deallocation)
void operator delete (void* p, std::size_t) noexcept;
void operator delete[] (void* p, std::size_t) noexcept;
void operator delete (void* p, std::size_t, std::align_val_t) noexcept;
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept;
#endif

// The plain and nothrow forms differ only in whether a null result becomes std::bad_alloc.
void* operator new (std::size_t size)
{
    return allocateOrThrow (size, 0);
}
void* operator new[] (std::size_t size)
{
    return allocateOrThrow (size, 0);
}
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    return allocate (size, 0);
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    return allocate (size, 0);
}
void* operator new (std::size_t size, std::align_val_t a)
{
    return allocateOrThrow (size, (std::size_t) a);
}
void* operator new[] (std::size_t size, std::align_val_t a)
{
    return allocateOrThrow (size, (std::size_t) a);
}
void* operator new (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    return allocate (size, (std::size_t) a);
}
void* operator new[] (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    return allocate (size, (std::size_t) a);
}
// Every delete form ends in free, whatever size or alignment it is given, so blocks from either
// allocation path are counted once as a release.
void operator delete (void* p) noexcept
{
    free (p);
}
void operator delete[] (void* p) noexcept
{
    free (p);
}
void operator delete (void* p, std::size_t) noexcept
{
    free (p);
}
void operator delete[] (void* p, std::size_t) noexcept
{
    free (p);
}
void operator delete (void* p, std::align_val_t) noexcept
{
    free (p);
}
void operator delete[] (void* p, std::align_val_t) noexcept
{
    free (p);
}
void operator delete (void* p, std::size_t, std::align_val_t) noexcept
{
    free (p);
}
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept
{
    free (p);
}
void operator delete (void* p, const std::nothrow_t&) noexcept
{
    free (p);
}
void operator delete[] (void* p, const std::nothrow_t&) noexcept
{
    free (p);
}
void operator delete (void* p, std::align_val_t, const std::nothrow_t&) noexcept
{
    free (p);
}
void operator delete[] (void* p, std::align_val_t, const std::nothrow_t&) noexcept
{
    free (p);
}

namespace allocation_test
{
    // Example of nesting: an outer scope at 3 allocations opens this one, which sees 2; the
    // destructor leaves the outer scope at 5 with its own counting flag back.
    AllocationCounter::AllocationCounter() noexcept
        : wasCounting (counts.counting), outerAllocations (counts.allocations), outerReleases (counts.releases)
    {
        counts = { true, 0, 0 };
    }

    AllocationCounter::~AllocationCounter()
    {
        counts = { wasCounting, outerAllocations + counts.allocations, outerReleases + counts.releases };
    }

    // Reads the calling thread's counts, that is, the innermost scope open on that thread.
    long AllocationCounter::allocations() const noexcept
    {
        return counts.allocations;
    }
    long AllocationCounter::releases() const noexcept
    {
        return counts.releases;
    }
}

#else

// Nothing replaced: the counters stay at zero and the tests that need them skip.
namespace allocation_test
{
    AllocationCounter::AllocationCounter() noexcept : wasCounting (false), outerAllocations (0), outerReleases (0) {}
    AllocationCounter::~AllocationCounter() = default;
    long AllocationCounter::allocations() const noexcept
    {
        return 0;
    }
    long AllocationCounter::releases() const noexcept
    {
        return 0;
    }
}

#endif
