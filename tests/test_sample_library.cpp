// The sample library in memory on a real database and real files in a fresh main folder.
#include "ChildSteps.h"
#include "StalledFile.h"
#include "TestHelpers.h"
#include "content/KST_PersistentStore.h"
#include "content/KST_SampleManager.h"
#include "test_content_fixtures.h"
#include "test_dsp_sampler_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fcntl.h>
#include <future>
#include <map>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
    // Records the type of every message delivered to it, in arrival order, so a test can count how
    // many of one kind arrived.
    struct Listener : KST_MessageListener
    {
        void messageReceived (KST_Message* m) override { types.push_back (m->type); }
        int count (int type) const { return (int) std::count (types.begin(), types.end(), type); }
        std::vector<int> types;
    };

    // Each test gets its own main folder, plus an "incoming" folder beside Samples that holds
    // source files. Members are destroyed in reverse order, so the manager goes before the main
    // folder it reads.
    class SampleLibrary : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            incoming = main.folder.getChildFile ("incoming");
            incoming.createDirectory();
        }

        // The store is reached through getInstance, not held, so rows added here and rows the
        // manager reads go through the same object.
        KST_PersistentStore& store() { return *KST_PersistentStore::getInstance(); }
        juce::File samples() const { return main.folder.getChildFile ("Samples"); }
        // The manager is built on first use, so rows a test adds through store() beforehand are
        // already there when it is constructed. RelocatesAudioFilesNamedByAnOldAbsolutePath relies
        // on this: it checks the store straight after the first call.
        KST_SampleManager& library()
        {
            if (manager == nullptr)
                manager = std::make_unique<KST_SampleManager>();
            return *manager;
        }

        // A sine of the given frequency and amplitude written with the format chosen by the
        // file's extension.
        juce::File writeTone (const juce::String& name, double frequency, float amplitude = 0.5f, double seconds = 1.0,
                              const juce::File& folder = {})
        {
            // A default folder argument means incoming. The old file is deleted first because a
            // JUCE FileOutputStream on an existing file writes after its current end.
            const auto file = (folder == juce::File() ? incoming : folder).getChildFile (name);
            file.deleteFile();
            juce::AudioFormatManager formats;
            formats.registerBasicFormats();
            // An extension no registered format claims gives an empty File, which callers catch
            // with existsAsFile.
            auto* format = formats.findFormatForFileExtension (file.getFileExtension());
            if (format == nullptr)
                return {};

            const double rate = 44100.0;
            // For example, 0.5 seconds gives 22050 frames.
            const int frames = (int) (rate * seconds);
            juce::AudioBuffer<float> audio (1, frames);
            // Sample i is amplitude * sin(2π·frequency·i/44100). At 110 Hz one period is about
            // 400.9 frames; an amplitude of 0 gives silence.
            for (int i = 0; i < frames; ++i)
                audio.setSample (0, i,
                                 amplitude
                                     * (float) std::sin (2.0 * juce::MathConstants<double>::pi * frequency * i / rate));

            // Writes one channel at 44.1 kHz with no metadata and quality index 0. It uses 24-bit
            // when the format lists that depth and 16-bit otherwise.
            std::unique_ptr<juce::AudioFormatWriter> writer (
                format->createWriterFor (new juce::FileOutputStream (file), rate, 1,
                                         format->getPossibleBitDepths().contains (24) ? 24 : 16, {}, 0));
            // The writer is destroyed as this function returns, which finishes the file before the
            // caller reads or compares it.
            if (writer == nullptr || ! writer->writeFromAudioSampleBuffer (audio, 0, frames))
                return {};
            return file;
        }

        // The name is always uuid plus ".wav", whatever the path, so a record made for "gone" is
        // named "gone.wav". The note defaults to "36".
        SampleRecord makeRecord (const juce::String& uuid, const juce::String& tag, const juce::String& path,
                                 const juce::String& midiNote = "36")
        {
            SampleRecord r;
            r.uuid = uuid;
            r.name = uuid + ".wav";
            r.primaryTag = tag;
            r.local_path = path;
            r.midiNote = midiNote;
            return r;
        }

        // Reads the rows straight from the store, bypassing the manager's list, so its size is the
        // row count on disk.
        juce::StringArray storedPaths()
        {
            juce::StringArray paths;
            for (const auto& r : store().getAllSamples())
                paths.add (r.local_path);
            return paths;
        }

        content_test::ScopedMainFolder main;
        juce::File incoming;
        std::unique_ptr<KST_SampleManager> manager;
    };

    // Accepts the 8-4-4-4-12 layout: 36 characters, dashes at 8, 13, 18 and 23, and lower-case hex
    // digits everywhere else. An upper-case digit fails.
    bool isDashedLowerCaseUuid (const juce::String& text)
    {
        if (text.length() != 36)
            return false;
        for (int i = 0; i < 36; ++i)
        {
            const auto c = text[i];
            const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
            if (dash ? c != '-' : ! juce::String ("0123456789abcdef").containsChar (c))
                return false;
        }
        return true;
    }
}

//==============================================================================
TEST_F (SampleLibrary, ImportsEveryBasicFormatWithItsPitch)
{
    // Every format goes into the same library, so records pile up across the loop.
    for (const char* name : { "Kick.wav", "Kick.aiff", "Kick.flac", "Kick.ogg" })
    {
        const auto source = writeTone (name, 110.0);
        ASSERT_TRUE (source.existsAsFile()) << name;

        // The returned sample belongs to the caller; the unique_ptr deletes it at the end of each
        // round.
        std::unique_ptr<KST_Sample> sample (library().importSampleFile (source.getFullPathName()));
        ASSERT_NE (sample, nullptr) << name;

        const auto copy = samples().getChildFile ("Imported").getChildFile (name);
        EXPECT_TRUE (copy.hasIdenticalContentTo (source)) << name;
        // 110 Hz is two octaves below 440 Hz (note 69), so the root note is 69 − 24 = 45.
        EXPECT_EQ (sample->rootNote, 45) << name;
        EXPECT_NEAR (sample->frequency, 110.0, 0.5) << name;
        EXPECT_FALSE (sample->pitchNotFound);

        const auto stored = store().getSampleByUuid (sample->record.uuid);
        EXPECT_TRUE (isDashedLowerCaseUuid (stored.uuid)) << stored.uuid;
        EXPECT_EQ (stored.name, name);
        // Stored paths are relative to the Samples folder and start with a slash.
        EXPECT_EQ (stored.local_path, juce::String ("/Imported/") + name);
        EXPECT_EQ (stored.primaryTag, "Imported");
        EXPECT_EQ (stored.source, "user");
        EXPECT_EQ (stored.midiNote, "45");
        EXPECT_NEAR (stored.detectedPitch, 110.0, 0.5);

        // The list was re-read and holds the new record.
        EXPECT_EQ (library().getSampleRecordByUuid (stored.uuid).local_path, stored.local_path) << name;
    }
    // Four imports, four records.
    EXPECT_EQ (library().getNumRecords(), 4);
}

TEST_F (SampleLibrary, DuplicateNamesNeverOverwriteALibraryFile)
{
    const auto first = writeTone ("Bass.wav", 110.0);
    std::unique_ptr<KST_Sample> a (library().importSampleFile (first.getFullPathName()));
    ASSERT_NE (a, nullptr);

    // The same file again: a second record with its own uuid and its own copy.
    std::unique_ptr<KST_Sample> b (library().importSampleFile (first.getFullPathName()));
    ASSERT_NE (b, nullptr);
    EXPECT_NE (a->record.uuid, b->record.uuid);
    EXPECT_EQ (b->record.name, "Bass.wav");
    // The second copy of the same name gets "(2)" before the extension.
    EXPECT_EQ (b->record.local_path, "/Imported/Bass(2).wav");

    // A different file of the same name leaves the first sample's audio alone.
    incoming.getChildFile ("other").createDirectory();
    // Written into a subfolder of incoming so it can share the name Bass.wav with the first source
    // while holding a 220 Hz tone.
    const auto otherFile = writeTone ("Bass.wav", 220.0, 0.5f, 1.0, incoming.getChildFile ("other"));
    std::unique_ptr<KST_Sample> c (library().importSampleFile (otherFile.getFullPathName()));
    ASSERT_NE (c, nullptr);
    EXPECT_EQ (c->record.local_path, "/Imported/Bass(3).wav");
    // 220 Hz is one octave above 110 Hz, so the root note is 45 + 12 = 57.
    EXPECT_EQ (c->rootNote, 57);
    EXPECT_TRUE (samples().getChildFile ("Imported/Bass.wav").hasIdenticalContentTo (first));

    // A file that already lies in the library is not copied; it gains a second record.
    const auto inLibrary = samples().getChildFile ("Imported/Bass.wav");
    std::unique_ptr<KST_Sample> d (library().importSampleFile (inLibrary.getFullPathName()));
    ASSERT_NE (d, nullptr);
    EXPECT_EQ (d->record.local_path, "/Imported/Bass.wav");
    // Bass.wav, Bass(2).wav and Bass(3).wav exist; d added a row but no file, so there are four
    // rows.
    EXPECT_EQ (samples().getChildFile ("Imported").getNumberOfChildFiles (juce::File::findFiles), 3);
    EXPECT_EQ (storedPaths().size(), 4);
}

TEST_F (SampleLibrary, UnreadableFilesAreRefusedSilently)
{
    const auto junk = incoming.getChildFile ("notes.wav");
    junk.replaceWithText ("not audio at all");
    const auto empty = incoming.getChildFile ("empty.flac");
    empty.create();
    const auto text = incoming.getChildFile ("readme.txt");
    text.replaceWithText ("hello");

    // Covers text posing as WAV, an empty FLAC, a non-audio extension, a missing file, a relative
    // path and an empty string. Each must give null.
    for (const auto& path : { junk.getFullPathName(), empty.getFullPathName(), text.getFullPathName(),
                              incoming.getChildFile ("missing.wav").getFullPathName(),
                              juce::String ("relative/Kick.wav"), juce::String() })
    {
        EXPECT_EQ (library().importSampleFile (path), nullptr) << path;
    }

    EXPECT_EQ (samples().getChildFile ("Imported").getNumberOfChildFiles (juce::File::findFiles), 0);
    EXPECT_EQ (storedPaths().size(), 0);
    EXPECT_EQ (library().getNumRecords(), 0);
}

TEST_F (SampleLibrary, ImportingSeveralFilesMakesOnlyAnImportedFirstOneCurrent)
{
    const auto a = writeTone ("A.wav", 110.0).getFullPathName();
    const auto b = writeTone ("B.wav", 220.0).getFullPathName();
    const auto junk = incoming.getChildFile ("junk.wav");
    junk.replaceWithText ("x");

    // A folder first: skipped, nothing becomes current.
    auto result = library().importSampleFiles ({ incoming.getFullPathName(), a }, true);
    // The folder is dropped from the result rather than giving a null entry, so only a's sample
    // comes back. It isn't current, so the caller deletes it.
    ASSERT_EQ (result.size(), 1);
    EXPECT_EQ (library().getCurrentSample(), nullptr);
    delete result[0];

    // An unreadable first file: a null entry, nothing becomes current.
    result = library().importSampleFiles ({ junk.getFullPathName(), b }, true);
    // An unreadable file keeps its slot as a null entry, so results line up with their inputs.
    ASSERT_EQ (result.size(), 2);
    EXPECT_EQ (result[0], nullptr);
    EXPECT_EQ (library().getCurrentSample(), nullptr);
    delete result[1];

    // The first becomes current and belongs to the manager; the second to the caller.
    result = library().importSampleFiles ({ a, b }, true);
    ASSERT_EQ (result.size(), 2);
    ASSERT_NE (result[0], nullptr);
    // The current sample is owned by the manager, so only result[1] is deleted here.
    EXPECT_EQ (library().getCurrentSample(), result[0]);
    EXPECT_EQ (library().getCurrentIndex(), library().indexOfUuid (result[0]->record.uuid));
    delete result[1];

    // a, b, a and b were each recorded; neither junk nor the folder left a row.
    EXPECT_EQ (library().getNumRecords(), 4);
}

TEST_F (SampleLibrary, ASampleWithoutPitchKeepsNoStoredNote)
{
    // Amplitude 0 writes silence, in which no pitch can be found.
    const auto quiet = writeTone ("Noise.wav", 110.0, 0.0f);
    std::unique_ptr<KST_Sample> sample (library().importSampleFile (quiet.getFullPathName()));
    ASSERT_NE (sample, nullptr);
    EXPECT_TRUE (sample->pitchNotFound);
    // The fallback is note 12 (C0). The sample keeps it as a float, hence the cast, while the
    // record stores the double 16.35.
    EXPECT_EQ (sample->rootNote, 12);
    EXPECT_DOUBLE_EQ (sample->frequency, (double) 16.35f);
    EXPECT_DOUBLE_EQ (sample->record.detectedPitch, 16.35);
    // No note is stored for an undetected pitch.
    EXPECT_EQ (sample->record.midiNote, "");

    // Loaded again from the library it has no root note.
    auto* loaded = library().loadSampleByUuid (sample->record.uuid);
    ASSERT_NE (loaded, nullptr);
    EXPECT_EQ (loaded->rootNote, 0);
    EXPECT_NEAR (loaded->frequency, 8.1757989, 1e-5);
}

//==============================================================================
TEST_F (SampleLibrary, ListIsOrderedByPrimaryTagAndAnnouncedOnReload)
{
    // The uuid comes from the row count before each add, giving u0 bass, u1 Imported, u2 Bass and
    // u3 Bass.
    for (const auto* tag : { "bass", "Imported", "Bass", "Bass" })
        ASSERT_TRUE (store().addSampleRecord (
            makeRecord (juce::String ("u") + juce::String (storedPaths().size()), tag, "/x.wav")));

    Listener listener;
    library().addListener (&listener, true);
    // Delivers and then drops anything already queued, so only the reload's message is counted.
    tolvane_test::runMessageLoopFor (20);
    listener.types.clear();

    library().reloadSampleList();
    // The reload message is posted to the message thread, so it can't have arrived yet.
    EXPECT_EQ (listener.count (KST_MessageTypes::sampleListReloaded), 0) << "posted, not delivered at once";
    EXPECT_TRUE (
        tolvane_test::runMessageLoopUntil ([&] { return listener.count (KST_MessageTypes::sampleListReloaded) == 1; }));

    // The order is case-sensitive, as in byte order: 'B' (66) < 'I' (73) < 'b' (98). The two
    // "Bass" rows keep insertion order, u2 before u3.
    const char* expectedTags[] = { "Bass", "Bass", "Imported", "bass" };
    const char* expectedUuids[] = { "u2", "u3", "u1", "u0" };
    ASSERT_EQ (library().getNumRecords(), 4);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (library().getRecord (i).primaryTag, expectedTags[i]) << i;
        EXPECT_EQ (library().getRecord (i).uuid, expectedUuids[i]) << i;
        // itemId is the position in the list; id is the database row id, which is positive.
        EXPECT_EQ (library().getRecord (i).itemId, i);
        EXPECT_GT (library().getRecord (i).id, 0);
    }

    EXPECT_EQ (library().indexOfUuid ("u1"), 2);
    // An unknown uuid maps to index 0, not −1, so callers can't tell it from the first record by
    // index alone.
    EXPECT_EQ (library().indexOfUuid ("nobody"), 0);
    // Out of range gives a default record: name "not-set", tag Imported, source user.
    const auto outside = library().getRecord (-1);
    EXPECT_EQ (outside.name, "not-set");
    EXPECT_EQ (outside.primaryTag, "Imported");
    EXPECT_EQ (outside.source, "user");
    EXPECT_EQ (library().getSampleRecordByUuid ("nobody").name, "not-set");

    // The listener lives on this test's stack while the manager lives in the fixture, so it is
    // removed before it goes out of scope.
    library().removeListener (&listener);
}

TEST_F (SampleLibrary, LoadingSetsRootNoteAndResetsTheView)
{
    // The tone is written straight into the library at 65.4 Hz, and the row's note is a messy
    // string that still yields 36.
    writeTone ("Low.wav", 65.4, 0.5f, 1.0, samples().getChildFile ("Imported"));
    ASSERT_TRUE (store().addSampleRecord (makeRecord ("low", "Imported", "/Imported/Low.wav", " +36 and more")));

    auto& lib = library();
    // View state is set away from its defaults so the reset on load can be seen.
    lib.viewZoom = 3.0f;
    lib.viewStart = 0.2f;
    lib.viewEnd = 0.4f;
    lib.viewSaved = true;
    lib.sampleMissing = true;

    auto* sample = lib.loadSampleAt (0);
    ASSERT_NE (sample, nullptr);
    EXPECT_EQ (lib.getCurrentSample(), sample);
    EXPECT_EQ (sample->record.uuid, "low");
    EXPECT_EQ (sample->rootNote, 36);
    // The frequency follows the stored note, not the audio: 440·2^((36−69)/12) = 440·2^−2.75 ≈
    // 65.406.
    EXPECT_NEAR (sample->frequency, 65.406, 1e-3);
    EXPECT_FALSE (sample->zeroCrossings.isEmpty());
    EXPECT_EQ (lib.getCurrentIndex(), 0);

    // The editor's view state starts over for the new current sample.
    EXPECT_FLOAT_EQ (lib.viewZoom, 1.0f);
    EXPECT_FLOAT_EQ (lib.viewStart, 0.0f);
    EXPECT_FLOAT_EQ (lib.viewEnd, 0.0f);
    EXPECT_FALSE (lib.viewSaved);
    EXPECT_FALSE (lib.sampleMissing);

    // The attribute order is part of what is checked: name, then uuid, then note.
    const auto xml = lib.createSampleStateXml();
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "sample");
    EXPECT_EQ (xml->getAttributeName (0), "name");
    EXPECT_EQ (xml->getAttributeName (1), "uuid");
    EXPECT_EQ (xml->getAttributeName (2), "note");
    EXPECT_EQ (xml->getStringAttribute ("note"), "36");
    EXPECT_EQ (xml->getStringAttribute ("uuid"), "low");

    // Outside the list: nothing changes.
    EXPECT_EQ (lib.loadSampleAt (1), nullptr);
    EXPECT_EQ (lib.loadSampleAt (-1), nullptr);
    EXPECT_EQ (lib.getCurrentSample(), sample);
    EXPECT_FALSE (lib.sampleMissing);
}

TEST_F (SampleLibrary, MissingSamplesAreReportedForTheEditor)
{
    writeTone ("Here.wav", 110.0, 0.5f, 0.5, samples().getChildFile ("Imported"));
    ASSERT_TRUE (store().addSampleRecord (makeRecord ("here", "Imported", "/Imported/Here.wav")));
    ASSERT_TRUE (store().addSampleRecord (makeRecord ("gone", "Imported", "/Imported/Gone.wav")));
    // Besides a missing file, the rows use a path that climbs out of Samples and one without its
    // leading slash. Both must count as missing.
    ASSERT_TRUE (store().addSampleRecord (makeRecord ("climb", "Imported", "/../Tolvane.db")));
    ASSERT_TRUE (store().addSampleRecord (makeRecord ("joined", "Imported", "Imported/Here.wav")));

    auto& lib = library();
    auto* current = lib.loadSampleByUuid ("here");
    ASSERT_NE (current, nullptr);

    // "nobody" has no row at all. Each uuid fails, is recorded as missing and leaves the earlier
    // sample current.
    for (const auto* uuid : { "gone", "climb", "joined", "nobody" })
    {
        lib.sampleMissing = false;
        EXPECT_EQ (lib.loadSampleByUuid (uuid), nullptr) << uuid;
        EXPECT_TRUE (lib.sampleMissing) << uuid;
        EXPECT_EQ (lib.missingUuid, uuid);
        EXPECT_EQ (lib.getCurrentSample(), current) << uuid;
    }

    // What the sample editor shows for a missing sample.
    EXPECT_EQ (lib.getSampleRecordByUuid (lib.missingUuid).name, "not-set");
    lib.loadSampleByUuid ("gone");
    EXPECT_EQ (lib.getSampleRecordByUuid (lib.missingUuid).name, "gone.wav");

    // Forgetting the missing sample clears the state and the record.
    lib.removeSample (lib.getSampleRecordByUuid ("gone"), false);
    EXPECT_FALSE (lib.sampleMissing);
    EXPECT_EQ (lib.getSampleRecordByUuid ("gone").name, "not-set");
}

TEST_F (SampleLibrary, RemovingAndEditingRecords)
{
    const auto file = writeTone ("Keep.wav", 110.0, 0.5f, 0.5, samples().getChildFile ("Imported"));
    writeTone ("Drop.wav", 110.0, 0.5f, 0.5, samples().getChildFile ("Imported"));
    ASSERT_TRUE (store().addSampleRecord (makeRecord ("keep", "Imported", "/Imported/Keep.wav")));
    ASSERT_TRUE (store().addSampleRecord (makeRecord ("drop", "Imported", "/Imported/Drop.wav")));
    ASSERT_TRUE (store().addSampleRecord (makeRecord ("folder", "Imported", "")));

    auto& lib = library();
    // With false the row goes and the file stays; with true the file is deleted too.
    lib.removeSample (lib.getSampleRecordByUuid ("keep"), false);
    EXPECT_TRUE (file.existsAsFile());
    lib.removeSample (lib.getSampleRecordByUuid ("drop"), true);
    EXPECT_FALSE (samples().getChildFile ("Imported/Drop.wav").exists());
    // An empty path names the Samples folder, which is never deleted.
    lib.removeSample (lib.getSampleRecordByUuid ("folder"), true);
    EXPECT_TRUE (samples().isDirectory());
    EXPECT_EQ (lib.getNumRecords(), 0);

    ASSERT_TRUE (store().addSampleRecord (makeRecord ("keep", "Imported", "/Imported/Keep.wav")));
    // The row was added behind the manager's back, so the list is re-read before editing.
    lib.reloadSampleList();
    auto record = lib.getSampleRecordByUuid ("keep");
    record.name = "Renamed";
    record.tags = "dark,sub";
    // One call updates both the manager's list and the database row.
    lib.updateSampleRecord (record);
    EXPECT_EQ (lib.getSampleRecordByUuid ("keep").name, "Renamed");
    EXPECT_EQ (store().getSampleByUuid ("keep").tags, "dark,sub");
}

TEST_F (SampleLibrary, TagsComeFromTheDatabase)
{
    auto& lib = library();
    // Returns true only when a tag was added; names differing only in case are separate tags.
    EXPECT_TRUE (lib.addTagIfMissing ("Bass"));
    EXPECT_FALSE (lib.addTagIfMissing ("Bass"));
    EXPECT_TRUE (lib.addTagIfMissing ("bass"));
    EXPECT_EQ (lib.getTagNames(), juce::StringArray ({ "Bass", "bass" }));
}

//==============================================================================
TEST_F (SampleLibrary, RelocatesAudioFilesNamedByAnOldAbsolutePath)
{
    // The source sits in incoming, outside Samples, and rows name it by its absolute path as old
    // rows do.
    const auto old = writeTone ("Old.wav", 110.0, 0.5f, 0.5);
    const auto secret = incoming.getChildFile ("secret.txt");
    secret.replaceWithText ("private");
    // A different sample already holds the name in the library.
    writeTone ("Clash.wav", 220.0, 0.5f, 0.5, samples().getChildFile ("Imported"));
    const auto clash = writeTone ("Clash.wav", 110.0, 0.5f, 0.5);
    const auto above = writeTone ("Above.wav", 110.0, 0.5f, 0.5);

    struct Case
    {
        const char* uuid;
        const char* tag;
        juce::String path;
        juce::String expected;
    };
    const Case cases[] = {
        { "old", "Imported", old.getFullPathName(), "/Imported/Old.wav" },
        { "clash", "Imported", clash.getFullPathName(), "/Imported/Clash(2).wav" },
        // Not audio: stays where it is.
        { "secret", "Imported", secret.getFullPathName(), secret.getFullPathName() },
        // No such tag folder: the copy fails and the old path is kept.
        { "notag", "Bass", old.getFullPathName(), old.getFullPathName() },
        // A tag that would climb out of the Samples folder.
        { "climb", "../..", old.getFullPathName(), old.getFullPathName() },
        { "vanished", "Imported", incoming.getChildFile ("none.wav").getFullPathName(),
          incoming.getChildFile ("none.wav").getFullPathName() },
        // ".." at the root stays at the root, as the system reads it.
        { "above", "Imported", "/../.." + above.getFullPathName(), "/Imported/Above.wav" },
    };
    // Rows go in before the manager exists; its construction at the first library() call does the
    // relocation checked below.
    for (const auto& c : cases)
        ASSERT_TRUE (store().addSampleRecord (makeRecord (c.uuid, c.tag, c.path)));

    auto& lib = library();
    for (const auto& c : cases)
    {
        EXPECT_EQ (store().getSampleByUuid (c.uuid).local_path, c.expected) << c.uuid;
        EXPECT_EQ (lib.getSampleRecordByUuid (c.uuid).local_path, c.expected) << c.uuid;
    }

    // Copies match their sources. Nothing was copied for the text file, and the "../.." tag wrote
    // nothing above the main folder.
    EXPECT_TRUE (samples().getChildFile ("Imported/Old.wav").hasIdenticalContentTo (old));
    EXPECT_TRUE (samples().getChildFile ("Imported/Clash(2).wav").hasIdenticalContentTo (clash));
    EXPECT_FALSE (samples().getChildFile ("Imported/secret.txt").exists());
    EXPECT_FALSE (main.folder.getParentDirectory().getChildFile ("Old.wav").exists());

    // The relocated sample now loads from the library.
    EXPECT_NE (lib.loadSampleByUuid ("old"), nullptr);
}

// Another start relocated the sample after this one read the library: this one's copy is not
// made the row's file (the other start's copy would be left without a row for good); it goes,
// and the list names the file the row names.
TEST_F (SampleLibrary, ALegacySampleThatAnotherStartRelocatedMeanwhileIsCopiedOnce)
{
    const auto old = writeTone ("Kick.wav", 110.0, 0.5f, 0.5);
    ASSERT_TRUE (store().addSampleRecord (makeRecord ("kick", "Imported", old.getFullPathName())));

    // This start reads the library while the file is out of reach, so it relocates nothing yet.
    const auto away = old.getSiblingFile ("away.wav");
    // The file is away only while the manager is built, so that manager keeps the absolute path in
    // its list.
    ASSERT_TRUE (old.moveFileTo (away));
    auto& lib = library();
    ASSERT_TRUE (away.moveFileTo (old));
    EXPECT_EQ (lib.getSampleRecordByUuid ("kick").local_path, old.getFullPathName());

    // The other start relocates it.
    KST_SampleManager other;
    // Constructing a second manager relocated the row in the database, but not in lib's list.
    ASSERT_EQ (store().getSampleByUuid ("kick").local_path, "/Imported/Kick.wav");

    // lib now finds the row already relocated. It keeps the other manager's copy and updates its
    // own list to the row's path.
    lib.relocateMissingSamples();
    EXPECT_EQ (store().getSampleByUuid ("kick").local_path, "/Imported/Kick.wav");
    EXPECT_EQ (lib.getSampleRecordByUuid ("kick").local_path, "/Imported/Kick.wav");
    const auto imported = samples().getChildFile ("Imported");
    // Exactly one entry: no Kick(2).wav from lib's own copy is left behind.
    EXPECT_EQ (imported.findChildFiles (juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::no)
                   .size(),
               1);
    EXPECT_TRUE (imported.getChildFile ("Kick.wav").hasIdenticalContentTo (old));
}

//==============================================================================
TEST_F (SampleLibrary, PackSamplesJoinTheLibrary)
{
    const auto pack = main.folder.getChildFile ("unpacked");
    pack.createDirectory();
    samples().getChildFile ("Sub").createDirectory();
    const auto packFile = writeTone ("Growl.wav", 110.0, 0.5f, 0.5, pack);

    auto& lib = library();

    // A new uuid: file copied, record added unchanged.
    auto record = makeRecord ("growl", "Sub", "/Sub/Growl.wav");
    record.source = "factory";
    // The pack's Growl.wav lands at the record's path under Samples, and the record keeps its
    // source "factory".
    EXPECT_TRUE (lib.importPackSample (record, pack));
    EXPECT_TRUE (samples().getChildFile ("Sub/Growl.wav").hasIdenticalContentTo (packFile));
    EXPECT_EQ (store().getSampleByUuid ("growl").source, "factory");

    // A known uuid: the file is replaced, no row is added.
    writeTone ("Growl.wav", 220.0, 0.5f, 0.5, pack);
    EXPECT_TRUE (lib.importPackSample (record, pack));
    // A second import of the same uuid overwrites the library file with the pack's new 220 Hz
    // audio and adds no row.
    EXPECT_TRUE (samples().getChildFile ("Sub/Growl.wav").hasIdenticalContentTo (pack.getChildFile ("Growl.wav")));
    EXPECT_EQ (storedPaths().size(), 1);

    // A missing file, or a path that would leave the library: false and no row.
    for (const auto& path : { juce::String ("/Sub/Missing.wav"), juce::String ("/../Growl.wav"),
                              juce::String ("/Sub/.."), juce::String() })
    {
        // "/Sub/.." resolves to Samples itself and "/../Growl.wav" to the main folder; each must
        // be refused like a missing file or an empty path.
        EXPECT_FALSE (lib.importPackSample (makeRecord ("other", "Sub", path), pack)) << path;
    }
    EXPECT_EQ (storedPaths().size(), 1);
    EXPECT_FALSE (main.folder.getChildFile ("Growl.wav").exists());
}

//==============================================================================
namespace
{
    // Counts live instances through its constructor and destructor. The counter is static, so it
    // starts at 0 only if no other code makes one.
    struct CountedSample : KST_Sample
    {
        CountedSample (juce::AudioFormatReader& reader) : KST_Sample ("c.wav", reader, 20.0, "/Imported/c.wav")
        {
            ++live;
        }
        ~CountedSample() override { --live; }
        static inline int live = 0;
    };
}

TEST_F (SampleLibrary, AReplacedSampleLivesWhileTheSamplerHoldsIt)
{
    // 64 frames of constant 0.25 in memory, shared by every sample made below.
    sampler_test::MemoryReader reader ({ std::vector<float> (64, 0.25f) }, 44100.0);
    const KST_Sample* playing = nullptr;

    auto& lib = library();
    // The library asks this callback whether a sample is still playing; here "playing" is whatever
    // the pointer holds.
    lib.isSampleInUse = [&] (const KST_Sample* s) { return s == playing; };

    auto* first = new CountedSample (reader);
    lib.setCurrentSample (first);
    playing = first;

    // The first is still playing, so replacing it retires it instead of deleting it.
    lib.setCurrentSample (new CountedSample (reader));
    EXPECT_EQ (CountedSample::live, 2) << "the sampler still plays the first";

    // The retired sample is still in use, so it survives.
    lib.releaseRetiredSamples();
    EXPECT_EQ (CountedSample::live, 2);

    // Playing moves to the current sample, so the retired first one is freed.
    playing = lib.getCurrentSample();
    lib.releaseRetiredSamples();
    EXPECT_EQ (CountedSample::live, 1);

    // Not in use: replaced and deleted at once.
    playing = nullptr;
    // The replaced second sample isn't playing and is deleted at once; the third takes its place,
    // so one stays live.
    lib.setCurrentSample (new CountedSample (reader));
    EXPECT_EQ (CountedSample::live, 1);

    // Destroying the manager deletes its current sample.
    manager.reset();
    EXPECT_EQ (CountedSample::live, 0);
}

// The fixture again, for the suite of tests that run threads.
using SampleLibraryThreads = SampleLibrary;

// A sample file that does not answer (a file that another program holds stands in for stalled
// storage): while one thread loads it, the library answers the editor's questions; the load
// then fails (the file holds no audio) and changes nothing.
TEST_F (SampleLibraryThreads, QueriesDoNotWaitForASampleFileRead)
{
    writeTone ("Here.wav", 110.0, 0.5f, 0.5, samples().getChildFile ("Imported"));
    ASSERT_TRUE (store().addSampleRecord (makeRecord ("here", "Imported", "/Imported/Here.wav")));
    const auto slow = samples().getChildFile ("Imported/Slow.wav");
    // Holds Slow.wav so a reader blocks on it; its 8 bytes are not audio.
    tolvane_test::StalledFile stalled (slow, juce::MemoryBlock ("no audio", 8));
    ASSERT_TRUE (stalled.isHeld());
    ASSERT_TRUE (store().addSampleRecord (makeRecord ("slow", "Imported", "/Imported/Slow.wav")));

    auto& lib = library();
    ASSERT_NE (lib.loadSampleByUuid ("here"), nullptr);
    auto* here = lib.getCurrentSample();

    // This load blocks inside the file read until the file is released.
    auto load = std::async (std::launch::async, [&lib] { return lib.loadSampleByUuid ("slow"); });
    // Waits, for at most 5 seconds, until the load thread is really stuck in the read before
    // asking anything.
    ASSERT_TRUE (tolvane_test::runMessageLoopUntil ([&] { return stalled.hasWaitingReader(); }, 5000));

    auto queries = std::async (std::launch::async,
                               [&lib]
                               {
        // Every query the editor might make: the list size, a record, the current index and the
        // saved view range.
        return lib.getNumRecords() == 2 && lib.getRecord (1).uuid == "slow" && lib.getCurrentIndex() == 0
               && lib.getSavedViewRange().visibleFraction == 1.0f;
    });
    const bool answered = queries.wait_for (std::chrono::milliseconds (tolvane_test::scaledWait (2000)))
                          == std::future_status::ready;
    // Released before either get(), because a std::async future waits for its thread when
    // destroyed; the blocked load must be able to finish.
    stalled.release();

    EXPECT_TRUE (answered) << "the library waited for the file read";
    EXPECT_TRUE (queries.get());
    // The released file holds no audio, so the load gives null. It leaves the current sample alone
    // and doesn't mark "slow" missing.
    EXPECT_EQ (load.get(), nullptr);
    EXPECT_EQ (lib.getCurrentSample(), here);
    EXPECT_FALSE (lib.isSampleMissing ("slow"));
}

//==============================================================================
namespace
{
    // Names the environment variable that carries the path of the "go" file to each child.
    const char* const startSignalVariable = "TOLVANE_TEST_START_SIGNAL";
}

// An instance starting in a host of its own: it reads the library, and relocates what it names
// by an old path, once the parent says go (so that two starts run at the same moment).
TOLVANE_CHILD_STEP (sampleLibraryStart)
{
    // Polls for the go file for up to 20 seconds so both children start their manager together.
    // Constructing it does the relocation, and 0 reports success.
    const juce::File go (tolvane_test::childVariable (startSignalVariable));
    const auto end = tolvane_test::deadlineIn (20000);
    while (! go.exists() && juce::Time::getMillisecondCounter() < end)
        juce::Thread::sleep (1);
    KST_SampleManager samples;
    return 0;
}

// Two hosts start at once on a library whose row names a sample by an old absolute path: the
// sample is copied in once, and the row names that copy.
TEST_F (SampleLibraryThreads, TwoStartsAtOnceRelocateALegacySampleOnce)
{
    const auto old = writeTone ("Kick.wav", 110.0, 0.5f, 0.5);
    const auto imported = samples().getChildFile ("Imported");
    // Five rounds make it likelier the two starts overlap at least once.
    for (int round = 0; round < 5; ++round)
    {
        SCOPED_TRACE (round);
        // Each round starts from an empty Imported folder and a single row naming the old absolute
        // path.
        imported.deleteRecursively();
        ASSERT_TRUE (imported.createDirectory());
        ASSERT_TRUE (store().removeSample (makeRecord ("kick", "Imported", {})));
        ASSERT_TRUE (store().addSampleRecord (makeRecord ("kick", "Imported", old.getFullPathName())));

        const auto go = main.folder.getChildFile ("go");
        go.deleteFile();
        const std::map<std::string, std::string> variables { { startSignalVariable,
                                                               go.getFullPathName().toStdString() } };
        auto first = std::async (std::launch::async,
                                 [&] { return tolvane_test::runChildStep ("sampleLibraryStart", variables); });
        auto second = std::async (std::launch::async,
                                  [&] { return tolvane_test::runChildStep ("sampleLibraryStart", variables); });
        // Gives both children time to reach their wait before go appears.
        juce::Thread::sleep (200);
        ASSERT_TRUE (go.create());
        EXPECT_EQ (first.get(), 0);
        EXPECT_EQ (second.get(), 0);

        // Either start's copy may be the one kept.
        const auto files = imported.findChildFiles (juce::File::findFilesAndDirectories, false, "*",
                                                    juce::File::FollowSymlinks::no);
        // Exactly one copy was kept, whichever start made it, and the row names that copy.
        ASSERT_EQ (files.size(), 1);
        EXPECT_EQ (store().getSampleByUuid ("kick").local_path, "/Imported/" + files[0].getFileName());
        EXPECT_TRUE (files[0].hasIdenticalContentTo (old));
    }
}
