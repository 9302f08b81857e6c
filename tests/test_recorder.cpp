#include "SoundCheck.h"
#include "test_recorder_fixture.h"

#include "content/KST_FileManager.h"
#include "core/engine/KST_LevelManager_Mirel.h"
#include "core/engine/MirelAudioProcessor.h"

#include <atomic>

using recorder_test::quantisationTolerance;
using recorder_test::readWav;
using recorder_test::RecorderFixture;
using recorder_test::signalAt;

namespace
{
    const juce::Time recordingTime (2022, 5, 29, 14, 5, 33, 0, true); // 29 June 2022, local time
}

TEST (RecorderNames, NoteNamesByPitchClass)
{
    const char* const expected[] = { "c", "c#", "d", "d#", "e", "f", "f#", "g", "g#", "a", "a#", "b" };
    for (int pc = 0; pc < 12; ++pc)
        EXPECT_EQ (getNoteName (pc), expected[pc]) << pc;

    for (int outside : { -1, -12, 12, 100 })
        EXPECT_EQ (getNoteName (outside), "") << outside;
}

TEST (RecorderNames, NoteNamesWithOctave)
{
    const struct
    {
        int note;
        const char* name;
    } cases[] = {
        { 0, "C0" },   { 11, "B0" }, { 12, "C0" }, { 23, "B0" },  { 24, "C1" }, { 36, "C2" },
        { 37, "C#2" }, { 60, "C4" }, { 69, "A4" }, { 127, "G9" }, { -1, "0" },  { -13, "0" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (getNoteNameWithOctave (c.note), c.name) << c.note;
}

TEST (RecorderNames, RecordingFileNamesFromPresetNames)
{
    const struct
    {
        const char* preset;
        const char* file;
    } cases[] = {
        { "Deep Bass", "deep-bass (2022-06-29 14-05-33).wav" },
        { "ACID  LINE", "acid--line (2022-06-29 14-05-33).wav" },
        { "sub", "sub (2022-06-29 14-05-33).wav" },
        { "", " (2022-06-29 14-05-33).wav" },
        { "a/b\\c", "a-b-c (2022-06-29 14-05-33).wav" },
        { "../../etc/passwd", ".-.-etc-passwd (2022-06-29 14-05-33).wav" },
        { "....", ". (2022-06-29 14-05-33).wav" },
        { "tab\there\nnow\x7f", "tabherenow (2022-06-29 14-05-33).wav" },
        { "Böse Bass", "böse-bass (2022-06-29 14-05-33).wav" },
        // A home folder to the framework, refused as a file name.
        { "~Deep Bass", "-deep-bass (2022-06-29 14-05-33).wav" },
        { "~", "- (2022-06-29 14-05-33).wav" },
        { "Deep~Bass", "deep~bass (2022-06-29 14-05-33).wav" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (KST_AudioFileRender::makeRecordingFileName (juce::CharPointer_UTF8 (c.preset), recordingTime),
                   juce::String (juce::CharPointer_UTF8 (c.file)))
            << c.preset;
}

// A name of any length gives a file name that a file system takes, with room for the note in
// front and a number after it; the name is cut between characters.
TEST (RecorderNames, LongPresetNamesAreCutToAFileName)
{
    for (const auto& preset : { juce::String::repeatedString ("a", 600), juce::String::repeatedString ("ö", 300),
                                juce::String::repeatedString ("ab ", 150) })
    {
        const auto name = KST_AudioFileRender::makeRecordingFileName (preset, recordingTime);
        EXPECT_TRUE (name.endsWith (" (2022-06-29 14-05-33).wav")) << name;
        EXPECT_TRUE (KST_FileManager::isSafeName ("C#10-" + name.replace (".wav", "(99).wav"))) << name;
        EXPECT_TRUE (
            preset.toLowerCase().replace (" ", "-").startsWith (name.upToFirstOccurrenceOf (" (", false, false)));
    }
}

TEST (RecorderNames, FinalNameCarriesTheNoteInFrontOfTheFileName)
{
    const auto folder = juce::File ("/tmp/Recordings");
    const auto file = folder.getChildFile ("deep-bass (2022-06-29 14-05-33).wav");

    EXPECT_EQ (KST_AudioFileRender::getFinalFileName (36, file),
               folder.getChildFile ("C2-deep-bass (2022-06-29 14-05-33).wav"));
    EXPECT_EQ (KST_AudioFileRender::getFinalFileName (37, file),
               folder.getChildFile ("C#2-deep-bass (2022-06-29 14-05-33).wav"));
    EXPECT_EQ (KST_AudioFileRender::getFinalFileName (-4, file),
               folder.getChildFile ("0-deep-bass (2022-06-29 14-05-33).wav"));
}

TEST_F (RecorderFixture, ArmingNamesAFileInsideRecordingsWhateverThePresetName)
{
    for (const char* preset : { "Deep Bass", "../../escape", "/abs/path", "..", "a\\..\\b", "line\nbreak" })
    {
        recorder->toggleArmed (preset);
        ASSERT_TRUE (recorder->isArmed()) << preset;
        const auto file = recorder->getRecordingFile();
        EXPECT_EQ (file.getParentDirectory(), recordings()) << preset;
        EXPECT_TRUE (file.getFileName().endsWith (").wav")) << preset;
        recorder->toggleArmed (preset);
        EXPECT_FALSE (recorder->isArmed()) << preset;
    }
}

TEST_F (RecorderFixture, ArmingAndDisarmingWithoutANoteLeavesNoFile)
{
    recorder->toggleArmed ("Deep Bass");
    EXPECT_TRUE (recorder->isArmed());
    EXPECT_FALSE (recorder->isRecording());
    recorder->toggleArmed ("Deep Bass");
    EXPECT_FALSE (recorder->isArmed());

    ASSERT_TRUE (waitFor (KST_MessageTypes::recorderDisarmed));
    EXPECT_EQ (log.types, (std::vector<int> { KST_MessageTypes::recorderArmed, KST_MessageTypes::recorderDisarmed }));
    EXPECT_TRUE (recordedFiles().isEmpty());
}

TEST_F (RecorderFixture, ANoteRecordsExactlyTheBlocksFromStartToStopAsA24BitStereoWav)
{
    // The rate that counts is the one set last before the note.
    recorder->setSampleRate (96000.0f);
    recorder->toggleArmed ("Deep Bass");
    recorder->setSampleRate (48000.0f);
    const auto firstName = recorder->getRecordingFile();

    feed (64); // armed, but no note yet
    const int firstRecorded = streamPosition;
    voiceStarted (36);
    EXPECT_TRUE (recorder->isRecording());
    for (int n : { 64, 64, 36, 1, 64, 17 })
        feed (n);
    const int recordedLength = streamPosition - firstRecorded;
    voiceStopped();
    EXPECT_FALSE (recorder->isArmed());
    feed (64); // after the note

    ASSERT_TRUE (waitFor (KST_MessageTypes::recordingFinished));
    EXPECT_EQ (log.types, (std::vector<int> { KST_MessageTypes::recorderArmed, KST_MessageTypes::recordingStarted,
                                              KST_MessageTypes::recordingFinished }));

    const auto finalFile = firstName.getSiblingFile ("C2-" + firstName.getFileName());
    EXPECT_EQ (log.finishedPaths, juce::StringArray (finalFile.getFullPathName()));
    EXPECT_EQ (recorder->getFinalFile(), finalFile);
    EXPECT_FALSE (firstName.exists());
    ASSERT_EQ (recordedFiles(), juce::Array<juce::File> (finalFile));

    const auto wav = readWav (finalFile);
    ASSERT_TRUE (wav.valid);
    EXPECT_EQ (wav.numChannels, 2);
    EXPECT_EQ (wav.bitsPerSample, 24u);
    EXPECT_FALSE (wav.usesFloatingPointData);
    EXPECT_EQ (wav.sampleRate, 48000.0);
    ASSERT_EQ (wav.samples.getNumSamples(), recordedLength);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < recordedLength; ++i)
            ASSERT_NEAR (wav.samples.getSample (ch, i), signalAt (ch, firstRecorded + i), quantisationTolerance)
                << "channel " << ch << " sample " << i;
}

TEST_F (RecorderFixture, AMonoBlockIsRecordedOnBothChannels)
{
    recordOneBlockNote ("mono", 60, 1);

    const auto wav = readWav (recorder->getFinalFile());
    ASSERT_EQ (wav.samples.getNumSamples(), 64);
    EXPECT_EQ (recorder->getFinalFile().getFileName().substring (0, 8), "C4-mono ");
    for (int i = 0; i < 64; ++i)
    {
        EXPECT_NEAR (wav.samples.getSample (0, i), signalAt (0, i), quantisationTolerance);
        EXPECT_EQ (wav.samples.getSample (1, i), wav.samples.getSample (0, i));
    }
}

TEST_F (RecorderFixture, OneArmingRecordsOneNote)
{
    recordOneBlockNote ("Deep Bass", 36);
    const auto messagesAfterFirst = log.types;

    // A second note without arming again: nothing is recorded or announced.
    voiceStarted (40);
    EXPECT_FALSE (recorder->isRecording());
    feed (64);
    voiceStopped();
    tolvane_test::runMessageLoopFor (100);
    EXPECT_EQ (log.types, messagesAfterFirst);
    EXPECT_EQ (recordedFiles().size(), 1);
    EXPECT_FALSE (recorder->isArmed());
}

TEST_F (RecorderFixture, WriteBlockDoesNothingWhileNotRecording)
{
    // Idle, then armed without a note: nothing reaches a file.
    feed (64);
    recorder->toggleArmed ("idle");
    feed (64);
    feed (64, 1);
    recorder->writeBlock (nullptr, 2, 64);

    voiceStarted (48);
    recorder->writeBlock (nullptr, 2, 64);
    recorder->writeBlock (block.getArrayOfReadPointers(), 0, 64);
    voiceStopped();
    ASSERT_TRUE (waitFor (KST_MessageTypes::recordingFinished));

    const auto wav = readWav (recorder->getFinalFile());
    ASSERT_TRUE (wav.valid);
    EXPECT_EQ (wav.samples.getNumSamples(), 0);
}

TEST_F (RecorderFixture, CancelWhileRecordingDeletesTheFileAndIgnoresTheStop)
{
    recorder->toggleArmed ("Deep Bass");
    voiceStarted (36);
    feed (64);
    recorder->cancelRecording();
    EXPECT_FALSE (recorder->isArmed());
    EXPECT_FALSE (recorder->isRecording());

    feed (64);
    voiceStopped();
    ASSERT_TRUE (waitFor (KST_MessageTypes::recorderDisarmed));
    tolvane_test::runMessageLoopFor (100);

    EXPECT_EQ (log.types.back(), KST_MessageTypes::recorderDisarmed);
    EXPECT_FALSE (log.contains (KST_MessageTypes::recordingFinished));
    EXPECT_TRUE (recordedFiles().isEmpty());
}

TEST_F (RecorderFixture, DisarmWhileRecordingDiscardsTheRecording)
{
    recorder->toggleArmed ("Deep Bass");
    voiceStarted (36);
    feed (64);
    recorder->toggleArmed ("Deep Bass");
    EXPECT_FALSE (recorder->isArmed());

    voiceStopped();
    ASSERT_TRUE (waitFor (KST_MessageTypes::recorderDisarmed));
    tolvane_test::runMessageLoopFor (100);

    EXPECT_FALSE (log.contains (KST_MessageTypes::recordingFinished));
    EXPECT_TRUE (recordedFiles().isEmpty());
}

TEST_F (RecorderFixture, CancelAfterAFinishedRecordingDeletesTheRecordingOnOffer)
{
    recordOneBlockNote ("Deep Bass", 36);
    ASSERT_TRUE (recorder->getFinalFile().existsAsFile());

    recorder->cancelRecording();
    ASSERT_TRUE (waitFor (KST_MessageTypes::recorderDisarmed));
    EXPECT_TRUE (recordedFiles().isEmpty());
}

TEST_F (RecorderFixture, CancellingANewArmingKeepsTheEarlierRecording)
{
    recordOneBlockNote ("Deep Bass", 36);
    const auto earlier = recorder->getFinalFile();

    recorder->toggleArmed ("Other");
    recorder->cancelRecording();

    EXPECT_TRUE (earlier.existsAsFile());
    EXPECT_EQ (recordedFiles(), juce::Array<juce::File> (earlier));
}

// No file can be made: the arming says so at once (message 18) and the recorder stays idle,
// instead of waiting, armed, for a note that it could never record.
TEST_F (RecorderFixture, AFileThatCannotBeMadeIsReportedAndLeavesTheRecorderIdle)
{
    // A plain file where the Recordings folder should be: nothing can be created inside it.
    ASSERT_TRUE (recordings().replaceWithText ("not a folder"));

    recorder->toggleArmed ("Deep Bass");
    EXPECT_FALSE (recorder->isArmed());
    EXPECT_FALSE (recorder->isWriterThreadRunning());
    voiceStarted (36);
    feed (64);
    EXPECT_FALSE (recorder->isRecording());
    voiceStopped();

    ASSERT_TRUE (waitFor (KST_MessageTypes::recordingFailed));
    tolvane_test::runMessageLoopFor (100);
    EXPECT_EQ (log.types, (std::vector<int> { KST_MessageTypes::recordingFailed }));
    EXPECT_TRUE (recordings().existsAsFile());

    // Once a file can be made again, the next arming records.
    ASSERT_TRUE (recordings().deleteFile());
    log.types.clear();
    recordOneBlockNote ("Deep Bass", 36);
    EXPECT_EQ (readWav (recorder->getFinalFile()).samples.getNumSamples(), 64);
}

// A preset whose stored name the folder manager refuses as a file name (a leading "~", from a
// pack or another system; a name longer than a file system takes) still records, under a name
// made safe.
TEST_F (RecorderFixture, PresetNamesThatNoFileCouldCarryStillRecord)
{
    for (const auto& preset :
         { juce::String ("~Deep Bass"), juce::String ("~"), juce::String::repeatedString ("x", 400) })
    {
        recordOneBlockNote (preset, 36);
        const juce::File finished (log.finishedPaths[log.finishedPaths.size() - 1]);
        EXPECT_EQ (finished.getParentDirectory(), recordings()) << preset;
        EXPECT_TRUE (finished.getFileName().startsWith ("C2--") || finished.getFileName().startsWith ("C2-x"))
            << finished.getFileName();
        EXPECT_EQ (readWav (finished).samples.getNumSamples(), 64) << preset;
    }
    EXPECT_FALSE (log.contains (KST_MessageTypes::recordingFailed));
}

// Another instance finishes a recording of the same note in the same second: its file takes
// the final name just before this recorder moves its own there. Both recordings stay.
TEST_F (RecorderFixture, AFinalNameTakenAtTheLastMomentKeepsBothRecordings)
{
    recorder->toggleArmed ("Deep Bass");
    const auto wanted = KST_AudioFileRender::getFinalFileName (36, recorder->getRecordingFile());
    std::atomic<bool> taken { false };
    KST_FileManager::setFlushObserver (
        [&] (const juce::File&)
        {
        if (! taken.exchange (true))
            wanted.replaceWithText ("the other instance's take");
    });
    voiceStarted (36);
    feed (256);
    voiceStopped();
    const bool finished = waitFor (KST_MessageTypes::recordingFinished);
    KST_FileManager::setFlushObserver (nullptr);

    ASSERT_TRUE (finished);
    ASSERT_TRUE (taken.load()) << "the move flushes the recording before it renames it";
    EXPECT_EQ (wanted.loadFileAsString(), "the other instance's take");
    ASSERT_EQ (log.finishedPaths.size(), 1);
    const juce::File ours (log.finishedPaths[0]);
    EXPECT_NE (ours, wanted);
    EXPECT_EQ (ours.getParentDirectory(), recordings());
    EXPECT_EQ (readWav (ours).samples.getNumSamples(), 256);
    EXPECT_EQ (recordedFiles().size(), 2);
}

TEST_F (RecorderFixture, DestroyingAnArmedRecorderLeavesNoEmptyFile)
{
    recorder->toggleArmed ("Deep Bass");
    recorder->removeListener (&log);
    recorder.reset();
    EXPECT_TRUE (recordedFiles().isEmpty());

    recorder = std::make_unique<KST_AudioFileRender> (nullptr, nullptr);
}

// The whole path with the real engine: the level manager's own messages 13 and 14 start and
// stop the recording, and the file holds every sub-block rendered from the voice's start up
// to the last one before it fell silent.
// The fixture again, for the suite of tests that run threads.
using RecorderThreads = RecorderFixture;

// The writer thread lives from an arming to the end of what it armed for: a disarming, a
// cancel, or the finished recording (the message thread lets it go then). An idle recorder
// has no thread.
TEST_F (RecorderThreads, TheWriterThreadRunsOnlyWhileArmedOrFinishing)
{
    EXPECT_FALSE (recorder->isWriterThreadRunning());

    recorder->toggleArmed ("Deep Bass");
    EXPECT_TRUE (recorder->isWriterThreadRunning());
    recorder->toggleArmed ("Deep Bass");
    EXPECT_FALSE (recorder->isWriterThreadRunning());

    recorder->toggleArmed ("Deep Bass");
    recorder->cancelRecording();
    EXPECT_FALSE (recorder->isWriterThreadRunning());

    recordOneBlockNote ("Deep Bass", 36);
    ASSERT_TRUE (tolvane_test::runMessageLoopUntil ([&] { return ! recorder->isWriterThreadRunning(); }));
    ASSERT_EQ (recordedFiles().size(), 1);
    EXPECT_EQ (readWav (recorder->getFinalFile()).samples.getNumSamples(), 64);

    // Armed again as soon as a recording is on offer: the thread stays for the new arming.
    recorder->toggleArmed ("Deep Bass");
    voiceStarted (40);
    feed (64);
    voiceStopped();
    ASSERT_TRUE (tolvane_test::runMessageLoopUntil ([&] { return log.finishedPaths.size() == 2; }));
    recorder->toggleArmed ("Deep Bass");
    tolvane_test::runMessageLoopFor (50);
    EXPECT_TRUE (recorder->isWriterThreadRunning());
    EXPECT_TRUE (recorder->isArmed());
    recorder->toggleArmed ("Deep Bass");
    EXPECT_FALSE (recorder->isWriterThreadRunning());
}

TEST_F (RecorderThreads, RecordsOneNoteOfTheEngine)
{
    auto processor = std::make_unique<MirelAudioProcessor>();
    processor->setRateAndBufferSizeDetails (44100.0, 64);
    processor->prepareToPlay (44100.0, 64);
    auto& engine = processor->getEngine();

    struct VoiceLog final : KST_MessageListener
    {
        void messageReceived (KST_Message* m) override { last = m->type; }
        int last = 0;
    } voice;
    engine.addListener (&voice, false);

    auto engineRecorder = std::make_unique<KST_AudioFileRender> (&engine, processor->getPresetManager());
    engineRecorder->addListener (&log, true);
    engineRecorder->setSampleRate (44100.0f);
    engineRecorder->toggleArmed();

    juce::AudioBuffer<float> expected (2, 0);
    KST_AudioBuffer subBlock (2, 64);
    bool started = false, stopped = false;
    const auto renderOne = [&]
    {
        subBlock.clear();
        engine.renderBlock (subBlock);
        const bool sounding = voice.last == KST_MessageTypes::voiceStarted;
        stopped = voice.last == KST_MessageTypes::voiceStopped;
        if (sounding)
        {
            started = true;
            const int at = expected.getNumSamples();
            expected.setSize (2, at + 64, true, false, false);
            for (int ch = 0; ch < 2; ++ch)
                expected.copyFrom (ch, at, subBlock, ch, 0, 64);
        }
        engineRecorder->writeBlock (subBlock.getArrayOfReadPointers(), 2, 64);
    };

    engine.noteOn (1, 36, 1.0f, 0);
    for (int i = 0; i < 100; ++i)
        renderOne();
    engine.noteOff (1, 36, 0.0f, 0);

    // Paced so that the writer thread keeps up with the FIFO, as it does in real time.
    for (int i = 0; i < 30 * 44100 / 64 && ! stopped; ++i)
    {
        renderOne();
        if (i % 16 == 15)
            juce::Thread::sleep (1);
    }
    ASSERT_TRUE (started);
    ASSERT_TRUE (stopped);

    ASSERT_TRUE (waitFor (KST_MessageTypes::recordingFinished));
    const auto file = engineRecorder->getFinalFile();
    const auto presetPart =
        KST_AudioFileRender::makeRecordingFileName (processor->getPresetManager()->getCurrentPresetName(), juce::Time())
            .upToFirstOccurrenceOf (" (", false, false);
    EXPECT_TRUE (file.getFileName().startsWith ("C2-" + presetPart + " (")) << file.getFileName();

    EXPECT_GT (expected.getMagnitude (0, 0, expected.getNumSamples()), 0.0f); // the note was heard
    EXPECT_TRUE (tolvane_test::hasSound (expected, 44100.0)); // a silent file would match a silent note

    const auto wav = readWav (file);
    ASSERT_EQ (wav.samples.getNumSamples(), expected.getNumSamples());
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < expected.getNumSamples(); ++i)
            ASSERT_NEAR (wav.samples.getSample (ch, i), juce::jlimit (-1.0f, 1.0f, expected.getSample (ch, i)),
                         quantisationTolerance)
                << "channel " << ch << " sample " << i;

    engineRecorder->removeListener (&log);
    engineRecorder.reset();
    engine.removeListener (&voice);
}
