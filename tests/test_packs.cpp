// Pack export and import, the pack description and the bank picture, against the real sample
// database in a fresh main folder.
#include "test_content_fixtures.h"

#include "TestHelpers.h"
#include "content/KST_BankExportManager.h"
#include "content/KST_BinaryXml.h"
#include "content/KST_PackArchive.h"
#include "content/KST_PersistentStore.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <map>
#include <set>
#include <sqlite3.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
    using Manager = KST_BankExportManager;

    // A short mono WAV of a few cycles.
    void writeWav (const juce::File& file, float frequency)
    {
        // Library paths such as "/Imported/Low.wav" put the file in a tag folder that may not
        // exist yet, so the parent folder is made first.
        file.getParentDirectory().createDirectory();
        // At 44100 Hz, 2048 samples of 55 Hz hold 2048 * 55 / 44100 ≈ 2.55 cycles. Each frequency
        // gives different bytes, so the tests can tell whose audio ended up at which path.
        juce::AudioBuffer<float> buffer (1, 2048);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (0, i,
                              0.5f * std::sin (juce::MathConstants<float>::twoPi * frequency * (float) i / 44100.0f));

        juce::WavAudioFormat wav;
        // This is a 16-bit mono writer at 44100 Hz, wrapped in a unique_ptr so that it is
        // released, and the file finished, when the helper returns.
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::FileOutputStream (file), 44100.0, 1, 16, {}, 0));
        // A failed ASSERT in a void helper only returns from the helper. The test goes on with the
        // fatal failure recorded.
        ASSERT_NE (writer, nullptr);
        writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    }

    // local_path is relative to the Samples folder and starts with "/", for example
    // "/Imported/Low.wav". The hash comes from the uuid, so two records with different uuids never
    // share a hash. The fixed note, tags, type and pitch give sameRecord something to compare in
    // every field.
    SampleRecord makePackRecord (const juce::String& fileName, const juce::String& uuid, const juce::String& tag,
                                 const juce::String& source = "user")
    {
        SampleRecord r;
        r.name = fileName;
        r.local_path = "/" + tag + "/" + fileName;
        r.hash = "h-" + uuid;
        r.uuid = uuid;
        r.midiNote = "45";
        r.tags = "deep,round";
        r.type = "one-shot";
        r.detectedPitch = 110.25;
        r.primaryTag = tag;
        r.source = source;
        return r;
    }

    // The three folder helpers ask the file manager at every call instead of keeping a copy, so
    // they give the folders in effect when they are called.
    juce::File samplesFolder()
    {
        return KST_FileManager::getInstance()->getSamplesFolder();
    }
    juce::File patchesFolder()
    {
        return KST_FileManager::getInstance()->getPatchesFolder();
    }
    juce::File mainFolder()
    {
        return KST_FileManager::getInstance()->getMainFolder();
    }

    // A library sample: its file below Samples and its row in the database.
    void addLibrarySample (const SampleRecord& record, float frequency)
    {
        // The path is joined as a string because local_path begins with "/", and getChildFile
        // would take such a path as absolute.
        writeWav (juce::File (samplesFolder().getFullPathName() + record.local_path), frequency);
        // The sample gets both its audio file and its database row; the export and import tests
        // need both.
        ASSERT_TRUE (KST_PersistentStore::getInstance()->addSampleRecord (record));
    }

    void writePreset (const juce::File& file, const juce::String& name, const juce::String& uuid,
                      const juce::String& sampleUuid = {})
    {
        // Every test preset carries one parameter, so its file always has some content.
        auto xml = content_test::makePresetXml (name, uuid, { { KST_ParameterIdentifier::mixer1LevelCh2, "0.25" } });
        // The optional "sample" child ties the preset to a library sample by uuid. A preset
        // without it has no sample to pack, as B.mirl shows in the export test.
        if (sampleUuid.isNotEmpty())
        {
            auto* sample = xml->createNewChildElement ("sample");
            sample->setAttribute ("name", name);
            sample->setAttribute ("uuid", sampleUuid);
            sample->setAttribute ("note", 45);
        }
        ASSERT_TRUE (content_test::writePresetFile (file, *xml));
    }

    void writeImage (const juce::File& file, juce::ImageFileFormat& format, int width, int height)
    {
        // The image starts cleared, and one red pixel makes its content not uniform.
        juce::Image image (juce::Image::RGB, width, height, true);
        image.setPixelAt (3, 5, juce::Colours::red);
        // FileOutputStream writes at the end of a file that already exists, so any earlier file is
        // removed first.
        file.deleteFile();
        juce::FileOutputStream out (file);
        ASSERT_TRUE (format.writeImageToStream (image, out));
    }

    // A real 24-bit BMP, which the framework's image loader does not decode.
    void writeBmp (const juce::File& file, int side)
    {
        // Each BMP row is padded to a multiple of 4 bytes. For side 80 that is (240 + 3) / 4 * 4 =
        // 240, and for side 81 it is (243 + 3) / 4 * 4 = 244.
        const int rowBytes = ((side * 3 + 3) / 4) * 4;
        juce::MemoryOutputStream out;
        out.writeByte ('B');
        out.writeByte ('M');
        // The file size is the 14-byte file header plus the 40-byte info header (54 bytes) plus
        // the pixel rows. JUCE's writeInt writes little-endian, which BMP requires.
        out.writeInt (54 + rowBytes * side);
        // These are the two reserved 16-bit fields, written as one zero int.
        out.writeInt (0);
        // Pixel data starts right after the two headers.
        out.writeInt (54);
        // The info header size is 40, followed by width and height. A positive height means the
        // rows run bottom-up.
        out.writeInt (40);
        out.writeInt (side);
        out.writeInt (side);
        // One colour plane at 24 bits per pixel.
        out.writeShort (1);
        out.writeShort (24);
        // The six zero ints are compression (none), image size, the two resolutions, and the two
        // palette counts.
        for (int i = 0; i < 6; ++i)
            out.writeInt (0);
        // Every pixel byte is the same grey value. The content does not matter, only that the file
        // is a well-formed BMP.
        for (int i = 0; i < rowBytes * side; ++i)
            out.writeByte ((char) 0x7f);
        file.replaceWithData (out.getData(), out.getDataSize());
    }

    // Names are returned in the archive's entry order. The export test relies on this order to
    // check that a sample comes just before its preset.
    juce::StringArray entryNames (const juce::File& archive)
    {
        juce::ZipFile zip (archive);
        juce::StringArray names;
        for (int i = 0; i < zip.getNumEntries(); ++i)
            names.add (zip.getEntry (i)->filename);
        return names;
    }

    // The description is stored as binary XML, so it is decoded through KST_BinaryXml rather than
    // parsed as text. The helper returns nullptr when the archive has no entry of that name.
    std::unique_ptr<juce::XmlElement> readDescription (const juce::File& archive)
    {
        juce::ZipFile zip (archive);
        const int index = zip.getIndexOfFileName (Manager::descriptionFileName);
        if (index < 0)
            return nullptr;
        std::unique_ptr<juce::InputStream> in (zip.createStreamForEntry (index));
        juce::MemoryBlock block;
        in->readIntoMemoryBlock (block);
        return KST_BinaryXml::decode (block);
    }

    // Every file below folder (except "Temp") with its size and content hash.
    juce::StringArray snapshotLines (const juce::File& folder)
    {
        // Each file or folder gives one line: relative path, byte size and a 64-bit hash of its
        // content. Folders read as size 0 with the hash of an empty block.
        juce::StringArray lines;
        for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, true, "*"))
        {
            // The "Temp" work folder is left out here. Tests check separately that it is gone
            // after each export or import.
            const auto relative = f.getRelativePathFrom (folder);
            // The lock file a bank's lock leaves is no part of the library.
            if (relative.startsWith ("Temp") || f.getFileName() == KST_FileManager::FolderLock::lockFileName)
                continue;
            juce::MemoryBlock data;
            if (f.existsAsFile())
                f.loadFileAsData (data);
            lines.add (relative + " " + juce::String ((juce::int64) data.getSize()) + " "
                       + juce::String (data.toBase64Encoding().hashCode64()));
        }
        // Sorting makes the text independent of the order in which the file system lists entries,
        // so two snapshots compare equal exactly when the files do.
        lines.sort (false);
        return lines;
    }

    // A single string makes a failed EXPECT_EQ print both listings in full.
    std::string snapshot (const juce::File& folder)
    {
        return snapshotLines (folder).joinIntoString ("\n").toStdString();
    }

    // A zip with the given entries, names stored as given.
    void writeZip (const juce::File& file, const std::vector<std::pair<juce::String, juce::MemoryBlock>>& entries)
    {
        // Compression level 4 is used for every entry. Names go in exactly as given, including
        // "../", backslashes, drive letters and absolute paths, which the refused-pack cases need.
        juce::ZipFile::Builder builder;
        for (const auto& [name, data] : entries)
            builder.addEntry (new juce::MemoryInputStream (data, true), 4, name, juce::Time::getCurrentTime());
        // The file is removed first because FileOutputStream would append to an older pack left at
        // the same path.
        file.deleteFile();
        juce::FileOutputStream out (file);
        ASSERT_TRUE (builder.writeToStream (out, nullptr));
    }

    juce::MemoryBlock bytesOf (const juce::String& text)
    {
        // Only the UTF-8 bytes are kept, without a terminating zero, as a file entry would hold
        // them.
        return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
    }

    // This builds a description the way the export test reads one: a root element with the bank
    // name, and one "sample" child per record from sampleRecordToPropertySet. rootTag lets a case
    // give the wrong root.
    juce::MemoryBlock descriptionBlock (const juce::String& name, const std::vector<SampleRecord>& records = {},
                                        const juce::String& rootTag = "tolvane_pack")
    {
        juce::XmlElement xml (rootTag);
        xml.setAttribute ("name", name);
        for (const auto& r : records)
            xml.addChildElement (Manager::sampleRecordToPropertySet (r).createXml ("sample").release());
        return KST_BinaryXml::encode (xml);
    }

    juce::MemoryBlock presetBlock (const juce::String& name, const juce::String& uuid)
    {
        // A preset entry's bytes in the same binary XML form that the import reads.
        return KST_BinaryXml::encode (*content_test::makePresetXml (name, uuid));
    }

    // A processor's content side with its pack manager, in a fresh main folder; the message
    // boxes are recorded instead of shown.
    struct PackWorld
    {
        // Every notice is recorded in order instead of being shown, so a test can compare the
        // whole sequence of codes.
        PackWorld()
        {
            manager.setNoticePresenter ([this] (const Manager::Notice& n) { notices.push_back (n); });
        }

        // Codes alone make the test's expected vectors short, such as { 6, 0 } for a missing
        // description followed by the import failure.
        std::vector<int> codes() const
        {
            std::vector<int> result;
            for (const auto& n : notices)
                result.push_back (n.code);
            return result;
        }

        // Members are built in declaration order. The main folder is set up before the processor
        // and manager use it, and it is torn down after them.
        content_test::ScopedMainFolder folder;
        content_test::ContentProcessor processor { true };
        Manager manager { &processor };
        std::vector<Manager::Notice> notices;
    };

    // A folder outside every main folder, for packs that outlive one.
    struct ScratchFolder
    {
        // The folder lies outside every main folder, so a pack written in one PackWorld can still
        // be read after that world and its main folder are gone.
        ScratchFolder() { folder.createDirectory(); }
        ~ScratchFolder() { folder.deleteRecursively(); }
        juce::File folder = tolvane_test::newScratchFolder ("tolvane-packs-");
    };

    // Bank "Dark": A.mirl with the user sample Low.wav, Old/B.mirl without a sample, C.mirl
    // with the factory sample Fac.wav, and the picture bank.png.
    struct DarkBank
    {
        // The user sample goes under tag "Imported"; export and import are expected to move it to
        // the bank's tag. The factory sample keeps "Factory Bass".
        SampleRecord low = makePackRecord ("Low.wav", "aaaaaaaa-0000-4000-8000-000000000001", "Imported");
        SampleRecord factory = makePackRecord ("Fac.wav", "aaaaaaaa-0000-4000-8000-000000000002", "Factory Bass",
                                               "factory");

        void write() const
        {
            // Samples are added before presets, so the presets' uuids find rows and files when the
            // bank is exported.
            addLibrarySample (low, 55.0f);
            addLibrarySample (factory, 110.0f);
            const auto bank = patchesFolder().getChildFile ("Dark");
            writePreset (bank.getChildFile ("A.mirl"), "A", "0000000000000000000000000000000a", low.uuid);
            // B.mirl sits in a subfolder and has no sample. It shows that folder parts are not
            // stored, and that a preset without a sample adds no sample entry.
            writePreset (bank.getChildFile ("Old").getChildFile ("B.mirl"), "B", "0000000000000000000000000000000b");
            writePreset (bank.getChildFile ("C.mirl"), "C", "0000000000000000000000000000000c", factory.uuid);
            juce::PNGImageFormat png;
            // 80 by 80 is the only picture size the image tests accept.
            writeImage (bank.getChildFile ("bank.png"), png, 80, 80);
        }
    };

    bool sameRecord (const SampleRecord& a, const SampleRecord& b)
    {
        // Every field is compared except id and itemId. The round-trip test checks itemId on its
        // own, and id is never carried.
        return a.name == b.name && a.local_path == b.local_path && a.hash == b.hash && a.uuid == b.uuid
               && a.midiNote == b.midiNote && a.tags == b.tags && a.type == b.type && a.detectedPitch == b.detectedPitch
               && a.primaryTag == b.primaryTag && a.source == b.source;
    }
}

//==============================================================================
TEST (PackDescription, RecordRoundTripsThroughAPropertySetInKeyOrder)
{
    // The apostrophe checks that a quote in a name survives the XML round trip.
    auto record = makePackRecord ("It's.wav", "u-1", "Dark");
    record.itemId = 17;
    // A pitch with decimals is compared with == after the round trip, so the value must come back
    // exactly.
    record.detectedPitch = 16.35;

    const auto set = Manager::sampleRecordToPropertySet (record);
    const auto xml = set.createXml ("sample");

    // PropertySet::createXml writes each key as a VALUE element with a "name" attribute, so this
    // reads the keys in the order they were written. The key "id" is not among them.
    juce::StringArray keys;
    for (auto* value : xml->getChildWithTagNameIterator ("VALUE"))
        keys.add (value->getStringAttribute ("name"));
    EXPECT_EQ (keys.joinIntoString (","),
               "name,local_path,hash,uuid,midiNote,tags,type,detectedPitch,primaryTag,itemId,source");

    juce::PropertySet restored (false);
    restored.restoreFromXml (*xml);
    SampleRecord back;
    // id is set before reading so the test can show that reading leaves it as it was.
    back.id = 99;
    Manager::sampleRecordFromPropertySet (restored, back);
    EXPECT_TRUE (sameRecord (back, record));
    EXPECT_EQ (back.itemId, 17);
    EXPECT_EQ (back.id, 99); // neither written nor read
}

TEST (PackDescription, MissingKeysGiveTheDescriptionDefaultsNotTheRecordDefaults)
{
    juce::PropertySet set (false);
    // Keys are looked up case-sensitively, so "UUID" fills nothing. Every field falls back to
    // empty or zero, overwriting the values the record had before.
    set.setValue ("UUID", "upper-case key is another key");
    SampleRecord record = makePackRecord ("x.wav", "u", "Dark");
    Manager::sampleRecordFromPropertySet (set, record);

    EXPECT_EQ (record.name, "");
    EXPECT_EQ (record.uuid, "");
    EXPECT_EQ (record.primaryTag, "");
    EXPECT_EQ (record.source, "");
    EXPECT_EQ (record.detectedPitch, 0.0);
    EXPECT_EQ (record.itemId, 0);
}

TEST (PackMessages, EveryCodeHasItsTitleAndText)
{
    struct Case
    {
        int code;
        const char* title;
        const char* text;
    };
    // Titles and texts are compared character for character, including the leading space and
    // quoted bank name in codes 1 and 11.
    const Case cases[] = {
        { 0, "Oops!", "We were not able to import the pack." },
        { 1, " \"Dark\" Pack Imported!",
          "You can find the sounds in the browser, just click on the tag with the name of the bank" },
        { 2, "Oops!", "We were not able to export the pack." },
        { 4, "Oops!",
          "We were not able to export the pack. Seem's something is blocking us from writing to the hard-disk." },
        { 6, "Oops!", "We were not able to import the pack. Seem's that tolvane_pack.xml is missing." },
        { 7, "Oops!",
          "We were not able to import the pack. Seem's that we couldn't create the sample folder for the pack." },
        { 8, "Oops!", "The pack you are exporting contains no presets." },
        { 9, "Oops!", "The image you selected seems to be invalid." },
        { 10, "Oops!",
          "The image you selected is the wrong size. It needs to be an exact square .png or .bmp meausring 80px by 80px." },
        { 11, " \"Dark\" Pack Image Updated!",
          "We've updated the image for the pack, you should see it in the browser now" },
    };

    // A manager with no processor is enough to format and present messages.
    Manager manager (nullptr, nullptr);
    std::vector<Manager::Notice> shown;
    manager.setNoticePresenter ([&] (const Manager::Notice& n) { shown.push_back (n); });

    for (const auto& c : cases)
    {
        shown.clear();
        manager.showPackResult (c.code, "Dark");
        ASSERT_EQ (shown.size(), 1u) << c.code;
        EXPECT_EQ (shown[0].code, c.code);
        EXPECT_EQ (shown[0].title, juce::String (c.title)) << c.code;
        EXPECT_EQ (shown[0].text, juce::String (c.text)) << c.code;
    }

    shown.clear();
    // Codes outside the table, between and around the listed ones, show nothing at all.
    for (int code : { -1, 3, 5, 12 })
        manager.showPackResult (code, "Dark");
    EXPECT_TRUE (shown.empty());
}

//==============================================================================
TEST (PackExport, ArchiveHoldsEachSampleBeforeItsPresetAndTheDescriptionLast)
{
    PackWorld world;
    DarkBank bank;
    // The Dark bank has A on Low.wav, Old/B with no sample, C on Fac.wav and bank.png.
    bank.write();
    // A second preset on the same sample: the sample is stored again.
    writePreset (patchesFolder().getChildFile ("Dark").getChildFile ("Old").getChildFile ("D.mirl"), "D",
                 "0000000000000000000000000000000d", bank.low.uuid);

    ScratchFolder scratch;
    const auto out = scratch.folder.getChildFile ("Dark.tolpack");
    // The chosen file already exists; export is expected to replace it, not fail.
    out.replaceWithText ("an older file that the archive replaces");

    ASSERT_TRUE (world.manager.exportPack ("Dark", out));

    // Entries: four presets (A, B, C, D), one sample copy before each of A, C and D, the picture
    // and the description make nine.
    const auto names = entryNames (out);
    EXPECT_EQ (names[names.size() - 1], "tolvane-pack.xml");
    // Three presets, two of them on Low.wav and one on Fac.wav, the picture and the description.
    EXPECT_EQ (names.size(), 9) << names.joinIntoString (",");
    EXPECT_TRUE (names.contains ("B.mirl")); // no folder part is stored
    EXPECT_FALSE (names.contains ("Old/B.mirl"));
    // The entry just before each preset is the sample it uses. A shared sample is stored again
    // before every preset that uses it.
    EXPECT_EQ (names[names.indexOf ("A.mirl") - 1], "Low.wav");
    EXPECT_EQ (names[names.indexOf ("D.mirl") - 1], "Low.wav");
    EXPECT_EQ (names[names.indexOf ("C.mirl") - 1], "Fac.wav");
    int lowEntries = 0;
    for (const auto& n : names)
        lowEntries += n == "Low.wav" ? 1 : 0;
    EXPECT_EQ (lowEntries, 2);
    EXPECT_TRUE (names.contains ("bank.png"));

    const auto description = readDescription (out);
    ASSERT_NE (description, nullptr);
    EXPECT_TRUE (description->hasTagName ("tolvane_pack"));
    EXPECT_EQ (description->getStringAttribute ("name"), "Dark");

    // Each "sample" child is read back through the same property-set path the import uses.
    std::vector<SampleRecord> described;
    for (auto* child : description->getChildWithTagNameIterator ("sample"))
    {
        juce::PropertySet set (false);
        set.restoreFromXml (*child);
        SampleRecord r;
        Manager::sampleRecordFromPropertySet (set, r);
        described.push_back (r);
    }
    // One description child per stored sample entry, so Low.wav, stored twice, is also described
    // twice.
    ASSERT_EQ (described.size(), 3u);
    for (const auto& r : described)
    {
        if (r.uuid == bank.low.uuid)
        {
            // A user sample is rewritten for the pack: it gets source "SoundDesigner", the bank's
            // name as its tag, and a path under that tag. Its pitch stays the same.
            EXPECT_EQ (r.source, "SoundDesigner");
            EXPECT_EQ (r.primaryTag, "Dark");
            EXPECT_EQ (r.local_path, "/Dark/Low.wav");
            EXPECT_EQ (r.detectedPitch, bank.low.detectedPitch);
        }
        else
        {
            EXPECT_TRUE (sameRecord (r, bank.factory)); // a factory sample keeps its own record
        }
    }

    // The database is not changed and the work folder is gone.
    EXPECT_TRUE (sameRecord (KST_PersistentStore::getInstance()->getSampleByUuid (bank.low.uuid), bank.low));
    EXPECT_FALSE (mainFolder().getChildFile ("Temp").exists());

    // A successful export gives exactly one notice, and its text names the full path of the
    // written file.
    ASSERT_EQ (world.notices.size(), 1u);
    EXPECT_EQ (world.notices[0].code, Manager::exportSucceeded);
    EXPECT_EQ (world.notices[0].title, " \"Dark\" Pack Exported!");
    EXPECT_EQ (world.notices[0].text, "You can find it here: " + out.getFullPathName());
}

TEST (PackExport, EmptyBankCancelledChoiceAndUnsafeNames)
{
    PackWorld world;
    // "Empty" exists with no presets. "Missing" has no folder at all, yet the test expects both to
    // export the same way.
    patchesFolder().getChildFile ("Empty").createDirectory();
    ScratchFolder scratch;

    struct Case
    {
        const char* bank;
        bool choose;
        std::vector<int> codes;
        bool written;
    };
    // An empty or missing bank first warns with 8 and still writes a pack holding only the
    // description. A cancelled chooser (an empty File) gets 8, then 2. A name that is not a single
    // folder name, or is empty, gets only 2 and writes nothing.
    const Case cases[] = {
        { "Empty", true, { 8, Manager::exportSucceeded }, true },
        { "Empty", false, { 8, 2 }, false }, // cancelled chooser
        { "Missing", true, { 8, Manager::exportSucceeded }, true },
        { "../Patches", true, { 2 }, false }, // not one folder name
        { "", true, { 2 }, false },
    };

    for (const auto& c : cases)
    {
        world.notices.clear();
        // Slashes are replaced so that "../Patches" becomes a plain file name inside the scratch
        // folder.
        const auto out = c.choose ? scratch.folder.getChildFile (juce::String (c.bank).replace ("/", "_") + "x.tolpack")
                                  : juce::File();
        // Any pack from an earlier case is removed, so out.exists() shows only what this case did.
        out.deleteFile();
        EXPECT_EQ (world.manager.exportPack (c.bank, out), c.written) << c.bank;
        EXPECT_EQ (world.codes(), c.codes) << c.bank;
        EXPECT_FALSE (mainFolder().getChildFile ("Temp").exists());
        if (c.written)
        {
            EXPECT_EQ (entryNames (out), juce::StringArray ("tolvane-pack.xml"));
        }
        else if (c.choose)
        {
            EXPECT_FALSE (out.exists());
        }
    }
}

TEST (PackExport, ARecordPointingOutsideTheLibraryIsNotPacked)
{
    PackWorld world;
    const auto secret = mainFolder().getChildFile ("secret.wav");
    writeWav (secret, 55.0f);
    auto record = makePackRecord ("secret.wav", "cccccccc-0000-4000-8000-000000000001", "Imported");
    // "/../" climbs from Samples into the main folder, where secret.wav lies.
    record.local_path = "/../secret.wav";
    ASSERT_TRUE (KST_PersistentStore::getInstance()->addSampleRecord (record));
    writePreset (patchesFolder().getChildFile ("Dark").getChildFile ("A.mirl"), "A", "0000000000000000000000000000000a",
                 record.uuid);

    ScratchFolder scratch;
    const auto out = scratch.folder.getChildFile ("Dark.tolpack");
    // The preset is still packed; the sample neither goes into the archive nor gets a "sample"
    // child in the description.
    ASSERT_TRUE (world.manager.exportPack ("Dark", out));
    EXPECT_EQ (entryNames (out).joinIntoString (","), "A.mirl,tolvane-pack.xml");
    EXPECT_EQ (readDescription (out)->getNumChildElements(), 0);
}

TEST (PackExport, AFailedWriteKeepsTheExistingFile)
{
    PackWorld world;
    DarkBank().write();
    ScratchFolder scratch;

    // The chosen path is a folder: nothing can be written there.
    const auto folderTarget = scratch.folder.getChildFile ("busy.tolpack");
    // A folder at the target path can't be replaced by the archive, so export must fail with code
    // 2.
    folderTarget.createDirectory();
    EXPECT_FALSE (world.manager.exportPack ("Dark", folderTarget));
    EXPECT_EQ (world.codes(), std::vector<int> { 2 });
    EXPECT_TRUE (folderTarget.isDirectory());
    // Only the blocking folder remains, so no temporary archive is left next to it.
    EXPECT_EQ (scratch.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1); // no temporary left
}

//==============================================================================
TEST (PackImport, ExportedBankArrivesInAFreshMainFolderWithItsSamplesPresetsAndPicture)
{
    ScratchFolder scratch;
    const auto pack = scratch.folder.getChildFile ("Dark.tolpack");
    DarkBank bank;
    juce::StringArray exportedBank;
    juce::MemoryBlock lowData;

    {
        // This block builds the pack in its own main folder, which is thrown away at the end of
        // the block. The import below starts from an empty library.
        PackWorld source;
        bank.write();
        ASSERT_TRUE (source.manager.exportPack ("Dark", pack));
        // The bank's listing and Low.wav's bytes are taken while the source main folder still
        // exists.
        exportedBank = snapshotLines (patchesFolder().getChildFile ("Dark"));
        juce::File (samplesFolder().getFullPathName() + bank.low.local_path).loadFileAsData (lowData);
    }

    PackWorld target;
    // The factory sample's library folder exists where the pack is imported.
    samplesFolder().getChildFile ("Factory Bass").createDirectory();

    // importChosenFile reports through notices; one notice with code 1 means success.
    target.manager.importChosenFile (pack);
    ASSERT_EQ (target.codes(), std::vector<int> { 1 });
    EXPECT_EQ (target.notices[0].title, " \"Dark\" Pack Imported!");

    // Presets and picture: the pack stores bare names, so Old/B.mirl arrives as B.mirl.
    juce::StringArray expectedBank;
    // Bare names flatten the bank: "Old/" is removed from every line, and the line for the empty
    // Old folder (size 0, hash of an empty block) is dropped.
    for (auto line : exportedBank)
        expectedBank.add (line.replace ("Old/", ""));
    expectedBank.removeString ("Old 0 " + juce::String (juce::MemoryBlock().toBase64Encoding().hashCode64()));
    expectedBank.sort (false);
    EXPECT_EQ (snapshot (patchesFolder().getChildFile ("Dark")), expectedBank.joinIntoString ("\n").toStdString());
    EXPECT_EQ (
        juce::ImageFileFormat::loadFrom (patchesFolder().getChildFile ("Dark").getChildFile ("bank.png")).getWidth(),
        80);

    // Samples: the user sample moved to the bank's tag, with its database row.
    auto* store = KST_PersistentStore::getInstance();
    // The import creates a tag named after the bank.
    EXPECT_TRUE (store->getTagNames().contains ("Dark"));
    juce::MemoryBlock arrived;
    ASSERT_TRUE (samplesFolder().getChildFile ("Dark").getChildFile ("Low.wav").loadFileAsData (arrived));
    EXPECT_EQ (arrived, lowData);

    // The expected row carries the same three rewrites the export put into the description.
    auto expectedLow = bank.low;
    expectedLow.source = "SoundDesigner";
    expectedLow.primaryTag = "Dark";
    expectedLow.local_path = "/Dark/Low.wav";
    EXPECT_TRUE (sameRecord (store->getSampleByUuid (bank.low.uuid), expectedLow));
    // The factory sample keeps its record and lands in its own tag folder made above.
    EXPECT_TRUE (sameRecord (store->getSampleByUuid (bank.factory.uuid), bank.factory));
    EXPECT_TRUE (samplesFolder().getChildFile ("Factory Bass").getChildFile ("Fac.wav").existsAsFile());

    // The preset list was rebuilt with the new bank.
    juce::StringArray listed;
    // After the import the processor's preset list already includes the new bank's presets.
    for (auto* p : target.processor.presets->getAllPresets())
        listed.add (p->getBank() + "/" + p->getName());
    EXPECT_TRUE (listed.contains ("Dark/A")) << listed.joinIntoString (",");
    EXPECT_TRUE (listed.contains ("Dark/B"));
    EXPECT_FALSE (mainFolder().getChildFile ("Temp").exists());

    // Again: the tag and the samples are known, so no row is added; files are replaced.
    const auto rows = store->getAllSamples().size();
    const auto tags = store->getTagNames().size();
    target.notices.clear();
    target.manager.importChosenFile (pack);
    EXPECT_EQ (target.codes(), std::vector<int> { 1 });
    EXPECT_EQ (store->getAllSamples().size(), rows);
    EXPECT_EQ (store->getTagNames().size(), tags);
}

TEST (PackImport, SecondExtensionCopiesPresetsPicturesAndThirdPartyFolder)
{
    PackWorld world;
    ScratchFolder scratch;
    const auto pack = scratch.folder.getChildFile ("Kit.tolvxpack");
    // Entry kinds: a ".tolvx" and a ".mirl" preset, a picture, a text file that is not copied, and
    // a ThirdParty folder with a file. The picture's bytes need not decode to be copied.
    writeZip (pack, { { "A.tolvx", presetBlock ("A", "0000000000000000000000000000000a") },
                      { "B.mirl", presetBlock ("B", "0000000000000000000000000000000b") },
                      { "pic.bmp", bytesOf ("BM") },
                      { "notes.txt", bytesOf ("left behind") },
                      { "ThirdParty/", {} },
                      { "ThirdParty/Kit/k.dat", bytesOf ("kit data") },
                      { "tolvane-pack.xml", descriptionBlock ("Kit") } });

    world.manager.importChosenFile (pack);
    EXPECT_EQ (world.codes(), std::vector<int> { 1 });
    // Only the two presets and the picture arrive in the bank, not notes.txt.
    EXPECT_EQ (snapshotLines (patchesFolder().getChildFile ("Kit")).size(), 3); // A.tolvx, B.mirl, pic.bmp
    EXPECT_FALSE (patchesFolder().getChildFile ("Kit").getChildFile ("notes.txt").exists());
    // ThirdParty entries go below the main folder, not below the bank.
    EXPECT_EQ (mainFolder().getChildFile ("ThirdParty/Kit/k.dat").loadFileAsString(), "kit data");
    // The bank's sample folder is made even though the description lists no samples.
    EXPECT_TRUE (samplesFolder().getChildFile ("Kit").isDirectory());

    // Only ".mirl" files are listed as presets.
    juce::StringArray listed;
    for (auto* p : world.processor.presets->getAllPresets())
        listed.add (p->getName());
    EXPECT_EQ (listed, juce::StringArray ("B"));
}

TEST (PackImport, OtherExtensionsAndMissingFilesAreIgnoredSilently)
{
    PackWorld world;
    ScratchFolder scratch;
    const auto upper = scratch.folder.getChildFile ("Dark.TOLPACK");
    writeZip (upper, { { "tolvane-pack.xml", descriptionBlock ("Dark") } });
    const auto folder = scratch.folder.getChildFile ("Folder.tolpack");
    folder.createDirectory();

    // An upper-case extension, a folder, a file that does not exist and an empty File are all
    // passed over with no notice and no write.
    for (const auto& file : { upper, folder, scratch.folder.getChildFile ("none.tolpack"), juce::File() })
        world.manager.importChosenFile (file);

    EXPECT_TRUE (world.notices.empty());
    EXPECT_FALSE (patchesFolder().getChildFile ("Dark").exists());
}

TEST (PackImport, HostilePacksAreRefusedAndWriteNothingOutsideTemp)
{
    PackWorld world;
    ScratchFolder scratch;

    // What must survive a refused pack: a bank of the same name with a preset of the same file
    // name, and the library.
    const auto existing = patchesFolder().getChildFile ("Dark").getChildFile ("A.mirl");
    // A preset of the same bank and file name as the pack's A.mirl; after every refused pack it
    // must still hold "old A".
    writePreset (existing, "old A", "000000000000000000000000000000aa");
    // This record is never added, so containsSample staying false shows that no refused pack put
    // its row in.
    const auto sample = makePackRecord ("Low.wav", "bbbbbbbb-0000-4000-8000-000000000001", "Dark");
    auto* store = KST_PersistentStore::getInstance();

    const auto outside = scratch.folder.getChildFile ("escaped.mirl");
    const auto link = scratch.folder.getChildFile ("link");
    // The link points at /tmp and is used for the link entry at the end.
    juce::File ("/tmp").createSymbolicLink (link, true);

    juce::MemoryBlock wav;
    writeWav (scratch.folder.getChildFile ("s.wav"), 55.0f);
    scratch.folder.getChildFile ("s.wav").loadFileAsData (wav);

    auto unsafeSample = sample;
    // Two paths to try with the description: one climbing out of Samples, one absolute.
    unsafeSample.local_path = "/../../escaped.mirl";
    auto absoluteSample = sample;
    absoluteSample.local_path = outside.getFullPathName();

    using Entries = std::vector<std::pair<juce::String, juce::MemoryBlock>>;
    // Each case starts from a pack with one good preset, so a refusal can only come from what the
    // case adds.
    const auto good = [&] (Entries extra)
    {
        Entries e { { "A.mirl", presetBlock ("new A", "000000000000000000000000000000bb") } };
        for (auto& x : extra)
            e.push_back (x);
        return e;
    };

    struct Case
    {
        const char* what;
        Entries entries;
        std::vector<int> codes;
    };
    // A missing description, or one that is a folder entry, gives 6 and then 0. Every other case
    // gives only 0. A plain text description is refused because the description must be binary
    // XML.
    const std::vector<Case> cases = {
        { "zip slip",
          good ({ { "../../../escaped.mirl", bytesOf ("x") }, { "tolvane-pack.xml", descriptionBlock ("Dark") } }),
          { 0 } },
        { "slip inside a folder",
          good ({ { "ThirdParty/../../x.mirl", bytesOf ("x") }, { "tolvane-pack.xml", descriptionBlock ("Dark") } }),
          { 0 } },
        { "absolute path",
          good ({ { outside.getFullPathName(), bytesOf ("x") }, { "tolvane-pack.xml", descriptionBlock ("Dark") } }),
          { 0 } },
        { "backslash slip",
          good ({ { "..\\..\\escaped.mirl", bytesOf ("x") }, { "tolvane-pack.xml", descriptionBlock ("Dark") } }),
          { 0 } },
        { "drive path",
          good ({ { "C:\\escaped.mirl", bytesOf ("x") }, { "tolvane-pack.xml", descriptionBlock ("Dark") } }),
          { 0 } },
        { "missing description", good ({}), { 6, 0 } },
        { "description is a folder", good ({ { "tolvane-pack.xml/", {} } }), { 6, 0 } },
        { "not a container", good ({ { "tolvane-pack.xml", bytesOf ("<tolvane_pack name=\"Dark\"/>") } }), { 0 } },
        { "another root", good ({ { "tolvane-pack.xml", descriptionBlock ("Dark", {}, "mirel_preset") } }), { 0 } },
        { "bank name leaves Patches", good ({ { "tolvane-pack.xml", descriptionBlock ("../Dark") } }), { 0 } },
        { "bank name is a home folder", good ({ { "tolvane-pack.xml", descriptionBlock ("~") } }), { 0 } },
        { "empty bank name", good ({ { "tolvane-pack.xml", descriptionBlock ("") } }), { 0 } },
        { "sample path leaves Samples",
          good ({ { "escaped.mirl", wav }, { "tolvane-pack.xml", descriptionBlock ("Dark", { unsafeSample }) } }),
          { 0 } },
        { "absolute sample path",
          good ({ { "escaped.mirl", wav }, { "tolvane-pack.xml", descriptionBlock ("Dark", { absoluteSample }) } }),
          { 0 } },
        { "sample missing from the pack",
          good ({ { "tolvane-pack.xml", descriptionBlock ("Dark", { sample }) } }),
          { 0 } },
    };

    // The store is used first, so the database file exists before the snapshot and is not counted
    // as a change.
    const auto tagsBefore = store->getTagNames(); // opens the database file first
    const auto before = snapshot (mainFolder());

    for (const auto& c : cases)
    {
        world.notices.clear();
        const auto pack = scratch.folder.getChildFile ("Dark.tolpack");
        writeZip (pack, c.entries);
        world.manager.importChosenFile (pack);

        EXPECT_EQ (world.codes(), c.codes) << c.what;
        // The whole main folder, database file included, must match byte for byte after each
        // refused pack.
        EXPECT_EQ (snapshot (mainFolder()), before) << c.what;
        EXPECT_EQ (store->getTagNames(), tagsBefore) << c.what;
        EXPECT_FALSE (store->containsSample (sample.uuid)) << c.what;
        EXPECT_FALSE (outside.exists()) << c.what;
        EXPECT_FALSE (mainFolder().getChildFile ("escaped.mirl").exists()) << c.what;
        // The "~" bank name must not put a preset in the user's home folder.
        EXPECT_FALSE (juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("A.mirl").exists())
            << c.what;
        EXPECT_FALSE (mainFolder().getChildFile ("Temp").exists()) << c.what;
    }

    // A symbolic link entry (it could lead later entries out of the work folder).
    {
        world.notices.clear();
        const auto pack = scratch.folder.getChildFile ("Linked.tolpack");
        // The link entry is built with addFile from the file on disk, which writeZip's in-memory
        // entries can't express.
        juce::ZipFile::Builder builder;
        builder.addFile (link, 4, "ThirdParty");
        builder.addEntry (new juce::MemoryInputStream (descriptionBlock ("Dark"), true), 4, "tolvane-pack.xml", {});
        juce::FileOutputStream out (pack);
        ASSERT_TRUE (builder.writeToStream (out, nullptr));
    }
    world.manager.importChosenFile (scratch.folder.getChildFile ("Linked.tolpack"));
    EXPECT_EQ (world.codes(), std::vector<int> { 0 });
    EXPECT_EQ (snapshot (mainFolder()), before);
}

TEST (PackImport, TruncatedAndDamagedArchivesAreRefused)
{
    ScratchFolder scratch;
    const auto pack = scratch.folder.getChildFile ("Dark.tolpack");
    {
        PackWorld source;
        DarkBank().write();
        // A real exported pack, whose bytes are then cut or damaged.
        ASSERT_TRUE (source.manager.exportPack ("Dark", pack));
    }

    juce::MemoryBlock whole;
    ASSERT_TRUE (pack.loadFileAsData (whole));

    PackWorld world;
    // Opening the database first keeps the file from appearing as a change after the snapshot.
    KST_PersistentStore::getInstance()->getTagNames(); // opens the database file first
    const auto before = snapshot (mainFolder());

    struct Case
    {
        const char* what;
        size_t keep;
        std::vector<int> codes;
    };
    // Half the archive has no central directory, so no entries are found: the missing description
    // (6) is reported before the failure (0). With one byte missing only 0 is expected.
    const Case cases[] = {
        { "cut in half", whole.getSize() / 2, { 6, 0 } }, // no central directory: no entries
        { "last byte missing", whole.getSize() - 1, { 0 } },
    };

    for (const auto& c : cases)
    {
        world.notices.clear();
        const auto damaged = scratch.folder.getChildFile ("Cut.tolpack");
        // Only the first c.keep bytes of the pack are written.
        damaged.replaceWithData (whole.getData(), c.keep);
        world.manager.importChosenFile (damaged);
        EXPECT_EQ (world.codes(), c.codes) << c.what;
        EXPECT_EQ (snapshot (mainFolder()), before) << c.what;
    }

    // Compressed data damaged in the middle, central directory intact.
    {
        world.notices.clear();
        juce::ZipFile zip (pack);
        juce::MemoryBlock damagedBlock (whole);
        auto* bytes = static_cast<char*> (damagedBlock.getData());
        // Bytes 60 to 399 are set to 0xff inside the stored data, while the end of the file, where
        // the central directory lies, is unchanged.
        for (size_t i = 60; i < 400; ++i)
            bytes[i] = (char) 0xff;
        const auto damaged = scratch.folder.getChildFile ("Damaged.tolpack");
        damaged.replaceWithData (damagedBlock.getData(), damagedBlock.getSize());
        world.manager.importChosenFile (damaged);
        // Only the last notice is checked; it must be the import failure.
        EXPECT_EQ (world.codes().back(), 0);
        EXPECT_EQ (snapshot (mainFolder()), before);
        EXPECT_FALSE (mainFolder().getChildFile ("Temp").exists());
    }
}

//==============================================================================
namespace
{
    juce::MemoryBlock wavBytes (const juce::File& scratch, float frequency)
    {
        // The frequency is part of the name, so two tones written to one scratch folder keep
        // separate files.
        const auto file = scratch.getChildFile ("tone-" + juce::String (frequency) + ".wav");
        writeWav (file, frequency);
        juce::MemoryBlock data;
        file.loadFileAsData (data);
        return data;
    }

    juce::MemoryBlock contentOf (const juce::File& file)
    {
        juce::MemoryBlock data;
        file.loadFileAsData (data);
        return data;
    }

    juce::File librarySampleFile (const juce::String& localPath)
    {
        // As in addLibrarySample, the path with its leading "/" is joined as a string.
        return juce::File (samplesFolder().getFullPathName() + localPath);
    }

    // uuid -> local path of every row.
    std::map<juce::String, juce::String> storedPaths()
    {
        // Rows are keyed by uuid, so the map shows for each sample which path its row names.
        std::map<juce::String, juce::String> paths;
        for (const auto& r : KST_PersistentStore::getInstance()->getAllSamples())
            paths[r.uuid] = r.local_path;
        return paths;
    }
}

// A pack's sample never overwrites a file that another record owns: it goes under a free name,
// which its record keeps; the file a sample's own row names is updated in place.
TEST (PackImport, SamplesNeverOverwriteAFileThatAnotherRecordOwns)
{
    ScratchFolder scratch;
    // Two different tones: the pack's audio and the audio of files already in the library.
    // Comparing bytes shows which one lies where.
    const auto packAudio = wavBytes (scratch.folder, 55.0f);
    const auto theirAudio = wavBytes (scratch.folder, 220.0f);
    const auto packed = makePackRecord ("Low.wav", "pack-u", "Dark");
    const auto pack = scratch.folder.getChildFile ("Dark.tolpack");
    writeZip (pack, { { "Low.wav", packAudio },
                      { "A.mirl", presetBlock ("A", "0000000000000000000000000000000a") },
                      { "tolvane-pack.xml", descriptionBlock ("Dark", { packed }) } });

    const auto mine = makePackRecord ("Low.wav", "mine", "Dark");
    auto packedElsewhere = packed;
    // The same uuid as the packed sample, but its row names a file under another tag.
    packedElsewhere.local_path = "/Imported/Low.wav";

    struct Case
    {
        const char* what;
        std::vector<SampleRecord> rows; // with their files, holding the other audio
        bool strayFile; // a file at the pack's path that no row names
        std::map<juce::String, juce::String> paths; // afterwards
        juce::String packAudioAt; // where the pack's audio lies afterwards
    };
    // Worked case: "mine" owns "/Dark/Low.wav", so the pack's sample is written to
    // "/Dark/Low(2).wav" and its row keeps that path. Only a row with the pack's uuid lets its own
    // file be overwritten, and a file that no row names counts as taken.
    const Case cases[] = {
        { "new path", {}, false, { { "pack-u", "/Dark/Low.wav" } }, "/Dark/Low.wav" },
        { "same uuid", { packed }, false, { { "pack-u", "/Dark/Low.wav" } }, "/Dark/Low.wav" },
        { "same uuid, its own file elsewhere",
          { packedElsewhere },
          false,
          { { "pack-u", "/Imported/Low.wav" } },
          "/Imported/Low.wav" },
        { "path owned by another record",
          { mine },
          false,
          { { "mine", "/Dark/Low.wav" }, { "pack-u", "/Dark/Low(2).wav" } },
          "/Dark/Low(2).wav" },
        { "same uuid, its file shared with another record",
          { packed, mine },
          false,
          { { "mine", "/Dark/Low.wav" }, { "pack-u", "/Dark/Low(2).wav" } },
          "/Dark/Low(2).wav" },
        { "path of a file not in the database", {}, true, { { "pack-u", "/Dark/Low(2).wav" } }, "/Dark/Low(2).wav" },
    };

    for (const auto& c : cases)
    {
        // Every case gets its own PackWorld, and so a fresh main folder and database.
        PackWorld world;
        for (const auto& row : c.rows)
        {
            // Each listed row gets its file with the other audio before its row is added.
            librarySampleFile (row.local_path).getParentDirectory().createDirectory();
            librarySampleFile (row.local_path).replaceWithData (theirAudio.getData(), theirAudio.getSize());
            ASSERT_TRUE (KST_PersistentStore::getInstance()->addSampleRecord (row));
        }
        if (c.strayFile)
        {
            librarySampleFile (packed.local_path).getParentDirectory().createDirectory();
            librarySampleFile (packed.local_path).replaceWithData (theirAudio.getData(), theirAudio.getSize());
        }

        world.manager.importChosenFile (pack);
        EXPECT_EQ (world.codes(), std::vector<int> { 1 }) << c.what;
        EXPECT_EQ (storedPaths(), c.paths) << c.what;
        // The pack's audio must be at the path the case expects, whichever name was chosen.
        EXPECT_EQ (contentOf (librarySampleFile (c.packAudioAt)), packAudio) << c.what;

        // Every other file at a path of the case keeps the audio it had.
        for (const auto& row : c.rows)
        {
            if (row.local_path != c.packAudioAt)
            {
                EXPECT_EQ (contentOf (librarySampleFile (row.local_path)), theirAudio) << c.what;
            }
        }
        if (c.strayFile)
        {
            EXPECT_EQ (contentOf (librarySampleFile (packed.local_path)), theirAudio) << c.what;
        }

        // Nothing else arrived in the library's folders: no second copy, no staged file.
        std::set<juce::String> expectedFiles { c.packAudioAt };
        for (const auto& row : c.rows)
            expectedFiles.insert (row.local_path);
        if (c.strayFile)
            expectedFiles.insert (packed.local_path);
        std::set<juce::String> files;
        for (const auto& f : samplesFolder().findChildFiles (juce::File::findFiles, true, "*"))
            files.insert ("/" + f.getRelativePathFrom (samplesFolder()));
        EXPECT_EQ (files, expectedFiles) << c.what;
    }
}

// Samples and bank go into place only when all of them are staged, and a failure while they
// are placed (here: a preset or the picture cannot replace what is at its name) takes every
// file and row back; the user is told.
TEST (PackImport, AFailureBetweenSamplesAndBankLeavesTheLibraryAsItWas)
{
    ScratchFolder scratch;
    const auto newAudio = wavBytes (scratch.folder, 55.0f);
    const auto oldAudio = wavBytes (scratch.folder, 220.0f);
    const auto fresh = makePackRecord ("Fresh.wav", "fresh-u", "Dark");
    const auto known = makePackRecord ("Known.wav", "known-u", "Dark");
    juce::PNGImageFormat png;
    // The picture is written to disk only to take its bytes for the pack.
    writeImage (scratch.folder.getChildFile ("bank.png"), png, 80, 80);

    const auto pack = scratch.folder.getChildFile ("Dark.tolpack");
    // One sample is new, one may already be known. Both carry the new audio, so a rollback shows
    // as the old audio coming back.
    writeZip (pack, { { "Fresh.wav", newAudio },
                      { "Known.wav", newAudio },
                      { "A.mirl", presetBlock ("new A", "0000000000000000000000000000000a") },
                      { "bank.png", contentOf (scratch.folder.getChildFile ("bank.png")) },
                      { "tolvane-pack.xml", descriptionBlock ("Dark", { fresh, known }) } });

    struct Case
    {
        const char* what;
        const char* blocked; // a folder that stands where a bank file goes
        bool existingBank; // the bank, its preset A and the known sample are there already
    };
    // In the first case the failure comes at the first bank file. In the second it comes at the
    // picture, after the preset and the known sample were already replaced.
    const Case cases[] = {
        { "the first preset", "A.mirl", false },
        { "the picture, after the preset and a known sample were replaced", "bank.png", true },
    };

    for (const auto& c : cases)
    {
        PackWorld world;
        auto* store = KST_PersistentStore::getInstance();
        const auto bank = patchesFolder().getChildFile ("Dark");
        if (c.existingBank)
        {
            writePreset (bank.getChildFile ("A.mirl"), "old A", "000000000000000000000000000000aa");
            librarySampleFile (known.local_path).getParentDirectory().createDirectory();
            librarySampleFile (known.local_path).replaceWithData (oldAudio.getData(), oldAudio.getSize());
            ASSERT_TRUE (store->addSampleRecord (known));
        }
        // A folder with a file in it stands at the name, so a file can't be put in its place.
        ASSERT_TRUE (bank.getChildFile (c.blocked).createDirectory());
        ASSERT_TRUE (bank.getChildFile (c.blocked).getChildFile ("in the way").replaceWithText ("x"));

        const auto tagsBefore = store->getTagNames();
        const auto rowsBefore = storedPaths();
        // Tags, rows and files are all recorded beforehand; each must be exactly as it was after
        // the failed import.
        const auto before = snapshot (mainFolder());

        world.manager.importChosenFile (pack);
        // The user gets one notice, the import failure.
        EXPECT_EQ (world.codes(), std::vector<int> { 0 }) << c.what;
        EXPECT_EQ (world.notices.back().title, "Oops!") << c.what;
        EXPECT_EQ (snapshot (mainFolder()), before) << c.what;
        EXPECT_EQ (storedPaths(), rowsBefore) << c.what;
        EXPECT_EQ (store->getTagNames(), tagsBefore) << c.what;
        EXPECT_FALSE (mainFolder().getChildFile ("Temp").exists()) << c.what;
    }
}

// Two instances import two packs whose samples want the same library file while a third
// exports a bank, all in one main folder at once: each finishes with all of its own work, and
// none removes or overwrites the other's.
TEST (PackImportThreads, TwoImportsAndAnExportAtOnceKeepEachOthersWork)
{
    ScratchFolder scratch;
    content_test::ScopedMainFolder main;
    // The Factory folder exists so that both packs' samples, whose records say "/Factory/Low.wav",
    // aim at the same library file.
    samplesFolder().getChildFile ("Factory").createDirectory();
    // The bank "Old" with one preset and no sample is what the third instance exports.
    writePreset (patchesFolder().getChildFile ("Old").getChildFile ("O.mirl"), "O", "000000000000000000000000000000ff");

    struct Side
    {
        const char* bank;
        const char* uuid;
        float frequency;
        juce::File pack;
        juce::MemoryBlock audio;
    };
    Side sides[] = { { "Dark", "dark-u", 55.0f, {}, {} }, { "Light", "light-u", 440.0f, {}, {} } };
    for (auto& side : sides)
    {
        side.audio = wavBytes (scratch.folder, side.frequency);
        // Both packs describe a factory sample with the same path but different uuids and
        // different audio.
        auto record = makePackRecord ("Low.wav", side.uuid, "Factory", "factory");
        side.pack = scratch.folder.getChildFile (juce::String (side.bank) + ".tolpack");
        // The preset uuid is 31 'b's plus the bank's first letter, 32 characters in all, so the
        // two presets differ.
        writeZip (side.pack, { { "Low.wav", side.audio },
                               { juce::String (side.bank) + ".mirl",
                                 presetBlock (side.bank, juce::String::repeatedString ("b", 31) + side.bank[0]) },
                               { "tolvane-pack.xml", descriptionBlock (side.bank, { record }) } });
    }

    // Three instances in one process; their managers are each used by one thread.
    std::vector<std::unique_ptr<content_test::ContentProcessor>> processors;
    std::vector<std::unique_ptr<Manager>> managers;
    for (int i = 0; i < 3; ++i)
    {
        // Each manager belongs to its own processor, and each is used by exactly one thread below.
        processors.push_back (std::make_unique<content_test::ContentProcessor> (true));
        managers.push_back (std::make_unique<Manager> (processors.back().get()));
        // Notices are dropped; success is read from the return values.
        managers.back()->setNoticePresenter ([] (const Manager::Notice&) {});
    }

    const auto exported = scratch.folder.getChildFile ("Old.tolpack");
    bool imported[2] = { false, false };
    bool wasExported = false;
    std::atomic<int> ready { 0 };
    // A spin barrier: each thread counts itself in, then waits until all three have arrived, so
    // the three jobs start together.
    const auto together = [&ready]
    {
        ++ready;
        while (ready.load() < 3)
            std::this_thread::yield();
    };

    std::thread first (
        [&]
        {
        together();
        juce::String name;
        // importPack is called directly, with the bank's name given back through name. It returns
        // whether the import succeeded.
        imported[0] = managers[0]->importPack (sides[0].pack, name);
    });
    std::thread second (
        [&]
        {
        together();
        juce::String name;
        imported[1] = managers[1]->importPack (sides[1].pack, name);
    });
    std::thread third (
        [&]
        {
        together();
        wasExported = managers[2]->exportPack ("Old", exported);
    });
    first.join();
    second.join();
    third.join();

    EXPECT_TRUE (imported[0]);
    EXPECT_TRUE (imported[1]);
    EXPECT_TRUE (wasExported);
    // The export must hold only the Old bank's preset and description, with nothing from the
    // imports.
    EXPECT_EQ (entryNames (exported), juce::StringArray ({ "O.mirl", "tolvane-pack.xml" }));

    // Both samples are in, each with its own file and its own audio.
    const auto paths = storedPaths();
    // Two rows, one per uuid, with different paths: one import took the shared name and the other
    // got a free one.
    ASSERT_EQ (paths.size(), 2u);
    EXPECT_NE (paths.at ("dark-u"), paths.at ("light-u"));
    for (const auto& side : sides)
    {
        // Each row's file must hold its own pack's audio, so neither import overwrote the other's
        // file.
        EXPECT_EQ (contentOf (librarySampleFile (paths.at (side.uuid))), side.audio) << side.bank;
        EXPECT_TRUE (
            patchesFolder().getChildFile (side.bank).getChildFile (juce::String (side.bank) + ".mirl").existsAsFile());
        EXPECT_TRUE (KST_PersistentStore::getInstance()->tagExists (side.bank));
    }
    EXPECT_FALSE (mainFolder().getChildFile ("Temp").exists());
}

// Two instances import one new pack at the same moment, so that each may find the pack's sample
// and bank folders made by the other a moment before it makes them: both imports succeed.
TEST (PackImportThreads, TwoImportsOfOneNewPackAtOnceBothSucceed)
{
    ScratchFolder scratch;
    const auto pack = scratch.folder.getChildFile ("Dark.tolpack");
    writeZip (pack, { { "Low.wav", wavBytes (scratch.folder, 55.0f) },
                      { "A.mirl", presetBlock ("A", "0000000000000000000000000000000a") },
                      { "tolvane-pack.xml", descriptionBlock ("Dark", { makePackRecord ("Low.wav", "u", "Dark") }) } });

    // The moment of the race is short: many rounds, each in a fresh main folder.
    constexpr int rounds = 40;
    int failed = 0;
    std::set<int> failureCodes;
    for (int round = 0; round < rounds; ++round)
    {
        // The main folder is declared before the processors and managers, so it is torn down after
        // them at the end of each round.
        content_test::ScopedMainFolder main;
        std::vector<std::unique_ptr<content_test::ContentProcessor>> processors;
        std::vector<std::unique_ptr<Manager>> managers;
        std::vector<Manager::Notice> notices[2];
        for (int i = 0; i < 2; ++i)
        {
            processors.push_back (std::make_unique<content_test::ContentProcessor> (true));
            managers.push_back (std::make_unique<Manager> (processors.back().get()));
            // Each instance's notices go to its own list, indexed by i, to collect the codes of
            // any failed import.
            managers.back()->setNoticePresenter ([&notices, i] (const Manager::Notice& n)
                                                 { notices[i].push_back (n); });
        }

        bool imported[2] = { false, false };
        std::atomic<int> ready { 0 };
        std::vector<std::thread> threads;
        for (int i = 0; i < 2; ++i)
            threads.emplace_back (
                [&, i]
                {
                ++ready;
                while (ready.load() < 2)
                    std::this_thread::yield();
                juce::String name;
                imported[i] = managers[(size_t) i]->importPack (pack, name);
            });
        for (auto& t : threads)
            t.join();

        // Only failed imports add their notices' codes; these codes are shown when the final count
        // is not zero.
        for (int i = 0; i < 2; ++i)
        {
            if (imported[i])
                continue;
            ++failed;
            for (const auto& n : notices[i])
                failureCodes.insert (n.code);
        }
        // Whatever the timing, the bank's sample folder and preset must exist after the round.
        EXPECT_TRUE (samplesFolder().getChildFile ("Dark").isDirectory()) << "round " << round;
        EXPECT_TRUE (patchesFolder().getChildFile ("Dark/A.mirl").existsAsFile()) << "round " << round;
    }

    juce::StringArray codes;
    for (const int code : failureCodes)
        codes.add (juce::String (code));
    EXPECT_EQ (failed, 0) << "of " << rounds * 2 << " imports; their notices: " << codes.joinIntoString (", ");
}

// Another host holds the database's write lock for longer than the store waits: the pack is
// refused before anything is placed, and the user is told.
TEST (PackImport, ADatabaseLockedByAnotherHostRefusesThePackCleanly)
{
    ScratchFolder scratch;
    const auto pack = scratch.folder.getChildFile ("Dark.tolpack");
    writeZip (pack, { { "Low.wav", wavBytes (scratch.folder, 55.0f) },
                      { "A.mirl", presetBlock ("A", "0000000000000000000000000000000a") },
                      { "tolvane-pack.xml", descriptionBlock ("Dark", { makePackRecord ("Low.wav", "u", "Dark") }) } });

    PackWorld world;
    auto* store = KST_PersistentStore::getInstance();
    // The store opens the database first, so the snapshot already holds the file.
    store->getTagNames(); // opens the database file first
    const auto before = snapshot (mainFolder());

    sqlite3* other = nullptr;
    ASSERT_EQ (sqlite3_open_v2 (KST_FileManager::getInstance()->getDatabaseFile().getFullPathName().toRawUTF8(), &other,
                                SQLITE_OPEN_READWRITE, nullptr),
               SQLITE_OK);
    // BEGIN IMMEDIATE takes SQLite's write lock on the other connection and holds it until the
    // ROLLBACK below.
    ASSERT_EQ (sqlite3_exec (other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    // With a 100 ms busy timeout the store gives up soon after it meets the held lock.
    store->setBusyTimeout (100);

    world.manager.importChosenFile (pack);

    // The lock is released and the default timeout restored, so later tests in the same process
    // see the usual waits.
    sqlite3_exec (other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close (other);
    store->setBusyTimeout (SqlDatabase::defaultBusyTimeoutMs);

    // The refusal comes before anything is placed: one failure notice, no files changed, no row
    // and no tag.
    EXPECT_EQ (world.codes(), std::vector<int> { 0 });
    EXPECT_EQ (snapshot (mainFolder()), before);
    EXPECT_FALSE (store->containsSample ("u"));
    EXPECT_FALSE (store->tagExists ("Dark"));
}

TEST (PackArchive, EntryNames)
{
    // The bytes as they are: the framework's fromUTF8 asserts on bytes that are not UTF-8.
    const auto bytes = [] (const char* text, int size)
    { return juce::String (juce::CharPointer_UTF8 (text), juce::CharPointer_UTF8 (text + size)); };
    struct Case
    {
        juce::String name;
        bool safe;
    };
    // Leading dots in a name are accepted ("..a.mirl"). Empty parts, "." and ".." parts, roots,
    // drive letters, backslashes and control characters are refused, as are parts ending in a dot
    // or space. The single-part limit lies between 255 and 256 characters.
    const Case cases[] = {
        { "A.mirl", true },
        { "ThirdParty/x/y.dat", true },
        { "ThirdParty/", true },
        { "..a.mirl", true },
        { "", false },
        { "/abs.mirl", false },
        { "\\abs.mirl", false },
        { "C:x.mirl", false },
        { "../x", false },
        { "a/../../x", false },
        { "a/./x", false },
        { "a//x", false },
        { "..", false },
        { "a\\..\\x", false },
        { "bad\nname", false },
        { "/", false },
        // Windows drops a part's trailing dots and spaces, so ".. " and "a." lead elsewhere.
        { ".. /x", false },
        { "a./x", false },
        { "a /x", false },
        { "x.mirl.", false },
        { "x.mirl ", false },
        { "Third Party/x", true },
        { "a.b/x", true },
        // Name bytes that are not UTF-8 (a lead byte without its continuation), as an archive
        // may hold them.
        { bytes ("ab\xf0", 3), false },
        { bytes ("\xc3", 1), false },
        { bytes ("\xc3\xa9.mirl", 7), true },
        { bytes ("\xc0\xae\xc0\xae/x", 6), false }, // ".." in overlong form
        // Longer than a file system takes: thousands of nested parts, or one part too long.
        { juce::String::repeatedString ("a/", 5000) + "x", false },
        { juce::String::repeatedString ("n", 255), true },
        { juce::String::repeatedString ("n", 256), false },
        // Home folders to the framework.
        { "~", false },
        { "~/x", false },
        { "~nobody/x", false },
        { "a/~b", true },
    };
    // Each name is printed when its case fails.
    for (const auto& c : cases)
        EXPECT_EQ (KST_PackArchive::isSafeEntryName (c.name), c.safe) << c.name;
}

//==============================================================================
namespace
{
    struct MessageCounter final : KST_MessageListener
    {
        // Only the message type is recorded, so the test can count the announcements of stored
        // pictures.
        void messageReceived (KST_Message* m) override { types.push_back (m->type); }
        std::vector<int> types;
    };
}

TEST (BankImage, AnEightyPixelSquareIsStoredAsPngAndAnnounced)
{
    PackWorld world;
    ScratchFolder scratch;
    const auto bank = patchesFolder().getChildFile ("Dark");
    bank.createDirectory();
    const auto stored = bank.getChildFile ("bank.png");

    MessageCounter counter;
    // The counter is removed again at the end of the test, after the message loop has run.
    world.manager.addListener (&counter, true);

    juce::PNGImageFormat png;
    juce::JPEGImageFormat jpeg;
    const auto png80 = scratch.folder.getChildFile ("a.png");
    writeImage (png80, png, 80, 80);
    const auto jpeg80 = scratch.folder.getChildFile ("b.jpg");
    writeImage (jpeg80, jpeg, 80, 80);
    const auto png81 = scratch.folder.getChildFile ("c.png");
    writeImage (png81, png, 81, 81);
    const auto wide = scratch.folder.getChildFile ("d.png");
    writeImage (wide, png, 80, 40);
    const auto bmp = scratch.folder.getChildFile ("e.bmp");
    writeBmp (bmp, 80);
    const auto garbage = scratch.folder.getChildFile ("f.png");
    // A text file with a ".png" name, which no image format can decode.
    garbage.replaceWithText ("not an image");
    // Pictures that decode, padded after their end to the reader's bound and one byte beyond
    // (as a photo or a screenshot of a large screen is that large).
    const auto padded = [&] (const char* name, int side, juce::int64 size)
    {
        const auto file = scratch.folder.getChildFile (name);
        writeImage (file, png, side, side);
        // truncate lengthens the file with zero bytes up to size. An empty File is returned when
        // truncate fails, which the ASSERTs below catch.
        return ::truncate (file.getFullPathName().toRawUTF8(), (off_t) size) == 0 ? file : juce::File();
    };
    const auto atTheBound = padded ("g.png", 80, Manager::maxImageFileBytes);
    // A 400-pixel picture padded one byte past the bound. The test expects it refused as the wrong
    // size (10), not as invalid.
    const auto overTheBound = padded ("h.png", 400, Manager::maxImageFileBytes + 1);
    const auto pipe = scratch.folder.getChildFile ("i.png");
    ASSERT_NE (atTheBound, juce::File());
    ASSERT_NE (overTheBound, juce::File());
    // A named pipe with a ".png" name, which is expected to be refused as an invalid image (9).
    ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0644), 0);

    struct Case
    {
        const char* what;
        juce::File file;
        juce::String bank;
        bool stored;
        std::vector<int> codes;
    };
    // Successes give 11. A decodable picture that is not 80 by 80 gives 10. A file that does not
    // decode, a pipe or a cancelled choice gives 9. A bank that does not exist, or a name outside
    // Patches, gives no notice and nothing stored.
    const Case cases[] = {
        { "png 80", png80, "Dark", true, { 11 } },
        { "jpeg 80", jpeg80, "Dark", true, { 11 } },
        { "81 x 81", png81, "Dark", false, { 10 } },
        { "80 x 40", wide, "Dark", false, { 10 } },
        { "bmp", bmp, "Dark", false, { 9 } },
        { "garbage", garbage, "Dark", false, { 9 } },
        { "png 80 at the reader's bound", atTheBound, "Dark", true, { 11 } },
        { "png over the reader's bound", overTheBound, "Dark", false, { 10 } },
        { "a pipe", pipe, "Dark", false, { 9 } },
        { "cancelled", juce::File(), "Dark", false, { 9 } },
        { "no such bank", png80, "Light", false, {} },
        { "bank leaves Patches", png80, "../Patches", false, {} },
    };

    for (const auto& c : cases)
    {
        world.notices.clear();
        // The old picture is put back before each case, so a refused case shows by this text being
        // left unchanged.
        stored.replaceWithText ("old picture");
        EXPECT_EQ (world.manager.storeBankImage (c.file, c.bank), c.stored) << c.what;
        EXPECT_EQ (world.codes(), c.codes) << c.what;

        if (c.stored)
        {
            EXPECT_EQ (world.notices[0].title, " \"Dark\" Pack Image Updated!");
            juce::FileInputStream in (stored);
            // A JPEG source is also stored as PNG data.
            EXPECT_TRUE (png.canUnderstand (in)) << c.what; // always PNG data
            const auto image = juce::ImageFileFormat::loadFrom (stored);
            EXPECT_EQ (image.getWidth(), 80);
            EXPECT_EQ (image.getHeight(), 80);
        }
        else
        {
            EXPECT_EQ (stored.loadFileAsString(), "old picture") << c.what;
        }
    }
    // Storing a picture for a missing bank must not create the bank's folder.
    EXPECT_FALSE (patchesFolder().getChildFile ("Light").exists());

    // Announcements arrive through the message loop, which is run for up to 1000 ms until the
    // three successful stores (png 80, jpeg 80 and the one at the bound) have arrived.
    tolvane_test::runMessageLoopUntil ([&] { return counter.types.size() >= 3; }, 1000);
    EXPECT_EQ (counter.types, (std::vector<int> { KST_MessageTypes::bankImageStored, KST_MessageTypes::bankImageStored,
                                                  KST_MessageTypes::bankImageStored }));
    world.manager.removeListener (&counter);

    // Only exactly 80 by 80 is a valid size; a nearly square or zero size is refused.
    EXPECT_TRUE (Manager::isValidBankImageSize (80, 80));
    EXPECT_FALSE (Manager::isValidBankImageSize (80, 81));
    EXPECT_FALSE (Manager::isValidBankImageSize (0, 0));
}
