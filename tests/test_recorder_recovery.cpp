// The recorder where the disk takes no more, and where the process dies in the middle of a
// note: each in a process of its own, which the test starts.
#include "ChildSteps.h"
#include "test_recorder_fixture.h"

#include "content/KST_FileManager.h"
#include "content/KST_LibraryRepair.h"
#include "content/KST_PersistentStore.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using recorder_test::markAsOpen;
using recorder_test::readWav;
using recorder_test::RecorderFixture;
using recorder_test::signalAt;

namespace recorder_recovery_test
{
    const char* const fileLimitVariable = "TOLVANE_TEST_FILE_LIMIT";
    const char* const cutModeVariable = "TOLVANE_TEST_CUT_MODE";

    enum ChildOutcome
    {
        failureReported = 10,
        finishedAnnounced = 11,
        nothingSaid = 12,
        framesNotTaken = 13
    };

    constexpr int framesBeforeTheCut = 44100;
    constexpr int framesAfterTheLastPause = 3000;

    // Drives a recorder as the engine does: voice messages and blocks of the test signal, fed
    // at about the pace of real time so that the writer keeps up.
    struct ChildRecorder
    {
        ChildRecorder() { recorder.addListener (&log, true); }
        ~ChildRecorder() { recorder.removeListener (&log); }

        void voice (int type, int note = 36)
        {
            KST_Message m (type);
            m.payload[0] = note;
            recorder.messageReceived (&m);
        }

        void feed (int numFrames)
        {
            juce::AudioBuffer<float> block (2, 512);
            for (int done = 0; done < numFrames;)
            {
                const int n = juce::jmin (512, numFrames - done);
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < n; ++i)
                        block.setSample (ch, i, signalAt (ch, position + i));
                recorder.writeBlock (block.getArrayOfReadPointers(), 2, n);
                position += n;
                done += n;
                juce::Thread::sleep (2);
            }
        }

        KST_AudioFileRender recorder { nullptr, nullptr };
        recorder_test::AnnouncementLog log;
        int position = 0;
    };

    inline juce::File recordingsFolder()
    {
        return KST_FileManager::getInstance()->getMainFolder().getChildFile ("Recordings");
    }

    // A WAV as the framework's writer makes it, of numFrames frames of a ramp.
    inline juce::MemoryBlock wavBytes (int numChannels, int bitsPerSample, int numFrames)
    {
        juce::MemoryBlock bytes;
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::MemoryOutputStream (bytes, false), 44100.0, (unsigned int) numChannels,
                                 bitsPerSample, {}, 0));
        juce::AudioBuffer<float> buffer (numChannels, juce::jmax (1, numFrames));
        for (int ch = 0; ch < numChannels; ++ch)
            for (int i = 0; i < numFrames; ++i)
                buffer.setSample (ch, i, signalAt (ch, i));
        if (numFrames > 0)
            writer->writeFromAudioSampleBuffer (buffer, 0, numFrames);
        writer.reset();
        return bytes;
    }

    inline void putLittle32 (juce::MemoryBlock& bytes, size_t offset, juce::uint32 value)
    {
        for (size_t i = 0; i < 4; ++i)
            bytes[offset + i] = (char) (value >> (8 * i));
    }

    // The WAV with a chunk appended after its audio, as tag editors add one; the "RIFF" size
    // counts it unless told otherwise.
    inline juce::MemoryBlock withChunkAfter (juce::MemoryBlock wav, const char* name, const juce::MemoryBlock& content,
                                             bool countInRiff = true)
    {
        juce::MemoryOutputStream out (wav, true);
        out.write (name, 4);
        out.writeInt ((int) content.getSize());
        out << content;
        if ((content.getSize() & 1) != 0)
            out.writeByte (0);
        out.flush();
        if (countInRiff)
            putLittle32 (wav, 4, (juce::uint32) wav.getSize() - 8);
        return wav;
    }

    // Where the first "data" chunk's header begins, or 0.
    inline size_t dataChunkOf (const juce::MemoryBlock& wav)
    {
        for (size_t i = 12; i + 8 <= wav.getSize(); ++i)
            if (std::memcmp (static_cast<const char*> (wav.getData()) + i, "data", 4) == 0)
                return i;
        return 0;
    }

    // Where the first "data" chunk's samples begin, or -1.
    inline juce::int64 dataOffsetOf (const juce::File& wav)
    {
        juce::MemoryBlock bytes;
        wav.loadFileAsData (bytes);
        const auto* data = static_cast<const char*> (bytes.getData());
        for (size_t i = 12; i + 8 <= bytes.getSize(); ++i)
            if (std::memcmp (data + i, "data", 4) == 0)
                return (juce::int64) i + 8;
        return -1;
    }

    // Waits until the writer thread has taken every frame fed so far: it hands each batch it
    // takes to the file at once, so the take's size tells. False after the time-out.
    inline bool waitUntilTaken (ChildRecorder& child)
    {
        const auto file = child.recorder.getRecordingFile();
        const auto end = tolvane_test::deadlineIn (10000);
        // Read again until found: the header may still wait in the writer's buffer.
        for (juce::int64 offset = -1;; juce::Thread::sleep (1))
        {
            if (offset < 0)
                offset = dataOffsetOf (file);
            if (offset >= 0 && file.getSize() >= offset + (juce::int64) child.position * 6)
                return true;
            if (juce::Time::getMillisecondCounter() > end)
                return false;
        }
    }

    // Feeds the frames in parts of a quarter of what the recorder's FIFO holds, each taken by
    // the writer thread before the next: the audio thread never waits, so a writer left without
    // a core for a while (on a loaded machine) would find the FIFO full, and blocks would be
    // dropped. False when the writer did not take a part in time.
    inline bool feedTaken (ChildRecorder& child, int numFrames)
    {
        constexpr int part = 8192;
        for (int done = 0; done < numFrames; done += part)
        {
            child.feed (juce::jmin (part, numFrames - done));
            if (! waitUntilTaken (child))
                return false;
        }
        return true;
    }
}

// Records a note of two seconds in a process whose files may not grow beyond a limit (as a
// full disk refuses more data).
TOLVANE_CHILD_STEP (recorderUnderAFileSizeLimit)
{
    using namespace recorder_recovery_test;
    // Over the limit a write fails instead of ending the process.
    std::signal (SIGXFSZ, SIG_IGN);
    ChildRecorder child;
    recordingsFolder().createDirectory();

    const auto limit = (rlim_t) tolvane_test::childVariable (fileLimitVariable).getLargeIntValue();
    const rlimit sizeLimit { limit, limit };
    if (setrlimit (RLIMIT_FSIZE, &sizeLimit) != 0)
        return 1;

    child.recorder.toggleArmed ("Deep Bass");
    if (child.recorder.isArmed())
    {
        child.voice (KST_MessageTypes::voiceStarted);
        child.feed (88200);
        child.voice (KST_MessageTypes::voiceStopped);
    }

    const auto has = [&child] (int type) { return child.log.contains (type); };
    tolvane_test::runMessageLoopUntil (
        [&] { return has (KST_MessageTypes::recordingFailed) || has (KST_MessageTypes::recordingFinished); }, 5000);
    tolvane_test::runMessageLoopFor (100);

    if (has (KST_MessageTypes::recordingFinished))
        return finishedAnnounced;
    return has (KST_MessageTypes::recordingFailed) ? failureReported : nothingSaid;
}

// Arms, records (or only arms) and then ends as a killed process does, in the middle of it.
TOLVANE_CHILD_STEP (recorderCutShort)
{
    using namespace recorder_recovery_test;
    ChildRecorder child;
    child.recorder.toggleArmed ("Deep Bass");
    if (! child.recorder.isArmed())
        return 1;

    if (tolvane_test::childVariable (cutModeVariable) == "note")
    {
        // The process ends once the writer thread has taken every frame of the note.
        child.voice (KST_MessageTypes::voiceStarted);
        if (! feedTaken (child, framesBeforeTheCut) || ! feedTaken (child, framesAfterTheLastPause))
            return framesNotTaken;
    }
    tolvane_test::endChildHere();
}

//==============================================================================
// However little the disk takes (not even the header, a part of the note), the recording is
// reported as failed and no file is left that claims more than it holds; nothing is announced
// as finished.
TEST (RecorderRecovery, ARecordingThatTheDiskCannotTakeIsReportedAndLeavesNoFile)
{
    using namespace recorder_recovery_test;
    for (const juce::int64 limit : { 0, 100, 4096, 65536 })
    {
        content_test::ScopedMainFolder main;
        const auto outcome = tolvane_test::runChildStep ("recorderUnderAFileSizeLimit",
                                                         { { fileLimitVariable, std::to_string (limit) } });
        EXPECT_EQ (outcome, failureReported) << "limit " << limit;
        EXPECT_TRUE (recordingsFolder().findChildFiles (juce::File::findFiles, false, "*").isEmpty())
            << "limit " << limit;
    }

    // The same note with room to spare is announced: the limit, not the step, made it fail.
    content_test::ScopedMainFolder main;
    EXPECT_EQ (tolvane_test::runChildStep ("recorderUnderAFileSizeLimit", { { fileLimitVariable, "100000000" } }),
               finishedAnnounced);
}

// A note cut short keeps a file that reads as a WAV whose header counts the frames that reached
// the disk up to a recent moment, marked as open; the next start trims it to exactly the frames
// it holds, and its mark goes. An arming cut short before any note leaves a file without sound,
// whole as it is.
TEST (RecorderRecovery, ARecordingCutShortIsReadableAndTheNextStartMakesItsHeaderMatchItsData)
{
    using namespace recorder_recovery_test;
    {
        content_test::ScopedMainFolder main;
        ASSERT_EQ (tolvane_test::runChildStep ("recorderCutShort", { { cutModeVariable, "note" } }),
                   tolvane_test::childEndedOnPurpose)
            << "(" << framesNotTaken << ": the writer thread did not take every frame fed)";

        const auto files = recordingsFolder().findChildFiles (juce::File::findFiles, false, "*.wav");
        ASSERT_EQ (files.size(), 1);
        const auto file = files.getFirst();
        EXPECT_TRUE (file.getFileName().startsWith ("deep-bass (")) << file.getFileName();
        EXPECT_TRUE (KST_AudioFileRender::getOpenMark (file).existsAsFile());

        // Before any repair: readable, and its header never claims more than the file holds.
        const auto cut = readWav (file);
        ASSERT_TRUE (cut.valid);
        const int counted = cut.samples.getNumSamples();
        EXPECT_GT (counted, 0) << "the header follows the data while the note records";
        const auto offset = dataOffsetOf (file);
        ASSERT_GT (offset, 0);
        EXPECT_LE (offset + (juce::int64) counted * 6, file.getSize());

        KST_LibraryRepair::repairNow (*KST_PersistentStore::getInstance(), main.folder);
        EXPECT_FALSE (KST_AudioFileRender::getOpenMark (file).exists());

        const auto repaired = readWav (file);
        ASSERT_TRUE (repaired.valid);
        const int total = framesBeforeTheCut + framesAfterTheLastPause;
        ASSERT_EQ (repaired.samples.getNumSamples(), total);
        EXPECT_EQ (file.getSize(), offset + (juce::int64) total * 6);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < total; i += 97)
                ASSERT_NEAR (repaired.samples.getSample (ch, i), signalAt (ch, i), recorder_test::quantisationTolerance)
                    << ch << " " << i;

        // A whole file is left as it is.
        const auto size = file.getSize();
        EXPECT_TRUE (KST_LibraryRepair::repairRecording (file));
        EXPECT_EQ (file.getSize(), size);
    }

    // An arming cut short before any note leaves a WAV of no frames, whole as it is.
    content_test::ScopedMainFolder main;
    ASSERT_EQ (tolvane_test::runChildStep ("recorderCutShort", { { cutModeVariable, "armed" } }),
               tolvane_test::childEndedOnPurpose);
    const auto files = recordingsFolder().findChildFiles (juce::File::findFiles, false, "*.wav");
    ASSERT_EQ (files.size(), 1);
    juce::MemoryBlock before, after;
    files.getFirst().loadFileAsData (before);
    KST_LibraryRepair::repairNow (*KST_PersistentStore::getInstance(), main.folder);
    ASSERT_TRUE (files.getFirst().loadFileAsData (after));
    EXPECT_EQ (after, before);
    EXPECT_EQ (readWav (files.getFirst()).samples.getNumSamples(), 0);
    EXPECT_FALSE (KST_AudioFileRender::getOpenMark (files.getFirst()).exists());
}

// The repair touches only takes as the recorder leaves them unfinished: whatever else lies in
// "Recordings" (the user's own WAVs, takes tagged or edited since) stays byte for byte as it
// was, even with the recorder's open mark beside it, and nothing is removed but the marks.
TEST (RecorderRecovery, AStartLeavesEveryFileButAnUnfinishedTakeAsItIs)
{
    using namespace recorder_recovery_test;
    const auto take = wavBytes (2, 24, 1000);
    auto cutByACopy = take;
    cutByACopy.setSize (take.getSize() - 600);
    auto otherProgramsUnfinished = wavBytes (1, 16, 1000);
    const auto dataChunk = dataChunkOf (otherProgramsUnfinished);
    ASSERT_GT (dataChunk, 0u);
    putLittle32 (otherProgramsUnfinished, dataChunk + 4, 0);
    putLittle32 (otherProgramsUnfinished, 4, (juce::uint32) dataChunk);
    const juce::MemoryBlock listInfo ("INFOINAM\x05\0\0\0Bass\0", 17), id3 ("ID3\x03\0\0\0\0\0\0", 10),
        artist ("INFOIART", 8);

    struct Case
    {
        const char* what;
        juce::MemoryBlock bytes;
    };
    const std::vector<Case> cases = {
        { "a finished take", take },
        { "a take tagged after its audio", withChunkAfter (take, "LIST", listInfo) },
        { "a take with an id3 chunk after its audio", withChunkAfter (take, "id3 ", id3) },
        { "tags whose writer left the RIFF size", withChunkAfter (take, "LIST", artist, false) },
        { "an 8-bit WAV with its pad byte", wavBytes (1, 8, 1001) },
        { "an empty file", {} },
        { "a take of no frames", wavBytes (2, 24, 0) },
        { "a 16-bit WAV of no frames", wavBytes (1, 16, 0) },
        { "another program's WAV whose header counts nothing", otherProgramsUnfinished },
        { "a take cut off by a copy", cutByACopy },
    };

    content_test::ScopedMainFolder main;
    const auto folder = recordingsFolder();
    ASSERT_TRUE (folder.createDirectory());
    for (size_t i = 0; i < cases.size(); ++i)
    {
        // (The framework's replaceWithData deletes a file for no bytes.)
        juce::FileOutputStream out (folder.getChildFile ("C2-take " + juce::String ((int) i) + ".wav"));
        ASSERT_TRUE (out.openedOk());
        if (! cases[i].bytes.isEmpty())
        {
            ASSERT_TRUE (out.write (cases[i].bytes.getData(), cases[i].bytes.getSize()));
        }
        ASSERT_TRUE (markAsOpen (out.getFile()));
    }

    KST_LibraryRepair::repairNow (*KST_PersistentStore::getInstance(), main.folder);

    for (size_t i = 0; i < cases.size(); ++i)
    {
        const auto file = folder.getChildFile ("C2-take " + juce::String ((int) i) + ".wav");
        juce::MemoryBlock after;
        EXPECT_TRUE (file.existsAsFile()) << cases[i].what;
        file.loadFileAsData (after);
        EXPECT_TRUE (after == cases[i].bytes)
            << cases[i].what << ": " << cases[i].bytes.getSize() << " bytes, now " << after.getSize();
        EXPECT_FALSE (KST_AudioFileRender::getOpenMark (file).exists()) << cases[i].what;
    }
}

// A recorder that is writing holds its file: a repair meanwhile leaves it alone.
TEST_F (RecorderFixture, AFileBeingRecordedIsNotRepaired)
{
    recorder->toggleArmed ("Deep Bass");
    voiceStarted (36);
    feed (512);
    tolvane_test::runMessageLoopFor (50);
    const auto file = recorder->getRecordingFile();
    const auto size = file.getSize();

    EXPECT_FALSE (KST_LibraryRepair::repairRecording (file));
    EXPECT_TRUE (file.existsAsFile());
    EXPECT_EQ (file.getSize(), size);
    EXPECT_TRUE (KST_AudioFileRender::getOpenMark (file).existsAsFile());

    voiceStopped();
    ASSERT_TRUE (waitFor (KST_MessageTypes::recordingFinished));
    EXPECT_EQ (readWav (recorder->getFinalFile()).samples.getNumSamples(), 512);
    EXPECT_EQ (recordedFiles(), juce::Array<juce::File> (recorder->getFinalFile()));
}

//==============================================================================
namespace recorder_recovery_test
{
    const char* const endAtFlushVariable = "TOLVANE_TEST_END_AT_FLUSH";

    // Fewer frames than the header follows during a note: a take cut short holds them all while
    // its header counts none.
    constexpr int framesOfAShortTake = 4096;

    // An ID3v1 tag as taggers append it to any file: 128 bytes from "TAG", no genre.
    inline juce::MemoryBlock id3v1Tag()
    {
        juce::MemoryBlock tag (128, true);
        std::memcpy (tag.getData(), "TAGDeep Bass", 12);
        tag[127] = (char) 0xff;
        return tag;
    }

    // An APEv2 tag: its header, one item ("Title") and its footer.
    inline juce::MemoryBlock apeTag()
    {
        juce::MemoryOutputStream item;
        item.writeInt (9);
        item.writeInt (0);
        item.write ("Title", 6);
        item.write ("Deep Bass", 9);

        juce::MemoryOutputStream tag;
        for (const bool isHeader : { true, false })
        {
            if (! isHeader)
                tag << item.getMemoryBlock();
            tag.write ("APETAGEX", 8);
            tag.writeInt (2000);
            tag.writeInt ((int) item.getDataSize() + 32);
            tag.writeInt (1);
            tag.writeInt ((int) (0x80000000u | (isHeader ? 0x20000000u : 0u)));
            tag.writeInt64 (0);
        }
        return tag.getMemoryBlock();
    }

    // A take as the recorder leaves it when it is cut short at the start of its note: frames
    // on the disk, a header that counts none of them.
    inline juce::MemoryBlock takeCutShort (int numFrames)
    {
        auto take = wavBytes (2, 24, numFrames);
        const auto dataChunk = dataChunkOf (take);
        putLittle32 (take, dataChunk + 4, 0);
        putLittle32 (take, 4, (juce::uint32) dataChunk);
        return take;
    }

    inline juce::MemoryBlock bytesOf (const juce::File& file)
    {
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        return bytes;
    }

    // Every file in "Recordings", hidden ones too, links as links.
    inline juce::StringArray namesInRecordings()
    {
        juce::StringArray names;
        for (const auto& entry :
             std::filesystem::directory_iterator (recordingsFolder().getFullPathName().toStdString()))
            names.add (juce::String::fromUTF8 (entry.path().filename().string().c_str()));
        names.sort (false);
        return names;
    }
}

// Two instances record at once, each a take of its own, when the process dies in the middle of
// their notes (once every frame fed has reached the takes).
TOLVANE_CHILD_STEP (recordersCutShortTogether)
{
    using namespace recorder_recovery_test;
    ChildRecorder first, second;
    first.recorder.toggleArmed ("Deep Bass");
    second.recorder.toggleArmed ("Deep Bass");
    if (! first.recorder.isArmed() || ! second.recorder.isArmed())
        return 1;

    first.voice (KST_MessageTypes::voiceStarted);
    second.voice (KST_MessageTypes::voiceStarted);
    for (int done = 0; done < framesOfAShortTake; done += 512)
    {
        first.feed (512);
        second.feed (512);
    }
    const auto written = (juce::int64) (104 + framesOfAShortTake * 6);
    const auto end = tolvane_test::deadlineIn (10000);
    while ((first.recorder.getRecordingFile().getSize() < written
            || second.recorder.getRecordingFile().getSize() < written)
           && juce::Time::getMillisecondCounter() < end)
        juce::Thread::sleep (5);
    tolvane_test::endChildHere();
}

// Records a whole note and ends itself at the given flush of the recorder's files (its open
// mark's, the take's at its end, those of its move to the final name), as a crash there would.
TOLVANE_CHILD_STEP (recorderEndedAtAFlush)
{
    using namespace recorder_recovery_test;
    const int endAt = tolvane_test::childVariable (endAtFlushVariable).getIntValue();
    std::atomic<int> flushes { 0 };
    KST_FileManager::setFlushObserver (
        [&] (const juce::File&)
        {
        if (++flushes == endAt)
            tolvane_test::endChildHere();
    });

    ChildRecorder child;
    child.recorder.toggleArmed ("Deep Bass");
    if (child.recorder.isArmed())
    {
        child.voice (KST_MessageTypes::voiceStarted);
        child.feed (framesOfAShortTake);
        child.voice (KST_MessageTypes::voiceStopped);
        tolvane_test::runMessageLoopUntil ([&] { return child.log.contains (KST_MessageTypes::recordingFinished); },
                                           5000);
    }
    KST_FileManager::setFlushObserver (nullptr);
    return child.log.contains (KST_MessageTypes::recordingFinished) ? finishedAnnounced : nothingSaid;
}

// A finished take is the musician's: a start leaves it byte for byte as it is, whatever a tagger
// or another program has appended after its audio (none of it a chunk that the repair could
// recognise). Also a take that keeps its first name, as its instance went in the middle of the
// note.
TEST_F (RecorderFixture, AStartLeavesAFinishedTakeAsItIsWhateverFollowsItsAudio)
{
    using namespace recorder_recovery_test;
    struct Case
    {
        const char* what;
        juce::MemoryBlock tail;
        bool instanceWent = false;
    };
    const std::vector<Case> cases = {
        { "an ID3v1 tag", id3v1Tag() },
        { "an APEv2 tag", apeTag() },
        { "one stray byte", juce::MemoryBlock ("\n", 1) },
        { "an ID3v1 tag after a note that its instance cut off", id3v1Tag(), true },
    };

    std::vector<juce::File> takes;
    std::vector<juce::MemoryBlock> before;
    for (const auto& c : cases)
    {
        if (c.instanceWent)
        {
            recorder->toggleArmed (c.what);
            voiceStarted (36);
            feed (64);
            takes.push_back (recorder->getRecordingFile());
            recorder->removeListener (&log);
            recorder = std::make_unique<KST_AudioFileRender> (nullptr, nullptr);
            recorder->addListener (&log, true);
        }
        else
        {
            recordOneBlockNote (c.what, 36);
            takes.push_back (recorder->getFinalFile());
        }
        {
            juce::FileOutputStream out (takes.back());
            ASSERT_TRUE (out.openedOk()) << c.what;
            ASSERT_TRUE (out.write (c.tail.getData(), c.tail.getSize())) << c.what;
        }
        before.push_back (bytesOf (takes.back()));
        ASSERT_EQ (before.back().getSize(), 104 + 64 * 6 + c.tail.getSize()) << c.what;
    }

    KST_LibraryRepair::repairNow (*KST_PersistentStore::getInstance(), main.folder);

    for (size_t i = 0; i < cases.size(); ++i)
    {
        const auto after = bytesOf (takes[i]);
        EXPECT_TRUE (after == before[i]) << cases[i].what << ": " << before[i].getSize() << " bytes, now "
                                         << after.getSize() << " (" << readWav (takes[i]).samples.getNumSamples()
                                         << " frames)";
    }
    EXPECT_EQ (recordedFiles().size(), (int) cases.size()) << "only the takes, no marks";
}

// A process that dies at any step of a take (its mark made, its audio written, its end written,
// its mark removed, its move to the final name), or while two instances record at once: after
// the next start every take holds what its header counts, and no mark is left.
TEST (RecorderRecovery, ATakeEndedAtAnyStepIsWholeAfterTheNextStartAndLeavesNoMark)
{
    using namespace recorder_recovery_test;
    const auto takeFrames = [] (const juce::File& take)
    {
        const auto wav = readWav (take);
        return wav.valid && dataOffsetOf (take) + (juce::int64) wav.samples.getNumSamples() * 6 == take.getSize()
                   ? wav.samples.getNumSamples()
                   : -1;
    };

    {
        SCOPED_TRACE ("two takes in the middle of their notes");
        content_test::ScopedMainFolder main;
        ASSERT_EQ (tolvane_test::runChildStep ("recordersCutShortTogether"), tolvane_test::childEndedOnPurpose);
        const auto takes = recordingsFolder().findChildFiles (juce::File::findFiles, false, "*.wav");
        ASSERT_EQ (takes.size(), 2);
        for (const auto& take : takes)
        {
            ASSERT_TRUE (KST_AudioFileRender::getOpenMark (take).existsAsFile()) << take.getFileName();
            ASSERT_EQ (readWav (take).samples.getNumSamples(), 0) << "the header counts none of the frames yet";
            ASSERT_EQ (take.getSize(), 104 + framesOfAShortTake * 6);
        }

        KST_LibraryRepair::repairNow (*KST_PersistentStore::getInstance(), main.folder);

        juce::StringArray names;
        for (const auto& take : takes)
        {
            names.add (take.getFileName());
            EXPECT_EQ (takeFrames (take), framesOfAShortTake) << take.getFileName();
            const auto wav = readWav (take);
            for (int i = 0; i < wav.samples.getNumSamples(); i += 97)
                ASSERT_NEAR (wav.samples.getSample (1, i), signalAt (1, i), recorder_test::quantisationTolerance);
        }
        names.sort (false);
        EXPECT_EQ (namesInRecordings(), names);
    }

    // Ended at the first flush, the second, ... until a note gets through.
    int endedWithAMarkedWholeTake = 0;
    bool finished = false;
    for (int endAt = 1; endAt <= 20 && ! finished; ++endAt)
    {
        SCOPED_TRACE ("ended at flush " + std::to_string (endAt));
        content_test::ScopedMainFolder main;
        const int outcome = tolvane_test::runChildStep ("recorderEndedAtAFlush",
                                                        { { endAtFlushVariable, std::to_string (endAt) } });
        finished = outcome == finishedAnnounced;
        if (! finished)
        {
            ASSERT_EQ (outcome, tolvane_test::childEndedOnPurpose);
        }

        const auto takes = recordingsFolder().findChildFiles (juce::File::findFiles, false, "*.wav");
        ASSERT_EQ (takes.size(), 1);
        const auto take = takes.getFirst();
        if (KST_AudioFileRender::getOpenMark (take).existsAsFile() && take.getSize() > 104)
            ++endedWithAMarkedWholeTake;

        KST_LibraryRepair::repairNow (*KST_PersistentStore::getInstance(), main.folder);

        // The whole note, or nothing when the process ended before the take's first byte.
        if (take.getSize() > 0)
        {
            EXPECT_EQ (takeFrames (take), framesOfAShortTake);
        }
        EXPECT_EQ (namesInRecordings(), juce::StringArray (take.getFileName()));
    }
    EXPECT_TRUE (finished);
    EXPECT_GE (endedWithAMarkedWholeTake, 1) << "a step between the take's end and its mark's removal";
}

// Only a take that its own mark names is repaired: a mark that is a link, a pipe or not of the
// plug-in's form leaves everything as it is; a mark whose take has gone, or whose take's name
// now holds another file (or a link to the marked file), goes, and that file stays as it is. A
// take of an earlier version, which made no marks, is left as it is.
TEST (RecorderRecovery, AStartRepairsOnlyATakeThatItsOwnMarkNames)
{
    using namespace recorder_recovery_test;
    content_test::ScopedMainFolder main;
    const auto scratch = tolvane_test::newScratchFolder ("tolvane-takes-");
    ASSERT_TRUE (scratch.createDirectory());
    const auto folder = recordingsFolder();
    ASSERT_TRUE (folder.createDirectory());

    const auto cut = takeCutShort (1000);
    const auto whole = wavBytes (2, 24, 1000);
    const auto writeTake = [&] (const juce::File& file) { return file.replaceWithData (cut.getData(), cut.getSize()); };
    const auto link = [] (const juce::File& at, const juce::File& target)
    { return ::symlink (target.getFullPathName().toRawUTF8(), at.getFullPathName().toRawUTF8()) == 0; };

    struct Case
    {
        const char* what;
        std::function<bool (const juce::File& take, const juce::File& mark)> setUp;
        bool repaired, markStays;
    };
    const std::vector<Case> cases = {
        { "its own mark", [&] (const juce::File& take, const juce::File&) { return writeTake (take) && markAsOpen (take); },
          true, false },
        { "no mark, as an earlier version left it", [&] (const juce::File& take, const juce::File&) { return writeTake (take); },
          false, false },
        { "a mark that is a link to a mark of the plug-in's form",
          [&] (const juce::File& take, const juce::File& mark)
          {
              return writeTake (take) && markAsOpen (take) && mark.moveFileTo (scratch.getChildFile ("mark"))
                     && link (mark, scratch.getChildFile ("mark"));
          },
          false, true },
        { "a mark not of the plug-in's form",
          [&] (const juce::File& take, const juce::File& mark)
          { return writeTake (take) && mark.replaceWithText ("tolvane-take-open 1\nmine\n", false, false, "\n"); },
          false, true },
        { "a mark that is a pipe",
          [&] (const juce::File& take, const juce::File& mark)
          { return writeTake (take) && ::mkfifo (mark.getFullPathName().toRawUTF8(), 0644) == 0; },
          false, true },
        { "a mark whose take has gone",
          [&] (const juce::File& take, const juce::File&) { return writeTake (take) && markAsOpen (take) && take.deleteFile(); },
          false, false },
        { "a mark whose take's name holds another file",
          [&] (const juce::File& take, const juce::File&)
          {
              const auto other = take.getSiblingFile ("other.wav");
              return writeTake (take) && markAsOpen (take) && writeTake (other) && other.moveFileTo (take);
          },
          false, false },
        { "a mark whose take's name is a link to the marked file",
          [&] (const juce::File& take, const juce::File&)
          {
              const auto outside = scratch.getChildFile ("outside.wav");
              return writeTake (outside) && markAsOpen (outside)
                     && KST_AudioFileRender::getOpenMark (outside).moveFileTo (KST_AudioFileRender::getOpenMark (take))
                     && link (take, outside);
          },
          false, false },
    };

    std::vector<juce::File> takes;
    for (size_t i = 0; i < cases.size(); ++i)
    {
        takes.push_back (folder.getChildFile ("take " + juce::String ((int) i) + " (2024-01-01 10-00-00).wav"));
        ASSERT_TRUE (cases[i].setUp (takes.back(), KST_AudioFileRender::getOpenMark (takes.back()))) << cases[i].what;
    }

    KST_LibraryRepair::repairNow (*KST_PersistentStore::getInstance(), main.folder);

    for (size_t i = 0; i < cases.size(); ++i)
    {
        const auto& take = takes[i];
        const auto mark = KST_AudioFileRender::getOpenMark (take);
        SCOPED_TRACE (cases[i].what);
        EXPECT_EQ (std::filesystem::is_symlink (mark.getFullPathName().toStdString())
                       || std::filesystem::exists (mark.getFullPathName().toStdString()),
                   cases[i].markStays);
        if (take.exists())
        {
            EXPECT_TRUE (bytesOf (take) == (cases[i].repaired ? whole : cut)) << bytesOf (take).getSize() << " bytes";
        }
    }
    EXPECT_FALSE (takes[5].exists()) << "nothing is made in a gone take's place";
    EXPECT_TRUE (bytesOf (scratch.getChildFile ("outside.wav")) == cut);
    EXPECT_TRUE (scratch.getChildFile ("mark").existsAsFile());
    EXPECT_TRUE (std::filesystem::is_symlink (takes[7].getFullPathName().toStdString()));
    scratch.deleteRecursively();
}

// A mount may number a take anew (a btrfs subvolume at each mount, a drive on another port,
// exFAT and FAT at every mount), and a file copied over the take's name keeps its inode (a new
// one may reuse it): a mark names its take by the token that its header and its mark share,
// whatever the numbers. A killed take is repaired under any numbers, while another file under
// its name (of another form, another killed take, a finished take or another program's WAV
// tagged after its audio) stays byte for byte as it is, under the mark's numbers too. A mark of
// the first form, which has no token, names its take by its numbers alone.
TEST_F (RecorderFixture, AKilledTakeIsRepairedWhateverNumbersAMountGaveItAndNoOtherFileUnderItsName)
{
    using namespace recorder_recovery_test;
    using Mark = KST_AudioFileRender::OpenMark;

    // Takes killed in the middle of their notes: their headers count none of their frames.
    ASSERT_EQ (tolvane_test::runChildStep ("recordersCutShortTogether"), tolvane_test::childEndedOnPurpose);
    const auto killedTakes = recordings().findChildFiles (juce::File::findFiles, false, "*.wav");
    ASSERT_EQ (killedTakes.size(), 2);
    Mark killedMark;
    ASSERT_TRUE (
        KST_AudioFileRender::readOpenMarkText (KST_AudioFileRender::getOpenMark (killedTakes[0]).loadFileAsString(),
                                               killedMark));
    ASSERT_TRUE (killedMark.hasToken);
    const auto killed = bytesOf (killedTakes[0]);
    ASSERT_EQ (killed.getSize(), 104u + framesOfAShortTake * 6u);
    ASSERT_EQ (readWav (killedTakes[0]).samples.getNumSamples(), 0);
    const auto otherKilled = bytesOf (killedTakes[1]);
    ASSERT_EQ (otherKilled.getSize(), killed.getSize());
    ASSERT_FALSE (otherKilled == killed) << "each take has a token of its own";
    for (const auto& take : killedTakes)
    {
        ASSERT_TRUE (take.deleteFile() && KST_AudioFileRender::getOpenMark (take).deleteFile());
    }

    // What the repair makes of it: the header counts every frame.
    auto repaired = killed;
    putLittle32 (repaired, 100, (juce::uint32) framesOfAShortTake * 6);
    putLittle32 (repaired, 4, (juce::uint32) killed.getSize() - 8);

    // A take that this recorder finished, tagged since by another program.
    recordOneBlockNote ("Finished", 36);
    auto finishedTagged = bytesOf (recorder->getFinalFile());
    finishedTagged.append (id3v1Tag().getData(), 128);
    ASSERT_TRUE (recorder->getFinalFile().deleteFile());
    // Another program's 16-bit WAV whose header counts nothing yet.
    auto otherForm = wavBytes (1, 16, framesOfAShortTake);
    const auto dataChunk = dataChunkOf (otherForm);
    ASSERT_GT (dataChunk, 0u);
    putLittle32 (otherForm, dataChunk + 4, 0);
    putLittle32 (otherForm, 4, (juce::uint32) dataChunk);
    // Another program's WAV of the recorder's form (no token in its header), tagged likewise.
    auto otherTagged = wavBytes (2, 24, 64);
    otherTagged.append (id3v1Tag().getData(), 128);

    struct Case
    {
        const char* what;
        juce::MemoryBlock bytes;
        juce::uint64 deviceShift, inodeShift;
        bool withToken, repaired;
    };
    const std::vector<Case> cases = {
        { "the killed take, its numbers", killed, 0, 0, true, true },
        { "the killed take, another device", killed, 1, 0, true, true },
        { "the killed take, another inode", killed, 0, 1, true, true },
        { "the killed take, another device and inode", killed, 1, 1, true, true },
        { "another form under its name", otherForm, 1, 1, true, false },
        { "a finished take tagged after its audio under its name", finishedTagged, 1, 1, true, false },
        { "another killed take in its place, its numbers", otherKilled, 0, 0, true, false },
        { "a finished take tagged after its audio in its place, its numbers", finishedTagged, 0, 0, true, false },
        { "another program's WAV of its form tagged after its audio in its place, its numbers", otherTagged, 0, 0, true,
          false },
        { "the killed take, a mark of the first form with its numbers", killed, 0, 0, false, true },
        { "the killed take, a mark of the first form with other numbers", killed, 1, 1, false, false },
    };

    juce::StringArray names;
    for (size_t i = 0; i < cases.size(); ++i)
    {
        const auto take = recordings().getChildFile ("take " + juce::String ((int) i) + " (2024-01-01 10-00-00).wav");
        names.add (take.getFileName());
        struct stat info;
        ASSERT_TRUE (take.replaceWithData (cases[i].bytes.getData(), cases[i].bytes.getSize())
                     && ::stat (take.getFullPathName().toRawUTF8(), &info) == 0)
            << cases[i].what;
        Mark mark = killedMark;
        mark.device = (juce::uint64) info.st_dev + cases[i].deviceShift;
        mark.inode = (juce::uint64) info.st_ino + cases[i].inodeShift;
        mark.hasToken = cases[i].withToken;
        ASSERT_TRUE (recorder_test::writeOpenMark (take, mark)) << cases[i].what;
    }

    KST_LibraryRepair::repairNow (*KST_PersistentStore::getInstance(), main.folder);

    for (size_t i = 0; i < cases.size(); ++i)
    {
        SCOPED_TRACE (cases[i].what);
        const auto take = recordings().getChildFile (names[(int) i]);
        const auto after = bytesOf (take);
        EXPECT_TRUE (after == (cases[i].repaired ? repaired : cases[i].bytes))
            << after.getSize() << " bytes, " << readWav (take).samples.getNumSamples() << " frames";
        if (cases[i].repaired)
        {
            EXPECT_EQ (readWav (take).samples.getNumSamples(), framesOfAShortTake);
        }
    }
    names.sort (false);
    EXPECT_EQ (namesInRecordings(), names) << "every mark is gone";
}
