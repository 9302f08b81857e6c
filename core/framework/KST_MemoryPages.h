#pragma once

#include <cstddef>

// Questions and chores about the memory pages under a range of bytes: whether all of them are in
// memory now, asking the system to read them ahead, and touching each one so that its first use
// later (on the audio thread) costs no read and no fault. Never on a real-time thread.
namespace KST_MemoryPages
{
    // 4 KiB, the smallest page size there is: stepping by it reaches every page of any size.
    constexpr std::size_t pageBytes = 4096;

    // Whether every page of the range is in memory now (false where that cannot be asked).
    bool areAllInMemory (const void* data, std::size_t bytes) noexcept;

    // Asks the system to read the pages of the range ahead, in one go rather than page by page.
    void adviseWillNeed (const void* data, std::size_t bytes) noexcept;

    // Reads one byte of every page of the range, whatever lies there: between constants an
    // address sanitizer keeps guard zones that no code of ours reads, which this may.
    void readEveryPage (const void* data, std::size_t bytes) noexcept;
}
