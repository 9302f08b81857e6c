#include "content/KST_AudioFileRender.h"

#include "content/KST_FileManager.h"
#include "content/KST_PresetManager.h"
#include "core/framework/KST_LevelManagerInterface.h"

#include <thread>

namespace
{
    constexpr int streamBufferBytes = 32768;
    constexpr int fifoSamples = 32768;
    constexpr int bitsPerSample = 24;
    constexpr int writerThreadIntervalMs = 10;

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

        return base;
    }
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
        // here keeps what it has under its first name.
        const bool waitingForNote = state.exchange (idle) == armed;
        closeWriter();
        if (waitingForNote)
            recordingFile.deleteFile();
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
        openWriter (recordingFile);
        state.store (armed);
    }
}

void KST_AudioFileRender::writeBlock (const float* const* channels, int numChannels, int numSamples) noexcept
{
    if (state.load() != recording || channels == nullptr || numChannels <= 0 || numSamples <= 0)
        return;

    // The writer cannot be withdrawn while a block holds it (closeWriter waits for the block).
    writerInUse.store (true);
    if (auto* target = activeWriter.load())
    {
        const float* pair[2] = { channels[0], channels[numChannels > 1 ? 1 : 0] };
        target->write (pair, numSamples);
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

        // Without a file (it could not be opened) the arming stays as it is, but the start is
        // still announced.
        int expected = armed;
        if (activeWriter.load() != nullptr && ! state.compare_exchange_strong (expected, recording))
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
            recordingFile.deleteFile();
            // Forgotten once deleted: a later cancel must not delete a file that someone else
            // has since made under that name.
            recordingFile = juce::File();
            post (KST_MessageTypes::recorderDisarmed);
        }
        else
        {
            // A finished recording is no longer the one on offer once a new one is armed, so a
            // later cancel leaves it alone.
            finalFile = juce::File();
            startPending.store (false);
            createRecordingFile (presetName);
            openWriter (recordingFile);
            state.store (armed);
            post (KST_MessageTypes::recorderArmed);
            nowArmed = true;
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
        recordingFile.deleteFile();
        finalFile = juce::File();
        recordingFile = juce::File();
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

    // The file this recorder made, emptied in place: deleting it would give its name away.
    auto stream = std::make_unique<juce::FileOutputStream> (file, streamBufferBytes);
    if (stream->failedToOpen() || ! stream->setPosition (0) || stream->truncate().failed())
        return false;

    const float rate = sampleRate.load();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> fileWriter (
        wav.createWriterFor (stream.get(), rate, juce::AudioChannelSet::stereo(), bitsPerSample, {}, 0));
    if (fileWriter == nullptr)
        return false;

    stream.release(); // now owned by the file writer

    writer = std::make_unique<juce::AudioFormatWriter::ThreadedWriter> (fileWriter.release(), writerThread,
                                                                        fifoSamples);
    openedSampleRate = rate;

    activeWriter.store (writer.get());
    return true;
}

void KST_AudioFileRender::closeWriter()
{
    // A block that read the writer before it was withdrawn finishes its write first.
    activeWriter.store (nullptr);
    while (writerInUse.load())
        std::this_thread::yield();

    // Writes what is left in the FIFO and completes the file's header.
    writer.reset();
}

void KST_AudioFileRender::finishStoppedRecording()
{
    int expected = stopping;
    if (! state.compare_exchange_strong (expected, idle))
        return;

    announceStart();
    closeWriter();
    // Never onto a taken name: another instance may finish a recording of the same note in the
    // same second, at the same moment. A move that fails leaves the recording under its first
    // name.
    const auto wanted = getFinalFileName (note.load(), recordingFile);
    finalFile = KST_FileManager::moveToFreeName (recordingFile, wanted.getParentDirectory(), wanted.getFileName());

    if (finalFile != juce::File())
        post (KST_MessageTypes::recordingFinished, finalFile.getFullPathName());

    // Finished on the writer thread, which cannot stop itself: the message thread stops it
    // (on the message thread this only posts a message that finds the thread needed or gone).
    triggerAsyncUpdate();
}

void KST_AudioFileRender::announceStart()
{
    if (startPending.exchange (false))
        post (KST_MessageTypes::recordingStarted);
}

int KST_AudioFileRender::serviceWriterThread()
{
    // Under the lock, so that the announcements keep their order with those of the message
    // thread.
    if (startPending.load() || state.load() == stopping)
    {
        // Only tried: the message thread may hold the lock while it waits for this slice to end
        // (taking this client off the thread), which a wait here would turn into a deadlock.
        const juce::ScopedTryLock sl (stateLock);
        if (! sl.isLocked())
            return 1;
        announceStart();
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
