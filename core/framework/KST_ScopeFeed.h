#pragma once

#include "core/framework/ScopeSampleFifo.h"

#include <atomic>

class KST_DisplayWorker;

namespace drow
{
    // What the audio thread hands the oscilloscope: the newest samples of the scope tap, in a
    // FIFO that drops its oldest samples when full, and requests to clear the trace. The
    // processor owns the feed; the editor's oscilloscope reads it on the process's display
    // worker while it is shown.
    class ScopeFeed
    {
    public:
        static constexpr int capacity = 8192; // about 170 ms at 48 kHz

        explicit ScopeFeed (KST_DisplayWorker* workerToUse = nullptr) noexcept : worker (workerToUse) {}

        // Audio thread. Never blocks or allocates.
        void addSamples (const float* samples, int numSamples) noexcept { fifo.push (samples, numSamples); }

        // Audio thread: empties the FIFO and asks the reader to zero its trace.
        void requestReset() noexcept
        {
            fifo.requestClear();
            resetPending.store (true, std::memory_order_release);
        }

        // Reader (the render thread) only.
        int read (float* destination, int maxSamples) noexcept { return fifo.pop (destination, maxSamples); }
        bool takeResetRequest() noexcept { return resetPending.exchange (false, std::memory_order_acquire); }

        // The worker the reader renders on; null where there is none (tests drive it by hand).
        KST_DisplayWorker* getDisplayWorker() const noexcept { return worker; }

    private:
        ScopeSampleFifo fifo { capacity };
        std::atomic<bool> resetPending { false };
        KST_DisplayWorker* const worker;
    };
}
