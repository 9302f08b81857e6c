#pragma once

#include "content/KST_SampleRecord.h"
#include "content/KST_SqlRecord.h"

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <vector>

// The sample database: one SQLite file in the main folder (KST_FileManager::getDatabaseFile)
// holding the library's samples ("samples"), the tag names ("tags") and the recently used
// samples ("recent_samples"). Turns SampleRecord values into rows and back; knows nothing of
// audio. A process-wide singleton shared by every plug-in instance; the framework deletes it
// at shutdown.
//
// Nothing is cached: every operation reads the database afresh, and an operation on "samples"
// or "tags" goes on only when a read of its whole table succeeds. Failures are silent: false,
// an empty list or a default record.
//
// The store follows the folder manager: when the database file's location has changed since
// it was opened (KST_FileManager::reloadLocations after TOLVANE_INSTALLDIR was pointed
// elsewhere), or the file there was deleted or replaced, the next operation closes the old
// connection and opens the file now at the location. Nothing else is needed to re-point it.
//
// Operations may be called from any thread except the audio thread; they are serialised by
// the store's lock, so the separate statements of one operation are not interleaved with
// another's.
class KST_PersistentStore : public juce::DeletedAtShutdown
{
public:
    ~KST_PersistentStore() override;

    // getInstance: created on first use under a global lock; null only for a call made from
    // inside the store's own construction. A store deleted at shutdown may be made again.
    JUCE_DECLARE_SINGLETON (KST_PersistentStore, false)

    // The columns of the three tables, in table order.
    static SqlFieldSet getSamplesDefinition();
    static SqlFieldSet getRecentSamplesDefinition();
    static SqlFieldSet getTagsDefinition();

    // Deletes every row of "samples" with the record's uuid; true when the delete succeeded.
    bool removeSample (const SampleRecord& record);

    // Exact, case-sensitive comparison.
    bool tagExists (const juce::String& tagName);
    // Appends a row to "tags"; true when the table could be read and the row was added.
    bool addTag (const juce::String& tagName);
    // True when the tag was missing and has been added; false when it was present (exact,
    // case-sensitive comparison) or the table could not be read or written.
    bool addTagIfMissing (const juce::String& tagName);
    // Every tag name in table order.
    juce::StringArray getTagNames();

    // One record per row of "samples" in table order, with id set from "_ID".
    juce::Array<SampleRecord> getAllSamples();
    bool containsSample (const juce::String& uuid);
    // The first row with that uuid (its id left 0), or a default record.
    SampleRecord getSampleByUuid (const juce::String& uuid);

    // Appends a row from the record (its id and itemId are not written; SQLite chooses the
    // key and "bpm" is null). True when the table could be read and the row was added.
    bool addSampleRecord (const SampleRecord& record);
    // The same for a loaded sample (anything with a SampleRecord member `record`).
    template <typename LoadedSample>
    bool addSample (const LoadedSample& sample)
    {
        return addSampleRecord (sample.record);
    }

    // Rewrites the row whose "_ID" is the record's id (every column; "bpm" becomes null); an
    // id that matches no row changes nothing and still succeeds.
    bool updateSampleById (const SampleRecord& record);
    // The same for a loaded sample, by its record's id.
    template <typename LoadedSample>
    bool updateSample (const LoadedSample& sample)
    {
        return updateSampleById (sample.record);
    }
    // Rewrites the first row carrying the record's uuid; false when no row carries it.
    bool updateSampleByUuid (const SampleRecord& record);

    // Adds one row to "recent_samples" with the record's uuid, name, primary tag and MIDI note
    // and the current time; every use adds a row. True when the table could be read and the
    // row was added.
    bool addRecentSampleRecord (const SampleRecord& record);
    template <typename LoadedSample>
    bool addRecentSample (const LoadedSample& sample)
    {
        return addRecentSampleRecord (sample.record);
    }
    // Records (name, uuid, primary tag, MIDI note) of the ten newest rows, newest first, each
    // uuid once (its newest use). Repeats among the ten rows make the list shorter.
    std::vector<SampleRecord> getRecentSamples();

private:
    KST_PersistentStore();

    // Opens the folder manager's database file when it is not the one open, and makes the
    // missing tables.
    void openCurrentLocation();
    sqlite3* connection();

    juce::CriticalSection lock;
    SqlDatabase database;
    juce::File openedFile;
    juce::uint64 openedFileId = 0;

    JUCE_DECLARE_NON_COPYABLE (KST_PersistentStore)
};
