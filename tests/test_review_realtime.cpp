// Audio-thread entry points that must not reach the allocator: the held-note list of the
// keyboard follower and the pick-up of a preset request in the block loop.
#include "AllocationCounter.h"
#include "test_content_fixtures.h"

#include "dsp/KST_KeyboardFollow.h"

#include <gtest/gtest.h>

using allocation_test::AllocationCounter;

TEST (RealtimeKeyboardFollow, NoteOnAndOffNeverAllocate)
{
#if ! TOLVANE_COUNT_ALLOCATIONS
    GTEST_SKIP() << "allocation counting needs the C library's allocator";
#else
    KST_KeyboardFollow follower;

    // The first release of a fresh list, then chords wider than a small array keeps.
    AllocationCounter counter;
    follower.noteOn (60, 1.0f, 0);
    follower.noteOff (60, 0.0f, 0);
    for (int round = 0; round < 3; ++round)
    {
        for (int note = 40; note < 52; ++note)
            follower.noteOn (note, 1.0f, 0);
        for (int note = 40; note < 52; ++note)
            follower.noteOff (note, 0.0f, 0);
    }

    EXPECT_EQ (counter.allocations(), 0);
    EXPECT_EQ (counter.releases(), 0);
#endif
}

TEST (RealtimePresetRequest, PickingUpARequestNeitherAllocatesNorFrees)
{
#if ! TOLVANE_COUNT_ALLOCATIONS
    GTEST_SKIP() << "allocation counting needs the C library's allocator";
#else
    content_test::ScopedMainFolder main;
    content_test::writePresetFile (main.patches().getChildFile ("Deep/Alpha.mirl"),
                                   *content_test::makePresetXml ("Alpha", "aaaa", {}));
    content_test::writePresetFile (main.patches().getChildFile ("Deep/Beta.mirl"),
                                   *content_test::makePresetXml ("Beta", "bbbb", {}));
    content_test::ContentProcessor processor;
    auto& presets = *processor.presets;
    ASSERT_EQ (presets.getCurrentPresetName(), "Alpha");

    presets.requestPresetAtIndex (1);
    ASSERT_TRUE (presets.isPresetRequested());
    {
        AllocationCounter counter;
        EXPECT_TRUE (presets.loadRequestedPreset());
        EXPECT_EQ (counter.allocations(), 0);
        EXPECT_EQ (counter.releases(), 0);
    }
    EXPECT_FALSE (presets.isPresetRequested());

    // The request thread suspends processing and starts the load, which ends with processing
    // resumed.
    const auto end = juce::Time::getMillisecondCounter() + 5000;
    while ((presets.getCurrentPresetName() != "Beta" || processor.isProcessingSuspended())
           && juce::Time::getMillisecondCounter() < end)
        juce::Thread::sleep (1);
    EXPECT_GE (processor.suspensions.load(), 1);
    EXPECT_EQ (presets.getCurrentPresetName(), "Beta");
    EXPECT_FALSE (processor.isProcessingSuspended());
    EXPECT_EQ (processor.suspensions.load(), processor.resumptions.load());
#endif
}
