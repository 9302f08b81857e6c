#pragma once

#include "content/KST_SampleRecord.h"
#include "content/KST_SqlRecord.h"

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// The sample database: one SQLite file in the main folder (KST_FileManager::getDatabaseFile)
// holding the library's samples ("samples"), the tag names ("tags") and the recently used
// samples ("recent_samples"). Turns SampleRecord values into rows and back; knows nothing of
// audio. A process-wide singleton shared by every plug-in instance; the framework deletes it
// at shutdown.
//
// Nothing is cached: every operation reads the database afresh, and an operation on "samples"
// or "tags" goes on only when a read of its whole table succeeds. Failures show nothing here:
// a write that fails answers false, and its caller tells the user; a read that fails gives an
// empty list or a default record.
//
// Several instances and hosts share the file. An operation that meets another connection's
// lock waits for it once, up to the busy time-out (about a second) for all its statements
// together, before it fails; operations that write several rows run in one transaction
// (runInTransaction), so another connection sees all of them or none.
//
// A database that another program holds longer than that is busy: the user is told once, the
// operations that follow fail at once instead of waiting each in turn (the host must not freeze
// while the library starts), and a background thread looks again after a quarter of a second,
// then at doubling intervals for a few minutes, until the file is free. Its look uses a
// connection of its own and waits for the lock a tenth of a second at most, so it never holds
// the store; the store's end wakes it and waits for it to end. Any operation that finds the
// file free ends the busy state too; the listeners then hear that the library can be read
// again. A file that is not a database, or a damaged one, is unreadable: the user is told once,
// and the file is never written over or removed for it.
//
// The store follows the folder manager: when the database file's location has changed since
// it was opened (KST_FileManager::reloadLocations after TOLVANE_INSTALLDIR was pointed
// elsewhere), or the file there was deleted or replaced, the next operation closes the old
// connection and opens the file now at the location. Nothing else is needed to re-point it.
// The first opening in a main folder repairs what interrupted operations left there
// (KST_LibraryRepair) before anything reads the library; the store's end lets go of what that
// holds of the folder.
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

    // How long an operation waits for another connection's lock, in all (SqlDatabase's
    // default otherwise); tests shorten it.
    void setBusyTimeout (int milliseconds);

    enum class Access
    {
        ready,
        // Another connection held the file longer than an operation waits.
        busy,
        // The file cannot be opened, is not a database or is damaged.
        unreadable
    };
    Access getAccess() const noexcept { return access.load(); }

    // What the connection's statements met so far (SqlDatabase's counts).
    int getNumBusyWaits() const noexcept { return database.getNumBusyWaits(); }
    int getNumBusyRefusals() const noexcept { return database.getNumBusyRefusals(); }

    // Hears, on the thread of the operation that found it, that the database can be read again
    // after it was busy or unreadable. Called under the store's lock: it must only hand over
    // (an asynchronous update), never call the store.
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void databaseAvailable() = 0;
    };
    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    // The background look while the database is busy: the first after this long, each later
    // one after twice as long as the one before (at most maxRetryDelayMs), at most
    // maxBackgroundRetries times; each waits at most retryWaitMs for the lock.
    static constexpr int firstRetryDelayMs = 250;
    static constexpr int maxRetryDelayMs = 30000;
    static constexpr int maxBackgroundRetries = 16;
    static constexpr int retryWaitMs = 100;
    bool isRetryingInBackground() const;

    // Runs work inside one write transaction, which waits for other connections' writes
    // first: the store's operations that work calls write nothing that another connection can
    // see until work returns true and the commit succeeds; otherwise all of it is rolled back.
    // False when the transaction could not start, work failed or the commit failed. Other
    // threads of the process wait for the store meanwhile. Within work, a nested call just
    // runs its work.
    bool runInTransaction (const std::function<bool()>& work);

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

    // True when the tag is in "tags" or has been added to it; added tells which. False when
    // the table could not be read or written.
    bool ensureTag (const juce::String& tagName, bool& added);

    // One record per row of "samples" in table order, with id set from "_ID".
    juce::Array<SampleRecord> getAllSamples();
    // The same, with false when the table could not be read (records is then empty).
    bool readAllSamples (juce::Array<SampleRecord>& records);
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
    // In one transaction: every row with the old record's uuid goes and a row of the new
    // record is added; false, with the rows as they were, when any step fails.
    bool replaceSampleRecord (const SampleRecord& oldRecord, const SampleRecord& newRecord);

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

    // Every operation holds one while it runs: the store's lock, and one shared wait for all
    // its statements (and those of the operations it calls). The outermost one sees what its
    // statements met and moves the store between ready, busy and unreadable.
    class Operation
    {
    public:
        // waitMs < 0: the busy time-out, or no wait at all while the database is busy.
        explicit Operation (KST_PersistentStore& store, int waitMs = -1);
        ~Operation();

    private:
        KST_PersistentStore& store;
        const juce::ScopedLock scopedLock;
        int statementsBefore = 0, refusalsBefore = 0, unreadableBefore = 0;
        bool outermost = false;

        JUCE_DECLARE_NON_COPYABLE (Operation)
    };

    // What the store and its retry thread share; the thread holds it for as long as it runs.
    struct Retry;
    // The retry thread: looks for the lock's end on the file at path while the database is busy.
    static void runRetries (std::shared_ptr<Retry> retry, std::string path);
    // One look on a connection of its own, waiting for the lock at most retryWaitMs: false while
    // another connection holds the file.
    static bool isFreeNow (const std::string& path);

    // Opens the folder manager's database file when it is not the one open, and makes the
    // missing tables.
    void openCurrentLocation();
    sqlite3* connection();
    // The outcome of an outermost operation.
    void noteOutcome (bool refused, bool unreadable, bool ranStatements);
    // Under the lock: starts the retry thread unless one runs.
    void startRetries();
    // Wakes the retry thread and waits for its end (bounded), before the store goes.
    void stopRetries();
    // The retry thread's end, decided under the lock after a look that found the file free or
    // still held: true when the database is no longer busy or that was the last attempt.
    bool endRetriesUnlessBusy (bool foundFree, bool lastAttempt);

    juce::CriticalSection lock;
    SqlDatabase database;
    bool inTransaction = false;
    juce::File openedFile;
    juce::uint64 openedFileId = 0;
    bool openFailed = false;
    bool tablesMade = false;
    int operationDepth = 0;
    int busyTimeoutMs = SqlDatabase::defaultBusyTimeoutMs;
    std::atomic<Access> access { Access::ready };

    juce::CriticalSection listenerLock;
    juce::Array<Listener*> listeners;
    std::shared_ptr<Retry> retry;
    std::thread retryThread;
    // Under the lock: the retry thread runs and has not decided to end.
    bool retrying = false;

    JUCE_DECLARE_NON_COPYABLE (KST_PersistentStore)
};
