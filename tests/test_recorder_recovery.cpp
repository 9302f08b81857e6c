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

    content_test::ScopedMainFolder main;
    ASSERT_EQ (tolvane_test::runChildStep ("recorderCutShort", { { cutModeVariable, "armed" } }),
               tolvane_test::childEndedOnPurpose);
    ASSERT_EQ (recordingsFolder().findChildFiles (juce::File::findFiles, false, "*").size(), 1);
    KST_LibraryRepair::repairNow (*KST_PersistentStore::getInstance(), main.folder);
    EXPECT_TRUE (recordingsFolder().findChildFiles (juce::File::findFiles, false, "*").isEmpty());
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
