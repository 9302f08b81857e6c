#include "content/KST_AudioFileRender.h"

#include "content/KST_FileManager.h"
#include "content/KST_PresetManager.h"
#include "core/framework/KST_AtomicFile.h"
#include "core/framework/KST_LevelManagerInterface.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#if ! JUCE_WINDOWS
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace
{
    constexpr int streamBufferBytes = 32768;
    constexpr int fifoSamples = 32768;
    constexpr int bitsPerSample = 24;
    constexpr int writerThreadIntervalMs = 10;
    // How often, in frames, the header is brought up to the data while a note records.
    constexpr int headerIntervalFrames = 8192;
    // Room left in a file name for the date after it, a number, the note in front, and the
    // open mark's name with the temporary its write makes (25 bytes more than the take's).
    constexpr int maxBaseNameBytes = KST_FileManager::maxNameBytes - 64;
    const char* const openMarkSuffix = ".open";

    juce::String makeSafeBaseName (const juce::String& presetName)
    {
        juce::String base;
        for (auto c : presetName.toLowerCase())
        {
            if (c == ' ' || c == '/' || c == '\\')
                base << '-';
            else if (c >= 0x20 && c != 0x7f)
                base << juce::String::charToString (c);
        }

        while (base.contains (".."))
            base = base.replace ("..", ".");

        // The framework reads a leading "~" as a home folder, and the folder manager refuses
        // such names: a preset from a pack or another system may well carry one.
        if (base.startsWithChar ('~'))
            base = "-" + base.substring (1);

        while ((int) base.getNumBytesAsUTF8() > maxBaseNameBytes)
            base = base.dropLastCharacters (1);

        return base;
    }

    // The recording's file, written with every write's outcome checked: a failed or short
    // write raises the recorder's flag and fails every later write. Writes are gathered in a
    // buffer and reach the file at setPosition and flush, in order, so the header that the WAV
    // writer rewrites at its position 0 never reaches the file before the data it counts. The
    // file is locked while it is open, which tells a repair at another start that it is being
    // written. Every header carries the take's token (see KST_AudioFileRender::OpenMark).
    class CheckedRecordingStream final : public juce::OutputStream
    {
    public:
        CheckedRecordingStream (int fileDescriptor, std::atomic<bool>& failedFlag,
                                const juce::uint8 (&takeToken)[KST_AudioFileRender::takeTokenBytes])
            : fd (fileDescriptor), failed (failedFlag), buffer ((size_t) streamBufferBytes)
        {
            std::memcpy (token, takeToken, sizeof (token));
        }

        ~CheckedRecordingStream() override
        {
            writeBuffered();
#if ! JUCE_WINDOWS
            if (::close (fd) != 0)
                failed.store (true);
#endif
        }

        void flush() override
        {
            writeBuffered();
        }

        // Always possible: a write that failed is told by the flag (the WAV writer takes a
        // failed seek for a stream that cannot seek at all).
        bool setPosition (juce::int64 newPosition) override
        {
            writeBuffered();
            position = newPosition;
            return true;
        }

        juce::int64 getPosition() override
        {
            return position + (juce::int64) used;
        }

        bool write (const void* data, size_t numBytes) override
        {
            if (failed.load())
                return false;
            if (used + numBytes > buffer.getSize())
                writeBuffered();
            if (numBytes >= buffer.getSize())
                return writeAt (data, numBytes);

            std::memcpy (static_cast<char*> (buffer.getData()) + used, data, numBytes);
            used += numBytes;
            return ! failed.load();
        }

    private:
        void writeBuffered()
        {
            // The WAV writer rewrites its header alone, after a move to position 0; the token
            // goes into the same write, so that no header without it ever reaches the file.
            if (position == 0)
                stampToken (static_cast<juce::uint8*> (buffer.getData()), used);
            if (used > 0)
                writeAt (buffer.getData(), used);
            used = 0;
        }

        // Into the header's "JUNK" chunk, which the writer leaves zero. A header of another
        // form (the 64-bit one the writer switches to past 4 GiB) is left as it is.
        void stampToken (juce::uint8* header, size_t numBytes) const
        {
            static const juce::uint8 junkChunk[8] = { 'J', 'U', 'N', 'K', 52, 0, 0, 0 };
            constexpr size_t junkStart = 12, junkEnd = 72;
            if (numBytes < junkEnd || std::memcmp (header + junkStart, junkChunk, sizeof (junkChunk)) != 0
                || ! std::all_of (header + junkStart + 8, header + junkEnd, [] (juce::uint8 b) { return b == 0; }))
                return;
            std::memcpy (header + KST_AudioFileRender::takeTokenOffset, token, sizeof (token));
        }

        bool writeAt (const void* data, size_t numBytes)
        {
            if (failed.load())
                return false;
#if JUCE_WINDOWS
            juce::ignoreUnused (data, numBytes);
            failed.store (true);
            return false;
#else
            const auto* bytes = static_cast<const char*> (data);
            size_t done = 0;
            while (done < numBytes)
            {
                const auto n = ::pwrite (fd, bytes + done, numBytes - done, (off_t) (position + (juce::int64) done));
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                {
                    failed.store (true);
                    return false;
                }
                done += (size_t) n;
            }
            position += (juce::int64) numBytes;
            return true;
#endif
        }

        const int fd;
        std::atomic<bool>& failed;
        juce::uint8 token[KST_AudioFileRender::takeTokenBytes];
        juce::MemoryBlock buffer;
        size_t used = 0;
        juce::int64 position = 0;
    };
}

KST_AudioFileRender::KST_AudioFileRender (KST_LevelManagerInterface* levelManagerToUse,
                                          KST_PresetManager* presetManagerToUse)
    : levelManager (levelManagerToUse), presetManager (presetManagerToUse)
{
    if (levelManager != nullptr)
        levelManager->addListener (this, false);
}

KST_AudioFileRender::~KST_AudioFileRender()
{
    if (levelManager != nullptr)
        levelManager->removeListener (this);

    cancelPendingUpdate();
    // Waits for a finisher call in progress, which may itself wait for stateLock.
    writerThread.removeTimeSliceClient (&finisher);

    {
        const juce::ScopedLock sl (stateLock);
        finishStoppedRecording();

        // An arming that never heard a note leaves no empty file behind; a recording cut off
        // here keeps what it has under its first name, whole (or marked as open for the next
        // start to repair, when its end could not be written).
        const bool waitingForNote = state.exchange (idle) == armed;
        const bool whole = closeWriter();
        if (waitingForNote)
            discardRecordingFile();
        else if (whole && KST_FileManager::flushToDisk (recordingFile))
            removeOpenMark();
    }

    writerThread.stopThread (1000);
}

//==============================================================================
void KST_AudioFileRender::setSampleRate (float newSampleRate)
{
    sampleRate.store (newSampleRate);

    const juce::ScopedLock sl (stateLock);
    int expected = armed;
    if (writer != nullptr && openedSampleRate != newSampleRate && state.compare_exchange_strong (expected, idle))
    {
        if (openWriter (recordingFile))
            state.store (armed);
        else
            failRecording();
    }
}

void KST_AudioFileRender::writeBlock (const float* const* channels, int numChannels, int numSamples) noexcept
{
    if (state.load() != recording || channels == nullptr || numChannels <= 0 || numSamples <= 0)
        return;

    // The take cannot be withdrawn while a block holds it (closeWriter waits for the block).
    writerInUse.store (true);
    if (auto* target = activeTake.load())
    {
        const float* pair[2] = { channels[0], channels[numChannels > 1 ? 1 : 0] };
        int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
        target->fifo.prepareToWrite (numSamples, start1, size1, start2, size2);
        if (size1 + size2 == numSamples)
        {
            for (int ch = 0; ch < 2; ++ch)
            {
                if (size1 > 0)
                    target->audio.copyFrom (ch, start1, pair[ch], size1);
                if (size2 > 0)
                    target->audio.copyFrom (ch, start2, pair[ch] + size1, size2);
            }
            target->fifo.finishedWrite (numSamples);
        }
    }
    writerInUse.store (false);
}

void KST_AudioFileRender::messageReceived (KST_Message* message)
{
    if (message == nullptr)
        return;

    if (message->type == KST_MessageTypes::voiceStarted)
    {
        if (state.load() != armed)
            return;

        note.store ((int) message->payload[0]);

        // An arming always has its file open (one that cannot be opened ends the arming).
        int expected = armed;
        if (activeTake.load() == nullptr || ! state.compare_exchange_strong (expected, recording))
            return;

        startPending.store (true);
    }
    else if (message->type == KST_MessageTypes::voiceStopped)
    {
        int expected = recording;
        state.compare_exchange_strong (expected, stopping);
    }
}

//==============================================================================
void KST_AudioFileRender::toggleArmed()
{
    toggleArmed (presetManager != nullptr ? presetManager->getCurrentPresetName() : juce::String());
}

void KST_AudioFileRender::toggleArmed (const juce::String& presetName)
{
    bool nowArmed = false;
    {
        const juce::ScopedLock sl (stateLock);
        finishStoppedRecording();

        if (state.load() != idle)
        {
            state.store (idle);
            startPending.store (false);
            closeWriter();
            // Forgotten once deleted: a later cancel must not delete a file that someone else
            // has since made under that name.
            discardRecordingFile();
            post (KST_MessageTypes::recorderDisarmed);
        }
        else
        {
            // A finished recording is no longer the one on offer once a new one is armed, so a
            // later cancel leaves it alone.
            finalFile = juce::File();
            startPending.store (false);
            createRecordingFile (presetName);
            if (openWriter (recordingFile))
            {
                state.store (armed);
                post (KST_MessageTypes::recorderArmed);
                nowArmed = true;
            }
            else
            {
                // An arming that could never record says so at once.
                failRecording();
            }
        }
    }

    if (nowArmed)
        startWriterThread();
    else
        stopWriterThread();
}

void KST_AudioFileRender::cancelRecording()
{
    {
        const juce::ScopedLock sl (stateLock);
        state.store (idle);
        startPending.store (false);
        closeWriter();
        finalFile.deleteFile();
        finalFile = juce::File();
        discardRecordingFile();
        post (KST_MessageTypes::recorderDisarmed);
    }
    stopWriterThread();
}

bool KST_AudioFileRender::isWriterThreadRunning() const
{
    return writerThread.isThreadRunning();
}

void KST_AudioFileRender::startWriterThread()
{
    writerThread.addTimeSliceClient (&finisher);
    if (! writerThread.isThreadRunning())
        writerThread.startThread();
}

void KST_AudioFileRender::stopWriterThread()
{
    // Waits for a finisher call in progress.
    writerThread.removeTimeSliceClient (&finisher);
    writerThread.stopThread (1000);
}

void KST_AudioFileRender::handleAsyncUpdate()
{
    // Armed again meanwhile: the thread is needed.
    if (state.load() == idle)
        stopWriterThread();
}

bool KST_AudioFileRender::isArmed() const noexcept
{
    const int s = state.load();
    return s == armed || s == recording;
}

juce::File KST_AudioFileRender::getRecordingFile() const
{
    const juce::ScopedLock sl (stateLock);
    return recordingFile;
}

juce::File KST_AudioFileRender::getFinalFile() const
{
    const juce::ScopedLock sl (stateLock);
    return finalFile;
}

//==============================================================================
juce::String KST_AudioFileRender::makeRecordingFileName (const juce::String& presetName, juce::Time time)
{
    return makeSafeBaseName (presetName) + " (" + time.formatted ("%Y-%m-%d %H-%M-%S") + ").wav";
}

juce::File KST_AudioFileRender::getFinalFileName (int noteNumber, const juce::File& file)
{
    return file.getParentDirectory().getChildFile (getNoteNameWithOctave (noteNumber) + "-" + file.getFileName());
}

juce::File KST_AudioFileRender::getOpenMark (const juce::File& take)
{
    return take.getSiblingFile ("." + take.getFileName() + openMarkSuffix);
}

juce::File KST_AudioFileRender::getTakeOfOpenMark (const juce::File& mark)
{
    const auto name = mark.getFileName();
    const auto takeName = name.substring (1, name.length() - (int) std::strlen (openMarkSuffix));
    if (! name.startsWithChar ('.') || ! name.endsWith (openMarkSuffix) || takeName.isEmpty())
        return {};
    return mark.getSiblingFile (takeName);
}

juce::String KST_AudioFileRender::makeOpenMarkText (const OpenMark& mark)
{
    auto text = juce::String (mark.hasToken ? openMarkFirstLine : openMarkFirstLineWithoutToken) + "\n"
                + juce::String (mark.device) + " " + juce::String (mark.inode);
    if (mark.hasToken)
        text << " " << juce::String::toHexString (mark.token, takeTokenBytes, 0);
    return text + "\n";
}

bool KST_AudioFileRender::readOpenMarkText (const juce::String& text, OpenMark& mark)
{
    const auto fields = juce::StringArray::fromTokens (text.fromFirstOccurrenceOf ("\n", false, false), " \n", {});
    if (fields.size() < 2 || ! fields[0].containsOnly ("0123456789") || ! fields[1].containsOnly ("0123456789"))
        return false;
    mark = {};
    mark.device = (juce::uint64) fields[0].getLargeIntValue();
    mark.inode = (juce::uint64) fields[1].getLargeIntValue();
    mark.hasToken = text.startsWith (juce::String (openMarkFirstLine) + "\n");
    if (mark.hasToken)
    {
        const auto& hex = fields[2];
        if (hex.length() != 2 * takeTokenBytes || ! hex.containsOnly ("0123456789abcdef"))
            return false;
        for (int i = 0; i < takeTokenBytes; ++i)
            mark.token[i] = (juce::uint8) hex.substring (2 * i, 2 * i + 2).getHexValue32();
    }
    // Exactly as written: anything else is not this plug-in's mark.
    return makeOpenMarkText (mark) == text;
}

void KST_AudioFileRender::makeTakeToken (juce::uint8 (&token)[takeTokenBytes])
{
#if JUCE_WINDOWS
    const bool drawn = false;
#else
    const bool drawn = ::getrandom (token, sizeof (token), 0) == (ssize_t) sizeof (token);
#endif
    if (! drawn)
    {
        juce::Random random;
        random.setSeedRandomly();
        for (auto& b : token)
            b = (juce::uint8) random.nextInt (256);
    }
    // Never all zeros, as a header without a token holds.
    token[0] |= 0x80;
}

void KST_AudioFileRender::createRecordingFile (const juce::String& presetName)
{
    recordingFile = juce::File();

    auto* fileManager = KST_FileManager::getInstance();
    if (fileManager == nullptr)
        return;

    // Made at once under a name of its own: another instance may arm with the same preset in
    // the same second, and a shared name would lose one of the recordings.
    recordingFile = KST_FileManager::createFreeFile (fileManager->getRecordingsFolder(),
                                                     makeRecordingFileName (presetName, juce::Time::getCurrentTime()));
}

bool KST_AudioFileRender::openWriter (const juce::File& file)
{
    closeWriter();

    if (file == juce::File())
        return false;

#if JUCE_WINDOWS
    return false;
#else
    // The file this recorder made, emptied in place: deleting it would give its name away.
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // Locked while it is written; a repair at another start leaves it alone meanwhile. Marked
    // as open (the mark on the disk) before any byte of it is written, so that a process killed
    // from here on leaves a take that the next start knows to repair.
    struct stat identity;
    if (::flock (fd, LOCK_EX | LOCK_NB) != 0 || ::fstat (fd, &identity) != 0)
    {
        ::close (fd);
        return false;
    }
    OpenMark mark;
    mark.device = (juce::uint64) identity.st_dev;
    mark.inode = (juce::uint64) identity.st_ino;
    mark.hasToken = true;
    makeTakeToken (mark.token);
    const auto markText = makeOpenMarkText (mark);
    if (! KST_AtomicFile::writeFile (getOpenMark (file), markText.toRawUTF8(), markText.getNumBytesAsUTF8()).wasOk())
    {
        ::close (fd);
        return false;
    }
    openMark = getOpenMark (file);
    if (::ftruncate (fd, 0) != 0)
    {
        ::close (fd);
        return false;
    }

    writeFailed.store (false);
    auto stream = std::make_unique<CheckedRecordingStream> (fd, writeFailed, mark.token);
    auto* checked = stream.get();

    const float rate = sampleRate.load();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> fileWriter (
        wav.createWriterFor (stream.get(), rate, juce::AudioChannelSet::stereo(), bitsPerSample, {}, 0));
    if (fileWriter == nullptr)
        return false;
    stream.release(); // now owned by the file writer

    // The header reaches the file now: a disk that takes nothing fails the arming, not the
    // note.
    checked->flush();
    if (writeFailed.load())
        return false;

    {
        const juce::ScopedLock fl (fileLock);
        writer = std::move (fileWriter);
        fileStream = checked;
        take = std::make_unique<Take> (fifoSamples);
        framesSinceHeader = 0;
    }
    openedSampleRate = rate;

    activeTake.store (take.get());
    return true;
#endif
}

bool KST_AudioFileRender::drainTake()
{
    if (take == nullptr || writer == nullptr)
        return true;

    int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
    take->fifo.prepareToRead (take->fifo.getNumReady(), start1, size1, start2, size2);
    bool written = true;
    if (size1 > 0)
        written = writer->writeFromAudioSampleBuffer (take->audio, start1, size1);
    if (written && size2 > 0)
        written = writer->writeFromAudioSampleBuffer (take->audio, start2, size2);
    take->fifo.finishedRead (size1 + size2);

    // What was taken reaches the file now, not when the stream's buffer is full: a process
    // that dies keeps all but the last moments.
    if (written && size1 + size2 > 0)
        fileStream->flush();

    // A safe point: the data is in the file, and the header now counts it.
    framesSinceHeader += size1 + size2;
    if (written && framesSinceHeader >= headerIntervalFrames)
    {
        written = writer->flush();
        framesSinceHeader = 0;
    }
    return written && ! writeFailed.load();
}

bool KST_AudioFileRender::closeWriter()
{
    // A block that read the take before it was withdrawn finishes its write first.
    activeTake.store (nullptr);
    while (writerInUse.load())
        std::this_thread::yield();

    const juce::ScopedLock fl (fileLock);
    if (writer == nullptr)
    {
        take.reset();
        return false;
    }

    // What is left in the FIFO, then the complete header; the stream closes the file.
    bool whole = drainTake();
    whole = writer->flush() && whole;
    writer.reset();
    fileStream = nullptr;
    take.reset();
    return whole && ! writeFailed.load();
}

void KST_AudioFileRender::failRecording()
{
    state.store (idle);
    startPending.store (false);
    closeWriter();
    discardRecordingFile();
    post (KST_MessageTypes::recordingFailed);
    // The writer thread, when it runs, is not needed any more.
    triggerAsyncUpdate();
}

void KST_AudioFileRender::finishStoppedRecording()
{
    int expected = stopping;
    if (! state.compare_exchange_strong (expected, idle))
        return;

    announceStart();

    // A file whose data or header did not all reach the disk is no recording. One that did is
    // finished: its open mark goes before anything else happens to it.
    if (! closeWriter() || ! KST_FileManager::flushToDisk (recordingFile))
    {
        failRecording();
        return;
    }
    removeOpenMark();

    // Never onto a taken name: another instance may finish a recording of the same note in the
    // same second, at the same moment. A move that fails leaves the recording, whole, under its
    // first name, where it is offered.
    const auto wanted = getFinalFileName (note.load(), recordingFile);
    finalFile = KST_FileManager::moveToFreeName (recordingFile, wanted.getParentDirectory(), wanted.getFileName());
    if (finalFile == juce::File())
        finalFile = recordingFile;

    post (KST_MessageTypes::recordingFinished, finalFile.getFullPathName());

    // Finished on the writer thread, which cannot stop itself: the message thread stops it
    // (on the message thread this only posts a message that finds the thread needed or gone).
    triggerAsyncUpdate();
}

void KST_AudioFileRender::discardRecordingFile()
{
    // The take first: cut short between the two, a mark without its take is all that is left,
    // which the next start removes.
    recordingFile.deleteFile();
    recordingFile = juce::File();
    removeOpenMark();
}

void KST_AudioFileRender::removeOpenMark()
{
    if (openMark != juce::File())
        openMark.deleteFile();
    openMark = juce::File();
}

void KST_AudioFileRender::announceStart()
{
    if (startPending.exchange (false))
        post (KST_MessageTypes::recordingStarted);
}

int KST_AudioFileRender::serviceWriterThread()
{
    // The FIFO reaches the file; the message thread takes this lock only for moments.
    bool failed = false;
    {
        const juce::ScopedLock fl (fileLock);
        failed = ! drainTake();
    }

    // Under the lock, so that the announcements keep their order with those of the message
    // thread.
    if (startPending.load() || state.load() == stopping || failed)
    {
        // Only tried: the message thread may hold the lock while it waits for this slice to end
        // (taking this client off the thread), which a wait here would turn into a deadlock.
        const juce::ScopedTryLock sl (stateLock);
        if (! sl.isLocked())
            return 1;
        announceStart();
        // A write that failed ends the take at once (unless it ended meanwhile).
        if (failed && writer != nullptr)
            failRecording();
        else
            finishStoppedRecording();
    }

    return writerThreadIntervalMs;
}

void KST_AudioFileRender::post (int messageType, const juce::String& path)
{
    auto* message = new KST_Message (messageType);
    if (path.isNotEmpty())
        message->payload[0] = path;
    sendMessage (message, posted);
}
