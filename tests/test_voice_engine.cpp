// The engine's voice: notes into the keyboard follower, the sounding test, the voice
// messages, the idle path and the module switches.
#include "SoundCheck.h"
#include "test_voice_fixture.h"

#include "dsp/blocks/KST_SignalConventions.h"
#include "dsp/modules/KST_ADSR.h"
#include "dsp/modules/KST_AnalogFilter.h"
#include "dsp/modules/KST_AnalogOscillator.h"
#include "dsp/modules/KST_Mixer.h"
#include "dsp/modules/KST_Sampler.h"
#include "dsp/modules/KST_UmbraOscillator.h"

#include <thread>

using voice_test::VoiceFixture;

namespace
{
    using Entry = voice_test::VoiceMessageLog::Entry;

    // Stops are logged with note 0, because the log keeps a note only for starts; these helpers
    // build the exact expected sequences.
    std::vector<Entry> started (int note)
    {
        return { { KST_MessageTypes::voiceStarted, note } };
    }
    std::vector<Entry> startedAndStopped (int note)
    {
        return { { KST_MessageTypes::voiceStarted, note }, { KST_MessageTypes::voiceStopped, 0 } };
    }
}

TEST_F (VoiceFixture, SendsOneStartWithTheNoteAndOneStopPerTransition)
{
    // Channel 1, note 45, full velocity, at sample offset 10 of the next render; the start message
    // is sent from rendering, not from noteOn itself.
    engine().noteOn (1, 45, 1.0f, 10);
    EXPECT_TRUE (log.entries.empty()); // nothing before the voice renders

    renderSubBlock();
    EXPECT_EQ (log.entries, started (45));

    // 200 sub-blocks of 64 samples are 12800 samples, about 0.29 s at the fixture's 44100 Hz, all
    // with the note held.
    for (int i = 0; i < 200; ++i)
        renderSubBlock();
    EXPECT_EQ (log.entries, started (45)); // a held note sends nothing more

    engine().noteOff (1, 45, 0.0f, 0);
    // ASSERT, because the checks after it mean nothing if the voice still sounds after 30 s.
    ASSERT_TRUE (renderUntilStopped());
    EXPECT_EQ (log.entries, startedAndStopped (45));

    // An idle voice must not send the stop again while it stays silent.
    for (int i = 0; i < 50; ++i)
        renderSubBlock();
    EXPECT_EQ (log.entries, startedAndStopped (45));

    // The next note starts the voice again, with its own note.
    engine().noteOn (1, 52, 1.0f, 0);
    renderSubBlock();
    // ASSERT first so that entries[2] is never read past the end.
    ASSERT_EQ (log.entries.size(), 3u);
    EXPECT_EQ (log.entries[2], (Entry { KST_MessageTypes::voiceStarted, 52 }));
}

TEST_F (VoiceFixture, TheVoiceStopsOnlyWhenEnvelopesTwoToFourHaveFinished)
{
    engine().noteOn (1, 40, 1.0f, 0);
    std::vector<float> held;
    for (int i = 0; i < 100; ++i)
    {
        // 100 sub-blocks of held note give 6400 samples for the sound check.
        renderSubBlock();
        held.insert (held.end(), subBlock.getReadPointer (0), subBlock.getReadPointer (0) + 64);
    }
    // Without sound here, a stop that never came from a release could still pass.
    EXPECT_TRUE (tolvane_test::hasSound (held, sampleRate));
    engine().noteOff (1, 40, 0.0f, 0);

    // 30 s at 44100 Hz in 64-sample sub-blocks: 1323000 / 64 gives a limit of 20671.
    const int limit = (int) (30.0 * sampleRate / 64.0);
    int rendered = 0;
    // The loop ends at the sub-block that logs the stop; rendered then counts that sub-block too.
    for (; rendered < limit && log.count (KST_MessageTypes::voiceStopped) == 0; ++rendered)
    {
        // The stop comes in the first sub-block that begins with nothing left running.
        const bool running = keyboardFollow().isNoteActive()
                             || dynamic_cast<KST_ADSR*> (engine().getModule (KST_ModuleIndex::envelope2))->isActive()
                             || dynamic_cast<KST_ADSR*> (engine().getModule (KST_ModuleIndex::envelope3))->isActive()
                             || dynamic_cast<KST_ADSR*> (engine().getModule (KST_ModuleIndex::envelope4))->isActive();
        // The sounding test, taken before the render, must agree with the follower and envelopes 2
        // to 4.
        EXPECT_EQ (engine().isSounding(), running) << rendered;
        renderSubBlock();
        // The stop is announced within the same sub-block, so while anything runs the count stays
        // 0, and it becomes 1 in the first sub-block that starts with nothing running.
        EXPECT_EQ (log.count (KST_MessageTypes::voiceStopped), running ? 0 : 1) << rendered;
        if (running)
        {
            // Any running part must still produce output on at least one channel.
            EXPECT_GT (subBlock.getMagnitude (0, 0, 64) + subBlock.getMagnitude (1, 0, 64), 0.0f) << rendered;
        }
    }

    ASSERT_EQ (log.count (KST_MessageTypes::voiceStopped), 1);
    // A count of 1 would mean the stop came in the first sub-block after the note-off, with no
    // release at all.
    EXPECT_GT (rendered, 1); // the release rendered first
    for (int m : { KST_ModuleIndex::envelope2, KST_ModuleIndex::envelope3, KST_ModuleIndex::envelope4 })
        EXPECT_EQ (dynamic_cast<KST_ADSR*> (engine().getModule (m))->stage, KST_ADSR::finished) << m;
    EXPECT_FALSE (keyboardFollow().isNoteActive());
}

TEST_F (VoiceFixture, IdleSubBlocksAreExactlyZeroOnEveryChannel)
{
    // renderSubBlock fills the buffer with 0.25 first, so an exact zero shows the engine wrote
    // every sample, including odd and single-sample lengths.
    for (int n : { 64, 17, 1 })
    {
        renderSubBlock (n);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
                ASSERT_EQ (subBlock.getSample (ch, i), 0.0f) << n << " " << ch << " " << i;
    }

    // After a note has faded out too.
    engine().noteOn (1, 40, 1.0f, 0);
    std::vector<float> note;
    for (int i = 0; i < 20; ++i)
    {
        renderSubBlock();
        note.insert (note.end(), subBlock.getReadPointer (0), subBlock.getReadPointer (0) + 64);
    }
    EXPECT_GT (subBlock.getMagnitude (0, 0, 64), 0.0f);
    EXPECT_TRUE (tolvane_test::hasSound (note, sampleRate));
    engine().noteOff (1, 40, 0.0f, 0);
    ASSERT_TRUE (renderUntilStopped());
    // The sub-block that announced the stop is itself exactly zero on both channels.
    EXPECT_EQ (subBlock.getMagnitude (0, 0, 64), 0.0f);
    EXPECT_EQ (subBlock.getMagnitude (1, 0, 64), 0.0f);
}

TEST_F (VoiceFixture, NotesReachTheKeyboardFollowerWithTheirOffsets)
{
    // Before any note the voice holds -1 and level 0 is inactive.
    EXPECT_EQ (engine().getVoice().note, -1);
    EXPECT_FALSE (engine().getLevel (0)->active);

    // Level 0 turns active at noteOn, before any render.
    engine().noteOn (3, 40, 0.5f, 7);
    EXPECT_TRUE (engine().getLevel (0)->active);
    engine().noteOn (3, 43, 0.5f, 9);
    // Held notes keep press order and each keeps its own sample offset; the voice's note follows
    // the last one pressed.
    ASSERT_EQ (keyboardFollow().heldNotes.size(), 2);
    EXPECT_EQ (keyboardFollow().heldNotes[0].note, 40);
    EXPECT_EQ (keyboardFollow().heldNotes[1].sampleOffset, 9);
    EXPECT_EQ (engine().getVoice().note, 43);

    // A note-off reaches the follower even for a note that is not held; the voice's note stays.
    engine().noteOff (3, 60, 0.0f, 2);
    engine().noteOff (3, 40, 0.0f, 2);
    ASSERT_EQ (keyboardFollow().heldNotes.size(), 1);
    EXPECT_EQ (keyboardFollow().heldNotes[0].note, 43);
    // 43 is still held, so releasing 40 leaves the voice's note as it was.
    EXPECT_EQ (engine().getVoice().note, 43);
}

TEST_F (VoiceFixture, PitchBendMapsTheFourteenBitRangeOntoMinusOneToOne)
{
    // Each case pairs a 14-bit bend value with the exact follower position expected.
    struct Case
    {
        int value;
        float position;
    };
    // The cases fit position = (value − 8192) / 8192: 0 gives -1, 4096 gives -0.5, and 16383 gives
    // 8191/8192, so the top of the range stops just short of 1.
    for (const auto& c : { Case { 0, -1.0f }, Case { 8192, 0.0f }, Case { 16383, 0.99987793f }, Case { 4096, -0.5f } })
    {
        engine().pitchBend (1, c.value);
        // EXPECT_EQ compares floats exactly, so the mapping must hit these values without rounding
        // drift.
        EXPECT_EQ (keyboardFollow().bendPosition, c.position) << c.value;
    }
}

TEST_F (VoiceFixture, AllNotesOffReleasesEveryHeldNoteAndForgetsTheNote)
{
    engine().noteOn (1, 40, 1.0f, 0);
    engine().noteOn (1, 44, 1.0f, 3);
    renderSubBlock();

    // allNotesOff clears held notes and the voice's note at once, without a render.
    engine().allNotesOff();
    EXPECT_TRUE (keyboardFollow().heldNotes.isEmpty());
    EXPECT_EQ (engine().getVoice().note, -1);
    // The release it starts still renders through to a stop.
    ASSERT_TRUE (renderUntilStopped());

    // A late note-off for a note already released leaves the voice's note at -1.
    engine().noteOff (1, 44, 0.0f, 0);
    EXPECT_EQ (engine().getVoice().note, -1);
}

TEST_F (VoiceFixture, RemapModeChangeReleasesHeldNotesLastPressedFirst)
{
    // Starting with remap off makes the switch below a real change.
    engine().setNoteRemapMode (false);
    engine().noteOn (1, 40, 1.0f, 4);
    engine().noteOn (1, 47, 1.0f, 6);

    // Switching with notes held releases them, 47 first and then 40.
    engine().setNoteRemapMode (true);
    EXPECT_TRUE (engine().isNoteRemapMode());
    EXPECT_TRUE (keyboardFollow().heldNotes.isEmpty());
    // Released last pressed first: the follower's final release is that of the first note,
    // at that note's own offset.
    EXPECT_EQ (keyboardFollow().currentNote, 40);
    EXPECT_TRUE (keyboardFollow().releasePending);
    // The pending release sits at sample 4, the offset note 40 was pressed at.
    EXPECT_EQ (keyboardFollow().releaseIndex, 4);

    // With nothing held only the mode changes.
    engine().setNoteRemapMode (false);
    // Switching back with nothing held touches only the mode; the follower keeps the previous
    // release.
    EXPECT_FALSE (engine().isNoteRemapMode());
    EXPECT_EQ (keyboardFollow().currentNote, 40);
    EXPECT_EQ (keyboardFollow().releaseIndex, 4);
}

// The held notes change from the message thread only between blocks: the change waits for
// the callback lock that the host holds around a block.
// The fixture again, for the suite of tests that run threads.
using VoiceThreads = VoiceFixture;

TEST_F (VoiceThreads, HeldNoteChangesFromOtherThreadsWaitForTheBlock)
{
    // With the processor's callback lock given to the engine, held-note changes must take that
    // lock first.
    engine().setCallbackLock (&processor->getCallbackLock());
    engine().noteOn (1, 40, 1.0f, 0);

    // Atomic, because the flag is written on one thread and read on another.
    std::atomic<bool> done { false };
    std::thread other;
    {
        // Holding the lock in this scope stands for a block in progress.
        const juce::ScopedLock blockInProgress (processor->getCallbackLock());
        other = std::thread (
            [&]
            {
            engine().allNotesOff();
            done = true;
        });
        // 50 ms gives the other thread time to reach the lock; had it not waited, done would
        // already be true.
        juce::Thread::sleep (50);
        EXPECT_FALSE (done.load());
        EXPECT_EQ (keyboardFollow().heldNotes.size(), 1);
    }
    // The lock is released at the end of the scope above, so the other thread can finish and join.
    other.join();
    EXPECT_TRUE (done.load());
    EXPECT_TRUE (keyboardFollow().heldNotes.isEmpty());
    // The engine stops taking the lock after this test.
    engine().setCallbackLock (nullptr);
}

TEST_F (VoiceFixture, OscillatorGatesFollowTheAmpEnvelope)
{
    // Cast to the concrete oscillator types to read their envelope gate flags.
    auto* oscillator = dynamic_cast<KST_AnalogOscillator*> (engine().getModule (KST_ModuleIndex::analogOscillator));
    auto* umbra = dynamic_cast<KST_UmbraOscillator*> (engine().getModule (KST_ModuleIndex::umbraOscillator));
    renderSubBlock();
    EXPECT_FALSE (oscillator->ampEnvelopeActive);
    EXPECT_FALSE (umbra->envelopeActive);

    engine().noteOn (1, 40, 1.0f, 0);
    renderSubBlock(); // the envelope starts in this block
    renderSubBlock();
    EXPECT_TRUE (oscillator->ampEnvelopeActive);
    EXPECT_TRUE (umbra->envelopeActive);

    engine().noteOff (1, 40, 0.0f, 0);
    ASSERT_TRUE (renderUntilStopped());
    // The gates clear only in a render after the one that announced the stop.
    renderSubBlock();
    EXPECT_FALSE (oscillator->ampEnvelopeActive);
    EXPECT_FALSE (umbra->envelopeActive);
}

TEST_F (VoiceFixture, SamplerEnvelopeSwitchMovesSamplerMixerAndFilterTogether)
{
    auto* sampler = dynamic_cast<KST_Sampler*> (engine().getModule (KST_ModuleIndex::sampler));
    auto* mixer = dynamic_cast<KST_Mixer*> (engine().getModule (KST_ModuleIndex::mixer));
    auto* filter = dynamic_cast<KST_AnalogFilter*> (engine().getModule (KST_ModuleIndex::analogFilter));

    // Toggling both ways checks that the switch can return as well as set.
    for (bool bypass : { false, true, false })
    {
        engine().setSamplerBlueEnvelopeBypass (bypass);
        // The sampler follows envelope 5 when bypassed and envelope 2 otherwise, while the mixer
        // and filter flags follow the bypass value itself.
        EXPECT_EQ (sampler->samplerEnvelope.load(),
                   engine().getModule (bypass ? KST_ModuleIndex::envelope5 : KST_ModuleIndex::envelope2))
            << bypass;
        EXPECT_EQ (mixer->useSamplerEnvelope.load(), bypass);
        EXPECT_EQ (filter->samplerEnvelopeBypass.load(), bypass);
    }
}

TEST_F (VoiceFixture, ModuleAccessForwardsToTheModules)
{
    // 30 sub-blocks, 1920 samples, so the meters carry values.
    engine().noteOn (1, 40, 1.0f, 0);
    for (int i = 0; i < 30; ++i)
        renderSubBlock();

    // Envelope 2, the mixer and the output stage carry live meters after a few blocks of a note.
    namespace Module = KST_ModuleIndex;
    struct Meter
    {
        int module, which;
    };
    const Meter meters[] = {
        { Module::envelope2, KST_MeterId::envelopeLevel },
        { Module::output, KST_MeterId::outputRmsLeft },
        { Module::output, KST_MeterId::outputPeakLeft },
        { Module::mixer, KST_MeterId::mixerOscillator },
    };
    // The engine's meter access must give the same value as asking the module directly.
    for (const auto& m : meters)
        EXPECT_EQ (engine().getModuleMeterValue (m.module, m.which),
                   engine().getModule (m.module)->getMeterValue (m.which));
    // A positive peak shows these are live meters, not two zeros matching.
    EXPECT_GT (engine().getModuleMeterValue (Module::output, KST_MeterId::outputPeakLeft), 0.0f);

    EXPECT_EQ (engine().getOscillatorScopeTables(), engine().getModule (Module::analogOscillator)->getScopeTables (0));
    EXPECT_NE (engine().getOscillatorScopeTables(), nullptr);
    // The flag address must be that of the module's own enabled member.
    EXPECT_EQ (engine().getModuleFlagAddress (Module::analogFilter),
               &engine().getModule (Module::analogFilter)->enabled);
    EXPECT_EQ (engine().getModuleOutputBuffer (Module::mixer, KST_Mixer::subOutput),
               engine().getModule (Module::mixer)->getOutputBuffer (KST_Mixer::subOutput));

    // Indices outside the graph answer null or zero instead of reaching past it.
    EXPECT_EQ (engine().getModule (20), nullptr);
    // A negative index is out of the graph too and gives null.
    EXPECT_EQ (engine().getModuleOutputBuffer (-1, 0), nullptr);
    EXPECT_EQ (engine().getModuleFlagAddress (20), nullptr);
    EXPECT_EQ (engine().getModuleMeterValue (20, 0), 0.0f);
}

TEST_F (VoiceFixture, SetSampleRateReachesEveryModule)
{
    engine().setSampleRate (96000.0f);
    // Every module index, from 0 up to numModules − 1, is checked.
    for (int i = 0; i < KST_LevelManager_Mirel::numModules; ++i)
    {
        EXPECT_EQ (engine().getModule (i)->sampleRate, 96000.0f) << i;
        // The inverse is compared exactly against 1 / 96000 in float.
        EXPECT_EQ (engine().getModule (i)->inverseSampleRate, 1.0f / 96000.0f) << i;
    }
}

TEST_F (VoiceFixture, AStoppedVoiceStopsTheSamplerAndReportsNoPlayPosition)
{
    auto* sampler = dynamic_cast<KST_Sampler*> (engine().getModule (KST_ModuleIndex::sampler));
    // No note and no sample yet give position 0.
    EXPECT_EQ (engine().getSamplePlayPosition(), 0.0f);

    engine().noteOn (1, 40, 1.0f, 0);
    renderSubBlock();
    EXPECT_EQ (engine().getSamplePlayPosition(), 0.0f); // sounding, but no sample assigned

    // Forcing playing on checks that the voice's stop turns the sampler off.
    sampler->playing = true;
    engine().noteOff (1, 40, 0.0f, 0);
    ASSERT_TRUE (renderUntilStopped());
    EXPECT_FALSE (sampler->playing);
    EXPECT_EQ (engine().getSamplePlayPosition(), 0.0f);
}
