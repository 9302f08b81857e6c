#pragma once

#include "content/KST_Sample.h"
#include "content/KST_SampleRecord.h"
#include "core/framework/KST_Message.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <memory>
#include <vector>

// What the editor shows of the current sample. Copied under the library's lock, so that it
// stays valid whichever thread replaces or deletes the sample afterwards.
struct KST_SampleSnapshot
{
    SampleRecord record;
    double sampleRate = 0.0;
    int length = 0;
    int rootNote = 0;
    // The zero crossings of channel 0, ascending, as fractions of the audio's frame count, and
    // whether each rises (from negative to zero or positive).
    std::vector<float> crossingPositions;
    std::vector<bool> crossingRising;
    // The audio as loaded (length + 4 frames), untouched by the sample player's crossfades.
    std::shared_ptr<const juce::AudioBuffer<float>> audio;

    // Seconds, from the frames in use.
    double getDuration() const noexcept { return sampleRate > 0.0 ? (double) length / sampleRate : 0.0; }
};

// The sample library in memory: every record of the sample database, ordered by primary tag,
// and the one current sample that the engine plays. Loads samples by list position or uuid,
// notes a sample whose file has gone, edits and removes records, imports audio files and pack
// samples, and moves files that older records name by an absolute path into the library.
// Embedded in the level manager, which hands the loaded sample to the sample player.
//
// Every path that comes from the database or a pack is kept inside the Samples folder: a
// record whose path would lead elsewhere counts as missing.
//
// Threads: used on the thread that builds the processor, the message thread, the host's
// state-restoring thread and the preset request thread; never on the audio thread. The list,
// the current sample and the missing state are guarded by one lock, which is never held while
// an audio file is read: a load looks its record up under the lock, reads the file without it
// and makes the sample current under it again. A list read while the database was busy is read
// again when the database can be read again. Message type 16 (the list was re-read) is
// posted, so listeners hear it on the message thread.
class KST_SampleManager : public KST_MessageBroadcaster
{
public:
    // Registers the readers, reads the list from the database and relocates files that lie at
    // an old absolute path.
    KST_SampleManager();
    ~KST_SampleManager() override;

    // Set by a load that could not find its sample (no record with the uuid, or no file at
    // the record's location); the sample editor then offers to relocate or forget it. Written
    // under the lock; other threads ask isSampleMissing.
    bool sampleMissing = false;
    juce::String missingUuid;
    // Whether the last load missed the sample of that uuid.
    bool isSampleMissing (const juce::String& uuid) const;
    void clearMissingSample();

    // The editor's waveform view of the current sample; reset when a sample becomes current.
    // The editor goes through getSavedViewRange and saveViewRange, which take the lock.
    float viewZoom = 1.0f;
    float viewStart = 0.0f;
    float viewEnd = 0.0f;
    bool viewSaved = false;

    struct ViewRange
    {
        float visibleFraction = 1.0f, start = 0.0f, end = 0.0f;
        bool valid = false;
    };
    ViewRange getSavedViewRange() const;
    void saveViewRange (float visibleFraction, float start, float end);

    //==========================================================================
    // Re-reads every record from the database, orders them by primary tag (code-point order,
    // stable), numbers them and posts message type 16.
    void reloadSampleList();
    int getNumRecords() const;
    // A copy, or a default record outside the list.
    SampleRecord getRecord (int index) const;
    // The first record with exactly that uuid; 0 when none has it.
    int indexOfUuid (const juce::String& uuid) const;
    // A copy of the first record with exactly that uuid, or a default record.
    SampleRecord getSampleRecordByUuid (const juce::String& uuid) const;
    // The Samples folder followed by the record's path ("/" + tag + "/" + file name); the
    // Samples folder itself for an empty path; an invalid File for a path that would leave
    // the Samples folder.
    juce::File getSampleFile (const SampleRecord& record) const;
    juce::StringArray getTagNames();
    bool addSampleToDatabase (KST_Sample* sample);
    bool addTagIfMissing (const juce::String& tag);
    // WAV, AIFF, FLAC and Ogg Vorbis.
    juce::AudioFormatManager& getFormatManager() noexcept { return formatManager; }

    //==========================================================================
    // A new sample (up to 20 seconds) read from the file at an absolute path; null when it is
    // not a regular file (a pipe, a device) or larger than maxSampleFileBytes, when no
    // registered format can read it, or when it holds no audio.
    std::unique_ptr<KST_Sample> loadSampleFile (const juce::String& path);
    // Only the first 20 seconds are read, through a stream, so a file's size costs no memory;
    // the bound keeps out what no sample file is. WAV and AIFF files count their bytes in 32
    // bits, so none is larger than 4 GiB; a FLAC or Ogg file of that size would hold hours.
    static constexpr juce::int64 maxSampleFileBytes = (juce::int64) 4 << 30;
    // The same with the given readers; touches nothing of a library.
    static std::unique_ptr<KST_Sample> readSampleFile (const juce::String& path, juce::AudioFormatManager& formats);

    // A library sample on its way to becoming current: found by uuid under the lock, read
    // from its file outside every lock, then adopted under the lock.
    struct SampleRead
    {
        juce::String uuid;
        // A record has the uuid; its copy and the file it names (invalid outside Samples).
        bool known = false;
        SampleRecord record;
        juce::File file;
        // Set by readSample: whether anything is at the file's place, and its audio (null when
        // no format reads it).
        bool fileFound = false;
        std::unique_ptr<KST_Sample> sample;
    };
    SampleRead findSampleByUuid (const juce::String& uuid) const;
    // Reads the file of a found record with the given readers and scans the sample as making
    // it current would; touches nothing of a library, so any thread may run it.
    static void readSample (SampleRead& read, juce::AudioFormatManager& formats);
    // Makes the read sample current, or notes it missing, as loadSampleByUuid does: the
    // current sample, or null.
    KST_Sample* adoptSample (SampleRead&& read);
    // A root note kept to the MIDI range, and the frequency that goes with it.
    static void setRootNote (KST_Sample& sample, int note);
    // Makes the sample current and takes it over; scans its zero crossings and resets the
    // missing state and the view. Always true for a sample; false for null.
    bool setCurrentSample (KST_Sample* sample);
    KST_Sample* getCurrentSample() const;
    int getCurrentIndex() const;
    // Fills the snapshot from the current sample when that is `expected` (the sample that the
    // sampler holds); false, leaving it untouched, otherwise. The pointer is only compared.
    bool getCurrentSampleSnapshot (const KST_Sample* expected, KST_SampleSnapshot& snapshot) const;
    // Loads the record at index and makes it current: the current sample, or null (a missing
    // file sets the missing state; an index outside the list or an unreadable file changes
    // nothing).
    KST_Sample* loadSampleAt (int index);
    // The same for the first record with that uuid; an unknown uuid sets the missing state.
    KST_Sample* loadSampleByUuid (const juce::String& uuid);

    //==========================================================================
    // Removes every record with the record's uuid (and, when asked and the rows went, its
    // library file) and re-reads the list; false when the database refused the delete, with
    // the file kept. The current sample stays; the level manager releases it. A file is
    // deleted only when it is a regular file whose resolved path (links followed) lies inside
    // the Samples folder; otherwise only the rows go.
    bool removeSample (const SampleRecord& record, bool deleteFile);
    // Brings the chosen audio file back for a library record whose file has gone: copies it
    // into the Samples sub-folder of the record's primary tag (made when missing) under its
    // own name, or a free variant of it when another file has that name, or uses it where it
    // lies when it is already there; then points the record at it. False, with the database
    // and every file as they were, when the record is not in the library, the file is not an
    // audio file of a registered format, or the copy fails.
    bool relocateSample (const SampleRecord& record, const juce::File& chosen);
    // True for a regular file whose resolved path lies inside the Samples folder.
    bool isDeletableLibraryFile (const juce::File& file) const;
    // Writes the record over the row with its uuid and re-reads the list.
    void updateSampleRecord (const SampleRecord& record);
    // Copies audio files that records name by an absolute path into their tag folder and
    // rewrites those records; a record whose copy fails keeps its old path.
    void relocateMissingSamples();
    // The "sample" element of the current sample (name, uuid, note); null without one.
    std::unique_ptr<juce::XmlElement> createSampleStateXml() const;

    //==========================================================================
    // Detects the sample's pitch and sets its root note, frequency and a new uuid. Always true.
    bool analyseSample (KST_Sample& sample);
    // Reads, analyses and copies one file into Samples/Imported (under a free name when a
    // different file of that name is there) and adds its record; null when the file cannot
    // be read or copied or its row cannot be written, with nothing stored.
    KST_Sample* importSampleFile (const juce::String& path);
    // Imports every path that is not a folder, in order (null entries for files that could
    // not be imported); the first becomes current when asked and imported. The current one
    // belongs to the manager, every other entry to the caller.
    juce::Array<KST_Sample*> importSampleFiles (const juce::StringArray& paths, bool makeFirstCurrent);
    // Brings one sample of an unpacked pack into the library as a pack import does
    // (KST_PackLibrary): a new uuid gets its file, under a free name when another file is at
    // its path, and its row; a known uuid updates its own file in place. False, with the
    // library as it was, when the file is missing or cannot be placed or the row not written.
    bool importPackSample (const SampleRecord& record, const juce::File& folder);

    //==========================================================================
    // The hand-over to the sample player: a sample replaced as current is deleted only once
    // this answers false for it; until then it is kept aside. The level manager sets it to
    // "is this the sampler's sample" and calls releaseRetiredSamples after each change of the
    // sampler's sample.
    std::function<bool (const KST_Sample*)> isSampleInUse;
    void releaseRetiredSamples();

private:
    // Points record at a copy of source in folder, under source's name or a free variant of
    // it when a different file has that name (or at source itself where it lies there already
    // and useInPlace), and stores the record. Each step is noted in a journal before it is
    // taken, so that a crash leaves the row and the files of before or of after. False, with
    // the record, the row and every file as they were, on any failure. With movedMeanwhile, the
    // row is rewritten only while it still names the record's path (another instance may have
    // relocated it since the record was read), checked inside the write's transaction; it then
    // tells whether that was why nothing was written.
    bool pointRecordAtCopy (SampleRecord& record, const juce::File& source, const juce::File& folder, bool useInPlace,
                            bool* movedMeanwhile = nullptr);
    bool isAudioFileName (const juce::String& fileName);
    // What making a sample current computes from its audio, done before the lock is taken.
    static void prepareForEditor (KST_Sample& sample);
    // With the sample prepared: makes it current under the lock.
    void makeCurrent (KST_Sample* sample);
    // byUuid: the missing state is cleared first and an unknown uuid counts as missing, as
    // loadSampleByUuid does; otherwise an unknown record changes nothing, as loadSampleAt does.
    KST_Sample* adoptRead (SampleRead&& read, bool byUuid);
    bool isFileOfAnotherRecord (const juce::File& file, const juce::String& uuid) const;
    void retire (std::unique_ptr<KST_Sample> sample);

    // Reads the list again, on the message thread, once a database that another program held
    // (or that could not be read) can be read again.
    class DatabaseWatch;
    std::unique_ptr<DatabaseWatch> databaseWatch;

    mutable juce::CriticalSection lock;
    juce::AudioFormatManager formatManager;
    std::unique_ptr<KST_Sample> currentSample;
    juce::OwnedArray<KST_Sample> retiredSamples;
    juce::Array<SampleRecord> records;
    int currentIndex = -1;

    JUCE_DECLARE_NON_COPYABLE (KST_SampleManager)
};
