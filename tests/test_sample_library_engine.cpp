// The engine's sample operations: what the sampler is given, the root note, and what the
// library and listeners hear, on a level manager over a fresh main folder.
#include "TestHelpers.h"
#include "content/KST_PersistentStore.h"
#include "core/engine/KST_LevelManager_Mirel.h"
#include "dsp/modules/KST_Sampler.h"
#include "test_content_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
    // Records each message a listener receives as its type plus its first payload entry as text,
    // so tests can count message kinds and check the last uuid sent.
    struct LibraryMessageLog : KST_MessageListener
    {
        void messageReceived (KST_Message* m) override { entries.push_back ({ m->type, m->payload[0].toString() }); }
        // Counts entries of one message type in a single pass over the log; an empty log gives
        // zero.
        int count (int type) const
        {
            int n = 0;
            for (const auto& e : entries)
                n += e.type == type ? 1 : 0;
            return n;
        }
        struct Entry
        {
            int type;
            juce::String payload;
        };
        std::vector<Entry> entries;
    };

    // Each test gets a fresh main folder with two stored samples, and an engine with one log
    // attached synchronously and one attached for posted delivery, as the later sync and posted
    // tests show.
    class SampleEngine : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // main is declared first, so the scoped folder already exists when this runs; the
            // library is its Samples/Imported child.
            library = main.folder.getChildFile ("Samples/Imported");
            library.createDirectory();
            // Two library samples, stored with the notes 36 and 60.
            addLibrarySample ("low", "Low.wav", "36");
            addLibrarySample ("mid", "Mid.wav", "60");
            // The engine is built only after both records are stored; after one import it reports
            // three samples, two of them these.
            engine = std::make_unique<KST_LevelManager_Mirel>();
            engine->addListener (&syncLog, false);
            engine->addListener (&postedLog, true);
            // The sampler is owned by the engine and fetched once as a raw pointer, valid only
            // until TearDown resets the engine.
            sampler = dynamic_cast<KST_Sampler*> (engine->getModuleByIndex (KST_ModuleIndex::sampler));
        }

        // Members are destroyed in reverse order of declaration, so both logs would go before the
        // engine; removing them and resetting the engine here keeps the engine from reaching a
        // destroyed listener and closes it before the main folder goes.
        void TearDown() override
        {
            engine->removeListener (&syncLog);
            engine->removeListener (&postedLog);
            engine.reset();
        }

        // Writes a short wav into the library and stores a matching record; local_path is relative
        // to the Samples folder, and each record carries the detected pitch 65.4 that the load
        // test reads back.
        void addLibrarySample (const juce::String& uuid, const juce::String& fileName, const juce::String& note)
        {
            writeWav (library.getChildFile (fileName));
            SampleRecord r;
            r.uuid = uuid;
            r.name = fileName;
            r.local_path = "/Imported/" + fileName;
            r.midiNote = note;
            r.detectedPitch = 65.4;
            // An ASSERT inside a void helper returns only from the helper, so a failed store lets
            // SetUp go on while gtest still records the failure.
            ASSERT_TRUE (KST_PersistentStore::getInstance()->addSampleRecord (r));
        }

        // Writes 4410 mono 16-bit frames at 44100 Hz, a tenth of a second of sine at half scale;
        // the writer owns the stream and finishes the file when it is destroyed at the end of this
        // function.
        static void writeWav (const juce::File& file)
        {
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer (
                wav.createWriterFor (new juce::FileOutputStream (file), 44100.0, 1, 16, {}, 0));
            juce::AudioBuffer<float> audio (1, 4410);
            for (int i = 0; i < audio.getNumSamples(); ++i)
                audio.setSample (0, i, 0.5f * (float) std::sin (i * 0.05));
            writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
        }

        content_test::ScopedMainFolder main;
        juce::File library;
        std::unique_ptr<KST_LevelManager_Mirel> engine;
        KST_Sampler* sampler = nullptr;
        LibraryMessageLog syncLog, postedLog;
    };
}

// With nothing loaded, the root-note, pitch-class, octave and detected-pitch getters answer 1
// rather than 0, while pointers and the state node are null and loading null fails.
TEST_F (SampleEngine, NothingLoadedAnswersOnes)
{
    EXPECT_FALSE (engine->isSampleLoaded (0));
    EXPECT_EQ (engine->getLoadedSample (0), nullptr);
    EXPECT_EQ (engine->getSampleRootNote (0), 1);
    EXPECT_EQ (engine->getSampleRootPitchClass (0), 1);
    EXPECT_EQ (engine->getSampleRootOctave (0), 1);
    EXPECT_FLOAT_EQ (engine->getSampleDetectedPitch (0), 1.0f);
    EXPECT_EQ (engine->createSampleStateNode(), nullptr);
    EXPECT_FALSE (engine->loadSample (nullptr, false));

    // Root-note changes need a loaded sample.
    engine->setSampleRootNote (9, 3);
    // The stored note "36" staying shows that neither the set call nor the save call reaches the
    // store without a loaded sample.
    engine->saveSampleRootNote (9, 3);
    EXPECT_EQ (KST_PersistentStore::getInstance()->getSampleByUuid ("low").midiNote, "36");
}

TEST_F (SampleEngine, LoadingByUuidHandsTheSampleToTheSampler)
{
    // A note of -1 keeps the note stored with the record; with false the notice goes out at once,
    // so the synchronous log is already filled when the call returns.
    ASSERT_TRUE (engine->loadSampleByUuid ("low", -1, false));
    auto* sample = engine->getLoadedSample (0);
    ASSERT_NE (sample, nullptr);
    // The sampler, the sample manager and the alias must all give the same pointer, so one sample
    // object is shared among them.
    EXPECT_EQ (sampler->getSample(), sample);
    EXPECT_EQ (engine->getSampleManager()->getCurrentSample(), sample);
    EXPECT_TRUE (engine->isSampleLoaded (0));
    EXPECT_FALSE (engine->isSampleLoaded (1));
    EXPECT_EQ (engine->getLoadedSampleAlias(), sample);

    // The stored note stays; the sampler heard of it synchronously with the uuid.
    EXPECT_EQ (engine->getSampleRootNote (0), 36);
    EXPECT_FLOAT_EQ (engine->getSampleDetectedPitch (0), 65.4f);
    ASSERT_EQ (syncLog.count (KST_MessageTypes::sampleGivenToSampler), 1);
    EXPECT_EQ (syncLog.entries.back().payload, "low");

    // The caller owns the returned node, which names the sample by uuid and gives its note as
    // text.
    std::unique_ptr<juce::XmlElement> state (engine->createSampleStateNode());
    ASSERT_NE (state, nullptr);
    EXPECT_EQ (state->getStringAttribute ("uuid"), "low");
    EXPECT_EQ (state->getStringAttribute ("note"), "36");

    // A preset's note overrides it (kept to the MIDI range).
    struct Case
    {
        int note;
        int expected;
        double frequency;
    };
    // The cases go out of range both ways: 100000 is held at 127 and -5 at 0. The frequency
    // follows the held note: 220 Hz for 57, about 12543.85 Hz for 127 and about 8.1758 Hz for 0,
    // each within 0.01.
    for (const auto& c : { Case { 57, 57, 220.0 }, Case { 100000, 127, 12543.85 }, Case { -5, 0, 8.1758 } })
    {
        ASSERT_TRUE (engine->loadSampleByUuid ("mid", c.note, false));
        EXPECT_EQ (engine->getSampleRootNote (0), c.expected) << c.note;
        EXPECT_NEAR (engine->getLoadedSample (0)->frequency, c.frequency, 1e-2) << c.note;
    }

    // An unknown uuid leaves the sampler as it was and notes the missing sample.
    auto* current = engine->getLoadedSample (0);
    EXPECT_FALSE (engine->loadSampleByUuid ("gone", -1, false));
    EXPECT_EQ (engine->getLoadedSample (0), current);
    // After the failed load, the sample manager's sampleMissing flag is set while the earlier
    // sample stays in the sampler.
    EXPECT_TRUE (engine->getSampleManager()->sampleMissing);
}

TEST_F (SampleEngine, PostedLoadArrivesLaterOnTheMessageThread)
{
    // loadSampleAt builds the sample at index 1 without giving it to the sampler; loadSample with
    // true then posts the notice instead of sending it, so the synchronous log stays empty.
    auto* sample = engine->getSampleManager()->loadSampleAt (1);
    ASSERT_NE (sample, nullptr);
    ASSERT_TRUE (engine->loadSample (sample, true));
    EXPECT_EQ (syncLog.count (KST_MessageTypes::sampleGivenToSampler), 0);
    // The posted log fills only while the message loop runs, so the test pumps it until one
    // sampleGivenToSampler has arrived or the helper gives up.
    EXPECT_TRUE (tolvane_test::runMessageLoopUntil (
        [&] { return postedLog.count (KST_MessageTypes::sampleGivenToSampler) == 1; }));
    EXPECT_EQ (postedLog.entries.back().payload, sample->record.uuid);
}

TEST_F (SampleEngine, ReplacingTheSampleKeepsTheSamplerOnLiveAudio)
{
    // Four rounds alternate indices 0 and 1, so every load after the first replaces a sample the
    // sampler already holds.
    for (int round = 0; round < 4; ++round)
    {
        ASSERT_TRUE (engine->loadSampleAtIndex (round % 2)) << round;
        EXPECT_EQ (sampler->getSample(), engine->getSampleManager()->getCurrentSample());
        // Reads through the sampler's sample must stay valid after each swap.
        EXPECT_GT (sampler->getSample()->length, 0);
    }
    // Index 2 is past the two library samples; the failed load leaves the last loaded sample in
    // place.
    EXPECT_FALSE (engine->loadSampleAtIndex (2));
    EXPECT_TRUE (engine->isSampleLoaded (0));
}

TEST_F (SampleEngine, UnloadingReleasesTheSamplerAndTellsOnlyWhenAsked)
{
    ASSERT_TRUE (engine->loadSampleAtIndex (0));
    // Setting sampleMissing and clearing the log first lets the checks show that unloading resets
    // the flag and that the call with false sends nothing.
    engine->getSampleManager()->sampleMissing = true;
    syncLog.entries.clear();

    engine->unloadSample (false);
    EXPECT_FALSE (engine->isSampleLoaded (0));
    EXPECT_EQ (sampler->getSample(), nullptr);
    EXPECT_FALSE (engine->getSampleManager()->sampleMissing);
    EXPECT_TRUE (syncLog.entries.empty());

    engine->unloadSample (true);
    // Only the call with true sends sampleUnloaded, here exactly once on the synchronous log.
    EXPECT_EQ (syncLog.count (KST_MessageTypes::sampleUnloaded), 1);
}

TEST_F (SampleEngine, RootNoteIsSetForPlayingAndSavedForTheLibrary)
{
    ASSERT_TRUE (engine->loadSampleByUuid ("low", -1, false));

    // Pitch class 9 in octave 3 gives note 57, which is 9 + 12 * (3 + 1); the playing frequency
    // moves to 220 Hz while the stored note stays "36".
    engine->setSampleRootNote (9, 3);
    EXPECT_EQ (engine->getSampleRootNote (0), 57);
    EXPECT_NEAR (engine->getLoadedSample (0)->frequency, 220.0, 1e-3);
    EXPECT_EQ (KST_PersistentStore::getInstance()->getSampleByUuid ("low").midiNote, "36");

    struct Case
    {
        int note;
        int pitchClass;
        int octave;
    };
    // The cases fit pitch class = note % 12 and octave = note / 12 - 1 held at 0: 60 gives 0 and
    // 4, 12 gives 0 and 0, and 5 gives 5 and 0 rather than -1.
    for (const auto& c : { Case { 5, 5, 0 }, Case { 60, 0, 4 }, Case { 12, 0, 0 } })
    {
        engine->getLoadedSample (0)->rootNote = c.note;
        EXPECT_EQ (engine->getSampleRootPitchClass (0), c.pitchClass) << c.note;
        EXPECT_EQ (engine->getSampleRootOctave (0), c.octave) << c.note;
    }

    // Saving stores the note but leaves the playing root note alone.
    engine->getLoadedSample (0)->rootNote = 57;
    // Pitch class 2 in octave 2 gives 2 + 12 * 3 = 38, which is written both to the store and to
    // the engine's own record for "low".
    engine->saveSampleRootNote (2, 2);
    EXPECT_EQ (KST_PersistentStore::getInstance()->getSampleByUuid ("low").midiNote, "38");
    EXPECT_EQ (engine->getSampleRecord (engine->getSampleManager()->indexOfUuid ("low")).midiNote, "38");
    EXPECT_EQ (engine->getSampleRootNote (0), 57);
}

TEST_F (SampleEngine, ImportedSamplesPlayAndKeepTheirSavedNote)
{
    const auto outside = main.folder.getChildFile ("Drop.wav");
    writeWav (outside);

    // The single outside path yields a single copied sample, which then loads like any library
    // sample.
    auto imported = engine->copySamplesToLibrary ({ outside.getFullPathName() }, true);
    ASSERT_EQ (imported.size(), 1);
    ASSERT_NE (imported[0], nullptr);
    ASSERT_TRUE (engine->loadSample (imported[0], false));
    // The count of three is the two samples from SetUp plus the import.
    EXPECT_EQ (engine->getNumSamples(), 3);

    // Imported in this session, so without a row key: the note still reaches its row.
    engine->saveSampleRootNote (0, 3);
    // Pitch class 0 in octave 3 is 0 + 12 * 4 = 48, found in the store under the new sample's
    // uuid.
    EXPECT_EQ (KST_PersistentStore::getInstance()->getSampleByUuid (imported[0]->record.uuid).midiNote, "48");
}

TEST_F (SampleEngine, SampleChangedAddsTheRecordAndAnnouncesIt)
{
    ASSERT_TRUE (engine->loadSampleAtIndex (0));
    auto* sample = engine->getLoadedSample (0);
    // A uuid and source that the store doesn't hold make sampleChanged add a new record instead of
    // changing "low".
    sample->record.uuid = "factory-copy";
    sample->record.source = "factory";

    engine->sampleChanged (sample);
    EXPECT_EQ (KST_PersistentStore::getInstance()->getSampleByUuid ("factory-copy").source, "factory");
    EXPECT_EQ (engine->getSampleRecordByUuid ("factory-copy").source, "factory");
    EXPECT_TRUE (tolvane_test::runMessageLoopUntil (
        [&] { return postedLog.count (KST_MessageTypes::sampleRecordChanged) == 1; }));
    // The record notice goes only to posted listeners; the synchronous log never receives it.
    EXPECT_EQ (syncLog.count (KST_MessageTypes::sampleRecordChanged), 0);
}

TEST_F (SampleEngine, SampleFilesAreCopiedWithinThePluginFolders)
{
    const auto source = library.getChildFile ("Low.wav");
    const auto factory = main.folder.getChildFile ("Samples/Factory");
    factory.createDirectory();

    // Copying within the main folder succeeds and gives a file with identical content.
    EXPECT_TRUE (engine->copySampleFile (source, factory.getChildFile ("Low.wav")));
    EXPECT_TRUE (factory.getChildFile ("Low.wav").hasIdenticalContentTo (source));
    // Copying a file onto itself reports success.
    EXPECT_TRUE (engine->copySampleFile (source, source));
    EXPECT_FALSE (engine->copySampleFile (library.getChildFile ("none.wav"), factory.getChildFile ("x.wav")));
    // A missing source fails, and so does a destination beside the main folder rather than inside
    // it; no file is created there.
    EXPECT_FALSE (engine->copySampleFile (source, main.folder.getSiblingFile ("escaped.wav")));
    EXPECT_FALSE (main.folder.getSiblingFile ("escaped.wav").exists());

    // The engine's format manager also knows the .ogg and .flac extensions.
    EXPECT_NE (engine->getAudioFormatManager()->findFormatForFileExtension (".ogg"), nullptr);
    EXPECT_NE (engine->getAudioFormatManager()->findFormatForFileExtension (".flac"), nullptr);
}
