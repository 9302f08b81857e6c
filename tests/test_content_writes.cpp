// Every write of the library on a disk that takes fewer bytes than it is given (run in a child
// process under a file-size limit), and the folder locks that writers take turns under.
#include "test_content_fixtures.h"

#include "TestHelpers.h"
#include "content/KST_BankExportManager.h"
#include "content/KST_BinaryXml.h"
#include "content/KST_ContentNotices.h"
#include "content/KST_PersistentStore.h"
#include "content/KST_SettingsKeys.h"
#include "core/framework/KST_AtomicFile.h"
#include "dsp/circuits/KST_TriodeModels.h"
#include "dsp/tables/KST_TriodeModelGenerator.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <csignal>
#include <cstdio>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
    using content_test::ScopedMainFolder;
    using FolderLock = KST_FileManager::FolderLock;

    // Runs work in a child process of this one and gives its exit status, or -1 when it did not
    // exit by itself. The child leaves without running anything at exit.
    int runInChild (const std::function<int()>& work)
    {
        std::fflush (nullptr);
        const pid_t pid = ::fork();
        if (pid == 0)
            ::_exit (work());

        int status = 0;
        if (pid < 0 || ::waitpid (pid, &status, 0) != pid || ! WIFEXITED (status))
            return -1;
        return WEXITSTATUS (status);
    }

    // From now on no file of this process grows beyond maxBytes: a write that would is cut
    // short, and the next one fails, as on a disk that fills up.
    void limitFileSize (juce::int64 maxBytes)
    {
        std::signal (SIGXFSZ, SIG_IGN);
        rlimit limit {};
        ::getrlimit (RLIMIT_FSIZE, &limit);
        limit.rlim_cur = (rlim_t) maxBytes;
        ::setrlimit (RLIMIT_FSIZE, &limit);
    }

    // Every file and folder below folder, hidden ones included, with its size and a hash of its
    // bytes; without work folders ("Temp") and lock files, which writes may make and remove.
    std::string writtenTree (const juce::File& folder)
    {
        juce::StringArray lines;
        for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, true, "*"))
        {
            const auto relative = f.getRelativePathFrom (folder);
            if (relative.startsWith ("Temp") || f.getFileName() == FolderLock::lockFileName)
                continue;
            juce::MemoryBlock data;
            if (f.existsAsFile())
                f.loadFileAsData (data);
            lines.add (relative + " " + juce::String ((juce::int64) data.getSize()) + " "
                       + juce::String (juce::String::toHexString (data.getData(), (int) data.getSize()).hashCode64()));
        }
        lines.sort (false);
        return lines.joinIntoString ("\n").toStdString();
    }

    void writeWriteTestWav (const juce::File& file, int numSamples, float frequency)
    {
        file.getParentDirectory().createDirectory();
        file.deleteFile();
        juce::AudioBuffer<float> buffer (1, numSamples);
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (0, i,
                              0.5f * std::sin (juce::MathConstants<float>::twoPi * frequency * (float) i / 44100.0f));
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::FileOutputStream (file), 44100.0, 1, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        writer->writeFromAudioSampleBuffer (buffer, 0, numSamples);
    }

    void writeWriteTestZip (const juce::File& file, const juce::Array<juce::File>& entries)
    {
        juce::ZipFile::Builder builder;
        for (const auto& entry : entries)
            builder.addFile (entry, 4, entry.getFileName());
        file.deleteFile();
        juce::FileOutputStream out (file);
        ASSERT_TRUE (builder.writeToStream (out, nullptr));
    }

    void writePng (const juce::File& file, juce::Colour colour)
    {
        juce::Image image (juce::Image::RGB, 80, 80, true);
        image.setPixelAt (3, 5, colour);
        juce::PNGImageFormat png;
        file.deleteFile();
        juce::FileOutputStream out (file);
        ASSERT_TRUE (png.writeImageToStream (image, out));
    }

    int filteredIndexOf (const KST_PresetManager& presets, const juce::String& name)
    {
        return content_test::filteredNames (presets).indexOf (name);
    }

    struct WriteTestFolder
    {
        WriteTestFolder() { folder.createDirectory(); }
        ~WriteTestFolder() { folder.deleteRecursively(); }
        juce::File folder = tolvane_test::newScratchFolder ("tolvane-writes-");
    };
}

// Each write of the library, on a file system that takes only part of the new file: the write
// is reported as failed, the old file keeps its bytes, and no temporary is left behind.
TEST (ContentWrites, AWriteCutShortIsReportedAndKeepsTheOldFile)
{
    ScopedMainFolder main;
    WriteTestFolder scratch;
    content_test::ContentProcessor processor { true };
    KST_BankExportManager packs { &processor };
    std::vector<int> codes;
    packs.setNoticePresenter ([&codes] (const KST_BankExportManager::Notice& n) { codes.push_back (n.code); });
    auto& presets = *processor.presets;
    auto& samples = *processor.samples;

    const auto patches = main.patches();
    const auto dark = patches.getChildFile ("Dark");
    const auto samplesFolder = main.folder.getChildFile ("Samples");
    const auto library = KST_PersistentStore::getInstance();
    ASSERT_NE (library, nullptr);

    // The limit takes effect once the pack is unpacked into its work folder (its description,
    // the last entry, is on the disk): the pack's files are then staged in the library.
    auto limitOnceUnpacked = [] (juce::int64 maxBytes)
    {
        KST_FileManager::setFlushObserver (
            [maxBytes] (const juce::File& f)
            {
            if (f.getFileName().startsWith (juce::String (".") + KST_BankExportManager::descriptionFileName))
                limitFileSize (maxBytes);
        });
    };

    struct Case
    {
        const char* what;
        juce::int64 limit; // bytes a file may grow to in the child, or 0 for none
        std::function<void()> prepare; // here, before the child starts
        std::function<bool()> write; // in the child: true when it reported success
    };

    const Case cases[] = {
        { "saving over a preset", 4096, [&] { ASSERT_TRUE (presets.saveNewPreset ("Deep", "Dark")); },
          [&] { return presets.saveNewPreset ("Deep", "Dark"); } },
        { "a favourite", 4096, [&] { ASSERT_TRUE (presets.saveNewPreset ("Starred", "Dark")); },
          [&] { return presets.setFavorite (filteredIndexOf (presets, "Starred"), true); } },
        { "a rename", 4096, [&] { ASSERT_TRUE (presets.saveNewPreset ("Named", "Dark")); },
          [&] { return presets.renamePreset (filteredIndexOf (presets, "Named"), "Renamed"); } },
        { "the settings", 64,
          [&]
          {
        ASSERT_TRUE (processor.settings->flushSettings());
        processor.settings->persistedSettings.setValue (KST_SettingsKey::interfaceZoom, "1.3");
    },
          [&] { return processor.settings->flushSettings(); } },
        { "a library sample that a pack replaces", 0,
          [&]
          {
        // The library holds a short sample; the pack brings a longer one under its uuid.
        SampleRecord record;
        record.name = "Low.wav";
        record.local_path = "/Dark/Low.wav";
        record.uuid = "bbbbbbbb-0000-4000-8000-000000000001";
        record.primaryTag = "Dark";
        writeWriteTestWav (samplesFolder.getChildFile ("Dark/Low.wav"), 2048, 55.0f);
        ASSERT_TRUE (library->addSampleRecord (record));

        const auto unpacked = scratch.folder.getChildFile ("sample-pack");
        writeWriteTestWav (unpacked.getChildFile ("Low.wav"), 40000, 110.0f);
        juce::XmlElement description ("tolvane_pack");
        description.setAttribute ("name", "Dark");
        description.addChildElement (
            KST_BankExportManager::sampleRecordToPropertySet (record).createXml ("sample").release());
        const auto block = KST_BinaryXml::encode (description);
        const auto descriptionFile = unpacked.getChildFile (KST_BankExportManager::descriptionFileName);
        ASSERT_TRUE (descriptionFile.replaceWithData (block.getData(), block.getSize()));
        writeWriteTestZip (scratch.folder.getChildFile ("Samples.tolpack"),
                  { unpacked.getChildFile ("Low.wav"), descriptionFile });
    },
          [&]
          {
        limitOnceUnpacked (32768);
        packs.importChosenFile (scratch.folder.getChildFile ("Samples.tolpack"));
        return codes != std::vector<int> { KST_BankExportManager::importFailed };
    } },
        { "a bank preset that a pack replaces", 0,
          [&]
          {
        // The bank holds a small preset; the pack brings a whole one of the same name.
        ASSERT_TRUE (content_test::writePresetFile (dark.getChildFile ("A.mirl"),
                                                    *content_test::makePresetXml ("A", "0000000000000000000000000000000a")));
        const auto unpacked = scratch.folder.getChildFile ("preset-pack");
        ASSERT_TRUE (unpacked.createDirectory());
        ASSERT_TRUE (dark.getChildFile ("Deep.mirl").copyFileTo (unpacked.getChildFile ("A.mirl")));
        juce::XmlElement description ("tolvane_pack");
        description.setAttribute ("name", "Dark");
        const auto block = KST_BinaryXml::encode (description);
        const auto descriptionFile = unpacked.getChildFile (KST_BankExportManager::descriptionFileName);
        ASSERT_TRUE (descriptionFile.replaceWithData (block.getData(), block.getSize()));
        writeWriteTestZip (scratch.folder.getChildFile ("Presets.tolpack"), { unpacked.getChildFile ("A.mirl"), descriptionFile });
    },
          [&]
          {
        limitOnceUnpacked (4096);
        packs.importChosenFile (scratch.folder.getChildFile ("Presets.tolpack"));
        return codes != std::vector<int> { KST_BankExportManager::importFailed };
    } },
        { "a pack export over an earlier one", 0,
          [&]
          {
        ASSERT_TRUE (packs.exportPack ("Dark", scratch.folder.getChildFile ("Dark.tolpack")));
        ASSERT_GT (scratch.folder.getChildFile ("Dark.tolpack").getSize(), 1000);
        codes.clear();
    },
          [&]
          {
        // Room for the description, not for the archive.
        limitFileSize (scratch.folder.getChildFile ("Dark.tolpack").getSize() / 2);
        return packs.exportPack ("Dark", scratch.folder.getChildFile ("Dark.tolpack"))
               || codes != std::vector<int> { KST_BankExportManager::exportFailed };
    } },
        { "a sample import's copy", 32768,
          [&]
          {
        // Another sample's file of the same name is in the library.
        writeWriteTestWav (samplesFolder.getChildFile ("Imported/Kick.wav"), 2048, 55.0f);
        writeWriteTestWav (scratch.folder.getChildFile ("Kick.wav"), 40000, 110.0f);
    },
          [&]
          {
        std::unique_ptr<KST_Sample> imported (
            samples.importSampleFile (scratch.folder.getChildFile ("Kick.wav").getFullPathName()));
        return imported != nullptr;
    } },
        { "a model file", 1 << 20, [&] { ASSERT_TRUE (main.folder.getChildFile ("Models").createDirectory()); },
          [&]
          {
        std::vector<float> values ((size_t) TriodeModelFiles::gridSize * TriodeModelFiles::gridSize, 0.25f);
        return writeModelFileOnce (main.folder.getChildFile ("Models/model.blob"), values);
    } },
        { "a bank picture", 32,
          [&]
          {
        writePng (dark.getChildFile ("bank.png"), juce::Colours::red);
        writePng (scratch.folder.getChildFile ("new.png"), juce::Colours::blue);
    },
          [&] { return packs.storeBankImage (scratch.folder.getChildFile ("new.png"), "Dark"); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        c.prepare();
        const auto before = writtenTree (main.folder), outsideBefore = writtenTree (scratch.folder);

        const int status = runInChild (
            [&]
            {
            if (c.limit > 0)
                limitFileSize (c.limit);
            return c.write() ? 1 : 0;
        });

        EXPECT_EQ (status, 0) << "0: a failure was reported; 1: a success";
        EXPECT_EQ (writtenTree (main.folder), before);
        EXPECT_EQ (writtenTree (scratch.folder), outsideBefore);
    }
}

//==============================================================================
// Two holders of one folder's lock never hold it at once, in one process or in two.
TEST (ContentFolders, AFolderLockShutsOutAHolderInAnotherProcess)
{
    ScopedMainFolder main;
    const auto folder = main.folder;

    {
        const FolderLock ours (folder, 0);
        ASSERT_TRUE (ours.isHeld());
        EXPECT_EQ (runInChild ([&] { return FolderLock (folder, 20).hasTimedOut() ? 0 : 1; }), 0);
    }

    // The other process holds it while this one asks, then lets it go.
    int toChild[2], toParent[2];
    ASSERT_EQ (::pipe (toChild), 0);
    ASSERT_EQ (::pipe (toParent), 0);
    std::fflush (nullptr);
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        char answer = 0;
        {
            const FolderLock theirs (folder, tolvane_test::scaledWait (2000));
            answer = theirs.isHeld() ? 'y' : 'n';
            (void) ! ::write (toParent[1], &answer, 1);
            (void) ! ::read (toChild[0], &answer, 1);
        }
        ::_exit (0);
    }
    ASSERT_GT (pid, 0);
    char held = 0;
    ASSERT_EQ (::read (toParent[0], &held, 1), 1);
    EXPECT_EQ (held, 'y');
    const FolderLock waiting (folder, 20);
    EXPECT_TRUE (waiting.hasTimedOut());
    (void) ! ::write (toChild[1], "x", 1);
    int status = 0;
    ::waitpid (pid, &status, 0);
    for (int fd : { toChild[0], toChild[1], toParent[0], toParent[1] })
        ::close (fd);

    EXPECT_TRUE (FolderLock (folder, 0).isHeld());
}

// A lock file stays in every folder that was locked; no bank, preset list or pack takes it for
// content.
TEST (ContentFolders, LockFilesAreNoBankPresetOrPackEntry)
{
    ScopedMainFolder main;
    WriteTestFolder scratch;
    content_test::ContentProcessor processor;
    KST_BankExportManager packs { &processor };
    packs.setNoticePresenter ([] (const KST_BankExportManager::Notice&) {});

    ASSERT_TRUE (processor.presets->saveNewPreset ("Deep", "Dark"));
    ASSERT_TRUE (main.patches().getChildFile ("Dark").getChildFile (FolderLock::lockFileName).existsAsFile());

    EXPECT_EQ (KST_FileManager::getInstance()->getBankNames(), juce::StringArray { "Dark" });
    EXPECT_EQ (content_test::filteredNames (*processor.presets), juce::StringArray { "Deep" });

    const auto pack = scratch.folder.getChildFile ("Dark.tolpack");
    ASSERT_TRUE (packs.exportPack ("Dark", pack));
    juce::ZipFile zip (pack);
    juce::StringArray entries;
    for (int i = 0; i < zip.getNumEntries(); ++i)
        entries.add (zip.getEntry (i)->filename);
    EXPECT_EQ (entries, (juce::StringArray { "Deep.mirl", KST_BankExportManager::descriptionFileName }));
}

// A folder whose lock cannot be had (here its lock file cannot be opened for writing) is
// written without it, and the user is told so once.
TEST (ContentFolders, AFolderWithoutLocksIsWrittenAndTheUserIsToldOnce)
{
    ScopedMainFolder main;
    KST_ContentNotices::forgetForTesting();
    content_test::ContentProcessor processor;
    const auto dark = main.patches().getChildFile ("Dark");
    ASSERT_TRUE (dark.getChildFile (FolderLock::lockFileName).createDirectory());

    EXPECT_TRUE (FolderLock (dark, 0).isUnavailable());
    EXPECT_TRUE (processor.presets->saveNewPreset ("Deep", "Dark"));
    EXPECT_TRUE (processor.presets->saveNewPreset ("Deeper", "Dark"));
    EXPECT_TRUE (dark.getChildFile ("Deeper.mirl").existsAsFile());

    auto& boxes = processor.platform.boxes;
    EXPECT_TRUE (tolvane_test::runMessageLoopUntil ([&] { return ! boxes.empty(); }));
    tolvane_test::runMessageLoopFor (50);
    ASSERT_EQ (boxes.size(), 1u);
    EXPECT_EQ (boxes[0].title, "Oops!");
    EXPECT_TRUE (boxes[0].message.contains (dark.getFullPathName())) << boxes[0].message;
    KST_ContentNotices::forgetForTesting();
}
