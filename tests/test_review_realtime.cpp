// Audio-thread entry points that must not reach the allocator, lock or make a system call:
// the held-note list of the keyboard follower and the pick-up of a preset request in the
// block loop. Each is called through a function marked nonblocking, as the audio callback
// calls it: under RealtimeSanitizer (these suites end in "Realtime") any such call ends the
// test; where the C library's allocator can be counted, the tests count too.
#include "AllocationCounter.h"
#include "TestHelpers.h"
#include "test_content_fixtures.h"

#include "core/engine/MirelAudioProcessor.h"
#include "dsp/modules/KST_KeyboardFollow.h"

#include <gtest/gtest.h>

using allocation_test::AllocationCounter;

namespace
{
    // The first release of a fresh list, then chords wider than a small array keeps.
    void playChords (KST_KeyboardFollow& follower) TOLVANE_NONBLOCKING
    {
        follower.noteOn (60, 1.0f, 0);
        follower.noteOff (60, 0.0f, 0);
        for (int round = 0; round < 3; ++round)
        {
            for (int note = 40; note < 52; ++note)
                follower.noteOn (note, 1.0f, 0);
            for (int note = 40; note < 52; ++note)
                follower.noteOff (note, 0.0f, 0);
        }
    }

    // The block loop's side of a preset request.
    bool pickUpRequest (KST_PresetManager& presets) TOLVANE_NONBLOCKING
    {
        return presets.loadRequestedPreset();
    }
}

TEST (KeyboardFollowRealtime, NoteOnAndOffNeverAllocate)
{
    KST_KeyboardFollow follower;
    {
        AllocationCounter counter;
        playChords (follower);
#if TOLVANE_COUNT_ALLOCATIONS
        EXPECT_EQ (counter.allocations(), 0);
        EXPECT_EQ (counter.releases(), 0);
#endif
    }
    EXPECT_EQ (follower.heldNotes.size(), 0);
    follower.noteOn (45, 1.0f, 0);
    ASSERT_EQ (follower.heldNotes.size(), 1);
    EXPECT_EQ (follower.heldNotes[0].note, 45);
}

TEST (PresetRequestRealtime, PickingUpARequestNeitherAllocatesNorFrees)
{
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
        EXPECT_TRUE (pickUpRequest (presets));
#if TOLVANE_COUNT_ALLOCATIONS
        EXPECT_EQ (counter.allocations(), 0);
        EXPECT_EQ (counter.releases(), 0);
#endif
    }
    EXPECT_FALSE (presets.isPresetRequested());

    // The request thread suspends processing and starts the load, which ends with processing
    // resumed.
    const auto end = tolvane_test::deadlineIn (5000);
    while ((presets.getCurrentPresetName() != "Beta" || processor.isProcessingSuspended()
            || processor.resumptions.load() < processor.suspensions.load())
           && juce::Time::getMillisecondCounter() < end)
        juce::Thread::sleep (1);
    EXPECT_GE (processor.suspensions.load(), 1);
    EXPECT_EQ (presets.getCurrentPresetName(), "Beta");
    EXPECT_FALSE (processor.isProcessingSuspended());
    EXPECT_EQ (processor.suspensions.load(), processor.resumptions.load());
}
