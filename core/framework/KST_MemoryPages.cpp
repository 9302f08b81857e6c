/*
 * Works on the pages under a byte range. On Linux, mincore reports which pages are in memory, and
 * posix_madvise asks for read-ahead on Linux, macOS and FreeBSD. readEveryPage faults pages in
 * with volatile reads. Elsewhere, residency answers false and the advice does nothing.
 */
#include "core/framework/KST_MemoryPages.h"

#include <algorithm>
#include <cstdint>

#if defined(__linux__) || defined(__APPLE__) || defined(__FreeBSD__)
#include <sys/mman.h>
#endif

namespace
{
    std::uintptr_t firstPageOf (const void* data) noexcept
    {
        // Rounds down to a 4096 boundary, so 0x12345 becomes 0x12000, because mincore and madvise
        // need an aligned start.
        return reinterpret_cast<std::uintptr_t> (data) & ~(std::uintptr_t) (KST_MemoryPages::pageBytes - 1);
    }
}

bool KST_MemoryPages::areAllInMemory (const void* data, std::size_t bytes) noexcept
{
#if defined(__linux__)
    auto start = firstPageOf (data);
    const auto end = reinterpret_cast<std::uintptr_t> (data) + bytes;
    // A few hundred pages per call, so nothing is allocated.
    constexpr std::uintptr_t pagesPerCall = 512;
    unsigned char resident[pagesPerCall];
    while (start < end)
    {
        // At most 512 pages (2 MiB) per call, the size of the resident table.
        const auto length = std::min (end - start, pagesPerCall * pageBytes);
        if (mincore (reinterpret_cast<void*> (start), (std::size_t) length, resident) != 0)
            return false;
        // Only the low bit marks a page in memory. Pages are counted rounding up, so a length of
        // 5000 checks two pages.
        for (std::uintptr_t i = 0; i < (length + pageBytes - 1) / pageBytes; ++i)
            if ((resident[i] & 1) == 0)
                return false;
        start += length;
    }
    return true;
#else
    (void) data;
    (void) bytes;
    return false;
#endif
}

void KST_MemoryPages::adviseWillNeed (const void* data, std::size_t bytes) noexcept
{
#if defined(__linux__) || defined(__APPLE__) || defined(__FreeBSD__)
    const auto start = firstPageOf (data);
    posix_madvise (reinterpret_cast<void*> (start), reinterpret_cast<std::uintptr_t> (data) + bytes - start,
                   POSIX_MADV_WILLNEED);
#else
    (void) data;
    (void) bytes;
#endif
}

__attribute__ ((noinline, no_sanitize_address)) void KST_MemoryPages::readEveryPage (const void* data,
                                                                                     std::size_t bytes) noexcept
{
    // Zero would make bytes - 1 wrap around below.
    if (bytes == 0)
        return;
    const auto* first = static_cast<const volatile unsigned char*> (data);
    unsigned char sum = 0;
    for (std::size_t offset = 0; offset < bytes; offset += pageBytes)
        sum = (unsigned char) (sum + first[offset]);
    // The stride can miss the last page. For a range starting 4000 bytes into a page with 200
    // bytes, the loop reads only offset 0, and offset 199 here lies in the next page.
    sum = (unsigned char) (sum + first[bytes - 1]);
    (void) sum; // the reads are volatile: the compiler keeps them without a use of the sum
}
