// The recorder where the disk takes no more, and where the process dies in the middle of a
// note: each in a process of its own, which the test starts.
#include "ChildSteps.h"
#include "test_recorder_fixture.h"

#include "content/KST_FileManager.h"
#include "content/KST_LibraryRepair.h"
#include "content/KST_PersistentStore.h"

#include <csignal>
#include <sys/resource.h>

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
        nothingSaid = 12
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
        child.voice (KST_MessageTypes::voiceStarted);
        child.feed (framesBeforeTheCut);
        juce::Thread::sleep (100);
        child.feed (framesAfterTheLastPause);
        // Long enough for the writer thread to take the last block.
        juce::Thread::sleep (100);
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
// the disk up to a recent moment; the next start trims it to exactly the frames it holds. An
// arming cut short before any note leaves a file without sound, which the next start removes.
TEST (RecorderRecovery, ARecordingCutShortIsReadableAndTheNextStartMakesItsHeaderMatchItsData)
{
    using namespace recorder_recovery_test;
    {
        content_test::ScopedMainFolder main;
        ASSERT_EQ (tolvane_test::runChildStep ("recorderCutShort", { { cutModeVariable, "note" } }),
                   tolvane_test::childEndedOnPurpose);

        const auto files = recordingsFolder().findChildFiles (juce::File::findFiles, false, "*");
        ASSERT_EQ (files.size(), 1);
        const auto file = files.getFirst();
        EXPECT_TRUE (file.getFileName().startsWith ("deep-bass (")) << file.getFileName();

        // Before any repair: readable, and its header never claims more than the file holds.
        const auto cut = readWav (file);
        ASSERT_TRUE (cut.valid);
        const int counted = cut.samples.getNumSamples();
        EXPECT_GT (counted, 0) << "the header follows the data while the note records";
        const auto offset = dataOffsetOf (file);
        ASSERT_GT (offset, 0);
        EXPECT_LE (offset + (juce::int64) counted * 6, file.getSize());

        KST_LibraryRepair::repairNow (*KST_PersistentStore::getInstance(), main.folder);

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
    const auto files = recordingsFolder().findChildFiles (juce::File::findFiles, false, "*");
    ASSERT_EQ (files.size(), 1);
    juce::MemoryBlock before, after;
    files.getFirst().loadFileAsData (before);
    KST_LibraryRepair::repairNow (*KST_PersistentStore::getInstance(), main.folder);
    ASSERT_TRUE (files.getFirst().loadFileAsData (after));
    EXPECT_EQ (after, before);
    EXPECT_EQ (readWav (files.getFirst()).samples.getNumSamples(), 0);
}

// The repair touches only takes that the recorder left unfinished: whatever else lies in
// "Recordings" (the user's own WAVs, takes tagged or edited since) stays byte for byte as it
// was, and nothing is removed.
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

    voiceStopped();
    ASSERT_TRUE (waitFor (KST_MessageTypes::recordingFinished));
    EXPECT_EQ (readWav (recorder->getFinalFile()).samples.getNumSamples(), 512);
}
