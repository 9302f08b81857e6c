// Counts heap allocations made by the calling thread inside a guarded scope, to show that the
// recorder's audio-thread side allocates nothing. malloc, calloc and realloc of this binary are
// replaced by counting forwards to the C library's own allocator; operator new goes through
// malloc, so it is counted too. Other threads and code outside the scope are not affected.
#include "test_recorder_fixture.h"

#include <cstddef>

#if defined(__has_feature)
 #if __has_feature(address_sanitizer)
  #define TOLVANE_TEST_ASAN 1
 #endif
#endif
#if defined(__SANITIZE_ADDRESS__)
 #define TOLVANE_TEST_ASAN 1
#endif

// The sanitizer brings its own allocator; counting is only done with the C library's.
#if defined(__GLIBC__) && ! defined(TOLVANE_TEST_ASAN)
 #define TOLVANE_COUNT_ALLOCATIONS 1

namespace
{
    thread_local bool countingThisThread = false;
    thread_local long allocationsOnThisThread = 0;

    inline void noteAllocation() noexcept
    {
        if (countingThisThread)
            ++allocationsOnThisThread;
    }
}

extern "C"
{
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);

    void* malloc (size_t size)
    {
        noteAllocation();
        return __libc_malloc (size);
    }

    void* calloc (size_t count, size_t size)
    {
        noteAllocation();
        return __libc_calloc (count, size);
    }

    void* realloc (void* pointer, size_t size)
    {
        noteAllocation();
        return __libc_realloc (pointer, size);
    }
}

namespace
{
    // Counts the allocations of the current thread for its lifetime.
    struct AllocationScope
    {
        AllocationScope() { allocationsOnThisThread = 0; countingThisThread = true; }
        ~AllocationScope() { countingThisThread = false; }
        long count() const { return allocationsOnThisThread; }
    };
}
#endif

using recorder_test::RecorderFixture;

TEST_F (RecorderFixture, AudioThreadSideAllocatesNothing)
{
   #if ! TOLVANE_COUNT_ALLOCATIONS
    GTEST_SKIP() << "allocation counting needs the C library's allocator";
   #else
    {
        // The counter itself works.
        AllocationScope scope;
        std::unique_ptr<int> probe (new int (1));
        ASSERT_GT (scope.count(), 0);
    }

    recorder->toggleArmed ("Deep Bass");

    KST_Message start (KST_MessageTypes::voiceStarted);
    start.payload[0] = 36;
    KST_Message stop (KST_MessageTypes::voiceStopped);
    juce::AudioBuffer<float> stereo (2, 64), mono (1, 64);
    stereo.clear();
    mono.clear();

    long allocations = 0;
    {
        AllocationScope scope;
        recorder->writeBlock (stereo.getArrayOfReadPointers(), 2, 64); // armed, not yet recording
        recorder->messageReceived (&start);
        for (int i = 0; i < 200; ++i)
        {
            recorder->writeBlock (stereo.getArrayOfReadPointers(), 2, 64);
            recorder->writeBlock (mono.getArrayOfReadPointers(), 1, 36);
        }
        recorder->messageReceived (&stop);
        recorder->writeBlock (stereo.getArrayOfReadPointers(), 2, 64); // stopped
        allocations = scope.count();
    }

    EXPECT_EQ (allocations, 0);
    ASSERT_TRUE (waitFor (KST_MessageTypes::recordingFinished));
    EXPECT_EQ (recorder_test::readWav (recorder->getFinalFile()).samples.getNumSamples(), 200 * (64 + 36));
   #endif
}
