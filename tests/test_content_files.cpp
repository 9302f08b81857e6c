#include "test_content_fixtures.h"

#include <gtest/gtest.h>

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
