#pragma once

#include "content/KST_NoteNames.h"
#include "core/framework/KST_Message.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <memory>

class KST_LevelManagerInterface;
class KST_PresetManager;

// Records one note of the synth's output to a 24-bit stereo WAV file in "Recordings".
//
// The record button arms it; the recording runs from the voice's start (message 13) to the
// moment it falls silent (message 14), then the file is renamed after the played note and
// announced with its path (message 12) so that the editor can offer it for dragging. One
// arming records at most one note.
//
// Threads: the audio thread calls writeBlock and delivers messages 13 and 14; neither opens,
// closes or renames a file, allocates or waits. The file is opened when the recorder is armed
// (message thread), so the audio thread only has to flip the state to start and stop; the
// writer thread ("KST_AudioFileRender_Thread") drains the FIFO to disk, closes and renames
// the finished file and posts the announcements. The writer thread runs only from an arming to
// the end of its recording (or the disarming): an instance whose recorder is not armed has no
// thread for it. toggleArmed, cancelRecording and setSampleRate run on the message thread.
class KST_AudioFileRender : public KST_MessageBroadcaster,
                            public KST_MessageListener,
                            private juce::AsyncUpdater
{
public:
    // Joins the level manager's synchronous listeners (either pointer may be null).
    KST_AudioFileRender (KST_LevelManagerInterface* levelManager, KST_PresetManager* presetManager);
    ~KST_AudioFileRender() override;

    // Sample rate of new files. A file opened by an arming that has not started recording yet
    // is reopened at the new rate.
    void setSampleRate (float newSampleRate);

    // Audio thread: appends one rendered block while recording. Takes the first two channels;
    // a mono block is recorded on both channels. A block for which the FIFO has no room, or
    // that arrives while the writer is being withdrawn, is dropped whole.
    void writeBlock (const float* const* channels, int numChannels, int numSamples) noexcept;

    // Record button: disarms when armed (the file is discarded, message 10), otherwise arms
    // with a new file named after the preset (message 9). Without a name the preset manager's
    // current preset name is used.
    void toggleArmed();
    void toggleArmed (const juce::String& presetName);
    // Reset button: ends any recording and deletes both the file being recorded and the
    // finished recording on offer; message 10.
    void cancelRecording();

    bool isArmed() const noexcept;
    // Whether the writer thread runs (only while armed, recording or finishing).
    bool isWriterThreadRunning() const;
    bool isRecording() const noexcept { return state.load() == recording; }
    // The file of the current arming, and the finished recording on offer (invalid when none).
    juce::File getRecordingFile() const;
    juce::File getFinalFile() const;

    // "<preset name in lower case, spaces as '-'> (<date time>).wav". The name part is made
    // safe as one file name: path separators become "-", control characters are dropped and
    // no ".." remains.
    static juce::String makeRecordingFileName (const juce::String& presetName, juce::Time time);
    // The file's sibling "<note with octave>-<file name>".
    static juce::File getFinalFileName (int note, const juce::File& file);

    // Messages 13 and 14 of the level manager, on the audio thread.
    void messageReceived (KST_Message* message) override;

private:
    enum State : int
    {
        idle, // not armed
        armed, // file open (unless opening failed), waiting for a note
        recording, // writeBlock feeds the file
        stopping // the note ended; the writer thread closes and renames the file
    };

    // Drives the writer thread's share of the work besides the FIFO drain.
    struct Finisher final : juce::TimeSliceClient
    {
        explicit Finisher (KST_AudioFileRender& o) : owner (o) {}
        int useTimeSlice() override { return owner.serviceWriterThread(); }
        KST_AudioFileRender& owner;
    };

    int serviceWriterThread();
    // Message thread, never with stateLock held (the thread's slices take it).
    void startWriterThread();
    void stopWriterThread();
    // Message thread: a recording that the writer thread finished lets the thread go.
    void handleAsyncUpdate() override;
    void announceStart();
    // Called with stateLock held.
    void createRecordingFile (const juce::String& presetName);
    bool openWriter (const juce::File& file);
    void closeWriter();
    void finishStoppedRecording();
    void post (int messageType, const juce::String& path = {});

    KST_LevelManagerInterface* const levelManager;
    KST_PresetManager* const presetManager;

    juce::TimeSliceThread writerThread { "KST_AudioFileRender_Thread" };
    Finisher finisher { *this };

    // Serialises the message thread and the writer thread; the audio thread never takes it.
    mutable juce::CriticalSection stateLock;
    std::unique_ptr<juce::AudioFormatWriter::ThreadedWriter> writer;
    juce::File recordingFile, finalFile;
    float openedSampleRate = 0.0f;

    // The writer the audio thread writes to; writerInUse is raised around each block's write,
    // so that closeWriter can wait for a write in progress instead of the audio thread waiting
    // for closeWriter.
    std::atomic<juce::AudioFormatWriter::ThreadedWriter*> activeWriter { nullptr };
    std::atomic<bool> writerInUse { false };

    std::atomic<int> state { idle };
    std::atomic<bool> startPending { false };
    std::atomic<int> note { -1 };
    std::atomic<float> sampleRate { 44100.0f };

    JUCE_DECLARE_NON_COPYABLE (KST_AudioFileRender)
};
