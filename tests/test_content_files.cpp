#include "test_content_fixtures.h"

#include "content/KST_ContentNotices.h"
#include "content/KST_PackArchive.h"
#include "content/KST_PackLibrary.h"
#include "content/KST_PersistentStore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <set>
#include <thread>
#include <vector>

using content_test::ScopedMainFolder;

namespace
{
    void touch (const juce::File& f)
    {
        f.getParentDirectory().createDirectory();
        f.replaceWithText ("x");
    }
}

TEST (ContentFolders, MainFolderComesFromTheEnvironmentAndItsFoldersAreCreated)
{
    ScopedMainFolder main;
    auto* files = KST_FileManager::getInstance();

    EXPECT_EQ (files->getMainFolder(), main.folder);
    EXPECT_TRUE (main.folder.getChildFile ("Patches").isDirectory());
    EXPECT_TRUE (main.folder.getChildFile ("Samples/Imported").isDirectory());
    EXPECT_EQ (files->getDatabaseFile(), main.folder.getChildFile ("Tolvane.db"));
    EXPECT_FALSE (files->getBonusSamplesFolder().exists());

    EXPECT_TRUE (files->getRecordingsFolder().isDirectory());
    EXPECT_TRUE (files->getSamplesSubfolder ("Bass").isDirectory());

    // "Imported" is only made together with a new "Samples".
    main.folder.getChildFile ("Samples/Imported").deleteRecursively();
    files->reloadLocations();
    EXPECT_FALSE (main.folder.getChildFile ("Samples/Imported").exists());
    main.folder.getChildFile ("Samples").deleteRecursively();
    files->reloadLocations();
    EXPECT_TRUE (main.folder.getChildFile ("Samples/Imported").isDirectory());
}

// A main folder that cannot be made or written: the one notice says so and names it, in place
// of the sample database's, which was never there to be read.
TEST (ContentFolders, AMainFolderThatCannotBeMadeOrWrittenIsToldOnceWithItsPath)
{
    const auto scratch = tolvane_test::newScratchFolder ("tolvane-folders-");
    ASSERT_TRUE (scratch.createDirectory());
    const auto aFile = scratch.getChildFile ("a file");
    ASSERT_TRUE (aFile.replaceWithText ("not a folder"));

    struct Case
    {
        const char* what;
        juce::File folder;
        const char* told;
    };
    // The kernel's own folders turn even an administrator away.
    const Case cases[] = {
        { "a parent that is a file", aFile.getChildFile ("Tolvane"), "not able to make the folder" },
        { "a main folder that is a file", aFile, "not able to make the folder" },
        { "a parent that nobody can write", juce::File ("/proc/Tolvane"), "not able to make the folder" },
        { "a main folder that nobody can write", juce::File ("/proc/self"), "not able to write in the folder" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The case is real: nothing can be made there.
        ASSERT_FALSE (c.folder.getChildFile ("probe").createDirectory().wasOk());

        ScopedMainFolder main; // and back afterwards
        KST_ContentNotices::forgetForTesting();
        delete KST_PersistentStore::getInstance();
        setenv ("TOLVANE_INSTALLDIR", c.folder.getFullPathName().toRawUTF8(), 1);
        KST_FileManager::getInstance()->reloadLocations();
        {
            content_test::ContentProcessor processor (true);
            auto& boxes = processor.platform.boxes;
            ASSERT_TRUE (tolvane_test::runMessageLoopUntil ([&] { return ! boxes.empty(); }));
            tolvane_test::runMessageLoopFor (50);
            ASSERT_EQ (boxes.size(), 1u) << boxes.back().message;
            EXPECT_EQ (boxes[0].title, "Oops!");
            EXPECT_TRUE (boxes[0].message.contains (c.told)) << boxes[0].message;
            EXPECT_TRUE (boxes[0].message.contains ("\"" + c.folder.getFullPathName() + "\"")) << boxes[0].message;
        }
        delete KST_PersistentStore::getInstance();
        KST_ContentNotices::forgetForTesting();
    }
    scratch.deleteRecursively();
}

TEST (ContentFolders, WithoutTheVariableTheMainFolderIsBelowTheDataHome)
{
    ScopedMainFolder main;
    const auto* oldDataHome = std::getenv ("XDG_DATA_HOME");
    const juce::String savedDataHome = oldDataHome != nullptr ? oldDataHome : "";
    const auto savedInstall = juce::String (std::getenv ("TOLVANE_INSTALLDIR"));

    unsetenv ("TOLVANE_INSTALLDIR");
    setenv ("XDG_DATA_HOME", main.folder.getFullPathName().toRawUTF8(), 1);
    KST_FileManager::getInstance()->reloadLocations();
    const auto found = KST_FileManager::getInstance()->getMainFolder();

    if (savedDataHome.isNotEmpty())
        setenv ("XDG_DATA_HOME", savedDataHome.toRawUTF8(), 1);
    else
        unsetenv ("XDG_DATA_HOME");
    setenv ("TOLVANE_INSTALLDIR", savedInstall.toRawUTF8(), 1);
    KST_FileManager::getInstance()->reloadLocations();

    EXPECT_EQ (found, main.folder.getChildFile ("KST/Tolvane"));
    EXPECT_TRUE (found.getChildFile ("Patches").isDirectory());
}

TEST (ContentFolders, BankNamesAreEveryFolderInNaturalOrder)
{
    ScopedMainFolder main;
    for (auto path : { "Bank 10", "Bank 2", "bank 3", "A/B", "C/B", "Zed" })
        main.patches().getChildFile (path).createDirectory();
    touch (main.patches().getChildFile ("Loose.mirl"));

    const juce::StringArray expected { "A", "B", "B", "Bank 2", "bank 3", "Bank 10", "C", "Zed" };
    EXPECT_EQ (KST_FileManager::getInstance()->getBankNames(), expected);
}

TEST (ContentFolders, PresetFilesAreFoundOncePerNameInCodePointOrder)
{
    ScopedMainFolder main;
    for (auto path : { "Loose.mirl", "Deep/alpha.mirl", "Deep/Zed.mirl", "A/Twice.mirl", "B/Twice.mirl",
                       "Deep/Inner/Nested.mirl", "Deep/notes.txt" })
        touch (main.patches().getChildFile (path));

    juce::StringArray names;
    const auto paths = KST_FileManager::getInstance()->findPresetFiles();
    for (const auto& path : paths)
        names.add (juce::File (path).getRelativePathFrom (main.patches()));

    // Of the two files of the same name the one with the greater path is kept, every time.
    const juce::StringArray expected { "Loose.mirl", "Deep/Inner/Nested.mirl", "B/Twice.mirl", "Deep/Zed.mirl",
                                       "Deep/alpha.mirl" };
    EXPECT_EQ (names, expected);
}

TEST (ContentFolders, RefusedNames)
{
    ScopedMainFolder main;
    auto* files = KST_FileManager::getInstance();

    struct Case
    {
        juce::String bank, name;
        bool accepted;
    };
    const Case cases[] = {
        { "Deep", "Bass 1", true },
        { "Deep", "Bass 1.5", true }, // keeps its ".5": the extension is appended
        { "Deep", juce::String::fromUTF8 ("Ünïcode ✓"), true },
        { "Deep", "", false },
        { "Deep", ".", false },
        { "Deep", "..", false },
        { "Deep", "../Evil", false },
        { "Deep", "a/b", false },
        { "Deep", "a\\b", false },
        { "Deep", "/etc/passwd", false },
        { "Deep", juce::String ("a") + juce::String::charToString (1), false },
        // Windows drops trailing dots and spaces: "Bass." and "Bass " would be "Bass" there.
        { "Deep", "Bass.", false },
        { "Deep", "Bass ", false },
        { "Deep", ".. ", false },
        { "Deep", " Bass", true },
        { "Deep", "Bass.1", true },
        { "Deep.", "Bass", false },
        // "~" and "~user" are home folders to the framework.
        { "~", "Bass", false },
        { "~root", "Bass", false },
        { "Deep", "~Bass", false },
        { "Deep~", "Bass~1", true },
        { "Deep ", "Bass", false },
        { "", "Bass", false },
        { "..", "Bass", false },
        { "A/B", "Bass", false },
        { "../..", "Bass", false },
    };

    for (const auto& c : cases)
    {
        const auto file = files->getPresetFileFor (c.bank, c.name);
        EXPECT_EQ (file != juce::File(), c.accepted) << c.bank << " / " << c.name;
        if (c.accepted)
        {
            EXPECT_EQ (file.getParentDirectory().getParentDirectory(), main.patches());
        }
    }
    EXPECT_EQ (files->getPresetFileFor ("Deep", "Bass 1.5").getFileName(), "Bass 1.5.mirl");
    EXPECT_NE (files->getPresetFileFor ("Deep", "Deep 2.0"), files->getPresetFileFor ("Deep", "Deep 2.1"));
}

// Names from other systems that are not UTF-8 are read as Windows-1252 where they are not,
// and made to fit a file system and the framework's rules.
TEST (ContentFolders, NamesThatAreNotUtf8GetAValidName)
{
    const std::string long250 (250, '\xe9');
    struct Case
    {
        std::string bytes;
        const char* expected; // UTF-8
    };
    const Case cases[] = {
        { "Caf\xe9 cr\xe8me.mirl", "Caf\u00e9 cr\u00e8me.mirl" },
        // The five bytes that Windows-1252 leaves undefined.
        { "\x80 \x81\x8d\x8f\x90\x9d \x9f\x8a.mirl", "\u20ac \ufffd\ufffd\ufffd\ufffd\ufffd \u0178\u0160.mirl" },
        // Valid UTF-8 stays as it is beside bytes that are not.
        { "D\xc3\xa9j\xe0 vu.MIRL", "D\u00e9j\u00e0 vu.MIRL" },
        // Overlong forms, surrogates and code points above U+10FFFF are not UTF-8.
        { "\xc0\xaf \xed\xa0\x80 \xf4\x90\x80\x80", "\u00c0\u00af \u00ed\u00a0\u20ac \u00f4\ufffd\u20ac\u20ac" },
        // A cut sequence at the end.
        { "Bank \xe2\x82", "Bank \u00e2\u201a" },
        // The framework reads a leading "~" as a home folder.
        { "~\xe9t\xe9", "-\u00e9t\u00e9" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (KST_FileManager::validNameFromBytes (c.bytes.data(), c.bytes.size()),
                   juce::String::fromUTF8 (c.expected))
            << c.expected;

    // Each byte becomes two in UTF-8 here: cut at a character, with room for "(999)".
    const auto longName = KST_FileManager::validNameFromBytes ((long250 + ".mirl").data(), long250.size() + 5);
    EXPECT_TRUE (longName.endsWith (".mirl"));
    EXPECT_LE ((int) longName.getNumBytesAsUTF8() + 5, KST_FileManager::maxNameBytes);
    EXPECT_EQ (longName.length(), 122 + 5);
}

TEST (ContentFolders, ReplacingAFileKeepsTheOldOneWhenTheWriteFails)
{
    ScopedMainFolder main;
    const auto target = main.folder.getChildFile ("sub/file.bin");

    ASSERT_TRUE (KST_FileManager::replaceFileContents (target, "first", 5));
    EXPECT_EQ (target.loadFileAsString(), "first");
    ASSERT_TRUE (KST_FileManager::replaceFileContents (target, "second!", 7));
    EXPECT_EQ (target.loadFileAsString(), "second!");

    // A directory in the way cannot be replaced, and no temporary file is left behind.
    const auto blocked = main.folder.getChildFile ("dir");
    blocked.getChildFile ("inside").createDirectory();
    EXPECT_FALSE (KST_FileManager::replaceFileContents (blocked, "x", 1));
    EXPECT_TRUE (blocked.getChildFile ("inside").isDirectory());
    EXPECT_EQ (target.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
}

// A power cut must leave the old file or the new one: the new data reaches the disk before
// the rename, and the rename itself (the folder) after it.
TEST (ContentFolders, ReplacementsReachTheDiskBeforeAndAfterTheRename)
{
    ScopedMainFolder main;
    const auto folder = main.folder.getChildFile ("sub");
    const auto target = folder.getChildFile ("file.bin");
    const auto source = main.folder.getChildFile ("source.wav");
    touch (source);

    struct Case
    {
        const char* what;
        std::function<bool()> write;
    };
    const Case cases[] = {
        { "replaced contents", [&] { return KST_FileManager::replaceFileContents (target, "new!", 4); } },
        { "a pack archive", [&] { return KST_PackArchive::write ({ source }, target); } },
        { "an import's placement",
          [&]
          {
        KST_PlacementLog log;
        const auto staged = KST_FileManager::stageCopy (source, folder);
        const bool placed = log.replace (staged, target);
        log.finish();
        return placed;
    } },
    };

    struct Flush
    {
        juce::File file;
        bool targetWasOld;
    };

    for (const auto& c : cases)
    {
        ASSERT_TRUE (folder.createDirectory());
        ASSERT_TRUE (target.replaceWithText ("old"));

        std::vector<Flush> flushes;
        KST_FileManager::setFlushObserver (
            [&] (const juce::File& f) {
            flushes.push_back ({ f, target.loadFileAsString() == "old" });
        });
        const bool written = c.write();
        KST_FileManager::setFlushObserver (nullptr);

        ASSERT_TRUE (written) << c.what;
        EXPECT_NE (target.loadFileAsString(), "old") << c.what;

        // The new data, in a file of its own, while the target still held the old one; then the
        // folder, once the target held the new data.
        size_t dataFlush = flushes.size(), folderFlush = flushes.size();
        for (size_t i = 0; i < flushes.size(); ++i)
        {
            const auto& f = flushes[i];
            if (dataFlush == flushes.size() && f.targetWasOld && f.file != target
                && f.file.getParentDirectory() == folder)
                dataFlush = i;
            if (f.file == folder && ! f.targetWasOld)
                folderFlush = i;
        }
        EXPECT_LT (dataFlush, flushes.size()) << c.what;
        EXPECT_LT (folderFlush, flushes.size()) << c.what;
        EXPECT_LT (dataFlush, folderFlush) << c.what;

        // Nothing but the target is left in the folder.
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1) << c.what;
        folder.deleteRecursively();
    }
}

// Several instances copy files of one name into one folder at once: each copy gets a name of
// its own, and no file (nor the one that was there first) is overwritten.
TEST (ContentFoldersThreads, FilesPlacedUnderFreeNamesNeverReplaceEachOther)
{
    ScopedMainFolder main;
    const auto folder = main.folder.getChildFile ("Samples/Imported");
    const auto first = folder.getChildFile ("Kick.wav");
    ASSERT_TRUE (first.replaceWithText ("theirs"));

    constexpr int numThreads = 8, perThread = 10;
    std::vector<std::vector<juce::File>> placed (numThreads);
    std::atomic<int> ready { 0 };
    std::vector<std::thread> threads;
    for (int t = 0; t < numThreads; ++t)
        threads.emplace_back (
            [&, t]
            {
            // Staged first, so that the threads name their files at the same moment.
            const auto sources = main.folder.getChildFile ("from-" + juce::String (t));
            sources.createDirectory();
            std::vector<juce::File> staged;
            for (int i = 0; i < perThread; ++i)
            {
                const auto source = sources.getChildFile ("Kick.wav");
                source.replaceWithText (juce::String (t) + "-" + juce::String (i));
                staged.push_back (KST_FileManager::stageCopy (source, folder));
            }
            ++ready;
            while (ready.load() < numThreads)
                std::this_thread::yield();
            for (const auto& file : staged)
                placed[(size_t) t].push_back (KST_FileManager::moveToFreeName (file, folder, "Kick.wav"));
        });
    for (auto& thread : threads)
        thread.join();

    std::set<juce::String> names;
    for (int t = 0; t < numThreads; ++t)
        for (int i = 0; i < perThread; ++i)
        {
            const auto& file = placed[(size_t) t][(size_t) i];
            ASSERT_NE (file, juce::File());
            EXPECT_EQ (file.getParentDirectory(), folder);
            EXPECT_EQ (file.loadFileAsString(), juce::String (t) + "-" + juce::String (i)) << file.getFileName();
            names.insert (file.getFileName());
        }
    EXPECT_EQ (names.size(), (size_t) (numThreads * perThread));
    EXPECT_EQ (names.count ("Kick.wav"), 0u);
    EXPECT_EQ (first.loadFileAsString(), "theirs");
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles, "*"), numThreads * perThread + 1);
}

// Several instances create a file of one name at once (recorders armed with one preset in the
// same second): each gets a file that no other holds, and the file that was there stays.
TEST (ContentFoldersThreads, FilesCreatedUnderFreeNamesAreNeverShared)
{
    ScopedMainFolder main;
    const auto folder = main.folder.getChildFile ("Recordings");
    ASSERT_TRUE (folder.createDirectory());
    const auto first = folder.getChildFile ("Take.wav");
    ASSERT_TRUE (first.replaceWithText ("theirs"));

    constexpr int numThreads = 8, perThread = 10;
    std::vector<std::vector<juce::File>> created (numThreads);
    std::atomic<int> ready { 0 };
    std::vector<std::thread> threads;
    for (int t = 0; t < numThreads; ++t)
        threads.emplace_back (
            [&, t]
            {
            ++ready;
            while (ready.load() < numThreads)
                std::this_thread::yield();
            for (int i = 0; i < perThread; ++i)
                created[(size_t) t].push_back (KST_FileManager::createFreeFile (folder, "Take.wav"));
        });
    for (auto& thread : threads)
        thread.join();

    // Each writes its own file only after all were created: a shared file holds the last text.
    for (int t = 0; t < numThreads; ++t)
        for (int i = 0; i < perThread; ++i)
            created[(size_t) t][(size_t) i].appendText (juce::String (t) + "-" + juce::String (i));

    std::set<juce::String> names;
    for (int t = 0; t < numThreads; ++t)
        for (int i = 0; i < perThread; ++i)
        {
            const auto& file = created[(size_t) t][(size_t) i];
            ASSERT_NE (file, juce::File());
            EXPECT_EQ (file.getParentDirectory(), folder);
            EXPECT_EQ (file.loadFileAsString(), juce::String (t) + "-" + juce::String (i)) << file.getFileName();
            names.insert (file.getFileName());
        }
    EXPECT_EQ (names.size(), (size_t) (numThreads * perThread));
    EXPECT_EQ (first.loadFileAsString(), "theirs");
    EXPECT_EQ (KST_FileManager::createFreeFile (folder, "../Take.wav"), juce::File()) << "a name, not a path";
}

// The lock that shared-file writers take turns under: a second holder waits and then gives up,
// the lock is free again once its holder goes, and a folder that cannot be locked lets the
// writer go on.
TEST (ContentFolders, AFolderLockShutsOutASecondHolderUntilTheFirstGoes)
{
    ScopedMainFolder main;
    {
        const KST_FileManager::FolderLock first (main.folder, 0);
        EXPECT_FALSE (first.hasTimedOut());
        const KST_FileManager::FolderLock second (main.folder, 20);
        EXPECT_TRUE (second.hasTimedOut());
    }
    const KST_FileManager::FolderLock again (main.folder, 0);
    EXPECT_FALSE (again.hasTimedOut());
    const KST_FileManager::FolderLock missing (main.folder.getChildFile ("not there"), 0);
    EXPECT_FALSE (missing.hasTimedOut()) << "nothing to take turns with";
}
