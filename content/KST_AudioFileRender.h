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
// arming records at most one note. A finished recording that cannot take its note's name is
// announced under the name it was recorded with.
//
// Every write to the file is checked. When the file cannot be made or written (a full disk, a
// file-size limit, a name the file system refuses), the recorder says so with message 18 and
// becomes idle; a file it could not write whole is removed, never announced. While it records,
// the file's header follows its data at short intervals and the file is locked, so that a
// recording cut short by a crash keeps a readable file, which the next start
// (KST_LibraryRepair) trims to its whole frames. The next start knows such a take by its open
// mark (below), never by its bytes: a finished take stays as it is, whatever another program
// appends to it.
//
// Threads: the audio thread calls writeBlock and delivers messages 13 and 14; neither opens,
// closes or renames a file, allocates or waits. The file is opened when the recorder is armed
// (message thread), so the audio thread only has to flip the state to start and stop; the
// writer thread ("KST_FileRender") drains the FIFO to disk, closes and renames the finished file
// and posts the announcements. The writer thread runs only from an arming to the end of its
// recording (or the disarming): an instance whose recorder is not armed has no thread for it.
// toggleArmed, cancelRecording and setSampleRate run on the message thread.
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
    // with a new file named after the preset (message 9), or, when no file can be made and
    // written there, reports that (message 18) and stays idle. Without a name the preset
    // manager's current preset name is used.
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
    // safe as one file name: path separators become "-", control characters are dropped, no
    // ".." remains, a leading "~" (a home folder to the framework) becomes "-", and a long name
    // is cut (at a character's end) so that the file name with its note and a number still
    // fits a file system's limit.
    static juce::String makeRecordingFileName (const juce::String& presetName, juce::Time time);
    // The file's sibling "<note with octave>-<file name>".
    static juce::File getFinalFileName (int note, const juce::File& file);

    // While the recorder has a take open, its open mark lies beside it: the hidden file "." +
    // the take's name + ".open", holding openMarkFirstLine, then the take's device and inode (in
    // decimal) and its token (in hex) on a second line. The mark is on the disk before the
    // take's first byte and is removed once the take's final header is on the disk (or the take
    // is removed), so a mark that outlives its recorder tells the next start that a killed
    // process left that take unfinished.
    //
    // Device and inode numbers do not survive every mount (a btrfs subvolume, a drive on
    // another port, exFAT and FAT number their files anew), so the take also carries its token,
    // random for each take, in the first takeTokenBytes of its header's "JUNK" chunk, which WAV
    // readers skip: a take is the one its mark names when its header holds the mark's token,
    // whatever its numbers (a file copied over the take's name keeps them). A mark of the first
    // form (openMarkFirstLineWithoutToken, written by earlier versions) names its take by the
    // numbers alone.
    static constexpr const char* openMarkFirstLine = "tolvane-take-open 2";
    static constexpr const char* openMarkFirstLineWithoutToken = "tolvane-take-open 1";
    static constexpr int takeTokenOffset = 20;
    static constexpr int takeTokenBytes = 16;
    struct OpenMark
    {
        juce::uint64 device = 0, inode = 0;
        bool hasToken = false;
        juce::uint8 token[takeTokenBytes] = {};
    };
    static juce::File getOpenMark (const juce::File& take);
    // The take that a mark of that name belongs to, or an invalid File for any other name.
    static juce::File getTakeOfOpenMark (const juce::File& mark);
    // A mark's text: the first form when the mark has no token.
    static juce::String makeOpenMarkText (const OpenMark& mark);
    // True when text is a whole mark of either form, exactly as makeOpenMarkText writes it.
    static bool readOpenMarkText (const juce::String& text, OpenMark& mark);
    // A new take's token: random, never all zeros (as a header without one holds).
    static void makeTakeToken (juce::uint8 (&token)[takeTokenBytes]);

    // Messages 13 and 14 of the level manager, on the audio thread.
    void messageReceived (KST_Message* message) override;

private:
    enum State : int
    {
        idle, // not armed
        armed, // file open, waiting for a note
        recording, // writeBlock feeds the file
        stopping // the note ended; the writer thread closes and renames the file
    };

    // The audio that writeBlock hands to the writer thread: a FIFO of two channels.
    struct Take
    {
        explicit Take (int capacity) : fifo (capacity), audio (2, capacity) {}
        juce::AbstractFifo fifo;
        juce::AudioBuffer<float> audio;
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
    // False when the file cannot be opened or its header written.
    bool openWriter (const juce::File& file);
    // Writes what is left and completes the header; false when anything the take wrote
    // failed.
    bool closeWriter();
    // Writes what the FIFO holds (with fileLock held); false when a write failed.
    bool drainTake();
    void finishStoppedRecording();
    // The file could not be made or written: it goes, the recorder becomes idle and says so.
    void failRecording();
    // Removes the file of the current arming and its open mark, and forgets it.
    void discardRecordingFile();
    // The take is finished or gone: its open mark goes.
    void removeOpenMark();
    void post (int messageType, const juce::String& path = {});

    KST_LevelManagerInterface* const levelManager;
    KST_PresetManager* const presetManager;

    juce::TimeSliceThread writerThread { "KST_FileRender" };
    Finisher finisher { *this };

    // Serialises the message thread and the writer thread; the audio thread never takes it.
    mutable juce::CriticalSection stateLock;
    // Held while the file is written (the writer thread's drain, closeWriter); taken after
    // stateLock where both are held.
    juce::CriticalSection fileLock;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    // The writer's stream, which it owns: the drain hands each batch to the file at once.
    juce::OutputStream* fileStream = nullptr;
    std::unique_ptr<Take> take;
    juce::File recordingFile, finalFile;
    // The open mark of the take that this recorder has open, while it is on the disk.
    juce::File openMark;
    float openedSampleRate = 0.0f;
    int framesSinceHeader = 0;
    // Raised by the file's stream when any write of the take fails.
    std::atomic<bool> writeFailed { false };

    // The take the audio thread writes to; writerInUse is raised around each block's write, so
    // that closeWriter can wait for a write in progress instead of the audio thread waiting for
    // closeWriter.
    std::atomic<Take*> activeTake { nullptr };
    std::atomic<bool> writerInUse { false };

    std::atomic<int> state { idle };
    std::atomic<bool> startPending { false };
    std::atomic<int> note { -1 };
    std::atomic<float> sampleRate { 44100.0f };

    JUCE_DECLARE_NON_COPYABLE (KST_AudioFileRender)
};
