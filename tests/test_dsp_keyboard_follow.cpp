/*
 * Drives the keyboard-follow module one block at a time and checks its outputs sample by sample
 * against values worked out from event offsets, tempo and sample rate. Every case builds a fresh
 * Follower, which prepares the module at 44100 Hz with 64-sample blocks and 120 bpm, so no held
 * key, glide or parameter carries over between cases. Events such as noteOn, noteOff and a bend
 * position are set before the block that should carry them, and the result is read from one output
 * buffer: gate, pitch, delayed gate or note number. The gate outputs are expected to read 0 while
 * off, 1 on a starting sample, 2 while held and 3 on a releasing sample.
 */
#include "DspSourceFixture.h"

#include "core/framework/KST_ParameterDefinition.h"
#include "core/framework/KST_ParameterDefinitionRanges.h"
#include "core/framework/KST_ParameterNames.h"
#include "dsp/modules/KST_KeyboardFollow.h"

#include <gtest/gtest.h>

namespace
{
    constexpr int gateOut = KST_KeyboardFollow::gateOutput, pitchOut = KST_KeyboardFollow::pitchOutput,
                  delayedOut = KST_KeyboardFollow::delayedGateOutput, noteOut = KST_KeyboardFollow::noteOutput;

    // Holds the module with the settings the tests share; kf stays public so tests can send
    // events, change parameters and inspect heldNotes directly.
    struct Follower
    {
        Follower()
        {
            kf.prepare (44100.0f, 64.0f);
            kf.reset();
            kf.setBpm (120.0f);
            kf.setParameter (KST_KeyboardFollow::curve, 0.5f, 0.5f);
            // Glide takes its length from the normalised value: 0.5 here is two thirds of a beat,
            // a third of a second at 120 bpm, so a key pressed while another is held glides unless
            // a test changes this.
            kf.setParameter (KST_KeyboardFollow::glide, 0.0f, 0.5f);
            // The trigger delay follows its plain value in seconds, so 0 makes the delayed gate
            // start on the same sample as the gate.
            kf.setParameter (KST_KeyboardFollow::triggerDelayTime, 0.0f, 0.0f);
        }

        // Processes one block and returns one output of it.
        std::vector<float> block (int n, int output = gateOut)
        {
            // Only the first n samples of the buffer are returned, so a block of 1 reads just the
            // next sample, as the note-number check does.
            kf.process (n);
            const auto* d = kf.getOutputBuffer (output)->getReadPointer (0);
            return { d, d + n };
        }

        // Processes n samples in blocks of 64 and returns the pitch output.
        std::vector<float> pitch (int n) { return tolvane_test::runBlocks (kf, n, 64, pitchOut); }

        KST_KeyboardFollow kf;
    };

    // The index of the first sample at which the signal is within tolerance of target for good.
    int settlesAt (const std::vector<float>& s, float target, float tolerance = 1.0e-6f)
    {
        // Walks back from the last sample while samples stay within tolerance, so the result is
        // the start of the final in-tolerance run: size() if the last sample misses, 0 if none
        // miss. For {1, 0.5, 0, 0} and target 0 it returns 2.
        int index = (int) s.size();
        for (int i = (int) s.size() - 1; i >= 0 && std::abs (s[(size_t) i] - target) <= tolerance; --i)
            index = i;
        return index;
    }
}

// Expected pitch is (note − 60 + tune) / 48, a quarter per octave: note 0 gives −60/48 = −1.25,
// note 127 gives 67/48, and a +12 semitone tune on note 60 gives the same 0.25 as note 72.
TEST (DspKeyboardFollow, NoteGivesPitchValueAndNoteNumber)
{
    struct Case
    {
        int note;
        float tuneSemitones;
        float pitch;
    };
    const Case cases[] = {
        { 60, 0.0f, 0.0f },  { 0, 0.0f, -1.25f },  { 127, 0.0f, 67.0f / 48.0f }, { 72, 0.0f, 0.25f },
        { 36, 0.0f, -0.5f }, { 60, 12.0f, 0.25f }, { 60, -24.0f, -0.5f },
    };

    for (const auto& c : cases)
    {
        Follower f;
        f.kf.setParameter (KST_KeyboardFollow::globalTune, c.tuneSemitones, 0.5f);
        f.kf.noteOn (c.note, 1.0f, 0);
        // First and last samples both match, so a lone first note jumps straight to its pitch
        // rather than gliding.
        const auto pitch = f.block (64, pitchOut);
        // The one-sample block after it reads the note number as a float.
        const auto note = f.block (1, noteOut);
        EXPECT_NEAR (pitch[0], c.pitch, 1.0e-6f) << c.note;
        EXPECT_NEAR (pitch[63], c.pitch, 1.0e-6f) << c.note;
        EXPECT_EQ (note[0], (float) c.note);
    }
}

TEST (DspKeyboardFollow, GateCodesOfOneNoteAreSampleAccurate)
{
    Follower f;
    EXPECT_FALSE (f.kf.isNoteActive());
    // Offset 5 places the start on sample 5 of the next block: 0 before it, 1 on it, 2 after it.
    f.kf.noteOn (60, 1.0f, 5);
    EXPECT_TRUE (f.kf.isNoteActive());
    auto gate = f.block (64);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ (gate[(size_t) i], i < 5 ? 0.0f : (i == 5 ? 1.0f : 2.0f)) << i;

    // The release at offset 10 gives 2 up to sample 9, 3 on sample 10 and 0 after.
    f.kf.noteOff (60, 0.0f, 10);
    // The note counts as active until the block carrying its release has run.
    EXPECT_TRUE (f.kf.isNoteActive());
    gate = f.block (64);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ (gate[(size_t) i], i < 10 ? 2.0f : (i == 10 ? 3.0f : 0.0f)) << i;
    EXPECT_FALSE (f.kf.isNoteActive());
}

TEST (DspKeyboardFollow, GlidesOnlyFromAHeldKeyOverTheTempoLength)
{
    // Glide lengths at 120 bpm: normalised 0 is 1/24 beat, 0.5 is 2/3 beat; a broken tempo
    // counts as 120 bpm.
    struct Case
    {
        const char* name;
        float glideNorm;
        float legato;
        float tempo;
        bool second;
        double seconds;
    };
    // Seconds are beats times 0.5 s at 120 bpm: 1/24 beat is 0.5/24 s, which lround turns into 919
    // samples, and 2/3 beat gives 14700. The last case releases the first key before the second
    // arrives, leaving nothing to glide from.
    const Case cases[] = {
        { "shortest, legato", 0.0f, 1.0f, 120.0f, true, 0.5 / 24.0 },
        { "default, legato", 0.5f, 1.0f, 120.0f, true, 0.5 * 2.0 / 3.0 },
        { "default, no legato", 0.5f, 0.0f, 120.0f, true, 0.5 * 2.0 / 3.0 },
        { "one beat", 13.5f / 22.0f, 1.0f, 120.0f, true, 0.5 },
        { "tempo 0 counts as 120", 0.5f, 1.0f, 0.0f, true, 0.5 * 2.0 / 3.0 },
        { "negative tempo", 0.5f, 1.0f, -90.0f, true, 0.5 * 2.0 / 3.0 },
        { "tempo NaN", 0.5f, 1.0f, std::nanf (""), true, 0.5 * 2.0 / 3.0 },
        { "after the release: a jump", 0.5f, 1.0f, 120.0f, false, 0.0 },
    };

    for (const auto& c : cases)
    {
        Follower f;
        f.kf.setBpm (c.tempo);
        // Only the normalised glide value sets the length; the plain value stays 0 in every case.
        f.kf.setParameter (KST_KeyboardFollow::glide, 0.0f, c.glideNorm);
        f.kf.setParameter (KST_KeyboardFollow::legatoOn, c.legato, c.legato);
        f.kf.noteOn (48, 1.0f, 0);
        // One block lets note 48, pitch −0.25, settle before the second key.
        f.block (64);

        if (! c.second)
        {
            f.kf.noteOff (48, 0.0f, 0);
            f.block (64);
        }

        f.kf.noteOn (60, 1.0f, 0);
        // 30000 samples outlast the longest case, one beat or 22050 samples.
        const auto pitch = f.pitch (30000);
        const int expected = (int) std::lround (c.seconds * 44100.0);
        // Note 60 is pitch 0; the allowed error is two samples plus one per thousand.
        EXPECT_NEAR (settlesAt (pitch, 0.0f), expected, 2 + expected / 1000) << c.name;

        // At curve 0.5 the glide is linear, so halfway from −0.25 to 0 the pitch reads −0.125;
        // glides of 100 samples or fewer skip this check.
        if (expected > 100)
        {
            EXPECT_NEAR (pitch[(size_t) expected / 2], -0.125f, 0.002f) << c.name << ": linear at curve 0.5";
        }
    }
}

// Both keys arrive in one block with legato off; releasing the newer key 60 keeps the gate at 2
// for all 20000 samples, with no release or restart code, while the pitch returns to note 48,
// −0.25, well after a 14700-sample glide would end.
TEST (DspKeyboardFollow, ReleasingTheNewerKeyGlidesBackWithTheGateHeld)
{
    Follower f;
    f.kf.setParameter (KST_KeyboardFollow::legatoOn, 0.0f, 0.0f);
    f.kf.noteOn (48, 1.0f, 0);
    f.kf.noteOn (60, 1.0f, 1);
    f.block (64);
    f.kf.noteOff (60, 0.0f, 0);
    const auto gate = tolvane_test::runBlocks (f.kf, 20000, 64, gateOut);
    for (float g : gate)
        ASSERT_EQ (g, 2.0f);
    EXPECT_NEAR (f.kf.getOutputBuffer (pitchOut)->getSample (0, 63), -0.25f, 1.0e-6f);
}

TEST (DspKeyboardFollow, PitchBendReachesTheRangeThroughSmoothing)
{
    struct Case
    {
        int midiValue;
        float position;
    };
    const Case cases[] = { { 0, -1.0f }, { 8192, 0.0f }, { 16383, 16383.0f / 8192.0f - 1.0f } };

    for (const auto& c : cases)
    {
        Follower f;
        f.kf.setParameter (KST_KeyboardFollow::bend, 2.0f, 1.0f);
        f.kf.noteOn (60, 1.0f, 0);
        // Maps a 14-bit MIDI value v to v · 2^−14 · 2 − 1: 0 gives −1, 8192 gives 0 and 16383
        // gives 16383/8192 − 1.
        f.kf.bendPosition = (float) (c.midiValue * std::pow (2.0, -14.0) * 2.0 - 1.0);
        const auto pitch = f.pitch (4096);
        // With a bend range of 2 the settled pitch is position · 2/48, two semitones at a quarter
        // per octave.
        EXPECT_NEAR (pitch.back(), c.position * 2.0f / 48.0f, 1.0e-6f) << c.midiValue;
        if (c.position != 0.0f)
        {
            // The first sample covers 0.5 % of the step, so the bend approaches its target per
            // sample instead of jumping.
            EXPECT_NEAR (pitch[0], c.position * 2.0f / 48.0f * 0.005f, 1.0e-6f) << "smoothed, not a jump";
        }
    }
}

TEST (DspKeyboardFollow, RetriggerOnReleaseFiresAlsoWithSmallBlocks)
{
    // Absolute sample positions of the release and the new start; a start beyond a short
    // block fires at the start of the next one.
    struct Case
    {
        int blockSize;
        int offset;
        int release;
        int start;
    };
    // With block 16 and offset 15 the release lands on the block's last sample and the new start
    // on sample 16, the first of the next block; blocks of 31 and 8 behave alike.
    const Case cases[] = {
        { 64, 40, 30, 31 }, { 64, 10, 10, 11 }, { 16, 15, 15, 16 }, { 31, 30, 30, 31 }, { 8, 7, 7, 8 },
    };

    for (const auto& c : cases)
    {
        Follower f;
        f.kf.setParameter (KST_KeyboardFollow::legatoOn, 0.0f, 0.0f);
        // Modes go in with normalised value mode/3; mode 1 restarts the held key on release.
        f.kf.setParameter (KST_KeyboardFollow::retriggMode, 1.0f, 1.0f / 3.0f);
        f.kf.noteOn (48, 1.0f, 0);
        // Both keys start on sample 0, so the first block leaves 60 held with 48 beneath it.
        f.kf.noteOn (60, 1.0f, 0);
        f.block (c.blockSize);
        f.kf.noteOff (60, 0.0f, c.offset);

        const auto gate = tolvane_test::runBlocks (f.kf, 128, c.blockSize, gateOut);
        for (int i = 0; i < 128; ++i)
        {
            // 3 on the release, 1 on the restart a sample later, 2 before and after; 0 would fill
            // any gap between them.
            const float expected = i == c.release  ? 3.0f
                                   : i == c.start  ? 1.0f
                                   : i < c.release ? 2.0f
                                   : i > c.start   ? 2.0f
                                                   : 0.0f;
            ASSERT_EQ (gate[(size_t) i], expected) << "block " << c.blockSize << " sample " << i;
        }

        // Releasing the remaining key then silences the voice, so the restart leaves no stuck
        // note.
        f.kf.noteOff (48, 0.0f, 0);
        f.block (c.blockSize);
        EXPECT_FALSE (f.kf.isNoteActive()) << "the voice can fall silent";
    }
}

// The same release as above, but in modes 0, 2 and 3 the gate reads 2 throughout the block, with
// no release or start code.
TEST (DspKeyboardFollow, RetriggerModesOtherThanOneDoNotRetrigger)
{
    for (float mode : { 0.0f, 2.0f, 3.0f })
    {
        Follower f;
        f.kf.setParameter (KST_KeyboardFollow::legatoOn, 0.0f, 0.0f);
        f.kf.setParameter (KST_KeyboardFollow::retriggMode, mode, mode / 3.0f);
        f.kf.noteOn (48, 1.0f, 0);
        f.kf.noteOn (60, 1.0f, 0);
        f.block (64);
        f.kf.noteOff (60, 0.0f, 40);
        for (float g : f.block (64))
            EXPECT_EQ (g, 2.0f) << mode;
    }
}

TEST (DspKeyboardFollow, DelayedGateFiresAfterTheTriggerDelay)
{
    // The default delay comes from the parameter definition, mapped from its 0–1 value into
    // seconds.
    const auto range = createParameterRange (
        getParameterDefinition (KST_ParameterIndex::keyboardFollow1TriggerDelayTime));
    const float defaultDelay = range.convertFrom0to1 (
        getParameterDefinition (KST_ParameterIndex::keyboardFollow1TriggerDelayTime).defaultValue);
    ASSERT_GT (defaultDelay, 0.0f);

    struct Case
    {
        float seconds;
        int offset;
    };
    // Cases: the default delay at offset 3, no delay at offset 7, and 0.01 s at offset 0.
    const Case cases[] = { { defaultDelay, 3 }, { 0.0f, 7 }, { 0.01f, 0 } };

    for (const auto& c : cases)
    {
        Follower f;
        f.kf.setParameter (KST_KeyboardFollow::triggerDelayTime, c.seconds, 0.5f);
        f.kf.noteOn (60, 1.0f, c.offset);
        // Delay in samples plus offset, truncated: 0.01 s at 44100 Hz and offset 0 gives 441.
        const int target = (int) (c.seconds / (1.0f / 44100.0f) + (float) c.offset);
        const auto delayed = tolvane_test::runBlocks (f.kf, target + 200, 64, delayedOut);
        for (int i = 0; i < target + 200; ++i)
            ASSERT_EQ (delayed[(size_t) i], i < target ? 0.0f : (i == target ? 1.0f : 2.0f))
                << c.seconds << " at " << i;
    }
}

// The delay is 441 samples; the release at offset 5 of the second block, absolute sample 69, comes
// first, so the delayed gate shows 3 there and no start code 1 anywhere.
TEST (DspKeyboardFollow, ReleaseBeforeTheDelayedStartCancelsIt)
{
    Follower f;
    f.kf.setParameter (KST_KeyboardFollow::triggerDelayTime, 0.01f, 0.5f);
    f.kf.noteOn (60, 1.0f, 0);
    f.block (64);
    f.kf.noteOff (60, 0.0f, 5);
    const auto delayed = tolvane_test::runBlocks (f.kf, 1000, 64, delayedOut);
    for (int i = 0; i < 1000; ++i)
    {
        // delayed begins after the first 64-sample block, so i is shifted to count from the
        // note-on.
        const int absolute = i + 64;
        const float expected = i == 5 ? 3.0f : (absolute > 441 ? 2.0f : 0.0f);
        ASSERT_EQ (delayed[(size_t) i], expected) << absolute;
    }
}

// Pressing key 60 twice stores two entries, one note-off removes both, and the gate reads 3 on the
// first sample of the next block.
TEST (DspKeyboardFollow, SameKeyTwiceReleasesOnOneNoteOff)
{
    Follower f;
    f.kf.noteOn (60, 1.0f, 0);
    f.kf.noteOn (60, 1.0f, 1);
    f.block (64);
    EXPECT_EQ (f.kf.heldNotes.size(), 2);
    f.kf.noteOff (60, 0.0f, 0);
    EXPECT_TRUE (f.kf.heldNotes.isEmpty());
    EXPECT_EQ (f.block (64)[0], 3.0f);
}

// Three times the capacity in note-ons fills the list to exactly heldNoteCapacity, the data
// pointer stays put, and the last entry is the most recent key, (3 · capacity − 1) mod 128.
TEST (DspKeyboardFollow, HeldNoteListStaysWithinItsReservedStorage)
{
    Follower f;
    // The storage never moves: no allocation however many keys arrive.
    const auto* storage = f.kf.heldNotes.data();

    for (int i = 0; i < 3 * KST_KeyboardFollow::heldNoteCapacity; ++i)
        f.kf.noteOn (i % 128, 1.0f, 0);

    EXPECT_EQ (f.kf.heldNotes.size(), KST_KeyboardFollow::heldNoteCapacity);
    EXPECT_EQ (f.kf.heldNotes.data(), storage);
    EXPECT_EQ (f.kf.heldNotes.getLast().note, (3 * KST_KeyboardFollow::heldNoteCapacity - 1) % 128);
}

// noteDivisionBeats maps a normalised x to a beat length from one table: table 4 gives 1/24, 2/3
// and 32 beats at 0, 0.5 and 1, x below 0 gives the first entry, and tables 7 and −1 return −1.
TEST (DspKeyboardFollow, NoteDivisionTables)
{
    struct Case
    {
        float x;
        int table;
        float beats;
    };
    const Case cases[] = {
        { 0.0f, 4, 1.0f / 24.0f }, { 0.5f, 4, 2.0f / 3.0f }, { 1.0f, 4, 32.0f },   { -0.5f, 4, 1.0f / 24.0f },
        { 0.0f, 0, 1.0f / 64.0f }, { 1.0f, 2, 96.0f },       { 0.999f, 3, 64.0f }, { 0.0f, 6, 3.0f / 32.0f },
        { 0.5f, 7, -1.0f },        { 0.5f, -1, -1.0f },
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (KST_KeyboardFollow::noteDivisionBeats (c.x, c.table), c.beats) << c.x << " table " << c.table;
}

// Display values change only when a step runs: right after noteOn the gate still reads not held,
// and after the block it reads held with note 48.
TEST (DspKeyboardFollow, PublishesGateNoteAndGlideProgressForTheEditorAtTheEndOfEachStep)
{
    Follower f;
    f.kf.setParameter (KST_KeyboardFollow::legatoOn, 0.0f, 0.0f);

    // Between notes and steps the editor sees what the last step left.
    f.kf.noteOn (48, 1.0f, 0);
    EXPECT_FALSE (f.kf.isGateHeldForDisplay());
    f.block (64);
    EXPECT_TRUE (f.kf.isGateHeldForDisplay());
    EXPECT_EQ (f.kf.getNoteForDisplay(), 48);

    // A glide from the held key is under way: its progress lies strictly between 0 and 1.
    f.kf.noteOn (55, 1.0f, 0);
    // One 64-sample block into a glide of about 14700 samples leaves the progress strictly inside
    // (0, 1).
    f.block (64);
    EXPECT_EQ (f.kf.getNoteForDisplay(), 55);
    EXPECT_GT (f.kf.getGlideProgressForDisplay(), 0.0f);
    EXPECT_LT (f.kf.getGlideProgressForDisplay(), 1.0f);

    // Without a glide time the progress reads 1.
    f.kf.setParameter (KST_KeyboardFollow::glide, 0.0f, 0.0f);
    f.block (64);
    EXPECT_EQ (f.kf.getGlideProgressForDisplay(), 1.0f);

    f.kf.noteOff (55, 0.0f, 0);
    f.kf.noteOff (48, 0.0f, 0);
    // Releasing both keys and stepping once clears the held display.
    f.block (64);
    EXPECT_FALSE (f.kf.isGateHeldForDisplay());
}
