// Operations that end half-way: a pack import, a preset save and a sample import, each run in
// a process of its own that ends itself at one of its flushes as a crash there would; then the
// next start's repair, and what the library holds afterwards. Also a preset that another
// instance renames into a bank while a pack is placed there.
#include "ChildSteps.h"
#include "TestHelpers.h"
#include "test_content_fixtures.h"
#include "test_recorder_fixture.h"

#include "content/KST_BankExportManager.h"
#include "content/KST_BinaryXml.h"
#include "content/KST_ContentNotices.h"
#include "content/KST_LibraryRepair.h"
#include "content/KST_OperationJournal.h"
#include "content/KST_PersistentStore.h"
#include "core/framework/KST_AtomicFile.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

namespace recovery_test
{
    using Manager = KST_BankExportManager;

    const char* const crashAtVariable = "TOLVANE_TEST_CRASH_AT_FLUSH";
    const char* const pauseAtVariable = "TOLVANE_TEST_PAUSE_AT_FLUSH";
    const char* const signalFolderVariable = "TOLVANE_TEST_SIGNAL_FOLDER";
    const char* const inputVariable = "TOLVANE_TEST_INPUT";

    // In a child, from here on: the flush the parent names ends the process before it reaches
    // the disk, as a crash would; or holds it there until the parent lets it go on.
    inline void stopAtFlushes()
    {
        const int crashAt = tolvane_test::childVariable (crashAtVariable).getIntValue();
        const int pauseAt = tolvane_test::childVariable (pauseAtVariable).getIntValue();
        const juce::File signals (tolvane_test::childVariable (signalFolderVariable));
        auto count = std::make_shared<std::atomic<int>> (0);
        KST_FileManager::setFlushObserver (
            [=] (const juce::File&)
            {
            const int n = ++*count;
            if (n == crashAt)
                tolvane_test::endChildHere();
            if (n == pauseAt)
            {
                signals.getChildFile ("paused").create();
                const auto end = tolvane_test::deadlineIn (30000);
                while (! signals.getChildFile ("resume").exists() && juce::Time::getMillisecondCounter() < end)
                    juce::Thread::sleep (5);
            }
        });
    }

    inline std::map<std::string, std::string> crashAt (int n, const juce::File& input)
    {
        return { { crashAtVariable, std::to_string (n) }, { inputVariable, input.getFullPathName().toStdString() } };
    }

    inline juce::File mainFolder()
    {
        return KST_FileManager::getInstance()->getMainFolder();
    }
    inline juce::File patchesFolder()
    {
        return KST_FileManager::getInstance()->getPatchesFolder();
    }
    inline juce::File samplesFolder()
    {
        return KST_FileManager::getInstance()->getSamplesFolder();
    }
    inline KST_PersistentStore& store()
    {
        return *KST_PersistentStore::getInstance();
    }

    // What a start does first, here in the test's process.
    inline void nextStart()
    {
        KST_LibraryRepair::repairNow (store(), mainFolder());
    }

    inline juce::MemoryBlock wavBytes (float frequency)
    {
        juce::AudioBuffer<float> buffer (1, 2048);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (0, i,
                              0.5f * std::sin (juce::MathConstants<float>::twoPi * frequency * (float) i / 44100.0f));
        juce::MemoryBlock bytes;
        {
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer (
                wav.createWriterFor (new juce::MemoryOutputStream (bytes, false), 44100.0, 1, 16, {}, 0));
            writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
        }
        return bytes;
    }

    inline SampleRecord makeRecord (const juce::String& fileName, const juce::String& uuid, const juce::String& tag)
    {
        SampleRecord r;
        r.name = fileName;
        r.local_path = "/" + tag + "/" + fileName;
        r.hash = "h-" + uuid;
        r.uuid = uuid;
        r.midiNote = "45";
        r.primaryTag = tag;
        r.source = "SoundDesigner";
        return r;
    }

    inline juce::MemoryBlock presetBytes (const juce::String& name, const juce::String& uuid,
                                          const char* level = "0.25")
    {
        return KST_BinaryXml::encode (
            *content_test::makePresetXml (name, uuid, { { KST_ParameterIdentifier::mixer1LevelCh2, level } }));
    }

    inline juce::MemoryBlock pngBytes()
    {
        juce::Image image (juce::Image::RGB, 80, 80, true);
        image.setPixelAt (3, 5, juce::Colours::red);
        juce::MemoryOutputStream out;
        juce::PNGImageFormat png;
        png.writeImageToStream (image, out);
        return out.getMemoryBlock();
    }

    inline bool writeBytes (const juce::File& file, const juce::MemoryBlock& bytes)
    {
        return file.getParentDirectory().createDirectory() && file.replaceWithData (bytes.getData(), bytes.getSize());
    }

    inline void writeZip (const juce::File& file,
                          const std::vector<std::pair<juce::String, juce::MemoryBlock>>& entries)
    {
        juce::ZipFile::Builder builder;
        for (const auto& [name, data] : entries)
            builder.addEntry (new juce::MemoryInputStream (data, true), 4, name, juce::Time (2024, 1, 1, 0, 0));
        file.deleteFile();
        juce::FileOutputStream out (file);
        builder.writeToStream (out, nullptr);
    }

    inline juce::MemoryBlock descriptionBytes (const juce::String& name, const std::vector<SampleRecord>& records)
    {
        juce::XmlElement xml ("tolvane_pack");
        xml.setAttribute ("name", name);
        for (const auto& r : records)
            xml.addChildElement (Manager::sampleRecordToPropertySet (r).createXml ("sample").release());
        return KST_BinaryXml::encode (xml);
    }

    // Everything of the main folder that the musician's library consists of: every file and
    // folder (hidden ones and "Temp" included, so that leftovers show) with its content, every
    // row of "samples" and every tag. The database file, the settings and the instances' lock
    // file are left out; a row's uuid too where imports choose it at random.
    inline std::string libraryState (bool withUuids = true)
    {
        const auto main = mainFolder();
        juce::StringArray lines;
        for (const auto& f : main.findChildFiles (juce::File::findFilesAndDirectories, true, "*"))
        {
            const auto relative = f.getRelativePathFrom (main);
            // The lock files that folder locks leave are no part of the library.
            if (relative.startsWith ("Tolvane.db") || relative == "settings.xml" || relative == ".instances"
                || f.getFileName() == KST_FileManager::FolderLock::lockFileName)
                continue;
            if (f.isDirectory())
            {
                lines.add (relative + "/");
                continue;
            }
            juce::MemoryBlock data;
            f.loadFileAsData (data);
            lines.add (relative + " " + juce::String ((juce::int64) data.getSize()) + " "
                       + juce::String (data.toBase64Encoding().hashCode64()));
        }
        for (const auto& r : store().getAllSamples())
            lines.add ("row " + (withUuids ? r.uuid : juce::String()) + " " + r.local_path + " " + r.name + " "
                       + r.source + " " + r.primaryTag + " " + r.midiNote);
        for (const auto& tag : store().getTagNames())
            lines.add ("tag " + tag);
        lines.sort (false);
        return lines.joinIntoString ("\n").toStdString();
    }

    // Every entry below folder as it lies on the disk, links as links (never followed): path,
    // kind and, for a file, its content.
    inline std::string folderContents (const juce::File& folder)
    {
        namespace fs = std::filesystem;
        juce::StringArray lines;
        std::error_code error;
        const fs::path root (folder.getFullPathName().toStdString());
        for (fs::recursive_directory_iterator it (root, error), end; ! error && it != end; it.increment (error))
        {
            const auto relative = fs::relative (it->path(), root).string();
            const auto type = it->symlink_status().type();
            if (type == fs::file_type::symlink)
                lines.add (juce::String (relative) + " -> " + juce::String (fs::read_symlink (it->path()).string()));
            else if (type == fs::file_type::directory)
                lines.add (juce::String (relative) + "/");
            else
                lines.add (juce::String (relative) + " "
                           + juce::String (juce::File (it->path().string()).loadFileAsString().hashCode64()));
        }
        lines.sort (false);
        return lines.joinIntoString ("\n").toStdString();
    }

    inline bool makeLink (const juce::File& link, const juce::File& target)
    {
        return link.getParentDirectory().createDirectory() && link.deleteFile()
               && ::symlink (target.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()) == 0;
    }

    // A work folder of an operation that ended half-way, holding the given journal lines.
    inline void plantJournal (const juce::String& lines)
    {
        const auto work = mainFolder().getChildFile ("Temp/Import/" + juce::Uuid().toString());
        ASSERT_TRUE (work.createDirectory());
        ASSERT_TRUE (work.getChildFile (KST_OperationJournal::journalFileName)
                         .replaceWithText ("tolvane-journal 1\n" + lines + "\n", false, false, "\n"));
    }

    // Runs a child step once for each flush it makes, ended at that flush, in a fresh main
    // folder that setUp fills (it returns the step's input). After the next start the library
    // must be that of before or that of after, and both must be seen; the run that ends on its
    // own must leave that of after.
    inline void expectEveryEndLeavesBeforeOrAfter (const char* step, const std::function<juce::File()>& setUp,
                                                   const std::string& after)
    {
        bool sawBefore = false, sawAfter = false;
        for (int n = 1;; ++n)
        {
            ASSERT_LT (n, 50);
            content_test::ScopedMainFolder main;
            const auto input = setUp();
            const auto before = libraryState();

            const int outcome = tolvane_test::runChildStep (step, crashAt (n, input));
            if (outcome == 0)
            {
                EXPECT_EQ (libraryState(), after);
                break;
            }
            ASSERT_EQ (outcome, tolvane_test::childEndedOnPurpose) << "flush " << n;

            nextStart();
            const auto repaired = libraryState();
            EXPECT_TRUE (repaired == before || repaired == after) << "ended at flush " << n << ":\n" << repaired;
            sawBefore = sawBefore || repaired == before;
            sawAfter = sawAfter || repaired == after;
        }
        EXPECT_TRUE (sawBefore);
        EXPECT_TRUE (sawAfter);
    }

    // A fresh main folder with a processor's content side and its pack manager.
    struct ImportWorld
    {
        ImportWorld()
        {
            manager.setNoticePresenter ([] (const Manager::Notice&) {});
        }

        content_test::ScopedMainFolder folder;
        content_test::ContentProcessor processor { true };
        Manager manager { &processor };
    };

    // A folder outside every main folder.
    struct Scratch
    {
        Scratch() { folder.createDirectory(); }
        ~Scratch() { folder.deleteRecursively(); }
        juce::File folder = tolvane_test::newScratchFolder ("tolvane-recovery-");
    };

    // The pack of bank "Dark": a sample the library may know already (Known.wav), a new one
    // (S00.wav), the presets A (which may replace one of the bank's) and B, and the picture.
    struct DarkPack
    {
        explicit DarkPack (const juce::File& scratch, const juce::String& bankName = "Dark")
            : bank (bankName),
              known (makeRecord ("Known.wav", "known-" + bankName, bankName)),
              fresh (makeRecord ("S00.wav", "fresh-" + bankName, bankName)),
              file (scratch.getChildFile (bankName + ".tolpack"))
        {
            writeZip (file, { { "Known.wav", wavBytes (55.0f) },
                              { "S00.wav", wavBytes (110.0f) },
                              { "A.mirl", presetBytes ("A", "0000000000000000000000000000000a", "0.5") },
                              { "B.mirl", presetBytes ("B", "0000000000000000000000000000000b") },
                              { "bank.png", pngBytes() },
                              { "tolvane-pack.xml", descriptionBytes (bankName, { known, fresh }) } });
        }

        // The bank as it was before: its own A and Z, and its known sample with older audio.
        void writeExistingBank() const
        {
            const auto folder = patchesFolder().getChildFile (bank);
            ASSERT_TRUE (
                writeBytes (folder.getChildFile ("A.mirl"), presetBytes ("A", "000000000000000000000000000000aa")));
            ASSERT_TRUE (
                writeBytes (folder.getChildFile ("Z.mirl"), presetBytes ("Z", "000000000000000000000000000000ff")));
            ASSERT_TRUE (
                writeBytes (juce::File (samplesFolder().getFullPathName() + known.local_path), wavBytes (220.0f)));
            ASSERT_TRUE (store().addSampleRecord (known));
        }

        juce::String bank;
        SampleRecord known, fresh;
        juce::File file;
    };
}

//==============================================================================
TOLVANE_CHILD_STEP (recoveryPackImport)
{
    content_test::ContentProcessor processor (true);
    KST_BankExportManager manager (&processor);
    manager.setNoticePresenter ([] (const KST_BankExportManager::Notice&) {});
    recovery_test::stopAtFlushes();
    juce::String name;
    return manager.importPack (juce::File (tolvane_test::childVariable (recovery_test::inputVariable)), name) ? 0 : 1;
}

TOLVANE_CHILD_STEP (recoveryFirstStart)
{
    recovery_test::stopAtFlushes();
    recovery_test::store().getTagNames();
    return 0;
}

TOLVANE_CHILD_STEP (recoveryPresetSave)
{
    content_test::ContentProcessor processor;
    recovery_test::stopAtFlushes();
    const juce::File file (tolvane_test::childVariable (recovery_test::inputVariable));
    return processor.presets->savePreset (KST_Preset (file)) ? 0 : 1;
}

TOLVANE_CHILD_STEP (recoverySampleImport)
{
    content_test::ContentProcessor processor (true);
    recovery_test::stopAtFlushes();
    const auto imported = processor.samples->importSampleFiles (
        juce::StringArray (tolvane_test::childVariable (recovery_test::inputVariable)), false);
    const bool ok = imported.size() == 1 && imported[0] != nullptr;
    for (auto* sample : imported)
        delete sample;
    return ok ? 0 : 1;
}

TOLVANE_CHILD_STEP (recoverySampleRelocation)
{
    content_test::ContentProcessor processor (true);
    recovery_test::stopAtFlushes();
    const auto record = recovery_test::store().getSampleByUuid ("lost");
    return processor.samples->relocateSample (record,
                                              juce::File (tolvane_test::childVariable (recovery_test::inputVariable)))
               ? 0
               : 1;
}

//==============================================================================
// A pack import ends at each of its flushes in turn. After the next start the library is the
// one of before the import or the one of after it, files, rows and tags alike, with nothing
// left over; and the same pack imported again gives the library of after (no sample filed
// again beside a copy that lost its row).
TEST (LibraryRecovery, APackImportEndedAtAnyStepLeavesTheLibraryOfBeforeOrOfAfter)
{
    using namespace recovery_test;
    Scratch scratch;
    const DarkPack pack (scratch.folder);

    struct Case
    {
        const char* what;
        bool existingBank;
    };
    for (const auto& c : { Case { "into the bank it updates", true }, Case { "into a fresh library", false } })
    {
        std::string after;
        {
            ImportWorld world;
            if (c.existingBank)
                pack.writeExistingBank();
            juce::String name;
            ASSERT_TRUE (world.manager.importPack (pack.file, name)) << c.what;
            after = libraryState();
        }

        bool sawBefore = false, sawAfter = false;
        for (int n = 1;; ++n)
        {
            ASSERT_LT (n, 200) << c.what;
            ImportWorld world;
            if (c.existingBank)
                pack.writeExistingBank();
            const auto before = libraryState();

            const int outcome = tolvane_test::runChildStep ("recoveryPackImport", crashAt (n, pack.file));
            if (outcome == 0)
            {
                // It ended before its n-th flush: the whole import, as in this process.
                EXPECT_EQ (libraryState(), after) << c.what;
                break;
            }
            ASSERT_EQ (outcome, tolvane_test::childEndedOnPurpose) << c.what << ", flush " << n;

            nextStart();
            const auto repaired = libraryState();
            const bool isBefore = repaired == before, isAfter = repaired == after;
            EXPECT_TRUE (isBefore || isAfter) << c.what << ", ended at flush " << n << ":\n"
                                              << repaired << "\n--- before:\n"
                                              << before << "\n--- after:\n"
                                              << after;
            sawBefore = sawBefore || isBefore;
            sawAfter = sawAfter || isAfter;

            juce::String name;
            EXPECT_TRUE (world.manager.importPack (pack.file, name)) << c.what << ", flush " << n;
            EXPECT_EQ (libraryState(), after) << c.what << ", imported again after flush " << n;
        }
        EXPECT_TRUE (sawBefore) << c.what;
        EXPECT_TRUE (sawAfter) << c.what;
    }
}

// A preset saved over an existing one, ended at each flush: the old preset or the new one, and
// no hidden copy left.
TEST (LibraryRecovery, APresetSaveEndedAtAnyStepLeavesTheOldPresetOrTheNewOne)
{
    using namespace recovery_test;
    const auto setUp = []
    {
        const auto file = patchesFolder().getChildFile ("Deep").getChildFile ("Alpha.mirl");
        writeBytes (file, presetBytes ("Alpha", "0000000000000000000000000000a1fa"));
        return file;
    };

    std::string after;
    {
        content_test::ScopedMainFolder main;
        const auto file = setUp();
        content_test::ContentProcessor processor;
        ASSERT_TRUE (processor.presets->savePreset (KST_Preset (file)));
        after = libraryState();
    }

    expectEveryEndLeavesBeforeOrAfter ("recoveryPresetSave", setUp, after);
}

// A change of letter case where the file system takes both names for one file moves the
// preset to a hidden step name and then onto its new name. Cut short in between, the next start
// puts it under its new name, else under its old one, else a free variant: nothing is replaced,
// the preset is never lost and no step is left.
TEST (LibraryRecovery, ARenameStepTakesTheFirstFreeOfItsNames)
{
    using namespace recovery_test;
    struct Case
    {
        const char* what;
        const char* infoName; // what the step's info holds
        std::vector<std::pair<const char*, const char*>> present; // file, uuid
        bool oldNameLinked; // the old name is a second name of the step
        const char* expected; // file:uuid of the bank, in order
    };
    const Case cases[] = {
        { "only the step", "Bass", {}, false, "Bass.mirl:step" },
        { "new name taken", "Bass", { { "Bass.mirl", "other" } }, false, "Bass.mirl:other bass.mirl:step" },
        { "both taken",
          "Bass",
          { { "Bass.mirl", "other" }, { "bass.mirl", "third" } },
          false,
          "Bass.mirl:other bass(2).mirl:step bass.mirl:third" },
        { "old name still linked", "Bass", {}, true, "bass.mirl:step" },
        { "info not a case change", "Deep Sub", {}, false, "bass.mirl:step" },
    };

    for (const auto& c : cases)
    {
        content_test::ScopedMainFolder main;
        const auto bank = patchesFolder().getChildFile ("Deep");
        const auto step = KST_AtomicFile::hiddenSibling (bank, "bass.mirl", "rename");
        ASSERT_TRUE (writeBytes (step, presetBytes (c.infoName, "step")));
        for (const auto& [file, uuid] : c.present)
        {
            ASSERT_TRUE (writeBytes (bank.getChildFile (file), presetBytes ("x", uuid)));
        }
        if (c.oldNameLinked)
        {
            ASSERT_EQ (::link (step.getFullPathName().toRawUTF8(),
                               bank.getChildFile ("bass.mirl").getFullPathName().toRawUTF8()),
                       0);
        }

        nextStart();

        juce::StringArray found;
        for (const auto& f : bank.findChildFiles (juce::File::findFiles, false, "*", juce::File::FollowSymlinks::no))
            if (f.getFileName() != KST_FileManager::FolderLock::lockFileName)
                found.add (f.getFileName() + ":" + KST_Preset (f).getUuid());
        found.sort (false);
        EXPECT_EQ (found.joinIntoString (" "), juce::String (c.expected)) << c.what;
        EXPECT_FALSE (step.exists()) << c.what;
    }
}

// A sample import ended at each flush: no sample, or the sample with its row; and importing the
// file again after a library of before gives it its own name.
TEST (LibraryRecovery, ASampleImportEndedAtAnyStepLeavesNoSampleOrTheSampleWithItsRow)
{
    using namespace recovery_test;
    Scratch scratch;
    const auto kick = scratch.folder.getChildFile ("Kick.wav");
    ASSERT_TRUE (writeBytes (kick, wavBytes (110.0f)));

    const auto importKick = [&kick]
    {
        content_test::ContentProcessor processor (true);
        const auto imported = processor.samples->importSampleFiles (juce::StringArray (kick.getFullPathName()), false);
        const bool ok = imported.size() == 1 && imported[0] != nullptr;
        for (auto* sample : imported)
            delete sample;
        return ok;
    };

    std::string after;
    {
        content_test::ScopedMainFolder main;
        ASSERT_TRUE (importKick());
        after = libraryState (false);
    }
    ASSERT_NE (after.find ("Samples/Imported/Kick.wav "), std::string::npos) << after;

    bool sawBefore = false, sawAfter = false;
    for (int n = 1;; ++n)
    {
        ASSERT_LT (n, 50);
        content_test::ScopedMainFolder main;
        const auto before = libraryState (false);

        const int outcome = tolvane_test::runChildStep ("recoverySampleImport", crashAt (n, kick));
        if (outcome == 0)
        {
            EXPECT_EQ (libraryState (false), after);
            break;
        }
        ASSERT_EQ (outcome, tolvane_test::childEndedOnPurpose) << "flush " << n;

        nextStart();
        const auto repaired = libraryState (false);
        EXPECT_TRUE (repaired == before || repaired == after) << "ended at flush " << n << ":\n" << repaired;
        sawBefore = sawBefore || repaired == before;
        sawAfter = sawAfter || repaired == after;

        if (repaired == before)
        {
            EXPECT_TRUE (importKick());
            EXPECT_EQ (libraryState (false), after) << "imported again after flush " << n;
        }
    }
    EXPECT_TRUE (sawBefore);
    EXPECT_TRUE (sawAfter);
}

// A sample whose file has gone, brought back from a file the user chose, ended at each flush:
// the row names its old place and no copy is left, or it names the copy.
TEST (LibraryRecovery, ASampleRelocationEndedAtAnyStepLeavesTheRowOfBeforeOrOfAfter)
{
    using namespace recovery_test;
    Scratch scratch;
    const auto found = scratch.folder.getChildFile ("Found Kick.wav");
    ASSERT_TRUE (writeBytes (found, wavBytes (110.0f)));
    // The tag folder that held the sample's file is still there.
    const auto setUp = []
    {
        ASSERT_TRUE (samplesFolder().getChildFile ("Bass").createDirectory());
        ASSERT_TRUE (store().addSampleRecord (makeRecord ("Kick.wav", "lost", "Bass")));
    };

    std::string after;
    {
        content_test::ScopedMainFolder main;
        setUp();
        content_test::ContentProcessor processor (true);
        ASSERT_TRUE (processor.samples->relocateSample (store().getSampleByUuid ("lost"), found));
        after = libraryState();
    }
    ASSERT_NE (after.find ("row lost /Bass/Found Kick.wav "), std::string::npos) << after;

    expectEveryEndLeavesBeforeOrAfter (
        "recoverySampleRelocation",
        [&]
        {
        setUp();
        return found;
        },
        after);
}

// Two other processes import into the same main folder: one died half-way, the other is held
// half-way and still runs. A start now takes back what the dead one left, and leaves the
// running one's work alone, which then completes.
TEST (LibraryRecovery, AStartRepairsAnAbandonedImportAndLeavesARunningOneAlone)
{
    using namespace recovery_test;
    Scratch scratch;
    const DarkPack dark (scratch.folder, "Dark");
    const DarkPack light (scratch.folder, "Light");
    // Far enough for both to have put a sample in place.
    constexpr int stopAt = 9;

    std::string lightOnly;
    {
        ImportWorld world;
        juce::String name;
        ASSERT_TRUE (world.manager.importPack (light.file, name));
        lightOnly = libraryState();
    }

    ImportWorld world;
    const auto before = libraryState();
    ASSERT_EQ (tolvane_test::runChildStep ("recoveryPackImport", crashAt (stopAt, dark.file)),
               tolvane_test::childEndedOnPurpose);
    ASSERT_NE (libraryState(), before) << "the ended import left something to repair";
    const auto darkWork = mainFolder().getChildFile ("Temp/Import").findChildFiles (juce::File::findDirectories, false);
    ASSERT_EQ (darkWork.size(), 1);
    const auto darkWorkPath = darkWork.getFirst().getRelativePathFrom (mainFolder());

    const auto signals = scratch.folder.getChildFile ("signals");
    signals.createDirectory();
    auto running = std::async (std::launch::async,
                               [&]
                               {
        return tolvane_test::runChildStep ("recoveryPackImport",
                                           { { pauseAtVariable, std::to_string (stopAt) },
                                             { signalFolderVariable, signals.getFullPathName().toStdString() },
                                             { inputVariable, light.file.getFullPathName().toStdString() } });
    });
    const bool paused = tolvane_test::runMessageLoopUntil ([&] { return signals.getChildFile ("paused").exists(); },
                                                           20000);

    juce::StringArray lightWork;
    if (paused)
    {
        const auto stateWhilePaused = libraryState();
        nextStart();

        // Only the running import's work is left: its folder with its journal, its staged and
        // placed files.
        const auto repaired = libraryState();
        juce::StringArray lines;
        lines.addLines (juce::String (repaired));
        juce::StringArray whilePaused;
        whilePaused.addLines (juce::String (stateWhilePaused));
        for (const auto& line : whilePaused)
        {
            if (line.contains ("Dark") || line.startsWith (darkWorkPath))
                continue;
            EXPECT_TRUE (lines.contains (line)) << "the running import lost " << line;
        }
        EXPECT_EQ (repaired.find ("Dark"), std::string::npos) << repaired;
    }

    signals.getChildFile ("resume").create();
    EXPECT_EQ (running.get(), 0);
    ASSERT_TRUE (paused);
    EXPECT_EQ (libraryState(), lightOnly);
}

// The first opening of a main folder's database in a process, when no other process uses the
// folder, clears what interrupted writes left there: hidden staged copies go, a file kept
// aside comes back where nothing took its place, work folders go, and a recording cut short is
// trimmed to its frames. The user's own files, and recordings of no frames, stay as they are.
TEST (LibraryRecovery, TheFirstStartInAMainFolderClearsWhatInterruptedWritesLeft)
{
    using namespace recovery_test;
    content_test::ScopedMainFolder main;
    const auto bank = main.patches().getChildFile ("Dark");
    const auto recordings = main.folder.getChildFile ("Recordings");
    const auto id = juce::String ("0123456789ab");

    ASSERT_TRUE (writeBytes (bank.getChildFile ("A.mirl"), presetBytes ("A", "new")));
    ASSERT_TRUE (writeBytes (bank.getChildFile (".A.mirl.kept-" + id), presetBytes ("A", "old")));
    ASSERT_TRUE (writeBytes (bank.getChildFile (".B.mirl.kept-" + id), presetBytes ("B", "only")));
    ASSERT_TRUE (writeBytes (bank.getChildFile (".C.mirl.part-" + id), presetBytes ("C", "half")));
    ASSERT_TRUE (writeBytes (bank.getChildFile (".mine"), presetBytes ("mine", "mine")));
    ASSERT_TRUE (writeBytes (main.folder.getChildFile ("Samples/Imported/.Kick.wav.part-" + id), wavBytes (55.0f)));
    ASSERT_TRUE (writeBytes (main.folder.getChildFile (".settings.xml.part-" + id), presetBytes ("s", "s")));
    ASSERT_TRUE (writeBytes (main.folder.getChildFile ("Temp/Import/" + juce::Uuid().toString() + "/S00.wav"),
                             wavBytes (55.0f)));
    ASSERT_TRUE (writeBytes (main.folder.getChildFile ("Temp/Export/" + juce::Uuid().toString() + "/tolvane-pack.xml"),
                             presetBytes ("x", "x")));

    // Recordings: whole, cut short (its header counts nothing) with the recorder's open mark
    // beside it, only a header, empty, and a file of the user's that is no WAV.
    juce::MemoryBlock whole;
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::MemoryOutputStream (whole, false), 44100.0, 2, 24, {}, 0));
        juce::AudioBuffer<float> buffer (2, 100);
        for (int i = 0; i < 100; ++i)
            buffer.setSample (0, i, 0.25f);
        writer->writeFromAudioSampleBuffer (buffer, 0, 100);
    }
    int dataAt = -1;
    for (size_t i = 12; dataAt < 0 && i + 4 <= whole.getSize(); ++i)
        if (std::memcmp (static_cast<const char*> (whole.getData()) + i, "data", 4) == 0)
            dataAt = (int) i;
    ASSERT_GT (dataAt, 0);
    // As the recorder leaves its header at the start of a note: counting no data.
    auto cut = whole;
    for (int i = 0; i < 4; ++i)
    {
        cut[(size_t) dataAt + 4 + (size_t) i] = 0;
        cut[(size_t) 4 + (size_t) i] = (char) (dataAt >> (8 * i));
    }
    auto headerOnly = cut;
    headerOnly.setSize ((size_t) dataAt + 8);
    ASSERT_TRUE (writeBytes (recordings.getChildFile ("C2-whole.wav"), whole));
    ASSERT_TRUE (writeBytes (recordings.getChildFile ("cut (2024-01-01 10-00-00).wav"), cut));
    ASSERT_TRUE (recorder_test::markAsOpen (recordings.getChildFile ("cut (2024-01-01 10-00-00).wav")));
    ASSERT_TRUE (writeBytes (recordings.getChildFile ("armed (2024-01-01 10-00-00).wav"), headerOnly));
    ASSERT_TRUE (recordings.getChildFile ("claimed (2024-01-01 10-00-00).wav").create());
    ASSERT_TRUE (recordings.getChildFile ("notes.wav").replaceWithText ("not a wav"));

    // The first opening.
    store().getTagNames();

    juce::StringArray names;
    for (const auto& f : main.folder.findChildFiles (juce::File::findFiles, true, "*"))
        if (! f.getFileName().startsWith ("Tolvane.db") && f.getFileName() != ".instances")
            names.add (f.getRelativePathFrom (main.folder));
    names.sort (false);
    EXPECT_EQ (names.joinIntoString (", "), "Patches/Dark/.mine, Patches/Dark/A.mirl, Patches/Dark/B.mirl, "
                                            "Recordings/C2-whole.wav, Recordings/armed (2024-01-01 10-00-00).wav, "
                                            "Recordings/claimed (2024-01-01 10-00-00).wav, "
                                            "Recordings/cut (2024-01-01 10-00-00).wav, Recordings/notes.wav");
    EXPECT_FALSE (main.folder.getChildFile ("Temp").exists());

    EXPECT_EQ (KST_Preset (bank.getChildFile ("A.mirl")).getUuid(), "new");
    EXPECT_EQ (KST_Preset (bank.getChildFile ("B.mirl")).getUuid(), "only");

    juce::MemoryBlock wholeAfter, cutAfter;
    recordings.getChildFile ("C2-whole.wav").loadFileAsData (wholeAfter);
    EXPECT_EQ (wholeAfter, whole);
    recordings.getChildFile ("cut (2024-01-01 10-00-00).wav").loadFileAsData (cutAfter);
    EXPECT_EQ (cutAfter, whole) << "the header counts the frames again";
    EXPECT_EQ (recordings.getChildFile ("notes.wav").loadFileAsString(), "not a wav");
}

// Links where the repair looks, and journals that name what no operation makes (damaged, or
// not the plug-in's): every file of the musician's stays, in the main folder and outside it,
// every link stays, and the user is told of a link once.
TEST (LibraryRecovery, TheRepairRemovesNothingButWhatThePluginMade)
{
    using namespace recovery_test;
    struct Case
    {
        const char* what;
        const char* link; // below the main folder, to the musician's folder
        const char* journal;
        bool told;
    };
    const Case cases[] = {
        { "a linked Temp", "Temp", nullptr, true },
        { "a linked kind folder", "Temp/Import", nullptr, true },
        { "a linked work folder", "Temp/Import/0123456789abcdef0123456789abcdef", nullptr, true },
        { "a preset staged, not placed", nullptr, "stage\tPatches/Mine/A.mirl", false },
        { "a sample staged, committed", nullptr, "stage\tSamples/Bass/Kick.wav\ncommitted", false },
        { "the settings staged for a replace, not placed", nullptr,
          "replace\tPatches/Mine/B.mirl\tsettings.xml\tPatches/Mine/.B.mirl.kept-0123456789ab\t0", false },
        { "a preset kept aside, committed", nullptr,
          "replace\tPatches/Mine/X.mirl\tPatches/Mine/.X.mirl.part-0123456789ab\tPatches/Mine/A.mirl\t0\ncommitted",
          false },
        { "a preset staged for a free name, not placed", nullptr, "free\tPatches/Mine\tA.mirl\tPatches/Mine/A.mirl\t0",
          false },
        { "a staged copy through a linked folder", nullptr, "stage\tSamples/ext/.Kick.wav.part-0123456789ab", true },
        { "a kept-aside file through a linked folder, committed", nullptr,
          "replace\tSamples/ext/Kick.wav\tSamples/ext/.Kick.wav.part-0123456789ab\tSamples/ext/"
          ".Kick.wav.kept-0123456789ab\t0\ncommitted",
          true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Scratch scratch;
        content_test::ScopedMainFolder main;
        KST_ContentNotices::forgetForTesting();

        // The musician's folders: one that a link in the main folder may name (it looks like
        // work of the plug-in's), and one linked in as samples kept elsewhere.
        const auto theirs = scratch.folder.getChildFile ("RAM disk");
        ASSERT_TRUE (writeBytes (theirs.getChildFile ("notes.txt"), presetBytes ("n", "n")));
        ASSERT_TRUE (writeBytes (theirs.getChildFile ("sub/deep.wav"), wavBytes (55.0f)));
        ASSERT_TRUE (
            writeBytes (theirs.getChildFile ("Import/" + juce::Uuid().toString() + "/S00.wav"), wavBytes (110.0f)));
        ASSERT_TRUE (theirs.getChildFile ("journal").replaceWithText ("tolvane-journal 1\nstage\tPatches/Mine/A.mirl\n",
                                                                      false, false, "\n"));
        const auto elsewhere = scratch.folder.getChildFile ("Elsewhere");
        for (const auto* name : { "Kick.wav", ".Kick.wav.part-0123456789ab", ".Kick.wav.kept-0123456789ab" })
            ASSERT_TRUE (writeBytes (elsewhere.getChildFile (name), wavBytes (220.0f)));
        ASSERT_TRUE (makeLink (samplesFolder().getChildFile ("ext"), elsewhere));

        // The musician's library.
        ASSERT_TRUE (writeBytes (patchesFolder().getChildFile ("Mine/A.mirl"), presetBytes ("A", "mine-a")));
        ASSERT_TRUE (writeBytes (patchesFolder().getChildFile ("Mine/B.mirl"), presetBytes ("B", "mine-b")));
        ASSERT_TRUE (writeBytes (samplesFolder().getChildFile ("Bass/Kick.wav"), wavBytes (330.0f)));
        ASSERT_TRUE (main.folder.getChildFile ("settings.xml")
                         .replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
                                           "  <VALUE name=\"interface_zoom_factor\" val=\"1.3\"/>\n</PROPERTIES>\n"));

        if (c.link != nullptr)
        {
            ASSERT_TRUE (main.folder.getChildFile (c.link).getParentDirectory().createDirectory());
            ASSERT_TRUE (makeLink (main.folder.getChildFile (c.link), theirs));
        }
        if (c.journal != nullptr)
            plantJournal (c.journal);

        const auto theirsBefore = folderContents (theirs), elsewhereBefore = folderContents (elsewhere);
        const auto libraryBefore = folderContents (main.folder.getChildFile ("Patches")) + "\n"
                                   + folderContents (main.folder.getChildFile ("Samples")) + "\n"
                                   + main.folder.getChildFile ("settings.xml").loadFileAsString().toStdString();

        nextStart();

        EXPECT_EQ (folderContents (theirs), theirsBefore);
        EXPECT_EQ (folderContents (elsewhere), elsewhereBefore);
        EXPECT_EQ (folderContents (main.folder.getChildFile ("Patches")) + "\n"
                       + folderContents (main.folder.getChildFile ("Samples")) + "\n"
                       + main.folder.getChildFile ("settings.xml").loadFileAsString().toStdString(),
                   libraryBefore);
        if (c.link != nullptr)
        {
            EXPECT_TRUE (main.folder.getChildFile (c.link).isSymbolicLink());
        }

        // Told once, through the first instance that can show it.
        content_test::ContentProcessor shown;
        auto& boxes = shown.platform.boxes;
        tolvane_test::runMessageLoopUntil ([&] { return ! boxes.empty(); }, c.told ? 2000 : 100);
        if (c.told)
        {
            ASSERT_EQ (boxes.size(), 1u);
            EXPECT_TRUE (boxes[0].message.contains ("link")) << boxes[0].message;
        }
        else
        {
            EXPECT_TRUE (boxes.empty());
        }
    }
    KST_ContentNotices::forgetForTesting();
}

// A pack imported while "Temp" is a link to a folder of the musician's: the import works
// there, and afterwards the link and everything in that folder are as they were.
TEST (LibraryRecovery, AnImportThroughALinkedTempLeavesTheLinkAndItsFolder)
{
    using namespace recovery_test;
    Scratch scratch;
    const DarkPack pack (scratch.folder);
    const auto theirs = scratch.folder.getChildFile ("RAM disk");
    ASSERT_TRUE (writeBytes (theirs.getChildFile ("notes.txt"), presetBytes ("n", "n")));
    ASSERT_TRUE (theirs.getChildFile ("Import").createDirectory());

    ImportWorld world;
    KST_ContentNotices::forgetForTesting();
    ASSERT_TRUE (makeLink (mainFolder().getChildFile ("Temp"), theirs));
    const auto before = folderContents (theirs);
    juce::String name;
    EXPECT_TRUE (world.manager.importPack (pack.file, name));
    EXPECT_TRUE (mainFolder().getChildFile ("Temp").isSymbolicLink());
    EXPECT_EQ (folderContents (theirs), before);
    // The link is told of; no instance of a later test shows it.
    KST_ContentNotices::forgetForTesting();
}

namespace recovery_test
{
    // A bank "Dark" of the musician's (A, which the pack replaces, and Z), and a file kept
    // aside that a first start puts back (its flush is where such a start is held).
    inline void writeBankThatThePackUpdates()
    {
        ASSERT_TRUE (writeBytes (patchesFolder().getChildFile ("Dark/A.mirl"),
                                 presetBytes ("A", "000000000000000000000000000000aa")));
        ASSERT_TRUE (writeBytes (patchesFolder().getChildFile ("Dark/Z.mirl"),
                                 presetBytes ("Z", "000000000000000000000000000000ff")));
        ASSERT_TRUE (writeBytes (patchesFolder().getChildFile ("Other/.K.mirl.kept-0123456789ab"),
                                 presetBytes ("K", "000000000000000000000000000000cc")));
    }

    // The import's flush at which the pack's A has replaced the musician's, which lies kept
    // aside, and the rest is still staged: counted in an import here, as the child counts.
    inline int flushWithThePresetKeptAside (const DarkPack& pack)
    {
        ImportWorld world;
        writeBankThatThePackUpdates();
        const auto bank = patchesFolder().getChildFile ("Dark");
        int count = 0, found = 0;
        KST_FileManager::setFlushObserver (
            [&] (const juce::File&)
            {
            ++count;
            if (found == 0 && ! bank.findChildFiles (juce::File::findFiles, false, ".A.mirl.kept-*").isEmpty()
                && KST_Preset (bank.getChildFile ("A.mirl")).getUuid() == "0000000000000000000000000000000a")
                found = count;
        });
        juce::String name;
        const bool imported = world.manager.importPack (pack.file, name);
        KST_FileManager::setFlushObserver (nullptr);
        EXPECT_TRUE (imported);
        return found;
    }

    // Runs step in a child held at flush pauseAt; resume() lets it go on.
    struct HeldChild
    {
        HeldChild (const char* step, int pauseAt, const juce::File& signalFolder, const juce::File& input = {})
            : signals (signalFolder)
        {
            signals.createDirectory();
            std::map<std::string, std::string> variables { { pauseAtVariable, std::to_string (pauseAt) },
                                                           { signalFolderVariable,
                                                             signals.getFullPathName().toStdString() } };
            if (input != juce::File())
                variables[inputVariable] = input.getFullPathName().toStdString();
            outcome = std::async (std::launch::async,
                                  [step, variables] { return tolvane_test::runChildStep (step, variables); });
        }
        ~HeldChild()
        {
            if (outcome.valid())
                finish();
        }

        bool waitUntilHeld (int timeoutMs)
        {
            return tolvane_test::runMessageLoopUntil ([this] { return signals.getChildFile ("paused").exists(); },
                                                      timeoutMs);
        }
        int finish()
        {
            signals.getChildFile ("resume").create();
            return outcome.get();
        }

        juce::File signals;
        std::future<int> outcome;
    };

    // True while another process holds the main folder's ".instances" file.
    inline bool instancesHeldElsewhere()
    {
        const int fd = ::open (mainFolder().getChildFile (".instances").getFullPathName().toRawUTF8(), O_RDWR);
        if (fd < 0)
            return false;
        const bool free = ::flock (fd, LOCK_EX | LOCK_NB) == 0;
        ::close (fd);
        return ! free;
    }

    // The pack's import, held after it replaced A: it completes, or fails with A put back.
    inline void expectTheImportCompletesOrPutsThePresetBack (int outcome)
    {
        const auto bank = patchesFolder().getChildFile ("Dark");
        EXPECT_EQ (KST_Preset (bank.getChildFile ("A.mirl")).getUuid(),
                   outcome == 0 ? "0000000000000000000000000000000a" : "000000000000000000000000000000aa")
            << "import " << (outcome == 0 ? "succeeded" : "failed");
        EXPECT_EQ (KST_Preset (bank.getChildFile ("Z.mirl")).getUuid(), "000000000000000000000000000000ff");
    }
}

// A first start that takes long (a large library on a slow disk) holds the folder alone; a
// second one gives up waiting for it and imports a pack. Once the first start is over and its
// process gone, a third start must not take the folder for its own and remove the import's
// files: the second shares the folder by then, and the import completes.
TEST (LibraryRecovery, AnImportOfAStartThatWaitedForASlowFirstStartKeepsItsFiles)
{
    using namespace recovery_test;
    Scratch scratch;
    const DarkPack pack (scratch.folder);
    const int keptAside = flushWithThePresetKeptAside (pack);
    ASSERT_GT (keptAside, 0);

    // No instance of this process holds the folder: the children and the third start meet
    // only each other.
    content_test::ScopedMainFolder main;
    writeBankThatThePackUpdates();

    HeldChild first ("recoveryFirstStart", 1, scratch.folder.getChildFile ("first"));
    ASSERT_TRUE (first.waitUntilHeld (20000)) << "the first start's sweep puts the kept file back";

    HeldChild second ("recoveryPackImport", keptAside, scratch.folder.getChildFile ("second"), pack.file);
    ASSERT_TRUE (second.waitUntilHeld (25000));

    EXPECT_EQ (first.finish(), 0);
    EXPECT_TRUE (tolvane_test::runMessageLoopUntil (instancesHeldElsewhere, tolvane_test::scaledWait (20000)))
        << "the second start shares the folder once the first is over";

    nextStart();
    expectTheImportCompletesOrPutsThePresetBack (second.finish());
}

// A start that finds the folder to itself (the running import's process holds a lock file
// that was removed and made again) still leaves what the import's journal names.
TEST (LibraryRecovery, AStartThatHoldsTheFolderAloneLeavesARunningImportsFiles)
{
    using namespace recovery_test;
    Scratch scratch;
    const DarkPack pack (scratch.folder);
    const int keptAside = flushWithThePresetKeptAside (pack);
    ASSERT_GT (keptAside, 0);

    content_test::ScopedMainFolder main;
    writeBankThatThePackUpdates();
    HeldChild importing ("recoveryPackImport", keptAside, scratch.folder.getChildFile ("importing"), pack.file);
    ASSERT_TRUE (importing.waitUntilHeld (20000));

    const auto instances = mainFolder().getChildFile (".instances");
    ASSERT_TRUE (instances.deleteFile() && instances.create());
    nextStart();
    expectTheImportCompletesOrPutsThePresetBack (importing.finish());
}

//==============================================================================
// Another instance renames a preset of the bank to the name of a preset that the pack is
// putting there, at the moment the pack's file is about to take that name. One of the two
// gives way: neither preset is lost, and no operation that lost its preset reports success.
TEST (PackImportThreads, APresetRenamedIntoTheBankWhileAPackIsPlacedIsNotLost)
{
    using namespace recovery_test;
    Scratch scratch;
    const auto pack = scratch.folder.getChildFile ("Dark.tolpack");
    writeZip (pack, { { "A.mirl", presetBytes ("A", "0000000000000000000000000000000a") },
                      { "tolvane-pack.xml", descriptionBytes ("Dark", {}) } });

    ImportWorld world;
    ASSERT_TRUE (writeBytes (patchesFolder().getChildFile ("Dark/X.mirl"),
                             presetBytes ("X", "000000000000000000000000000000ee")));
    content_test::ContentProcessor other;
    ASSERT_EQ (content_test::filteredNames (*other.presets), juce::StringArray ("X"));

    std::atomic<bool> started { false };
    std::future<bool> renamed;
    KST_FileManager::setFlushObserver (
        [&] (const juce::File& file)
        {
        // The staged copy in the bank, as it is about to take its name (the pack's files are
        // written to the work folder under the same kind of names first).
        if (file.getParentDirectory() != patchesFolder().getChildFile ("Dark")
            || ! file.getFileName().startsWith (".A.mirl.part-") || started.exchange (true))
            return;
        renamed = std::async (std::launch::async, [&] { return other.presets->renamePreset (0, "A"); });
        renamed.wait_for (std::chrono::milliseconds (300));
    });
    juce::String name;
    const bool imported = world.manager.importPack (pack, name);
    KST_FileManager::setFlushObserver (nullptr);
    const bool wasRenamed = renamed.valid() && renamed.get();

    ASSERT_TRUE (started.load()) << "the pack's preset is flushed before it takes its name";
    EXPECT_TRUE (imported);

    juce::StringArray uuids;
    for (const auto& file :
         patchesFolder().getChildFile ("Dark").findChildFiles (juce::File::findFiles, false, "*.mirl"))
        uuids.add (KST_Preset (file).getUuid());
    EXPECT_TRUE (uuids.contains ("000000000000000000000000000000ee"))
        << "the renamed preset was lost; the rename " << (wasRenamed ? "reported success" : "failed");
    EXPECT_TRUE (uuids.contains ("0000000000000000000000000000000a")) << "the pack's preset was lost";
}
