#pragma once

#include "core/framework/KST_WaitLimit.h"

#include <cstddef>

// The plug-in's own file (its code and constant tables) is read from storage
// page by page the first time each page is used: after a reboot, or once the system has dropped
// the file from memory, the first blocks of a sound would wait for storage many times over.
// These bring every page of the loaded file into memory before the audio thread needs it, and
// map it into the process, so that the first use costs no read and no fault. Never on a
// real-time thread.
namespace KST_ImagePager
{
    // At most this much of the file is brought in (a bound, far above the plug-in's size).
    constexpr std::size_t maxBytes = (std::size_t) 256 << 20;

    // Whether every page of the loaded file is in memory now (false where that cannot be asked
    // or the file cannot be found).
    bool isInMemory() noexcept;

    // Reads one byte of every page on the calling thread, after asking the system to read the
    // whole file ahead.
    void pageIn() noexcept;

    // Does nothing when the file is in memory and an earlier call has mapped it into the
    // process. Otherwise hands the page-in to a thread of its
    // own (which nobody joins: a read may wait as long as storage does) and waits until it is
    // done (true) or the limit ends the wait (false); a limit that has already ended only starts
    // the work.
    bool pageIn (const KST_WaitLimit& limit);

    // For tests: called at the start of every run of pageIn() on the calling thread, so that a
    // test can hold the page-in or slow it down as storage would. Null (none) unless set.
    void setRunHook (void (*hook)()) noexcept;

    // How many bytes of the loaded file are brought in, for the benchmark's report.
    std::size_t getImageBytes() noexcept;
}
