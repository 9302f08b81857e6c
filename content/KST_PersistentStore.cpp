#include "content/KST_PersistentStore.h"

#include "content/KST_ContentNotices.h"
#include "content/KST_FileManager.h"
#include "content/KST_LibraryRepair.h"
#include "core/framework/KST_DetachedThread.h"

#include <sqlite3.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <system_error>

namespace
{
    const char* const samplesTable = "samples";
    const char* const recentSamplesTable = "recent_samples";
    const char* const tagsTable = "tags";

    std::string utf8 (const juce::String& text)
    {
        return text.toStdString();
    }

    juce::String textOf (const SqlRecord& row, const char* column)
    {
        const auto* value = row.getValue (column);
        if (value == nullptr)
            return {};
        const auto text = value->asString();
        return juce::String::fromUTF8 (text.data(), (int) text.size());
    }

    // A row of "samples" becomes a default record filled from the columns of the same names.
    SampleRecord readSampleRow (const SqlRecord& row, bool withId)
    {
        SampleRecord record;
        record.name = textOf (row, "name");
        record.local_path = textOf (row, "local_path");
        record.hash = textOf (row, "hash");
        record.uuid = textOf (row, "uuid");
        record.midiNote = textOf (row, "midiNote");
        record.tags = textOf (row, "tags");
        record.type = textOf (row, "type");
        record.primaryTag = textOf (row, "primaryTag");
        record.source = textOf (row, "source");

        if (const auto* pitch = row.getValue ("detectedPitch"))
            record.detectedPitch = pitch->asDouble();

        if (withId)
            if (const auto* key = row.getValue ("_ID"))
                record.id = (int) key->asInteger();

        return record;
    }

    // Every column of "samples" but the key and "bpm", which stay null.
    SqlRecord makeSampleRow (const SqlFieldSet& fields, const SampleRecord& record)
    {
        SqlRecord row (fields);
        row.setString ("local_path", utf8 (record.local_path));
        row.setString ("hash", utf8 (record.hash));
        row.setString ("uuid", utf8 (record.uuid));
        row.setString ("midiNote", utf8 (record.midiNote));
        row.setString ("name", utf8 (record.name));
        row.setString ("tags", utf8 (record.tags));
        row.setString ("type", utf8 (record.type));
        row.setDouble ("detectedPitch", record.detectedPitch);
        row.setString ("primaryTag", utf8 (record.primaryTag));
        row.setString ("source", utf8 (record.source));
        return row;
    }

    const char* const busyDatabaseText = "Another program is using the sample library's database, so your samples "
                                         "cannot be listed right now. They will appear as soon as it lets go of it.";

    juce::String unreadableDatabaseText (const juce::File& file)
    {
        return "The sample library's database could not be read, so no samples can be listed. The file \""
               + file.getFileName() + "\" was left as it is.";
    }

    // How long the store's end waits for the retry thread: its look waits for the lock a tenth
    // of a second at most, so only storage that does not answer holds it longer.
    constexpr int retryStopWaitMs = 2000;
}

// The thread reaches the store only under this lock, and only while the store is there.
struct KST_PersistentStore::Retry
{
    std::mutex lock;
    std::condition_variable changed;
    // Null once the store is going.
    KST_PersistentStore* store = nullptr;
    bool ended = false;
};

//==============================================================================
JUCE_IMPLEMENT_SINGLETON (KST_PersistentStore)

KST_PersistentStore::KST_PersistentStore()
{
    const Operation operation (*this);
    openCurrentLocation();
}

KST_PersistentStore::~KST_PersistentStore()
{
    stopRetries();
    database.close();
    KST_LibraryRepair::atStoreEnd();
    clearSingletonInstance();
}

void KST_PersistentStore::openCurrentLocation()
{
    auto* files = KST_FileManager::getInstance();
    if (files == nullptr)
        return;

    // Reopened when the location moved, or when the file there is no longer the one that was
    // opened (deleted or replaced), so that the connection never writes into a stale file;
    // never in the middle of a transaction, which belongs to the open connection.
    if (inTransaction)
        return;

    const auto file = files->getDatabaseFile();
    const bool reopen = file != openedFile || database.getHandle() == nullptr
                        || file.getFileIdentifier() != openedFileId;
    if (reopen)
    {
        openedFile = file;
        openedFileId = 0;
        tablesMade = false;
        // A failed open keeps the failed connection: every statement then fails, and the
        // next operation tries the open again.
        openFailed = ! database.open (utf8 (file.getFullPathName()));
        if (! openFailed)
            openedFileId = file.getFileIdentifier();
    }

    // "recent_samples" is the program's own table. "samples" and "tags" normally come with the
    // installed database; a main folder without one gets them too, so that the library works
    // from a fresh folder. Tried again by the next operation while the file was busy.
    if (! tablesMade && ! openFailed)
        tablesMade = SqlTable (database.getHandle(), recentSamplesTable, getRecentSamplesDefinition()).create()
                     && SqlTable (database.getHandle(), samplesTable, getSamplesDefinition()).create()
                     && SqlTable (database.getHandle(), tagsTable, getTagsDefinition()).create();

    // The first opening of a main folder's database in this process: what interrupted
    // operations left there is finished or undone before anything else reads the library.
    if (reopen)
        KST_LibraryRepair::atFirstOpen (*this, files->getMainFolder());
}

sqlite3* KST_PersistentStore::connection()
{
    openCurrentLocation();
    return database.getHandle();
}

void KST_PersistentStore::setBusyTimeout (int milliseconds)
{
    const juce::ScopedLock sl (lock);
    busyTimeoutMs = milliseconds;
    database.setBusyTimeout (milliseconds);
}

//==============================================================================
KST_PersistentStore::Operation::Operation (KST_PersistentStore& s, int waitMs) : store (s), scopedLock (s.lock)
{
    outermost = store.operationDepth++ == 0;
    if (! outermost)
        return;

    // One wait for the whole operation; none while another program is known to hold the file,
    // so that the statements of a start that follow do not each wait in turn.
    if (waitMs < 0)
        waitMs = store.access.load() == Access::busy ? 0 : store.busyTimeoutMs;
    store.database.beginSharedWait (waitMs);

    statementsBefore = store.database.getNumStatements();
    refusalsBefore = store.database.getNumBusyRefusals();
    unreadableBefore = store.database.getNumUnreadableResults();
}

KST_PersistentStore::Operation::~Operation()
{
    --store.operationDepth;
    if (! outermost)
        return;

    store.database.endSharedWait();
    const auto& connectionMet = store.database;
    store.noteOutcome (connectionMet.getNumBusyRefusals() > refusalsBefore,
                       store.openFailed || connectionMet.getNumUnreadableResults() > unreadableBefore,
                       connectionMet.getNumStatements() > statementsBefore);
}

void KST_PersistentStore::noteOutcome (bool refused, bool unreadable, bool ranStatements)
{
    if (refused)
    {
        access.store (Access::busy);
        KST_ContentNotices::tellOnce ("sample-database-busy", busyDatabaseText);

        startRetries();
        return;
    }

    if (unreadable)
    {
        access.store (Access::unreadable);
        // No file there to read, as the main folder could not take it: the folder's notice
        // tells that, and where.
        auto* files = KST_FileManager::getInstance();
        if (openedFile.exists() || files == nullptr || ! files->tellWhenMainFolderUnusable())
            KST_ContentNotices::tellOnce ("sample-database-unreadable", unreadableDatabaseText (openedFile));
        return;
    }

    // A statement got through without meeting the lock or damage: the file can be read.
    if (ranStatements && access.exchange (Access::ready) != Access::ready)
    {
        const juce::ScopedLock sl (listenerLock);
        for (auto* listener : listeners)
            listener->databaseAvailable();
    }
}

void KST_PersistentStore::startRetries()
{
    if (retrying)
        return;

    // A thread that has decided to end needs nothing of the store any more: it is on its way out.
    if (retryThread.joinable())
        retryThread.join();

    retry = std::make_shared<Retry>();
    retry->store = this;
    try
    {
        // It may be left in a look that storage holds when the store goes, and end after the
        // plug-in's unload.
        KST_DetachedThread::keepCodeLoaded();
        retryThread = std::thread (runRetries, retry, utf8 (openedFile.getFullPathName()));
        retrying = true;
    }
    catch (const std::system_error&)
    {
        // No thread to be had: the next operation that finds the file held tries again.
    }
}

void KST_PersistentStore::stopRetries()
{
    if (! retryThread.joinable())
        return;

    std::unique_lock<std::mutex> guard (retry->lock);
    retry->store = nullptr;
    retry->changed.notify_all();
    const bool ended = retry->changed.wait_for (guard, std::chrono::milliseconds (retryStopWaitMs),
                                                [this] { return retry->ended; });
    guard.unlock();

    if (ended)
    {
        retryThread.join();
        return;
    }

    // Held in its look by storage that does not answer: never killed, never joined while it
    // may block. It touches nothing of the store any more.
    retryThread.detach();
}

void KST_PersistentStore::runRetries (std::shared_ptr<Retry> retry, std::string path)
{
    juce::Thread::setCurrentThreadName ("KST_DB_Retry");

    int delayMs = firstRetryDelayMs;
    for (int attempt = 1;; ++attempt)
    {
        {
            // The store's end wakes it at once.
            std::unique_lock<std::mutex> guard (retry->lock);
            if (retry->changed.wait_for (guard, std::chrono::milliseconds (delayMs),
                                         [&retry] { return retry->store == nullptr; }))
                break;
        }

        const bool free = isFreeNow (path);

        const std::lock_guard<std::mutex> guard (retry->lock);
        if (retry->store == nullptr || retry->store->endRetriesUnlessBusy (free, attempt >= maxBackgroundRetries))
            break;
        delayMs = juce::jmin (delayMs * 2, maxRetryDelayMs);
    }

    const std::lock_guard<std::mutex> guard (retry->lock);
    retry->ended = true;
    retry->changed.notify_all();
}

bool KST_PersistentStore::isFreeNow (const std::string& path)
{
    sqlite3* look = nullptr;
    int result = sqlite3_open_v2 (path.c_str(), &look, SQLITE_OPEN_READWRITE, nullptr);
    if (result == SQLITE_OK)
    {
        sqlite3_busy_timeout (look, retryWaitMs);
        result = sqlite3_exec (look, "select count(*) from sqlite_master", nullptr, nullptr, nullptr);
    }
    sqlite3_close (look);

    // Anything but the lock (the file gone or damaged meanwhile) is for the next operation to
    // find and tell.
    const int primary = result & 0xff;
    return primary != SQLITE_BUSY && primary != SQLITE_LOCKED;
}

bool KST_PersistentStore::endRetriesUnlessBusy (bool foundFree, bool lastAttempt)
{
    const juce::ScopedLock sl (lock);
    if (foundFree && access.load() == Access::busy)
    {
        // As an operation that gets through: the library can be read again.
        access.store (Access::ready);
        const juce::ScopedLock listening (listenerLock);
        for (auto* listener : listeners)
            listener->databaseAvailable();
    }

    retrying = ! lastAttempt && access.load() == Access::busy;
    return ! retrying;
}

bool KST_PersistentStore::isRetryingInBackground() const
{
    const juce::ScopedLock sl (lock);
    return retrying;
}

void KST_PersistentStore::addListener (Listener* listener)
{
    const juce::ScopedLock sl (listenerLock);
    listeners.addIfNotAlreadyThere (listener);
}

void KST_PersistentStore::removeListener (Listener* listener)
{
    const juce::ScopedLock sl (listenerLock);
    listeners.removeFirstMatchingValue (listener);
}

bool KST_PersistentStore::runInTransaction (const std::function<bool()>& work)
{
    const Operation operation (*this);
    if (inTransaction)
        return work();

    SqlRecordSet statement (connection(), SqlFieldSet ({ SqlField (sqlFieldEnd) }));
    // "IMMEDIATE" takes the write lock at once (waiting for it), so a transaction never fails
    // halfway because another connection wrote in between.
    if (! statement.query ("BEGIN IMMEDIATE"))
        return false;

    inTransaction = true;
    const bool worked = work();
    inTransaction = false;

    if (worked && statement.query ("COMMIT"))
        return true;

    statement.query ("ROLLBACK");
    return false;
}

//==============================================================================
SqlFieldSet KST_PersistentStore::getSamplesDefinition()
{
    return SqlFieldSet ({ SqlField (sqlFieldKey), SqlField ("local_path", sqlTypeText, sqlFlagNotNull),
                          SqlField ("hash", sqlTypeText, sqlFlagNotNull), SqlField ("uuid", sqlTypeText, 0),
                          SqlField ("midiNote", sqlTypeText, 0), SqlField ("bpm", sqlTypeText, 0),
                          SqlField ("name", sqlTypeText, 0), SqlField ("tags", sqlTypeText, 0),
                          SqlField ("type", sqlTypeText, 0), SqlField ("detectedPitch", sqlTypeReal, 0),
                          SqlField ("primaryTag", sqlTypeText, 0), SqlField ("source", sqlTypeText, 0),
                          SqlField (sqlFieldEnd) });
}

SqlFieldSet KST_PersistentStore::getRecentSamplesDefinition()
{
    return SqlFieldSet ({ SqlField (sqlFieldKey), SqlField ("uuid", sqlTypeText, sqlFlagNotNull),
                          SqlField ("name", sqlTypeText, sqlFlagNotNull), SqlField ("primaryTag", sqlTypeText, 0),
                          SqlField ("midiNote", sqlTypeText, 0), SqlField ("lastUsed", sqlTypeTime, sqlFlagNotNull),
                          SqlField (sqlFieldEnd) });
}

SqlFieldSet KST_PersistentStore::getTagsDefinition()
{
    return SqlFieldSet (
        { SqlField (sqlFieldKey), SqlField ("name", sqlTypeText, sqlFlagNotNull), SqlField (sqlFieldEnd) });
}

//==============================================================================
bool KST_PersistentStore::removeSample (const SampleRecord& record)
{
    const Operation operation (*this);
    SqlTable table (connection(), samplesTable, getSamplesDefinition());
    if (! table.queryAll())
        return false;

    return table.deleteWhere ("uuid = ?", { makeSqlTextParameter (utf8 (record.uuid)) });
}

bool KST_PersistentStore::tagExists (const juce::String& tagName)
{
    return getTagNames().contains (tagName, false);
}

bool KST_PersistentStore::addTag (const juce::String& tagName)
{
    const Operation operation (*this);
    SqlTable table (connection(), tagsTable, getTagsDefinition());
    if (! table.queryAll())
        return false;

    SqlRecord row (table.getFields());
    row.setString ("name", utf8 (tagName));
    return table.addRecord (&row);
}

bool KST_PersistentStore::addTagIfMissing (const juce::String& tagName)
{
    // One lock around the test and the insert, so that two callers cannot both add the tag.
    // An unreadable table reads as empty here and then fails the insert's own read.
    const Operation operation (*this);
    if (tagExists (tagName))
        return false;

    return addTag (tagName);
}

bool KST_PersistentStore::ensureTag (const juce::String& tagName, bool& added)
{
    const Operation operation (*this);
    added = false;
    SqlTable table (connection(), tagsTable, getTagsDefinition());
    if (! table.queryAll())
        return false;

    for (int i = 0; i < table.getRowCount(); ++i)
        if (textOf (*table.getRow (i), "name") == tagName)
            return true;

    SqlRecord row (table.getFields());
    row.setString ("name", utf8 (tagName));
    added = table.addRecord (&row);
    return added;
}

juce::StringArray KST_PersistentStore::getTagNames()
{
    const Operation operation (*this);
    SqlTable table (connection(), tagsTable, getTagsDefinition());
    if (! table.queryAll())
        return {};

    juce::StringArray names;
    for (int i = 0; i < table.getRowCount(); ++i)
        names.add (textOf (*table.getRow (i), "name"));
    return names;
}

juce::Array<SampleRecord> KST_PersistentStore::getAllSamples()
{
    juce::Array<SampleRecord> records;
    readAllSamples (records);
    return records;
}

bool KST_PersistentStore::readAllSamples (juce::Array<SampleRecord>& records)
{
    const Operation operation (*this);
    records.clearQuick();
    SqlTable table (connection(), samplesTable, getSamplesDefinition());
    if (! table.queryAll())
        return false;

    records.ensureStorageAllocated (table.getRowCount());
    for (int i = 0; i < table.getRowCount(); ++i)
        records.add (readSampleRow (*table.getRow (i), true));
    return true;
}

bool KST_PersistentStore::containsSample (const juce::String& uuid)
{
    const Operation operation (*this);
    SqlTable table (connection(), samplesTable, getSamplesDefinition());
    if (! table.queryAll())
        return false;

    return table.findFirst ("uuid", utf8 (uuid)) != nullptr;
}

SampleRecord KST_PersistentStore::getSampleByUuid (const juce::String& uuid)
{
    const Operation operation (*this);
    SqlTable table (connection(), samplesTable, getSamplesDefinition());
    if (! table.queryAll())
        return {};

    if (const auto* row = table.findFirst ("uuid", utf8 (uuid)))
        return readSampleRow (*row, false);
    return {};
}

bool KST_PersistentStore::addSampleRecord (const SampleRecord& record)
{
    const Operation operation (*this);
    SqlTable table (connection(), samplesTable, getSamplesDefinition());
    if (! table.queryAll())
        return false;

    const auto row = makeSampleRow (table.getFields(), record);
    return table.addRecord (&row);
}

bool KST_PersistentStore::updateSampleById (const SampleRecord& record)
{
    const Operation operation (*this);
    SqlTable table (connection(), samplesTable, getSamplesDefinition());
    if (! table.queryAll())
        return false;

    auto row = makeSampleRow (table.getFields(), record);
    row.setInteger (0, record.id);
    return table.updateRecord (&row);
}

bool KST_PersistentStore::updateSampleByUuid (const SampleRecord& record)
{
    const Operation operation (*this);
    SqlTable table (connection(), samplesTable, getSamplesDefinition());
    if (! table.queryAll())
        return false;

    auto row = makeSampleRow (table.getFields(), record);
    const auto* stored = table.findFirst ("uuid", utf8 (record.uuid));
    if (stored == nullptr)
        return false;

    const auto* key = stored->getValue ("_ID");
    row.setInteger (0, key != nullptr ? key->asInteger() : 0);
    return table.updateRecord (&row);
}

bool KST_PersistentStore::replaceSampleRecord (const SampleRecord& oldRecord, const SampleRecord& newRecord)
{
    return runInTransaction ([&] { return removeSample (oldRecord) && addSampleRecord (newRecord); });
}

bool KST_PersistentStore::addRecentSampleRecord (const SampleRecord& record)
{
    const Operation operation (*this);
    SqlTable table (connection(), recentSamplesTable, getRecentSamplesDefinition());
    if (! table.queryAll())
        return false;

    SqlRecord row (table.getFields());
    row.setString ("uuid", utf8 (record.uuid));
    row.setString ("name", utf8 (record.name));
    row.setString ("primaryTag", utf8 (record.primaryTag));
    row.setString ("midiNote", utf8 (record.midiNote));
    row.setTime ("lastUsed", currentSqlTime());
    return table.addRecord (&row);
}

std::vector<SampleRecord> KST_PersistentStore::getRecentSamples()
{
    const Operation operation (*this);
    SqlTable table (connection(), recentSamplesTable, getRecentSamplesDefinition());

    // Uses within the same second are ordered by insertion, so the newest use still comes first.
    if (! table.query ("SELECT * FROM recent_samples ORDER BY lastUsed DESC, _ID DESC LIMIT 10"))
        return {};

    std::vector<SampleRecord> recent;
    std::set<std::string> seenUuids;
    for (int i = 0; i < table.getRowCount(); ++i)
    {
        const auto& row = *table.getRow (i);
        const auto* uuid = row.getValue ("uuid");
        if (! seenUuids.insert (uuid != nullptr ? uuid->asString() : std::string()).second)
            continue;

        SampleRecord record;
        record.name = textOf (row, "name");
        record.uuid = textOf (row, "uuid");
        record.primaryTag = textOf (row, "primaryTag");
        record.midiNote = textOf (row, "midiNote");
        recent.push_back (record);
    }
    return recent;
}
