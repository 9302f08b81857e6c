// The recorder's audio-thread side (writing blocks, hearing voice starts and stops) allocates
// and frees nothing; its file work happens on its own thread.
#include "AllocationCounter.h"
#include "test_recorder_fixture.h"

using allocation_test::AllocationCounter;
using recorder_test::RecorderFixture;

TEST_F (RecorderFixture, AudioThreadSideAllocatesNothing)
{
#if ! TOLVANE_COUNT_ALLOCATIONS
    GTEST_SKIP() << "allocation counting needs the C library's allocator";
#else
    {
        // The counter itself works.
        AllocationCounter counter;
        // One allocation must register here; otherwise the zero counts checked below would prove
        // nothing.
        std::unique_ptr<int> probe (new int (1));
        ASSERT_GT (counter.allocations(), 0);
    }

    // Arming happens before the counter starts, so any allocation it makes is not counted.
    recorder->toggleArmed ("Deep Bass");

    KST_Message start (KST_MessageTypes::voiceStarted);
    start.payload[0] = 36;
    KST_Message stop (KST_MessageTypes::voiceStopped);
    juce::AudioBuffer<float> stereo (2, 64), mono (1, 64);
    stereo.clear();
    mono.clear();

    // The counts are read inside the scope, and the checks below run only after the counter has
    // ended.
    long allocations = 0, releases = 0;
    {
        AllocationCounter counter;
        recorder->writeBlock (stereo.getArrayOfReadPointers(), 2, 64); // armed, not yet recording
        recorder->messageReceived (&start);
        for (int i = 0; i < 200; ++i)
        {
            recorder->writeBlock (stereo.getArrayOfReadPointers(), 2, 64);
            // The mono blocks of 36 frames change the channel count and block length on the
            // counted path.
            recorder->writeBlock (mono.getArrayOfReadPointers(), 1, 36);
        }
        recorder->messageReceived (&stop);
        recorder->writeBlock (stereo.getArrayOfReadPointers(), 2, 64); // stopped
        allocations = counter.allocations();
        releases = counter.releases();
    }

    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (releases, 0);
    // The file is written on the recorder's own thread, so the test waits for the announcement
    // before reading it.
    ASSERT_TRUE (waitFor (KST_MessageTypes::recordingFinished));
    // Only the 200 loop passes fall between the start and the stop, so the file holds 200 × (64 +
    // 36) = 20000 frames.
    EXPECT_EQ (recorder_test::readWav (recorder->getFinalFile()).samples.getNumSamples(), 200 * (64 + 36));
#endif
}
