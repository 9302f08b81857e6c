// The sample database on real files in a fresh main folder per test.
#include "ChildSteps.h"
#include "content/KST_BankExportManager.h"
#include "content/KST_BinaryXml.h"
#include "content/KST_ContentNotices.h"
#include "content/KST_PersistentStore.h"
#include "content/KST_SampleManager.h"
#include "test_content_fixtures.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace
{
    // Anything with a SampleRecord member `record`, as the loaded sample has.
    struct FakeLoadedSample
    {
        SampleRecord record;
    };

    SampleRecord makeRecord (const juce::String& uuid, const juce::String& name = "Kick")
    {
        SampleRecord r;
        r.uuid = uuid;
        r.name = name;
        r.local_path = "/Bass/" + name + ".wav";
        r.hash = "h-" + uuid;
        r.midiNote = "36";
        r.tags = "dark,sub";
        r.type = "oneshot";
        r.detectedPitch = 65.4;
        r.primaryTag = "Bass";
        r.source = "factory";
        return r;
    }

    void expectSameStoredFields (const SampleRecord& actual, const SampleRecord& expected)
    {
        EXPECT_EQ (actual.name, expected.name);
        EXPECT_EQ (actual.local_path, expected.local_path);
        EXPECT_EQ (actual.hash, expected.hash);
        EXPECT_EQ (actual.uuid, expected.uuid);
        EXPECT_EQ (actual.midiNote, expected.midiNote);
        EXPECT_EQ (actual.tags, expected.tags);
        EXPECT_EQ (actual.type, expected.type);
        EXPECT_DOUBLE_EQ (actual.detectedPitch, expected.detectedPitch);
        EXPECT_EQ (actual.primaryTag, expected.primaryTag);
        EXPECT_EQ (actual.source, expected.source);
        EXPECT_EQ (actual.itemId, 0);
    }

    // Direct access to the database file, beside the store.
    class RawDatabase
    {
    public:
        explicit RawDatabase (const juce::File& file)
        {
            sqlite3_open_v2 (file.getFullPathName().toRawUTF8(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                             nullptr);
        }
        ~RawDatabase() { sqlite3_close (db); }

        bool exec (const std::string& sql)
        {
            return sqlite3_exec (db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
        }

        // First column of the first row; "<null>" for NULL, "<none>" for no row or an error.
        std::string scalar (const std::string& sql)
        {
            sqlite3_stmt* st = nullptr;
            std::string result = "<none>";
            if (sqlite3_prepare_v2 (db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step (st) == SQLITE_ROW)
                result = sqlite3_column_type (st, 0) == SQLITE_NULL
                             ? "<null>"
                             : reinterpret_cast<const char*> (sqlite3_column_text (st, 0));
            sqlite3_finalize (st);
            return result;
        }

        std::string tableNames()
        {
            return scalar (
                "select group_concat(name, ',') from (select name from sqlite_master where type = 'table' order by name)");
        }

    private:
        sqlite3* db = nullptr;
    };

    const char* const installedSchema =
        "CREATE TABLE samples (_ID INTEGER PRIMARY KEY, local_path TEXT NOT NULL, hash TEXT NOT NULL, uuid TEXT, midiNote TEXT, "
        "bpm TEXT, name TEXT, tags TEXT, type TEXT, detectedPitch REAL, primaryTag TEXT, source TEXT);"
        "CREATE TABLE tags (_ID INTEGER PRIMARY KEY, name TEXT NOT NULL);";

    class SampleDbStore : public ::testing::Test
    {
    protected:
        // What a test's database told the user is not left for the next test to see.
        ~SampleDbStore() override { KST_ContentNotices::forgetForTesting(); }

        juce::File databaseFile() const { return main.folder.getChildFile ("Tolvane.db"); }
        KST_PersistentStore& store() { return *KST_PersistentStore::getInstance(); }

        void useRecently (const juce::String& uuid, const juce::String& name)
        {
            ASSERT_TRUE (store().addRecentSample (FakeLoadedSample { makeRecord (uuid, name) }));
        }

        juce::StringArray recentNames()
        {
            juce::StringArray names;
            for (const auto& r : store().getRecentSamples())
                names.add (r.name);
            return names;
        }

        content_test::ScopedMainFolder main;
    };
}

TEST_F (SampleDbStore, SingletonIsSharedAndRecreatedAfterDeletion)
{
    auto* first = KST_PersistentStore::getInstance();
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (KST_PersistentStore::getInstance(), first);

    delete first;
    auto* second = KST_PersistentStore::getInstance();
    ASSERT_NE (second, nullptr);
    EXPECT_TRUE (second->addTag ("after"));
    EXPECT_EQ (second->getTagNames(), juce::StringArray ("after"));
}

// The store ends when the framework shuts down, as the last instance goes and before a host may
// unload the plug-in: no descriptor of the main folder's files is left open then, or each load
// and unload of a plug-in that really unloads would leave one more behind.
TEST_F (SampleDbStore, ItsEndLeavesNoFileOfTheMainFolderOpen)
{
    // The names of the main folder's files open in this process.
    const auto openInMainFolder = [this]
    {
        juce::StringArray names;
        for (const auto& fd : juce::File ("/proc/self/fd").findChildFiles (juce::File::findFiles, false))
            if (const auto target = fd.getLinkedTarget(); target.isAChildOf (main.folder))
                names.add (target.getFileName());
        return names.joinIntoString (", ");
    };

    for (int start = 0; start < 2; ++start)
    {
        SCOPED_TRACE ("start " + std::to_string (start));
        ASSERT_TRUE (store().addTag ("Deep")); // opens the database and repairs the folder
        ASSERT_TRUE (openInMainFolder().contains (".instances")) << openInMainFolder();
        delete KST_PersistentStore::getInstance();
        EXPECT_EQ (openInMainFolder(), "");
    }
}

TEST_F (SampleDbStore, FreshFolderGetsAllThreeTables)
{
    EXPECT_TRUE (store().getAllSamples().isEmpty());
    EXPECT_TRUE (store().getTagNames().isEmpty());
    EXPECT_TRUE (store().getRecentSamples().empty());
    ASSERT_TRUE (databaseFile().existsAsFile());

    RawDatabase raw (databaseFile());
    EXPECT_EQ (raw.tableNames(), "recent_samples,samples,tags");
    EXPECT_EQ (raw.scalar ("select sql from sqlite_master where name = 'recent_samples'"),
               "CREATE TABLE recent_samples (_ID INTEGER PRIMARY KEY, uuid TEXT NOT NULL, name TEXT NOT NULL, "
               "primaryTag TEXT, midiNote TEXT, lastUsed INTEGER NOT NULL)");

    EXPECT_TRUE (store().addSampleRecord (makeRecord ("u1")));
    EXPECT_EQ (store().getAllSamples().size(), 1);
}

TEST_F (SampleDbStore, InstalledDatabaseKeepsItsRowsAndGetsRecentSamples)
{
    {
        RawDatabase raw (databaseFile());
        ASSERT_TRUE (raw.exec (installedSchema));
        ASSERT_TRUE (raw.exec (
            "insert into samples values (7, '/Bass/a.wav', 'h', 'u-a', '40', '120', 'Alpha', 't', 'loop', 41.2, 'Bass', 'factory');"
            "insert into tags (name) values ('Bass'), ('Lead');"));
    }

    const auto all = store().getAllSamples();
    ASSERT_EQ (all.size(), 1);
    EXPECT_EQ (all[0].id, 7);
    EXPECT_EQ (all[0].name, "Alpha");
    EXPECT_EQ (all[0].local_path, "/Bass/a.wav");
    EXPECT_DOUBLE_EQ (all[0].detectedPitch, 41.2);
    EXPECT_EQ (store().getTagNames(), juce::StringArray ("Bass", "Lead"));

    RawDatabase raw (databaseFile());
    EXPECT_EQ (raw.tableNames(), "recent_samples,samples,tags");
    EXPECT_EQ (raw.scalar ("select count(*) from samples"), "1");
}

TEST_F (SampleDbStore, SampleRoundTrip)
{
    const auto a = makeRecord ("u-a", "Alpha");
    auto b = makeRecord ("u-b", "Beta");
    b.detectedPitch = 440.0;
    b.id = 99; // never written
    b.itemId = 5; // never stored
    ASSERT_TRUE (store().addSampleRecord (a));
    ASSERT_TRUE (store().addSample (FakeLoadedSample { b }));

    const auto all = store().getAllSamples();
    ASSERT_EQ (all.size(), 2);
    expectSameStoredFields (all[0], a);
    expectSameStoredFields (all[1], b);
    EXPECT_GT (all[0].id, 0);
    EXPECT_NE (all[0].id, all[1].id);
    EXPECT_NE (all[1].id, 99);

    RawDatabase raw (databaseFile());
    EXPECT_EQ (raw.scalar ("select typeof(detectedPitch) || ' ' || detectedPitch from samples where uuid = 'u-b'"),
               "real 440.0");
    EXPECT_EQ (raw.scalar ("select bpm from samples where uuid = 'u-b'"), "<null>");

    const auto byUuid = store().getSampleByUuid ("u-b");
    expectSameStoredFields (byUuid, b);
    EXPECT_EQ (byUuid.id, 0);

    EXPECT_TRUE (store().containsSample ("u-a"));
    EXPECT_FALSE (store().containsSample ("u-c"));
    EXPECT_FALSE (store().containsSample ("U-A"));

    const auto missing = store().getSampleByUuid ("u-c");
    expectSameStoredFields (missing, SampleRecord());
    EXPECT_EQ (missing.id, 0);
}

TEST_F (SampleDbStore, UpdatesByIdAndByUuid)
{
    ASSERT_TRUE (store().addSampleRecord (makeRecord ("u-a", "Alpha")));
    ASSERT_TRUE (store().addSampleRecord (makeRecord ("u-b", "Beta")));
    RawDatabase raw (databaseFile());
    ASSERT_TRUE (raw.exec ("update samples set bpm = '128'"));

    auto edited = store().getAllSamples()[1];
    edited.midiNote = "48";
    edited.name = "Beta 2";
    ASSERT_TRUE (store().updateSample (FakeLoadedSample { edited }));
    expectSameStoredFields (store().getSampleByUuid ("u-b"), edited);
    EXPECT_EQ (raw.scalar ("select ifnull(bpm, 'NULL') from samples where uuid = 'u-b'"), "NULL");
    EXPECT_EQ (raw.scalar ("select bpm from samples where uuid = 'u-a'"), "128");

    // An id of 0 matches no row: nothing changes and the update still succeeds.
    auto unsaved = makeRecord ("u-a", "Nobody");
    EXPECT_TRUE (store().updateSampleById (unsaved));
    EXPECT_EQ (store().getSampleByUuid ("u-a").name, "Alpha");

    auto byUuid = makeRecord ("u-a", "Alpha renamed");
    byUuid.primaryTag = "Imported";
    EXPECT_TRUE (store().updateSampleByUuid (byUuid));
    expectSameStoredFields (store().getSampleByUuid ("u-a"), byUuid);

    EXPECT_FALSE (store().updateSampleByUuid (makeRecord ("u-none", "Ghost")));
    EXPECT_EQ (raw.scalar ("select count(*) from samples where name = 'Ghost'"), "0");
    EXPECT_EQ (store().getAllSamples().size(), 2);
}

TEST_F (SampleDbStore, RemoveSampleDropsEveryRowWithTheUuid)
{
    ASSERT_TRUE (store().addSampleRecord (makeRecord ("u-a", "One")));
    ASSERT_TRUE (store().addSampleRecord (makeRecord ("u-b", "Other")));
    ASSERT_TRUE (store().addSampleRecord (makeRecord ("u-a", "Two")));

    EXPECT_TRUE (store().removeSample (makeRecord ("u-a")));
    const auto left = store().getAllSamples();
    ASSERT_EQ (left.size(), 1);
    EXPECT_EQ (left[0].uuid, "u-b");

    EXPECT_TRUE (store().removeSample (makeRecord ("u-none")));
    EXPECT_EQ (store().getAllSamples().size(), 1);
}

TEST_F (SampleDbStore, Tags)
{
    ASSERT_TRUE (store().addTag ("Bass"));
    EXPECT_TRUE (store().tagExists ("Bass"));
    EXPECT_FALSE (store().tagExists ("bass"));

    struct Case
    {
        const char* name;
        bool added;
    };
    for (const auto& c :
         { Case { "Bass", false }, Case { "bass", true }, Case { "Lead", true }, Case { "Lead", false } })
        EXPECT_EQ (store().addTagIfMissing (c.name), c.added) << c.name;

    EXPECT_EQ (store().getTagNames(), juce::StringArray ("Bass", "bass", "Lead"));

    // addTag itself does not look for duplicates.
    ASSERT_TRUE (store().addTag ("Bass"));
    EXPECT_EQ (store().getTagNames().size(), 4);
}

TEST_F (SampleDbStore, RecentSamplesNewestFirstOncePerUuid)
{
    for (int i = 0; i < 3; ++i)
        useRecently ("A", "a");
    useRecently ("B", "b");
    EXPECT_EQ (recentNames(), juce::StringArray ("b", "a"));

    const auto recent = store().getRecentSamples();
    EXPECT_EQ (recent[0].uuid, "B");
    EXPECT_EQ (recent[0].primaryTag, "Bass");
    EXPECT_EQ (recent[0].midiNote, "36");
    // Only the four columns are read back.
    EXPECT_EQ (recent[0].local_path, "");
    EXPECT_EQ (recent[0].source, "user");

    // Every use adds a row.
    RawDatabase raw (databaseFile());
    EXPECT_EQ (raw.scalar ("select count(*) from recent_samples"), "4");
    EXPECT_EQ (raw.scalar ("select typeof(lastUsed) from recent_samples"), "integer");
}

TEST_F (SampleDbStore, RecentSamplesKeepsTheTenNewestUses)
{
    for (int i = 1; i <= 11; ++i)
        useRecently ("u" + juce::String (i), "s" + juce::String (i));

    EXPECT_EQ (recentNames(), juce::StringArray ({ "s11", "s10", "s9", "s8", "s7", "s6", "s5", "s4", "s3", "s2" }));
}

TEST_F (SampleDbStore, RepeatsAmongTheTenNewestShortenTheList)
{
    for (int i = 1; i <= 5; ++i)
        useRecently ("old" + juce::String (i), "old" + juce::String (i));
    for (int i = 0; i < 10; ++i)
        useRecently ("r" + juce::String (i % 3), "r" + juce::String (i % 3));

    EXPECT_EQ (recentNames(), juce::StringArray ("r0", "r2", "r1"));
}

TEST_F (SampleDbStore, RecentSamplesOrderByTimeBeforeInsertion)
{
    ASSERT_TRUE (store().getRecentSamples().empty()); // creates the table
    RawDatabase raw (databaseFile());
    ASSERT_TRUE (raw.exec (
        "insert into recent_samples (uuid, name, lastUsed) values ('x', 'later', 2000), ('y', 'earlier', 1000)"));
    EXPECT_EQ (recentNames(), juce::StringArray ("later", "earlier"));
}

TEST_F (SampleDbStore, HostileTextIsStoredVerbatim)
{
    const char* texts[] = {
        "it's", "a'); DROP TABLE samples; --", "' OR '1'='1", "; DELETE FROM tags;", "\"q\" \\ %s %d ?", "Bäss 低音 🎸"
    };

    ASSERT_TRUE (store().addSampleRecord (makeRecord ("bystander", "Bystander")));
    ASSERT_TRUE (store().addTag ("keep"));

    int n = 0;
    for (const auto* raw : texts)
    {
        const auto text = juce::String::fromUTF8 (raw);
        SampleRecord r;
        r.uuid = text + juce::String (n++);
        r.name = r.local_path = r.hash = r.midiNote = r.tags = r.type = r.primaryTag = r.source = text;
        ASSERT_TRUE (store().addSampleRecord (r)) << raw;
        expectSameStoredFields (store().getSampleByUuid (r.uuid), r);
        EXPECT_TRUE (store().containsSample (r.uuid));

        ASSERT_TRUE (store().addTagIfMissing (text)) << raw;
        EXPECT_TRUE (store().tagExists (text));

        ASSERT_TRUE (store().addRecentSample (FakeLoadedSample { r }));
        const auto recent = store().getRecentSamples();
        EXPECT_EQ (recent.front().name, text);
        EXPECT_EQ (recent.front().uuid, r.uuid);
    }

    EXPECT_EQ (store().getAllSamples().size(), 1 + (int) std::size (texts));
    EXPECT_EQ (store().getTagNames().size(), 1 + (int) std::size (texts));

    // A uuid that reads like a condition removes only the row that carries it.
    SampleRecord sneaky;
    sneaky.uuid = "' OR '1'='1";
    EXPECT_TRUE (store().removeSample (sneaky));
    EXPECT_EQ (store().getAllSamples().size(), 1 + (int) std::size (texts));
    EXPECT_TRUE (store().containsSample ("bystander"));
}

TEST_F (SampleDbStore, InsertsThatFailAreReported)
{
    // An installed database whose tables refuse new rows: the reads succeed, the inserts fail.
    {
        RawDatabase raw (databaseFile());
        ASSERT_TRUE (raw.exec (installedSchema));
        ASSERT_TRUE (raw.exec (
            "CREATE TABLE recent_samples (_ID INTEGER PRIMARY KEY, uuid TEXT NOT NULL, name TEXT NOT NULL, "
            "primaryTag TEXT, midiNote TEXT, lastUsed INTEGER NOT NULL);"
            "CREATE TRIGGER no_samples BEFORE INSERT ON samples BEGIN SELECT RAISE(ABORT, 'read only'); END;"
            "CREATE TRIGGER no_tags BEFORE INSERT ON tags BEGIN SELECT RAISE(ABORT, 'read only'); END;"
            "CREATE TRIGGER no_recent BEFORE INSERT ON recent_samples BEGIN SELECT RAISE(ABORT, 'read only'); END;"));
    }

    EXPECT_FALSE (store().addSampleRecord (makeRecord ("u")));
    EXPECT_FALSE (store().addTag ("Bass"));
    EXPECT_FALSE (store().addTagIfMissing ("Bass"));
    EXPECT_FALSE (store().addRecentSample (FakeLoadedSample { makeRecord ("u") }));
    EXPECT_TRUE (store().getAllSamples().isEmpty());
}

// Several rows written together are seen all or not at all.
TEST_F (SampleDbStore, ATransactionKeepsAllOrNothing)
{
    ASSERT_TRUE (store().addSampleRecord (makeRecord ("old")));

    // A replacement whose new row is refused keeps the old one.
    {
        RawDatabase raw (databaseFile());
        ASSERT_TRUE (raw.exec ("CREATE TRIGGER no_new BEFORE INSERT ON samples WHEN NEW.name = 'New' "
                               "BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
    }
    EXPECT_FALSE (store().replaceSampleRecord (makeRecord ("old"), makeRecord ("old", "New")));
    EXPECT_EQ (store().getSampleByUuid ("old").name, "Kick");
    EXPECT_TRUE (store().replaceSampleRecord (makeRecord ("old"), makeRecord ("old", "Snare")));
    EXPECT_EQ (store().getSampleByUuid ("old").name, "Snare");
    EXPECT_EQ (store().getAllSamples().size(), 1);

    // Work that fails takes back what it wrote; work that succeeds keeps it.
    EXPECT_FALSE (store().runInTransaction ([&] { return store().addSampleRecord (makeRecord ("a")) && false; }));
    EXPECT_FALSE (store().containsSample ("a"));
    EXPECT_TRUE (store().runInTransaction (
        [&]
        {
        bool added = false;
        return store().addSampleRecord (makeRecord ("b")) && store().ensureTag ("Bass", added) && added;
    }));
    EXPECT_TRUE (store().containsSample ("b"));
    EXPECT_TRUE (store().tagExists ("Bass"));
}

TEST_F (SampleDbStore, UnreadableDatabaseFailsSilently)
{
    struct Case
    {
        const char* what;
        std::function<void (const juce::File&)> make;
    };
    const Case cases[] = {
        { "not a database",
          [] (const juce::File& f) { f.replaceWithText (juce::String::repeatedString ("not a database ", 400)); } },
        { "a folder", [] (const juce::File& f) { f.createDirectory(); } },
    };

    for (const auto& c : cases)
    {
        content_test::ScopedMainFolder folder;
        const auto file = folder.folder.getChildFile ("Tolvane.db");
        c.make (file);
        const auto before = file.existsAsFile() ? file.loadFileAsString() : juce::String();

        EXPECT_TRUE (store().getAllSamples().isEmpty()) << c.what;
        EXPECT_TRUE (store().getTagNames().isEmpty()) << c.what;
        EXPECT_TRUE (store().getRecentSamples().empty()) << c.what;
        EXPECT_FALSE (store().addSampleRecord (makeRecord ("u"))) << c.what;
        EXPECT_FALSE (store().addSample (FakeLoadedSample { makeRecord ("u") })) << c.what;
        EXPECT_FALSE (store().updateSample (FakeLoadedSample { makeRecord ("u") })) << c.what;
        EXPECT_FALSE (store().updateSampleByUuid (makeRecord ("u"))) << c.what;
        EXPECT_FALSE (store().removeSample (makeRecord ("u"))) << c.what;
        EXPECT_FALSE (store().addTag ("t")) << c.what;
        EXPECT_FALSE (store().addTagIfMissing ("t")) << c.what;
        EXPECT_FALSE (store().tagExists ("t")) << c.what;
        EXPECT_FALSE (store().containsSample ("u")) << c.what;
        EXPECT_FALSE (store().addRecentSample (FakeLoadedSample { makeRecord ("u") })) << c.what;
        expectSameStoredFields (store().getSampleByUuid ("u"), SampleRecord());

        // The file is left as it was.
        if (file.existsAsFile())
        {
            EXPECT_EQ (file.loadFileAsString(), before) << c.what;
        }
    }
}

// A database file that cannot be read is reported once, however many operations meet it, and
// left as it is.
TEST_F (SampleDbStore, AnUnreadableDatabaseIsToldOnceAndLeftAsItIs)
{
    for (const bool folder : { false, true })
    {
        SCOPED_TRACE (folder ? "a folder" : "not a database");
        KST_ContentNotices::forgetForTesting();
        content_test::ScopedMainFolder scratch;
        const auto file = scratch.folder.getChildFile ("Tolvane.db");
        const auto text = juce::String::repeatedString ("not a database ", 400);
        ASSERT_TRUE (folder ? file.createDirectory().wasOk() : file.replaceWithText (text));

        content_test::ContentProcessor processor (true);
        EXPECT_EQ (processor.samples->getNumRecords(), 0);
        EXPECT_FALSE (store().addTag ("t"));
        EXPECT_TRUE (store().getTagNames().isEmpty());
        EXPECT_EQ (store().getAccess(), KST_PersistentStore::Access::unreadable);

        auto& boxes = processor.platform.boxes;
        ASSERT_TRUE (tolvane_test::runMessageLoopUntil ([&] { return ! boxes.empty(); }));
        tolvane_test::runMessageLoopFor (50);
        ASSERT_EQ (boxes.size(), 1u);
        EXPECT_EQ (boxes[0].title, "Oops!");
        EXPECT_TRUE (boxes[0].message.contains ("Tolvane.db")) << boxes[0].message;
        EXPECT_EQ (folder ? juce::String() : file.loadFileAsString(), folder ? juce::String() : text);
        EXPECT_EQ (file.isDirectory(), folder);
    }
}

TEST_F (SampleDbStore, FollowsTheMainFolder)
{
    ASSERT_TRUE (store().addSampleRecord (makeRecord ("outer")));
    {
        content_test::ScopedMainFolder inner;
        EXPECT_TRUE (store().getAllSamples().isEmpty());
        ASSERT_TRUE (store().addSampleRecord (makeRecord ("inner")));
        EXPECT_TRUE (inner.folder.getChildFile ("Tolvane.db").existsAsFile());
        EXPECT_TRUE (store().containsSample ("inner"));
    }
    EXPECT_TRUE (store().containsSample ("outer"));
    EXPECT_FALSE (store().containsSample ("inner"));

    // A database file replaced in place is the one read from then on.
    databaseFile().deleteFile();
    EXPECT_FALSE (store().containsSample ("outer"));
    EXPECT_TRUE (databaseFile().existsAsFile());
}

// The fixture again, for the suite of tests that run threads.
using SampleDbStoreThreads = SampleDbStore;

TEST_F (SampleDbStoreThreads, TwoThreadsShareTheStore)
{
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE (store().addSampleRecord (makeRecord ("u" + juce::String (i))));

    constexpr int rounds = 100;
    std::atomic<int> wrongReads { 0 }, failedWrites { 0 };
    auto work = [&] (const juce::String& prefix)
    {
        for (int i = 0; i < rounds; ++i)
        {
            if (store().getAllSamples().size() != 20)
                ++wrongReads;
            if (! store().addRecentSample (FakeLoadedSample { makeRecord (prefix + juce::String (i)) }))
                ++failedWrites;
            if (store().getRecentSamples().empty() || ! store().containsSample ("u7"))
                ++wrongReads;
        }
    };

    std::thread a (work, "a"), b (work, "b");
    a.join();
    b.join();

    EXPECT_EQ (wrongReads.load(), 0);
    EXPECT_EQ (failedWrites.load(), 0);
    RawDatabase raw (databaseFile());
    EXPECT_EQ (raw.scalar ("select count(*) from recent_samples"), std::to_string (2 * rounds));
    EXPECT_EQ (store().getRecentSamples().size(), 10u);
}

// Another host holds the database's write lock: a write waits for it, and when it is held
// longer than the store waits, the write fails and says so, storing nothing.
TEST_F (SampleDbStoreThreads, WritesWaitForAnotherConnectionsLockAndReportWhenItLastsTooLong)
{
    ASSERT_TRUE (store().getTagNames().isEmpty()); // opens the file and makes its tables
    RawDatabase other (databaseFile());

    // The store's own timeout, a few seconds.
    ASSERT_TRUE (other.exec ("BEGIN IMMEDIATE"));
    std::atomic<bool> released { false };
    std::thread holder (
        [&]
        {
        std::this_thread::sleep_for (std::chrono::milliseconds (200));
        released = true;
        other.exec ("COMMIT");
    });
    // Held when the write starts, so the write can only have succeeded after the other let go.
    EXPECT_TRUE (store().addSampleRecord (makeRecord ("waited")));
    EXPECT_TRUE (released.load());
    holder.join();
    EXPECT_TRUE (store().containsSample ("waited"));

    store().setBusyTimeout (100);
    ASSERT_TRUE (other.exec ("BEGIN IMMEDIATE"));
    bool added = true;
    EXPECT_FALSE (store().addSampleRecord (makeRecord ("refused")));
    EXPECT_FALSE (store().ensureTag ("Refused", added));
    EXPECT_FALSE (added);
    EXPECT_FALSE (store().updateSampleByUuid (makeRecord ("waited", "Renamed")));
    EXPECT_FALSE (store().runInTransaction ([] { return true; }));
    ASSERT_TRUE (other.exec ("ROLLBACK"));

    EXPECT_FALSE (store().containsSample ("refused"));
    EXPECT_FALSE (store().tagExists ("Refused"));
    EXPECT_EQ (store().getSampleByUuid ("waited").name, "Kick");
    store().setBusyTimeout (SqlDatabase::defaultBusyTimeoutMs);
}

// Another program holds the database (BEGIN EXCLUSIVE, so that not even a read gets through)
// while an instance starts: the start waits for it once, not once per statement, the store
// counts as busy and the user is told once; once the other program lets go, a look in the
// background finds the file free and the library lists its samples without anything else
// asking.
TEST_F (SampleDbStoreThreads, ABusyDatabaseAtTheStartIsWaitedForOnceToldAndListedWhenFree)
{
    KST_ContentNotices::forgetForTesting();
    ASSERT_TRUE (store().addSampleRecord (makeRecord ("held")));
    delete KST_PersistentStore::getInstance(); // the next instance starts it afresh

    RawDatabase other (databaseFile());
    ASSERT_TRUE (other.exec ("BEGIN EXCLUSIVE"));
    ASSERT_TRUE (other.exec ("insert into tags (name) values ('Other')")); // takes the exclusive lock now

    content_test::ContentProcessor processor (true);
    auto& samples = *processor.samples;
    EXPECT_EQ (store().getAccess(), KST_PersistentStore::Access::busy);
    EXPECT_LE (store().getNumBusyWaits(), 1);
    EXPECT_GE (store().getNumBusyRefusals(), 2); // the start ran on, each statement refused at once
    EXPECT_EQ (samples.getNumRecords(), 0);
    EXPECT_TRUE (store().isRetryingInBackground());

    // A user's operation meanwhile fails at once and says so, as any failed write does.
    const int waitsBefore = store().getNumBusyWaits();
    EXPECT_FALSE (store().addTag ("Mine"));
    EXPECT_EQ (store().getNumBusyWaits(), waitsBefore);

    auto& boxes = processor.platform.boxes;
    ASSERT_TRUE (tolvane_test::runMessageLoopUntil ([&] { return ! boxes.empty(); }));
    EXPECT_EQ (boxes[0].title, "Oops!");
    EXPECT_TRUE (boxes[0].message.contains ("Another program")) << boxes[0].message;

    ASSERT_TRUE (other.exec ("COMMIT"));
    ASSERT_TRUE (tolvane_test::runMessageLoopUntil ([&] { return samples.getNumRecords() == 1; }, 20000));
    EXPECT_EQ (store().getAccess(), KST_PersistentStore::Access::ready);
    EXPECT_TRUE (store().addTag ("Mine"));
    EXPECT_EQ (store().getTagNames(), (juce::StringArray { "Other", "Mine" }));
    EXPECT_TRUE (tolvane_test::runMessageLoopUntil ([&] { return ! store().isRetryingInBackground(); }));
    tolvane_test::runMessageLoopFor (50);
    EXPECT_EQ (boxes.size(), 1u);
    KST_ContentNotices::forgetForTesting();
}

namespace
{
    const char* const heldDatabaseInputs = "TOLVANE_TEST_HELD_DATABASE_INPUTS";
    const char* const heldDatabaseEndAfter = "TOLVANE_TEST_HELD_DATABASE_END_AFTER_MS";

    // A short tone as a WAV file's bytes.
    juce::MemoryBlock heldDatabaseWav()
    {
        juce::AudioBuffer<float> tone (1, 4410);
        for (int i = 0; i < tone.getNumSamples(); ++i)
            tone.setSample (0, i, 0.5f * std::sin (juce::MathConstants<float>::twoPi * 110.0f * (float) i / 44100.0f));
        juce::MemoryBlock bytes;
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::MemoryOutputStream (bytes, false), 44100.0, 1, 16, {}, 0));
        writer->writeFromAudioSampleBuffer (tone, 0, tone.getNumSamples());
        writer.reset();
        return bytes;
    }

    // A pack of one preset and one sample, and a sample file to import, in folder.
    void writeHeldDatabaseInputs (const juce::File& folder)
    {
        const auto wav = heldDatabaseWav();
        folder.getChildFile ("Kick.wav").replaceWithData (wav.getData(), wav.getSize());

        auto record = makeRecord ("held-pack-sample", "Growl");
        record.local_path = "/Held/Growl.wav";
        record.primaryTag = "Held";
        juce::XmlElement description ("tolvane_pack");
        description.setAttribute ("name", "Held");
        description.addChildElement (
            KST_BankExportManager::sampleRecordToPropertySet (record).createXml ("sample").release());

        juce::ZipFile::Builder zip;
        const auto add = [&zip] (const juce::String& name, const juce::MemoryBlock& data)
        { zip.addEntry (new juce::MemoryInputStream (data, true), 4, name, juce::Time (2024, 1, 1, 0, 0)); };
        add ("Growl.wav", wav);
        add ("A.mirl", KST_BinaryXml::encode (*content_test::makePresetXml ("A", "0000000000000000000000000000000a")));
        add ("tolvane-pack.xml", KST_BinaryXml::encode (description));
        juce::FileOutputStream out (folder.getChildFile ("Held.tolpack"));
        zip.writeToStream (out, nullptr);
    }
}

// A host's process that saves a preset, imports a pack and a sample while another program holds
// the database, and then ends (the framework deletes the store at its shutdown).
TOLVANE_CHILD_STEP (sampleDbHeldUntilTheEnd)
{
    const juce::File inputs (tolvane_test::childVariable (heldDatabaseInputs));
    content_test::ContentProcessor processor (true);
    if (KST_PersistentStore::getInstance()->getAccess() != KST_PersistentStore::Access::busy)
        return 10; // the database was not held: nothing would be shown

    const auto preset = KST_FileManager::getInstance()->getPatchesFolder().getChildFile ("Mine/Held.mirl");
    processor.presets->savePreset (KST_Preset (preset));

    KST_BankExportManager packs (&processor);
    packs.setNoticePresenter ([] (const KST_BankExportManager::Notice&) {});
    juce::String name;
    packs.importPack (inputs.getChildFile ("Held.tolpack"), name);

    for (auto* sample :
         processor.samples->importSampleFiles (juce::StringArray (inputs.getChildFile ("Kick.wav").getFullPathName()),
                                               false))
        delete sample;

    // Ends while the background look for the lock's end is still due, at a moment that each run
    // moves on, so that the runs meet it between its looks and in one.
    if (! KST_PersistentStore::getInstance()->isRetryingInBackground())
        return 11;
    juce::Thread::sleep (tolvane_test::childVariable (heldDatabaseEndAfter).getIntValue());
    return 0;
}

// Another program holds the database from before a process starts until after it ends: the
// process ends normally, every time, whatever its background look was doing.
TEST_F (SampleDbStoreThreads, AProcessEndsNormallyWhileAnotherProgramHoldsTheDatabase)
{
    ASSERT_TRUE (store().getTagNames().isEmpty()); // makes the file and its tables
    delete KST_PersistentStore::getInstance();

    const auto inputs = main.folder.getChildFile ("inputs");
    ASSERT_TRUE (inputs.createDirectory());
    writeHeldDatabaseInputs (inputs);

    RawDatabase other (databaseFile());
    ASSERT_TRUE (other.exec ("BEGIN EXCLUSIVE"));
    ASSERT_TRUE (other.exec ("insert into tags (name) values ('Other')")); // takes the exclusive lock now

    // The looks come a quarter of a second after the start's wait, then half a second after
    // the first one; each takes a tenth of a second.
    for (int run = 0; run < 8; ++run)
        EXPECT_EQ (tolvane_test::runChildStep ("sampleDbHeldUntilTheEnd",
                                               { { heldDatabaseInputs, inputs.getFullPathName().toStdString() },
                                                 { heldDatabaseEndAfter, std::to_string (run * 90) } }),
                   0)
            << "run " << run;

    ASSERT_TRUE (other.exec ("ROLLBACK"));
}
