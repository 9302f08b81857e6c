#include "ChildSteps.h"
#include "StalledFile.h"
#include "TestHelpers.h"
#include "test_content_fixtures.h"

#include "content/KST_BinaryXml.h"
#include "content/KST_DefaultPreset.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using content_test::ContentProcessor;
using content_test::makePresetXml;
using content_test::ScopedMainFolder;
using content_test::writePresetFile;

namespace
{
    const juce::StringArray settingsDriven { KST_ParameterIdentifier::umbraOscillator1Type,
                                             KST_ParameterIdentifier::adsr2ZeroReset,
                                             KST_ParameterIdentifier::sampler1Xfade,
                                             KST_ParameterIdentifier::keyboardFollow1Bend };

    // Three presets in two banks: Deep/Alpha, Deep/Beta (favourite), Warm/Gamma.
    struct PresetLibrary : ::testing::Test
    {
        void SetUp() override
        {
            writePresetFile (main.patches().getChildFile ("Deep/Alpha.mirl"),
                             *makePresetXml ("Alpha", "aaaa", { { KST_ParameterIdentifier::vca1Level, "0.25" } }));
            auto beta = makePresetXml ("Beta", "bbbb", { { KST_ParameterIdentifier::vca1Level, "0.5" } });
            beta->getChildByName ("info")->setAttribute ("favorited", "1");
            writePresetFile (main.patches().getChildFile ("Deep/Beta.mirl"), *beta);
            writePresetFile (main.patches().getChildFile ("Warm/Gamma.mirl"),
                             *makePresetXml ("Gamma", "cccc", { { KST_ParameterIdentifier::vca1Level, "0.75" } }));
            processor = std::make_unique<ContentProcessor>();
            // As a host whose blocks last ten seconds: the request thread leaves every request
            // to the block loop for twenty seconds, and the tests play the block loop.
            presets().noteBlockProcessed (441000, 44100.0);
        }

        void TearDown() override { processor.reset(); }

        KST_PresetManager& presets() { return *processor->presets; }

        juce::StringArray filteredNames() { return content_test::filteredNames (presets()); }

        // Picks up a request the way the block loop does and waits until the load it starts
        // has ended wholly (the state, not a count of calls).
        void runRequestedLoad()
        {
            ASSERT_TRUE (presets().isPresetRequested());
            const auto end = tolvane_test::deadlineIn (5000);
            const auto waiting = [end] { return juce::Time::getMillisecondCounter() < end; };

            // As a later block would, while the previous load is still ending.
            while (presets().isPresetRequested() && ! presets().loadRequestedPreset() && waiting())
                juce::Thread::sleep (1);
            ASSERT_FALSE (presets().isPresetRequested());

            while (presets().isLoadUnderWay() && waiting())
                juce::Thread::sleep (1);
            ASSERT_FALSE (presets().isLoadUnderWay());
            ASSERT_EQ (processor->resumptions.load(), processor->suspensions.load());
            ASSERT_FALSE (processor->isProcessingSuspended());
        }

        ScopedMainFolder main;
        std::unique_ptr<ContentProcessor> processor;
    };
}

TEST (ContentPresetManager, WithoutPresetsTheDefaultPresetIsLoaded)
{
    ScopedMainFolder main;
    ContentProcessor processor;
    auto& presets = *processor.presets;

    const auto current = presets.getCurrentPreset();
    EXPECT_EQ (current.getName(), "Default");
    EXPECT_EQ (current.getUuid(), "cd0137eb3bb64743b3928d64f40fbee8");
    EXPECT_EQ (current.getBank(), "My Subs");
    EXPECT_EQ (current.getFile(), main.patches().getChildFile ("My Subs/Untited.mirl"));
    EXPECT_FALSE (presets.getSampleReference().has_value());
    EXPECT_FALSE (processor.isProcessingSuspended());

    auto block = KST_BinaryXml::decode (KST_DefaultPreset::getData(), KST_DefaultPreset::getSize());
    ASSERT_NE (block, nullptr);
    int index = 0;
    for (auto* p : block->getChildWithTagNameIterator ("parameter"))
    {
        const auto identifier = p->getStringAttribute ("uniqueId");
        EXPECT_EQ (identifier, getParameterDefinition (index).identifier);
        if (! settingsDriven.contains (identifier))
        {
            EXPECT_EQ (processor.value (identifier), (float) p->getStringAttribute ("value").getDoubleValue())
                << identifier;
        }
        ++index;
    }
    EXPECT_EQ (index, 115);

    // A few values of the table, as single-precision numbers.
    EXPECT_EQ (processor.value (KST_ParameterIdentifier::keyboardFollow1Glide), 0.42857143f);
    EXPECT_EQ (processor.value (KST_ParameterIdentifier::adsr4Sustain), 0.39999998f);
    EXPECT_EQ (processor.value (KST_ParameterIdentifier::mixer1LevelOutput), 0.943f);
    EXPECT_EQ (processor.value (KST_ParameterIdentifier::output1Level), 0.78f);
}

TEST (ContentPresetManager, SaveAndLoadRoundTripEveryStoredParameter)
{
    ScopedMainFolder main;
    ContentProcessor processor;
    auto& presets = *processor.presets;
    const int numParameters = processor.parameters->getNumParameters();

    for (int i = 0; i < numParameters; ++i)
        processor.parameters->getParameter (i)->setValueNotifyingHostAndListeners ((float) (i + 1) / 139.0f);

    std::vector<float> saved;
    for (int i = 0; i < numParameters; ++i)
        saved.push_back (processor.parameters->getParameter (i)->getValue());

    ASSERT_TRUE (presets.saveNewPreset ("Round", "Trip"));
    const auto file = main.patches().getChildFile ("Trip/Round.mirl");

    // The file: 133 parameters in host order with their exact values.
    auto xml = KST_BinaryXml::readFile (file);
    ASSERT_NE (xml, nullptr);
    int stored = 0;
    for (int i = 0; i < numParameters; ++i)
    {
        const auto definition = getParameterDefinition (i);
        if (definition.notInPreset)
            continue;
        auto* p = xml->getChildElement (1 + stored++);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getStringAttribute ("uniqueId"), definition.identifier);
        EXPECT_EQ ((float) p->getStringAttribute ("value").getDoubleValue(), saved[(size_t) i])
            << definition.identifier;
    }
    EXPECT_EQ (stored, 133);
    EXPECT_EQ (xml->getNumChildElements(), 134);

    // Loading it back after everything changed brings every stored value back.
    for (int i = 0; i < numParameters; ++i)
        processor.parameters->getParameter (i)->setValueNotifyingHostAndListeners (0.0f);
    presets.refreshPresets();
    ASSERT_EQ (presets.getAllPresets().size(), 1);
    ASSERT_TRUE (presets.loadPreset (*presets.getAllPresets()[0]));

    for (int i = 0; i < numParameters; ++i)
    {
        const auto definition = getParameterDefinition (i);
        if (definition.notInPreset || settingsDriven.contains (definition.identifier)
            || definition.moduleIndex == KST_ModuleIndex::envelope5)
            continue;
        EXPECT_EQ (processor.parameters->getParameter (i)->getValue(), saved[(size_t) i]) << definition.identifier;
    }
    EXPECT_EQ (presets.getCurrentPresetName(), "Round");
    EXPECT_EQ (presets.getCurrentFilteredIndex(), 0);
}

TEST (ContentPresetManager, OlderFilesGetLegacyDefaultsAndValuesAreSanitised)
{
    ScopedMainFolder main;
    auto xml = makePresetXml ("Old", "0001",
                              { { KST_ParameterIdentifier::adsr5Attack, "0.7" },
                                { KST_ParameterIdentifier::vca1Level, "nan" },
                                { KST_ParameterIdentifier::compressor1Knee, "inf" },
                                { KST_ParameterIdentifier::eq1LowCut, "1.7" },
                                { KST_ParameterIdentifier::eq1HighCut, "-3" },
                                { KST_ParameterIdentifier::keyboardFollow1RetriggMode, "1" },
                                { "no_such_parameter", "0.5" } });
    xml->createNewChildElement ("parameter"); // no identifier, no value
    const auto file = main.patches().getChildFile ("Old/Old.mirl");
    writePresetFile (file, *xml);

    ContentProcessor processor;
    auto& presets = *processor.presets;

    for (auto id :
         { KST_ParameterIdentifier::mixer1MuteCh1, KST_ParameterIdentifier::keyboardFollow1GlobalTune,
           KST_ParameterIdentifier::mixer1BypassSamplerEnv, KST_ParameterIdentifier::analogFilter1BypassSamplerEnv })
        processor.parameter (id).setValueNotifyingHostAndListeners (0.3f);
    processor.parameter (KST_ParameterIdentifier::vca1Level).setValueNotifyingHostAndListeners (0.4f);
    processor.parameter (KST_ParameterIdentifier::compressor1Knee).setValueNotifyingHostAndListeners (0.6f);

    ASSERT_TRUE (presets.loadPreset (*presets.getAllPresets()[0]));

    EXPECT_EQ (processor.value (KST_ParameterIdentifier::mixer1MuteCh1), 1.0f);
    EXPECT_EQ (processor.value (KST_ParameterIdentifier::keyboardFollow1GlobalTune), 0.5f);
    EXPECT_EQ (processor.value (KST_ParameterIdentifier::mixer1BypassSamplerEnv), 0.0f);
    EXPECT_EQ (processor.value (KST_ParameterIdentifier::analogFilter1BypassSamplerEnv), 0.0f);
    EXPECT_EQ (processor.value (KST_ParameterIdentifier::adsr5Attack), 0.0f);
    for (auto id : { KST_ParameterIdentifier::adsr5Decay, KST_ParameterIdentifier::adsr5Sustain,
                     KST_ParameterIdentifier::adsr5Release, KST_ParameterIdentifier::adsr5Level })
        EXPECT_EQ (processor.value (id), 1.0f) << id;
    EXPECT_EQ (processor.value (KST_ParameterIdentifier::vca1Level), 0.4f);
    EXPECT_EQ (processor.value (KST_ParameterIdentifier::compressor1Knee), 0.6f);
    EXPECT_EQ (processor.value (KST_ParameterIdentifier::eq1LowCut), 1.0f);
    EXPECT_EQ (processor.value (KST_ParameterIdentifier::eq1HighCut), 0.0f);
    // Follows its setting (0 on a first run), not the file.
    EXPECT_EQ (processor.value (KST_ParameterIdentifier::keyboardFollow1RetriggMode), 0.0f);
    // Settings-driven values follow the settings after the load.
    EXPECT_EQ (processor.value (KST_ParameterIdentifier::umbraOscillator1Type), 1.0f);
    EXPECT_EQ (presets.getCurrentPreset().getVersion(), "1.0");
}

TEST (ContentPresetManager, SampleReferenceIsKeptAndWrittenBack)
{
    ScopedMainFolder main;
    auto xml = makePresetXml ("S", "5555");
    auto* first = xml->createNewChildElement ("sample");
    first->setAttribute ("name", "one");
    first->setAttribute ("uuid", "u1");
    first->setAttribute ("note", "40");
    auto* second = xml->createNewChildElement ("sample");
    second->setAttribute ("name", "two");
    second->setAttribute ("note", "300");
    writePresetFile (main.patches().getChildFile ("S/S.mirl"), *xml);

    ContentProcessor processor;
    auto& presets = *processor.presets;

    const auto sample = presets.getSampleReference();
    ASSERT_TRUE (sample.has_value());
    EXPECT_EQ (sample->name, "two");
    EXPECT_EQ (sample->uuid, "none");
    EXPECT_EQ (sample->note, 127);

    auto written = presets.getCurrentPresetXml();
    auto* node = written->getChildByName ("sample");
    ASSERT_NE (node, nullptr);
    EXPECT_EQ (node->getStringAttribute ("name"), "two");
    EXPECT_EQ (node->getIntAttribute ("note"), 127);
    EXPECT_EQ (written->getChildElement (written->getNumChildElements() - 1), node);

    juce::String uuid = "unchanged";
    EXPECT_TRUE (KST_PresetManager::getSampleUuidOfPresetFile (main.patches().getChildFile ("S/S.mirl"), uuid));
    EXPECT_EQ (uuid, "u1");

    presets.loadDefaultPreset();
    EXPECT_FALSE (presets.getSampleReference().has_value());
    EXPECT_EQ (presets.getCurrentPresetXml()->getChildByName ("sample"), nullptr);
}

TEST_F (PresetLibrary, ListsFiltersAndFavourites)
{
    EXPECT_EQ (filteredNames(), juce::StringArray ("Alpha", "Beta", "Gamma"));
    EXPECT_EQ (presets().getCurrentPresetName(), "Alpha"); // the first preset is loaded at once
    EXPECT_EQ (processor->value (KST_ParameterIdentifier::vca1Level), 0.25f);
    EXPECT_EQ (presets().getBrowserTags(), juce::StringArray ("Deep", "Warm", "Favorites"));

    presets().addTagToFilter ("Favorites");
    presets().addTagToFilter ("Favorites");
    EXPECT_EQ (presets().getTagFilter().size(), 1);
    EXPECT_EQ (filteredNames(), juce::StringArray ("Beta"));
    EXPECT_EQ (presets().getCurrentFilteredIndex(), -1);

    presets().addTagToFilter ("Warm");
    EXPECT_EQ (filteredNames(), juce::StringArray ("Beta", "Gamma"));
    presets().removeTagFromFilter ("Favorites");
    presets().addTagToFilter ("deep");
    EXPECT_EQ (filteredNames(), juce::StringArray ("Gamma"));
    presets().removeTagFromFilter ("deep");
    presets().removeTagFromFilter ("Warm");
    EXPECT_EQ (filteredNames(), juce::StringArray ("Alpha", "Beta", "Gamma"));

    EXPECT_EQ (presets().getFilteredPreset (-1), nullptr);
    EXPECT_EQ (presets().getFilteredPreset (3), nullptr);

    // The favourite flag is stored in the entry's file.
    EXPECT_TRUE (presets().setFavorite (2, true));
    EXPECT_TRUE (presets().setFavorite (1, false));
    presets().refreshPresets();
    presets().addTagToFilter ("Favorites");
    EXPECT_EQ (filteredNames(), juce::StringArray ("Gamma"));
    const auto beta = KST_BinaryXml::readFile (main.patches().getChildFile ("Deep/Beta.mirl"));
    auto* info = beta->getChildByName ("info");
    EXPECT_EQ (info->getStringAttribute ("favorited"), "0");
}

// Another host saves over a preset while this one marks it a favourite: the favourite's write
// read the file before the save and must not put the old preset back over it.
// A preset file that cannot be read (cut short, another root, empty, garbage) is listed in its
// bank under its file name and marked as damaged, so that the user can see it and deal with it.
TEST_F (PresetLibrary, ADamagedPresetIsListedUnderItsFileNameAndMarked)
{
    const juce::MemoryBlock valid = KST_BinaryXml::encode (*makePresetXml ("Whole", "dddd"));
    const char garbageBytes[] = "\x01\x02VC2!\xff\xff\xff\xff not a preset";
    const juce::MemoryBlock garbage (garbageBytes, sizeof (garbageBytes) - 1);
    struct Case
    {
        const char* fileName;
        juce::MemoryBlock bytes;
    };
    const Case cases[] = {
        { "Cut", juce::MemoryBlock (valid.getData(), valid.getSize() - 12) },
        { "Other Root", KST_BinaryXml::encode (juce::XmlElement ("stateinformation")) },
        { "Empty", juce::MemoryBlock() },
        { "Garbage", garbage },
    };
    for (const auto& c : cases)
    {
        const auto file = main.patches().getChildFile ("Deep").getChildFile (c.fileName).withFileExtension ("mirl");
        ASSERT_TRUE (file.create() && file.appendData (c.bytes.getData(), c.bytes.getSize()));
    }

    presets().refreshPresets();
    presets().addTagToFilter ("Deep");
    EXPECT_EQ (filteredNames(), juce::StringArray ("Alpha", "Beta", "Cut", "Empty", "Garbage", "Other Root"));
    for (auto* preset : presets().getFilteredList())
        EXPECT_EQ (preset->isDamaged(), preset->getName() != "Alpha" && preset->getName() != "Beta")
            << preset->getName();
}

// Preset files and bank folders whose names are not UTF-8 (from packs and other systems) are
// renamed to valid names when the list is read, and then listed and loaded like any other;
// a name that is taken already keeps both presets.
TEST_F (PresetLibrary, NamesThatAreNotUtf8AreListedAndLoad)
{
    const auto writeRaw = [] (const std::string& path, const juce::MemoryBlock& bytes)
    {
        const int fd = ::open (path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        const bool written = fd >= 0 && ::write (fd, bytes.getData(), bytes.getSize()) == (ssize_t) bytes.getSize();
        return ::close (fd) == 0 && written;
    };
    const auto existsRaw = [] (const std::string& path)
    {
        struct stat info;
        return ::lstat (path.c_str(), &info) == 0;
    };

    const auto deep = main.patches().getChildFile ("Deep").getFullPathName().toStdString();
    const auto creme = KST_BinaryXml::encode (
        *makePresetXml ("Creme", "eeee", { { KST_ParameterIdentifier::vca1Level, "0.125" } }));
    const auto cafe = KST_BinaryXml::encode (*makePresetXml ("Cafe", "ffff"));
    // "Café.mirl" in Windows-1252, and a preset that has its name in UTF-8 already.
    ASSERT_TRUE (writeRaw (deep + "/Caf\xe9.mirl", creme));
    ASSERT_TRUE (writeRaw (deep + "/Caf\xc3\xa9.mirl", cafe));
    // A bank folder "Nuit été".
    const auto night = main.patches().getFullPathName().toStdString() + "/Nuit \xe9t\xe9";
    ASSERT_EQ (::mkdir (night.c_str(), 0755), 0);
    ASSERT_TRUE (writeRaw (night + "/Star.mirl", KST_BinaryXml::encode (*makePresetXml ("Star", "5555"))));

    presets().refreshPresets();

    EXPECT_EQ (filteredNames(), juce::StringArray ("Alpha", "Beta", "Creme", "Cafe", "Gamma", "Star"));
    EXPECT_TRUE (presets().getBankNames().contains (juce::String::fromUTF8 ("Nuit \u00e9t\u00e9")));
    EXPECT_FALSE (existsRaw (deep + "/Caf\xe9.mirl"));
    EXPECT_FALSE (existsRaw (night));

    // Renamed, never copied: the data is intact, and the preset under the name that was
    // taken is untouched.
    const auto bank = main.patches().getChildFile ("Deep");
    juce::MemoryBlock moved, kept;
    ASSERT_TRUE (bank.getChildFile (juce::String::fromUTF8 ("Caf\u00e9(2).mirl")).loadFileAsData (moved));
    ASSERT_TRUE (bank.getChildFile (juce::String::fromUTF8 ("Caf\u00e9.mirl")).loadFileAsData (kept));
    EXPECT_EQ (moved, creme);
    EXPECT_EQ (kept, cafe);

    const int index = filteredNames().indexOf ("Creme");
    ASSERT_TRUE (presets().loadPreset (*presets().getFilteredPreset (index)));
    EXPECT_EQ (presets().getCurrentPresetName(), "Creme");
    EXPECT_EQ (presets().getCurrentBankName(), "Deep");
    EXPECT_EQ (processor->value (KST_ParameterIdentifier::vca1Level), 0.125f);
    EXPECT_EQ (presets().getCurrentFilteredIndex(), index);

    const auto star = presets().getFilteredPreset (filteredNames().indexOf ("Star"));
    EXPECT_EQ (star->getBank(), juce::String::fromUTF8 ("Nuit \u00e9t\u00e9"));
    ASSERT_TRUE (presets().loadPreset (*star));
    EXPECT_EQ (presets().getCurrentPresetName(), "Star");
}

namespace presets_read_only_test
{
    enum ChildOutcome
    {
        toldNothing = 0,
        couldNotBecomeAnotherUser = 1,
        toldOfLocksWhenListing = 2,
        favouriteReportedAsStored = 3,
        toldOfLocksForTheFavourite = 4
    };
}

// Lists the presets and marks one a favourite as a user who cannot write the bank: a superuser
// (whom permissions do not stop) becomes the user "nobody" first.
TOLVANE_CHILD_STEP (presetsInABankThatCannotBeWritten)
{
    using namespace presets_read_only_test;
    if (geteuid() == 0 && (setgid (65534) != 0 || setuid (65534) != 0))
        return couldNotBecomeAnotherUser;

    ContentProcessor processor;
    auto& boxes = processor.platform.boxes;
    tolvane_test::runMessageLoopFor (100);
    if (! boxes.empty())
        return toldOfLocksWhenListing;

    const int alpha = content_test::filteredNames (*processor.presets).indexOf ("Alpha");
    if (alpha < 0 || processor.presets->setFavorite (alpha, true))
        return favouriteReportedAsStored;
    tolvane_test::runMessageLoopFor (100);
    return boxes.empty() ? toldNothing : toldOfLocksForTheFavourite;
}

// A bank folder that the user cannot write is only read: listing it (with a name to be made
// valid in it, which needs the folder's lock) tells nothing of locks, and a favourite there
// fails (the browser says so) without a word of saved changes.
TEST (PresetLibraryReadOnly, ABankThatCannotBeWrittenIsListedWithoutALockWarning)
{
    // Another user must reach it: a folder of its own in the temporary folder.
    const auto scratch = tolvane_test::newScratchFolder ("tolvane-read-only-");
    const auto main = scratch.getChildFile ("main");
    const auto bank = main.getChildFile ("Patches/Deep");
    ASSERT_TRUE (writePresetFile (bank.getChildFile ("Alpha.mirl"), *makePresetXml ("Alpha", "aaaa")));
    const auto odd = bank.getFullPathName().toStdString() + "/Caf\xe9.mirl";
    const auto oddBytes = KST_BinaryXml::encode (*makePresetXml ("Creme", "eeee"));
    {
        const int fd = ::open (odd.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        ASSERT_GE (fd, 0);
        ASSERT_EQ (::write (fd, oddBytes.getData(), oddBytes.getSize()), (ssize_t) oddBytes.getSize());
        ::close (fd);
    }
    juce::MemoryBlock alphaBefore;
    ASSERT_TRUE (bank.getChildFile ("Alpha.mirl").loadFileAsData (alphaBefore));

    for (const auto& folder : { scratch, main, main.getChildFile ("Patches") })
        ASSERT_EQ (::chmod (folder.getFullPathName().toRawUTF8(), folder == scratch ? 0755 : 0777), 0);
    ASSERT_EQ (::chmod (bank.getFullPathName().toRawUTF8(), 0555), 0);

    const auto outcome = tolvane_test::runChildStep ("presetsInABankThatCannotBeWritten",
                                                     { { "TOLVANE_INSTALLDIR",
                                                         main.getFullPathName().toStdString() } });

    ::chmod (bank.getFullPathName().toRawUTF8(), 0755);
    EXPECT_EQ (outcome, presets_read_only_test::toldNothing);
    juce::MemoryBlock alphaAfter;
    EXPECT_TRUE (bank.getChildFile ("Alpha.mirl").loadFileAsData (alphaAfter));
    EXPECT_EQ (alphaAfter, alphaBefore);
    struct stat info;
    EXPECT_EQ (::lstat (odd.c_str(), &info), 0) << "nothing was renamed";
    EXPECT_FALSE (bank.getChildFile (KST_FileManager::FolderLock::lockFileName).exists());
    scratch.deleteRecursively();
}

TEST_F (PresetLibrary, AFavouriteMarkedWhileAnotherHostSavesThePresetKeepsTheSave)
{
    ContentProcessor other;
    const auto alpha = main.patches().getChildFile ("Deep/Alpha.mirl");
    // This host's favourite write is the first; the other host's save comes while it waits.
    const auto outcome = content_test::writeWhileTheFirstIsAboutToReplace ([&]
                                                                           { return presets().setFavorite (0, true); },
                                                                           [&] {
        return other.presets->savePreset (KST_Preset ("Alpha", "Deep"));
    });

    ASSERT_TRUE (outcome.secondStarted);
    EXPECT_TRUE (outcome.firstWritten);
    EXPECT_TRUE (outcome.secondWritten);
    const auto stored = KST_Preset (alpha);
    EXPECT_NE (stored.getUuid(), "aaaa") << "the other host's save was undone";
    EXPECT_EQ (stored.getName(), "Alpha");
}

TEST_F (PresetLibrary, StepsToThePreviousAndNextPresetWithWrapAround)
{
    auto requested = [this]
    {
        const int index = presets().isPresetRequested() ? presets().getRequestedIndex() : -99;
        // A click back on the current preset withdraws the request.
        presets().requestPresetAtIndex (presets().getCurrentFilteredIndex());
        return index;
    };

    ASSERT_EQ (presets().getCurrentFilteredIndex(), 0);
    presets().selectAdjacentPreset (true);
    EXPECT_EQ (requested(), 2);
    presets().selectAdjacentPreset (false);
    EXPECT_EQ (requested(), 1);
    presets().requestPresetAtIndex (0); // the current preset's own row
    EXPECT_EQ (requested(), -99);

    presets().requestPresetAtIndex (2);
    runRequestedLoad();
    EXPECT_EQ (presets().getCurrentPresetName(), "Gamma");
    presets().selectAdjacentPreset (false);
    EXPECT_EQ (requested(), 0);

    // Not in the filtered list: both directions start at the top.
    presets().addTagToFilter ("Deep");
    presets().selectAdjacentPreset (true);
    EXPECT_EQ (requested(), 0);
    presets().selectAdjacentPreset (false);
    EXPECT_EQ (requested(), 0);

    // One entry that is current: nothing; no entries: nothing.
    presets().removeTagFromFilter ("Deep");
    presets().addTagToFilter ("Warm");
    presets().selectAdjacentPreset (false);
    EXPECT_EQ (requested(), -99);
    presets().removeTagFromFilter ("Warm");
    presets().addTagToFilter ("None");
    presets().selectAdjacentPreset (true);
    EXPECT_EQ (requested(), -99);
}

// The fixture again, for the suite of tests that run threads.
using PresetLibraryThreads = PresetLibrary;

TEST_F (PresetLibraryThreads, BackgroundLoadSwapsThePresetAndReleasesEveryKey)
{
    const int resetsBefore = processor->engine.resets.load();
    const int releasesBefore = processor->engine.notesReleased.load();

    presets().requestPresetAtIndex (1);
    // A rebuild on the message thread cannot disturb the request: it carries its own copy.
    presets().refreshPresets();
    runRequestedLoad();

    EXPECT_EQ (presets().getCurrentPresetName(), "Beta");
    EXPECT_EQ (presets().getCurrentPreset().getFile(), main.patches().getChildFile ("Deep/Beta.mirl"));
    EXPECT_TRUE (presets().getCurrentPreset().isFavorited());
    EXPECT_EQ (processor->value (KST_ParameterIdentifier::vca1Level), 0.5f);
    EXPECT_EQ (presets().getCurrentFilteredIndex(), 1);
    EXPECT_FALSE (processor->isProcessingSuspended());
    EXPECT_GT (processor->engine.resets.load(), resetsBefore);
    EXPECT_GT (processor->engine.notesReleased.load(), releasesBefore);
}

// The last click wins. The test picks requests up as the block loop would, before the request
// thread would take one itself; each background load suspends processing once.
TEST_F (PresetLibraryThreads, TheLastClickWins)
{
    const auto loads = [this] { return processor->suspensions.load(); };
    const auto vca = [this] { return processor->value (KST_ParameterIdentifier::vca1Level); };

    // Two quick clicks: only the second preset loads.
    int before = loads();
    presets().requestPresetAtIndex (1);
    presets().requestPresetAtIndex (2);
    EXPECT_EQ (presets().getRequestedIndex(), 2);
    runRequestedLoad();
    EXPECT_EQ (presets().getCurrentPresetName(), "Gamma");
    EXPECT_EQ (vca(), 0.75f);
    EXPECT_EQ (loads() - before, 1);

    // A click back on the current preset while another waits: the request is withdrawn, and
    // the request thread ends without a load.
    before = loads();
    presets().requestPresetAtIndex (0);
    presets().requestPresetAtIndex (2);
    EXPECT_FALSE (presets().isPresetRequested());
    EXPECT_EQ (presets().getRequestedIndex(), -1);
    ASSERT_TRUE (tolvane_test::runMessageLoopUntil ([&] { return ! presets().isRequestThreadRunning(); }, 5000));
    EXPECT_EQ (presets().getCurrentPresetName(), "Gamma");
    EXPECT_EQ (loads(), before);

    // A click back while another preset's load has started: the current one loads again after.
    before = loads();
    presets().requestPresetAtIndex (1);
    ASSERT_TRUE (presets().loadRequestedPreset());
    presets().requestPresetAtIndex (2);
    EXPECT_TRUE (presets().isPresetRequested());
    EXPECT_EQ (presets().getRequestedIndex(), 2);
    runRequestedLoad();
    EXPECT_EQ (presets().getCurrentPresetName(), "Gamma");
    EXPECT_EQ (vca(), 0.75f);
    EXPECT_EQ (loads() - before, 2);

    // A click on the preset whose load has started, while another waits: the one that waits
    // is withdrawn.
    before = loads();
    presets().requestPresetAtIndex (0);
    ASSERT_TRUE (presets().loadRequestedPreset());
    presets().requestPresetAtIndex (1);
    presets().requestPresetAtIndex (0);
    EXPECT_FALSE (presets().isPresetRequested());
    ASSERT_TRUE (tolvane_test::runMessageLoopUntil ([&] { return ! presets().isLoadUnderWay(); }, 5000));
    EXPECT_EQ (presets().getCurrentPresetName(), "Alpha");
    EXPECT_EQ (vca(), 0.25f);
    EXPECT_EQ (loads() - before, 1);
    EXPECT_FALSE (processor->isProcessingSuspended());
}

// The block loop takes requests on its own thread at any moment while clicks arrive: a click
// back on the current preset, just after a click on another, always leaves the current preset
// current, whether the block loop took the other one before the click back, while it came, or
// not at all.
TEST_F (PresetLibraryThreads, TheLastClickWinsWhileTheBlockLoopTakesRequests)
{
    std::atomic<bool> stop { false };
    std::atomic<juce::uint32> looks { 0 };
    std::thread blockLoop (
        [&]
        {
        while (! stop.load())
        {
            if (! processor->isProcessingSuspended())
                presets().loadRequestedPreset();
            looks.fetch_add (1);
        }
    });

    for (int round = 0; round < 400; ++round)
    {
        presets().requestPresetAtIndex (1);
        if (round % 2 == 0)
        {
            // The click back races the block loop's take, a little later each round.
            for (std::atomic<int> spin { 0 }; spin.fetch_add (1) < round % 100;)
                continue;
        }
        else
        {
            // The block loop has looked for the request once at least since it came, and taken it.
            const auto seen = looks.load();
            const auto end = tolvane_test::deadlineIn (5000);
            while (looks.load() - seen < 2 && juce::Time::getMillisecondCounter() < end)
                std::this_thread::yield();
        }
        presets().requestPresetAtIndex (0);

        const auto end = tolvane_test::deadlineIn (5000);
        while (presets().isLoadUnderWay() && juce::Time::getMillisecondCounter() < end)
            std::this_thread::yield();
        ASSERT_FALSE (presets().isLoadUnderWay()) << "round " << round;
        ASSERT_EQ (presets().getCurrentPresetName(), "Alpha") << "round " << round;
    }

    stop.store (true);
    blockLoop.join();
    EXPECT_FALSE (processor->isProcessingSuspended());
}

// Closing (the processor going) while a background load waits for background data that never
// comes: the wait is called off and closing ends, with no thread killed.
TEST_F (PresetLibraryThreads, ClosingCallsOffALoadsWaitForBackgroundData)
{
    processor->engine.stallBackgroundData = true;
    presets().requestPresetAtIndex (1);
    ASSERT_TRUE (presets().loadRequestedPreset());
    ASSERT_TRUE (
        tolvane_test::runMessageLoopUntil ([&] { return processor->engine.waitingForBackgroundData.load(); }, 5000));

    // The state while it waits is the loaded preset's: its values are applied and it is current.
    EXPECT_EQ (presets().getCurrentPresetName(), "Beta");
    EXPECT_EQ (presets().getCurrentPresetXml()->getChildByName ("info")->getStringAttribute ("name"), "Beta");

    presets().close();
    EXPECT_TRUE (processor->engine.backgroundWaitCalledOff.load());
    EXPECT_FALSE (presets().isRequestThreadRunning());

    // Nothing loads after closing.
    presets().requestPresetAtIndex (2);
    EXPECT_FALSE (presets().isPresetRequested());
    EXPECT_FALSE (presets().loadPreset (*presets().getFilteredPreset (2)));
    EXPECT_EQ (presets().getCurrentPresetName(), "Beta");
}

namespace
{
    // Whether a thread named like the request thread runs in this process.
    bool aRequestThreadRuns()
    {
        for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
            if (task.getChildFile ("comm").loadFileAsString().trim() == "Preset Request")
                return true;
        return false;
    }
}

// Closing while the request thread reads a preset file that does not answer (a file that another
// program holds stands in for stalled network storage): closing ends after its wait, leaving the
// thread to end on its own once the read returns, never killed and never joined while it reads.
TEST_F (PresetLibraryThreads, ClosingLeavesAFileReadThatDoesNotAnswer)
{
    const auto beta = main.patches().getChildFile ("Deep/Beta.mirl");
    juce::MemoryBlock content;
    ASSERT_TRUE (beta.loadFileAsData (content));
    tolvane_test::StalledFile stalled (beta, content);
    ASSERT_TRUE (stalled.isHeld());

    presets().requestPresetAtIndex (1);
    ASSERT_TRUE (presets().loadRequestedPreset());
    ASSERT_TRUE (tolvane_test::runMessageLoopUntil ([&] { return stalled.hasWaitingReader(); }, 5000));

    processor.reset();
    EXPECT_TRUE (aRequestThreadRuns());

    // The read returns: the thread ends, touching nothing of the manager that went.
    stalled.release();
    EXPECT_TRUE (tolvane_test::runMessageLoopUntil ([] { return ! aRequestThreadRuns(); }, 5000));
}

TEST_F (PresetLibraryThreads, MalformedOrMissingFilesKeepThePreviousPreset)
{
    processor->parameter (KST_ParameterIdentifier::vca1Level).setValueNotifyingHostAndListeners (0.125f);

    const juce::MemoryBlock valid = KST_BinaryXml::encode (*makePresetXml ("Gamma", "cccc"));
    const juce::MemoryBlock truncated (valid.getData(), valid.getSize() - 12);
    const juce::MemoryBlock otherRoot = KST_BinaryXml::encode (juce::XmlElement ("stateinformation"));

    for (const auto* block : { &truncated, &otherRoot })
    {
        main.patches().getChildFile ("Warm/Gamma.mirl").replaceWithData (block->getData(), block->getSize());
        presets().requestPresetAtIndex (2);
        runRequestedLoad();
        EXPECT_EQ (presets().getCurrentPresetName(), "Alpha");
        EXPECT_EQ (processor->value (KST_ParameterIdentifier::vca1Level), 0.125f);

        EXPECT_FALSE (presets().loadPreset (*presets().getFilteredPreset (2)));
        EXPECT_EQ (presets().getCurrentPresetName(), "Alpha");
    }

    main.patches().getChildFile ("Warm/Gamma.mirl").deleteFile();
    presets().requestPresetAtIndex (2);
    runRequestedLoad();
    EXPECT_EQ (presets().getCurrentPresetName(), "Alpha");
    EXPECT_FALSE (processor->isProcessingSuspended());
}

// A synchronous load (the new sound, the host's state) meets a background load at any of its
// steps: it takes over without waiting for it, its preset is the one that stays, and processing
// resumes once both have ended.
TEST_F (PresetLibraryThreads, ASynchronousLoadTakesOverFromABackgroundLoad)
{
    for (int round = 0; round < 20; ++round)
    {
        presets().requestPresetAtIndex (round % 2 == 0 ? 2 : 1);
        presets().loadRequestedPreset();
        presets().loadDefaultPreset();
        EXPECT_EQ (presets().getCurrentPresetName(), "Default");
        EXPECT_FALSE (processor->isProcessingSuspended());

        // The background load, called off or ended, leaves it so.
        ASSERT_TRUE (tolvane_test::runMessageLoopUntil ([&] { return ! presets().isLoadUnderWay(); }, 5000));
        EXPECT_EQ (presets().getCurrentPresetName(), "Default");
        EXPECT_FALSE (processor->isProcessingSuspended());
    }
}

TEST_F (PresetLibrary, RenameAndDeleteOnDisk)
{
    // Renaming the current preset renames its file, its stored name and the current name.
    ASSERT_TRUE (presets().renamePreset (0, "Aleph"));
    EXPECT_FALSE (main.patches().getChildFile ("Deep/Alpha.mirl").exists());
    const auto renamed = main.patches().getChildFile ("Deep/Aleph.mirl");
    const auto xml = KST_BinaryXml::readFile (renamed);
    auto* info = xml->getChildByName ("info");
    EXPECT_EQ (info->getStringAttribute ("name"), "Aleph");
    EXPECT_EQ (info->getAttributeName (info->getNumAttributes() - 1), "name");
    EXPECT_EQ (presets().getCurrentPresetName(), "Aleph");
    EXPECT_EQ (filteredNames(), juce::StringArray ("Aleph", "Beta", "Gamma"));

    // Never onto another preset.
    EXPECT_FALSE (presets().renamePreset (0, "Beta"));
    EXPECT_TRUE (renamed.existsAsFile());
    EXPECT_EQ (KST_Preset (main.patches().getChildFile ("Deep/Beta.mirl")).getUuid(), "bbbb");

    // Deleting another preset leaves the current one.
    ASSERT_TRUE (presets().deletePreset (2));
    EXPECT_FALSE (main.patches().getChildFile ("Warm/Gamma.mirl").exists());
    EXPECT_EQ (presets().getCurrentPresetName(), "Aleph");

    // Deleting the current preset loads the first remaining one, then the default.
    ASSERT_TRUE (presets().deletePreset (0));
    EXPECT_EQ (presets().getCurrentPresetName(), "Beta");
    EXPECT_EQ (processor->value (KST_ParameterIdentifier::vca1Level), 0.5f);
    ASSERT_TRUE (presets().deletePreset (0));
    EXPECT_EQ (presets().getCurrentPresetName(), "Default");
    EXPECT_TRUE (presets().getFilteredList().isEmpty());
}

TEST_F (PresetLibrary, RefusedNamesChangeNothingOnDisk)
{
    const auto before = main.folder.findChildFiles (juce::File::findFilesAndDirectories, true, "*");

    const juce::String refused[] = { "",           ".",      "..",
                                     "../Outside", "a/b",    "a\\b",
                                     "/tmp/evil",  "..\\..", juce::String ("bell") + juce::String::charToString (7) };
    for (const auto& name : refused)
    {
        EXPECT_FALSE (presets().saveNewPreset (name, "Deep")) << name;
        EXPECT_FALSE (presets().saveNewPreset ("Fine", name)) << name;
        EXPECT_FALSE (presets().renamePreset (1, name)) << name;
        EXPECT_FALSE (presets().createBankFolder (name)) << name;
    }

    EXPECT_EQ (main.folder.findChildFiles (juce::File::findFilesAndDirectories, true, "*").size(), before.size());
    EXPECT_EQ (presets().getCurrentPresetName(), "Alpha");
    EXPECT_EQ (filteredNames(), juce::StringArray ("Alpha", "Beta", "Gamma"));

    // A preset object whose names lead outside Patches is not written either.
    EXPECT_FALSE (presets().savePreset (KST_Preset ("../../escape", "Deep")));
    EXPECT_FALSE (main.folder.getChildFile ("escape.mirl").exists());
}

TEST_F (PresetLibrary, SaveNewPresetBecomesCurrentAndIsListed)
{
    ASSERT_TRUE (presets().saveNewPreset ("Fresh", "New Bank"));
    EXPECT_TRUE (main.patches().getChildFile ("New Bank/Fresh.mirl").existsAsFile());
    EXPECT_EQ (presets().getCurrentPresetName(), "Fresh");
    const int index = presets().getCurrentFilteredIndex();
    ASSERT_GE (index, 0);
    EXPECT_EQ (presets().getFilteredPreset (index)->getName(), "Fresh");
    EXPECT_EQ (presets().getCurrentBankName(), "New Bank");
    EXPECT_TRUE (presets().getBankNames().contains ("New Bank"));
}
