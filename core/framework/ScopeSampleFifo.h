#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>

namespace drow
{
    // Single-producer, single-consumer sample queue between the audio thread and the scope's
    // render thread. The producer never waits: when the queue is full, new samples overwrite the
    // oldest ones, so the display always shows the most recent signal.
    //
    // Both positions are running 64-bit sample counts that never wrap in practice. Only the
    // producer writes `written` and `claimed`; only the consumer touches `readPosition`. Because
    // the producer may overwrite slots while the consumer copies them, the consumer checks
    // `claimed` after copying (as a seqlock reader would) and discards whatever may have been
    // overwritten underneath it.
    class ScopeSampleFifo
    {
    public:
        // capacity is rounded up to a power of two.
        explicit ScopeSampleFifo (int capacity)
            : size (roundUpToPowerOfTwo (capacity)),
              mask ((std::uint64_t) size - 1),
              slots (std::make_unique<std::atomic<float>[]> ((size_t) size))
        {
            for (int i = 0; i < size; ++i)
                slots[(size_t) i].store (0.0f, std::memory_order_relaxed);
        }

        int getCapacity() const noexcept { return size; }

        // Producer. Wait-free; keeps only the newest `capacity` samples of an oversized block.
        void push (const float* samples, int numSamples) noexcept
        {
            if (samples == nullptr || numSamples <= 0)
                return;

            if (numSamples > size)
            {
                samples += numSamples - size;
                numSamples = size;
            }

            const auto start = written.load (std::memory_order_relaxed);
            const auto end = start + (std::uint64_t) numSamples;

            // Announce the slots about to be overwritten before touching them.
            claimed.store (end, std::memory_order_relaxed);
            std::atomic_thread_fence (std::memory_order_release);

            for (int i = 0; i < numSamples; ++i)
                slots[(size_t) ((start + (std::uint64_t) i) & mask)].store (samples[i], std::memory_order_relaxed);

            written.store (end, std::memory_order_release);
        }

        // Producer. Everything pushed so far is discarded; the consumer skips it on its next read.
        void requestClear() noexcept
        {
            clearedUpTo.store (written.load (std::memory_order_relaxed), std::memory_order_release);
        }

        // Consumer. Copies up to maxSamples of the oldest samples still held, in order, and
        // returns how many were copied.
        int pop (float* destination, int maxSamples) noexcept
        {
            if (destination == nullptr || maxSamples <= 0)
                return 0;

            auto start = std::max (readPosition, clearedUpTo.load (std::memory_order_acquire));
            const auto end = written.load (std::memory_order_acquire);

            if (start >= end)
                return 0;

            if (end - start > (std::uint64_t) size)
                start = end - (std::uint64_t) size;

            const auto count = (int) std::min<std::uint64_t> (end - start, (std::uint64_t) maxSamples);

            for (int i = 0; i < count; ++i)
                destination[i] = slots[(size_t) ((start + (std::uint64_t) i) & mask)].load (std::memory_order_relaxed);

            // Anything older than `claimed - size` may have been overwritten while we copied.
            std::atomic_thread_fence (std::memory_order_acquire);
            const auto claimedNow = claimed.load (std::memory_order_relaxed);
            const auto firstIntact = claimedNow > (std::uint64_t) size ? claimedNow - (std::uint64_t) size : 0;
            const auto copiedEnd = start + (std::uint64_t) count;

            readPosition = std::max (copiedEnd, firstIntact);

            if (firstIntact <= start)
                return count;

            if (firstIntact >= copiedEnd)
                return 0;

            const auto lost = (int) (firstIntact - start);
            std::memmove (destination, destination + lost, sizeof (float) * (size_t) (count - lost));
            return count - lost;
        }

        // Consumer. How many samples a pop could return right now (the producer may add more).
        int getNumReady() const noexcept
        {
            const auto start = std::max (readPosition, clearedUpTo.load (std::memory_order_acquire));
            const auto end = written.load (std::memory_order_acquire);
            return end > start ? (int) std::min<std::uint64_t> (end - start, (std::uint64_t) size) : 0;
        }

    private:
        static int roundUpToPowerOfTwo (int n) noexcept
        {
            int result = 1;
            while (result < n && result < (1 << 30))
                result <<= 1;
            return result;
        }

        const int size;
        const std::uint64_t mask;
        std::unique_ptr<std::atomic<float>[]> slots;

        std::atomic<std::uint64_t> written { 0 };
        std::atomic<std::uint64_t> claimed { 0 };
        std::atomic<std::uint64_t> clearedUpTo { 0 };
        std::uint64_t readPosition = 0;

        static_assert (std::atomic<std::uint64_t>::is_always_lock_free, "the audio thread must not lock");
        static_assert (std::atomic<float>::is_always_lock_free, "the audio thread must not lock");
    };
}
