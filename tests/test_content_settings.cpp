#include "ChildSteps.h"
#include "TestHelpers.h"
#include "test_content_fixtures.h"

#include "content/KST_ContentNotices.h"
#include "content/KST_FileManager.h"
#include "core/engine/MirelAudioProcessor.h"

#include <gtest/gtest.h>

using content_test::ScopedMainFolder;

namespace
{
    // The persisted keys and values as the settings file holds them, in file order.
    juce::StringPairArray readSettingsFile (const juce::File& file)
    {
        juce::StringPairArray result;
        if (auto xml = juce::parseXML (file))
            for (auto* value : xml->getChildWithTagNameIterator ("VALUE"))
                result.set (value->getStringAttribute ("name"), value->getStringAttribute ("val"));
        return result;
    }

    void writeSettingsFile (const juce::File& file, std::initializer_list<std::pair<const char*, const char*>> values)
    {
        juce::XmlElement root ("settings");
        for (const auto& [key, value] : values)
        {
            auto* v = root.createNewChildElement ("VALUE");
            v->setAttribute ("name", key);
            v->setAttribute ("val", value);
        }
        root.writeTo (file);
    }
}

TEST (ContentSettings, FirstRunWritesTheThirteenKeysInOrder)
{
    ScopedMainFolder main;
    const auto file = main.folder.getChildFile ("settings.xml");
    {
        KST_ModelManager settings (nullptr);
        EXPECT_EQ (settings.getSettingsFile(), file);
        EXPECT_FALSE (file.exists()); // nothing is written before the first save
        EXPECT_TRUE (settings.saveSettings());
    }

    const auto text = file.loadFileAsString();
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));

    const auto stored = readSettingsFile (file);
    const juce::StringArray keys { "helptooltip_enabled",       "interface_zoom_factor", "resetPhase_enabled",
                                   "legacySampleRate_enabled",  "spectrum_setting",      "umbra_mode",
                                   "apply_blue_env_sampler",    "mag_level_metering",    "bypass_blue_env_sampler",
                                   "crossfade_to_sample_start", "reset_adsr_to_zero",    "umbra_wrap_on",
                                   "pitch_bend_range" };
    const juce::StringArray values { "1", "1.0", "", "", "2", "0", "1", "", "", "1", "", "1", "1.0" };
    EXPECT_EQ (stored.getAllKeys(), keys);
    EXPECT_EQ (stored.getAllValues(), values);

    // The panel states live in memory only.
    EXPECT_FALSE (text.contains ("soundpanel_subpanel"));
    EXPECT_FALSE (text.contains ("oscillatorpanel_envelopepanel"));
}

TEST (ContentSettings, MissingKeysGetTheirDefaults)
{
    ScopedMainFolder main;
    const auto file = main.folder.getChildFile ("settings.xml");

    struct Case
    {
        const char* spectrum;
        const char* expectedSpectrum;
    };
    for (const auto& c : { Case { "0", "2" }, Case { "abc", "2" }, Case { "", "2" }, Case { "4", "4" } })
    {
        writeSettingsFile (file, { { "helptooltip_enabled", "" },
                                   { "spectrum_setting", c.spectrum },
                                   { "pitch_bend_range", "n/a" },
                                   { "Spectrum_Setting", "3" } });
        KST_ModelManager settings (nullptr);
        auto& p = settings.persistedSettings;

        EXPECT_EQ (p.getValue ("spectrum_setting"), c.expectedSpectrum) << c.spectrum;
        EXPECT_EQ (p.getValue ("Spectrum_Setting"), "3");
        EXPECT_EQ (p.getValue ("helptooltip_enabled"), "");
        EXPECT_EQ (p.getValue ("pitch_bend_range"), "1.0");
        EXPECT_EQ (p.getValue ("reset_adsr_to_zero"), "1"); // the first run would store false
        EXPECT_EQ (p.getValue ("mag_level_metering"), "0");
        EXPECT_EQ (p.getValue ("umbra_mode"), "0");
        EXPECT_EQ (p.getValue ("crossfade_to_sample_start"), "1");
        EXPECT_EQ (p.getValue ("umbra_wrap_on"), "1");
        EXPECT_TRUE (p.containsKey ("bypass_blue_env_sampler"));
        EXPECT_FALSE (p.containsKey ("resetPhase_enabled"));
        EXPECT_FALSE (p.containsKey ("interface_zoom_factor"));

        // Keys from the file keep their places; new keys follow them.
        const auto keys = p.getAllProperties().getAllKeys();
        EXPECT_EQ (keys.indexOf ("helptooltip_enabled"), 0);
        EXPECT_EQ (keys.indexOf ("Spectrum_Setting"), 3);
        EXPECT_EQ (keys.indexOf ("umbra_mode"), 4);
    }

    // A file that does not parse gives an empty set with the missing keys filled.
    file.replaceWithText ("<settings><VALUE");
    KST_ModelManager broken (nullptr);
    EXPECT_EQ (broken.persistedSettings.getValue ("spectrum_setting"), "2");
    EXPECT_FALSE (broken.persistedSettings.containsKey ("helptooltip_enabled"));
}

TEST (ContentSettings, TypedReadsAndSavingOnChange)
{
    ScopedMainFolder main;
    KST_ModelManager settings (nullptr);
    auto& p = settings.persistedSettings;

    p.setValue ("velocity_enabled", "true");
    p.setValue ("opengl_disabled", " 12abc");
    p.setValue ("interface_zoom_factor", 1.5);
    EXPECT_FALSE (p.getBoolValue ("velocity_enabled")); // only numbers count
    EXPECT_EQ (p.getIntValue ("opengl_disabled"), 12);
    EXPECT_EQ (settings.getPersistedInt ("opengl_disabled"), 12);
    EXPECT_EQ (settings.getPersistedInt ("absent"), 0);
    EXPECT_DOUBLE_EQ (p.getDoubleValue ("interface_zoom_factor"), 1.5);

    EXPECT_EQ (settings.getValue ("soundpanel_subpanel"), "synth");
    EXPECT_EQ (settings.getValue ("OSCILLATORPANEL_ENVELOPEPANEL"), "filter"); // case-insensitive
    EXPECT_FALSE (p.containsKey ("soundpanel_subpanel"));

    ASSERT_TRUE (settings.saveSettings());
    KST_ModelManager reread (nullptr);
    EXPECT_EQ (reread.persistedSettings.getValue ("interface_zoom_factor"), "1.5");
    EXPECT_EQ (reread.persistedSettings.getValue ("velocity_enabled"), "true");
}

TEST (ContentSettings, SettingsDriveTheirParameters)
{
    ScopedMainFolder main;
    writeSettingsFile (main.folder.getChildFile ("settings.xml"), { { "resetPhase_enabled", "1" },
                                                                    { "crossfade_to_sample_start", "0" },
                                                                    { "reset_adsr_to_zero", "1" },
                                                                    { "umbra_wrap_on", "" },
                                                                    { "pitch_bend_range", "0.25" },
                                                                    { "retrigg_mode", "2" } });

    content_test::ContentProcessor processor;
    EXPECT_EQ (processor.value (KST_ParameterIdentifier::umbraOscillator1PhaseResetOn), 1.0f);
    EXPECT_EQ (processor.value (KST_ParameterIdentifier::analogOscillator1PhaseResetOn), 1.0f);
    EXPECT_EQ (processor.value (KST_ParameterIdentifier::sampler1Xfade), 0.0f);
    EXPECT_EQ (processor.value (KST_ParameterIdentifier::adsr2ZeroReset), 1.0f);
    EXPECT_EQ (processor.value (KST_ParameterIdentifier::umbraOscillator1Type), 0.0f);
    EXPECT_EQ (processor.value (KST_ParameterIdentifier::keyboardFollow1Bend), 0.25f);
    EXPECT_FLOAT_EQ (processor.parameter (KST_ParameterIdentifier::keyboardFollow1RetriggMode).getRealValue(), 2.0f);
}

// Every instance of the process shares one set: a change made in one is seen by the others at
// once, and the instance that closes last writes nothing older over what another changed.
TEST (ContentSettings, InstancesShareOneSetAndNoneRevertsAnotherWhicheverClosesFirst)
{
    for (const bool firstClosesFirst : { true, false })
    {
        SCOPED_TRACE (firstClosesFirst ? "the first instance closes first" : "the second instance closes first");
        ScopedMainFolder main;
        const auto file = main.folder.getChildFile ("settings.xml");

        auto first = std::make_unique<MirelAudioProcessor>();
        auto second = std::make_unique<MirelAudioProcessor>();
        auto* a = first->getModelManager();
        auto* b = second->getModelManager();

        a->persistedSettings.setValue ("interface_zoom_factor", 1.5);
        a->saveSettings();
        b->persistedSettings.setValue ("helptooltip_enabled", juce::var());
        b->persistedSettings.setValue ("mag_level_metering", 1);
        b->saveSettings();

        EXPECT_EQ (b->persistedSettings.getValue ("interface_zoom_factor"), "1.5");
        EXPECT_EQ (a->getPersistedInt ("mag_level_metering"), 1);
        EXPECT_EQ (a->getPersistedInt ("helptooltip_enabled"), 0);

        // The panel pages stay each instance's own.
        a->setValue ("soundpanel_subpanel", "sampler");
        EXPECT_EQ (b->getValue ("soundpanel_subpanel"), "synth");

        auto& closesFirst = firstClosesFirst ? first : second;
        auto& closesLast = firstClosesFirst ? second : first;
        closesFirst.reset();
        closesLast->getModelManager()->persistedSettings.setValue ("spectrum_setting", 3);
        closesLast->getModelManager()->saveSettings();
        closesLast.reset();

        const auto stored = readSettingsFile (file);
        EXPECT_EQ (stored["interface_zoom_factor"], "1.5");
        EXPECT_EQ (stored["helptooltip_enabled"], "");
        EXPECT_EQ (stored["mag_level_metering"], "1");
        EXPECT_EQ (stored["spectrum_setting"], "3");
        EXPECT_EQ (stored.size(), 13);
    }
}

// A burst of changes (a resize drag, a row of menu choices) reaches the file once, after the
// settings have been quiet for a while; the write takes the file as it is then, so a key that
// another process changed meanwhile keeps that process's value.
TEST (ContentSettings, ChangesAreWrittenOnceAfterAQuietPeriodMergedWithTheFileOnDisk)
{
    ScopedMainFolder main;
    const auto file = main.folder.getChildFile ("settings.xml");
    writeSettingsFile (file, { { "helptooltip_enabled", "1" },
                               { "interface_zoom_factor", "1.0" },
                               { "spectrum_setting", "2" },
                               { "umbra_mode", "0" },
                               { "bypass_blue_env_sampler", "" },
                               { "mag_level_metering", "0" },
                               { "crossfade_to_sample_start", "1" },
                               { "reset_adsr_to_zero", "1" },
                               { "umbra_wrap_on", "1" },
                               { "pitch_bend_range", "1.0" } });
    const auto before = file.loadFileAsString();

    KST_ModelManager settings (nullptr);
    auto& store = settings.persistedSettings;
    EXPECT_FALSE (store.isWritePending()); // reading writes nothing

    for (int step = 1; step <= 8; ++step)
    {
        store.setValue ("interface_zoom_factor", 1.0 + 0.05 * step);
        settings.saveSettings();
        tolvane_test::runMessageLoopFor (20);
    }
    EXPECT_EQ (file.loadFileAsString(), before);
    EXPECT_TRUE (store.isWritePending());
    EXPECT_EQ (store.getNumWrites(), 0);

    // Another process changes a key that this one has not touched.
    writeSettingsFile (file, { { "helptooltip_enabled", "1" },
                               { "interface_zoom_factor", "1.0" },
                               { "spectrum_setting", "4" },
                               { "umbra_mode", "0" },
                               { "bypass_blue_env_sampler", "" },
                               { "mag_level_metering", "0" },
                               { "crossfade_to_sample_start", "1" },
                               { "reset_adsr_to_zero", "1" },
                               { "umbra_wrap_on", "1" },
                               { "pitch_bend_range", "1.0" } });

    ASSERT_TRUE (tolvane_test::runMessageLoopUntil ([&] { return store.getNumWrites() > 0; }, 10000));
    tolvane_test::runMessageLoopFor (KST_SettingsStore::quietPeriodMs + 300);
    EXPECT_EQ (store.getNumWrites(), 1);
    EXPECT_FALSE (store.isWritePending());

    const auto stored = readSettingsFile (file);
    EXPECT_DOUBLE_EQ (stored["interface_zoom_factor"].getDoubleValue(), 1.4);
    EXPECT_EQ (stored["spectrum_setting"], "4");
    EXPECT_EQ (stored.getAllKeys().indexOf ("spectrum_setting"), 2); // the file's order stays

    // Closing changes nothing more: everything is on disk.
    const auto written = file.loadFileAsString();
    EXPECT_TRUE (settings.flushSettings());
    EXPECT_EQ (store.getNumWrites(), 1);
    EXPECT_EQ (file.loadFileAsString(), written);
}

// Two processes write the one file: each reads, merges and replaces it, and a write that read
// the file before the other's rename must not put back what that rename brought. Two stores
// stand for the two processes; the second writes while the first waits to replace the file.
TEST (ContentSettings, TwoWritersAtOnceKeepBothChanges)
{
    ScopedMainFolder main;
    const auto file = main.folder.getChildFile ("settings.xml");
    {
        KST_ModelManager settings (nullptr);
        ASSERT_TRUE (settings.flushSettings());
    }
    ASSERT_TRUE (file.existsAsFile());

    KST_SettingsStore first, second;
    first.setValue ("interface_zoom_factor", "1.5");
    second.setValue ("spectrum_setting", "4");

    const auto outcome = content_test::writeWhileTheFirstIsAboutToReplace ([&] { return first.writePendingChanges(); },
                                                                           [&]
                                                                           { return second.writePendingChanges(); });

    ASSERT_TRUE (outcome.secondStarted);
    EXPECT_TRUE (outcome.firstWritten);
    EXPECT_TRUE (outcome.secondWritten);
    const auto stored = readSettingsFile (file);
    EXPECT_EQ (stored["interface_zoom_factor"], "1.5");
    EXPECT_EQ (stored["spectrum_setting"], "4");
}

// Starting an instance, loading presets and pushing the settings into the parameters read the
// settings and write nothing.
TEST (ContentSettings, StartingAndLoadingPresetsWriteNothing)
{
    ScopedMainFolder main;
    const auto file = main.folder.getChildFile ("settings.xml");
    writeSettingsFile (file, { { "helptooltip_enabled", "1" },
                               { "interface_zoom_factor", "1.3" },
                               { "spectrum_setting", "3" },
                               { "umbra_mode", "0" },
                               { "bypass_blue_env_sampler", "" },
                               { "mag_level_metering", "0" },
                               { "crossfade_to_sample_start", "1" },
                               { "reset_adsr_to_zero", "1" },
                               { "umbra_wrap_on", "1" },
                               { "pitch_bend_range", "0.3" } });
    const auto before = file.loadFileAsString();
    {
        content_test::ContentProcessor processor;
        auto& presets = *processor.presets;
        ASSERT_TRUE (presets.saveNewPreset ("Kept", "Mine"));
        presets.loadDefaultPreset();
        ASSERT_TRUE (presets.loadPreset (*presets.getFilteredPreset (0)));
        processor.settings->applySettingsToParameters();
        EXPECT_FLOAT_EQ (processor.value (KST_ParameterIdentifier::keyboardFollow1Bend), 0.3f);

        tolvane_test::runMessageLoopFor (50);
        EXPECT_FALSE (processor.settings->persistedSettings.isWritePending());
    }
    EXPECT_EQ (file.loadFileAsString(), before);
}

namespace
{
    // A whole settings file with the zoom at 1.3 as its second entry, as the store writes it.
    juce::MemoryBlock wholeSettingsBytes()
    {
        juce::XmlElement root ("settings");
        for (const auto& [key, value] : { std::pair<const char*, const char*> { "helptooltip_enabled", "1" },
                                          { "interface_zoom_factor", "1.3" },
                                          { "spectrum_setting", "3" },
                                          { "umbra_mode", "0" } })
        {
            auto* v = root.createNewChildElement ("VALUE");
            v->setAttribute ("name", key);
            v->setAttribute ("val", value);
        }
        const auto text = root.toString (juce::XmlElement::TextFormat());
        return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
    }

    juce::MemoryBlock damagedSettingsBytes (const juce::String& kind)
    {
        const auto whole = wholeSettingsBytes();
        const auto text = whole.toString();
        if (kind == "cut in an entry")
            return { text.toRawUTF8(), (size_t) text.indexOf ("spectrum_setting") };
        if (kind == "cut before its end")
            return { text.toRawUTF8(), (size_t) text.indexOf ("</settings>") };
        if (kind == "garbage")
        {
            juce::MemoryBlock bytes (4000);
            juce::Random random (31);
            random.fillBitsRandomly (bytes.getData(), bytes.getSize());
            return bytes;
        }
        if (kind == "not UTF-8")
        {
            auto bytes = whole;
            bytes[(size_t) text.indexOf ("1.3")] = (char) 0xff;
            return bytes;
        }
        if (kind == "too large")
        {
            // Whole and parseable, but padded past any real settings file.
            auto padded = text.replace ("<settings>", "<settings>" + juce::String::repeatedString (" ", 1100 * 1024));
            return { padded.toRawUTF8(), padded.getNumBytesAsUTF8() };
        }
        return {}; // "empty"
    }

    juce::MemoryBlock settingsFileBytes (const juce::File& file)
    {
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        return bytes;
    }
}

// A settings file that does not parse (cut short by a crash, garbage, empty, not UTF-8, far too
// large) is kept aside under a name that says so, never written over, and the user is told
// once; what a cut file still holds whole (here the zoom) is kept.
TEST (ContentSettings, ADamagedFileIsKeptAsideAndTheUserIsToldOnce)
{
    struct Case
    {
        const char* kind;
        const char* zoom; // what the instance reads
    };
    for (const auto& c :
         { Case { "cut in an entry", "1.3" }, Case { "cut before its end", "1.3" }, Case { "empty", "" },
           Case { "garbage", "" }, Case { "not UTF-8", "" }, Case { "too large", "" } })
    {
        SCOPED_TRACE (c.kind);
        ScopedMainFolder main;
        KST_ContentNotices::forgetForTesting();
        const auto file = main.folder.getChildFile ("settings.xml");
        const auto kept = main.folder.getChildFile (KST_SettingsStore::damagedFileName);
        const auto damaged = damagedSettingsBytes (c.kind);
        ASSERT_TRUE (file.create() && file.appendData (damaged.getData(), damaged.getSize()));
        {
            content_test::ContentProcessor processor;
            auto& store = processor.settings->persistedSettings;
            EXPECT_EQ (store.getValue ("interface_zoom_factor"), c.zoom);
            EXPECT_EQ (settingsFileBytes (kept), damaged);

            auto& boxes = processor.platform.boxes;
            EXPECT_TRUE (tolvane_test::runMessageLoopUntil ([&] { return ! boxes.empty(); }));
            ASSERT_EQ (boxes.size(), 1u);
            EXPECT_EQ (boxes[0].title, "Oops!");
            EXPECT_TRUE (boxes[0].message.contains (KST_SettingsStore::damagedFileName)) << boxes[0].message;

            store.setValue ("umbra_mode", "1");
            EXPECT_TRUE (processor.settings->flushSettings());
        }

        // The next file is a new, whole one; the damaged one stays as it was.
        const auto stored = readSettingsFile (file);
        EXPECT_EQ (stored["umbra_mode"], "1");
        EXPECT_EQ (stored["interface_zoom_factor"], c.zoom);
        EXPECT_EQ (settingsFileBytes (kept), damaged);
    }
    KST_ContentNotices::forgetForTesting();
}

// The start's repair of damaged settings, which a host ends at the box that tells of it (one
// that dies on any window of its own): it ends the process as the box is shown.
TOLVANE_CHILD_STEP (settingsRepairEndedAtItsBox)
{
    content_test::ContentProcessor processor;
    processor.platform.onBox = [] (const KST_RecordingPlatform::Box&) { tolvane_test::endChildHere(); };
    tolvane_test::runMessageLoopUntil ([&] { return ! processor.platform.boxes.empty(); });
    return 1; // no box came
}

// Before the user hears that the settings were damaged, the repair is complete on disk: the
// damaged file kept aside and what it still held, with the defaults, written in its place. A
// host that dies on the box must not leave the next start to fall back to defaults unnoticed.
TEST (ContentSettings, TheRepairOfDamagedSettingsIsOnDiskBeforeTheBox)
{
    for (const auto& [kind, zoom] : { std::pair { "cut in an entry", "1.3" }, std::pair { "garbage", "" } })
    {
        SCOPED_TRACE (kind);
        ScopedMainFolder main;
        const auto file = main.folder.getChildFile ("settings.xml");
        const auto damaged = damagedSettingsBytes (kind);
        ASSERT_TRUE (file.replaceWithData (damaged.getData(), damaged.getSize()));

        ASSERT_EQ (tolvane_test::runChildStep ("settingsRepairEndedAtItsBox"), tolvane_test::childEndedOnPurpose);
        EXPECT_EQ (settingsFileBytes (main.folder.getChildFile (KST_SettingsStore::damagedFileName)), damaged);
        const auto stored = readSettingsFile (file);
        EXPECT_EQ (stored["interface_zoom_factor"], juce::String (zoom));
        EXPECT_EQ (stored["crossfade_to_sample_start"], "1");
        EXPECT_EQ (stored["spectrum_setting"], "2");
    }
}

// A file found damaged while another process held the folder's lock is moved aside by the first
// write instead; a name already taken by an earlier damaged file is not written over; and the
// user hears of it once in the process.
TEST (ContentSettings, TheFirstWriteKeepsADamagedFileAsideWhenTheStartCouldNot)
{
    ScopedMainFolder main;
    KST_ContentNotices::forgetForTesting();
    const auto file = main.folder.getChildFile ("settings.xml");
    const auto earlier = main.folder.getChildFile (KST_SettingsStore::damagedFileName);
    ASSERT_TRUE (earlier.replaceWithText ("an earlier damaged file"));

    content_test::ContentProcessor first;
    for (const auto* kind : { "cut in an entry", "garbage" })
    {
        SCOPED_TRACE (kind);
        const auto damaged = damagedSettingsBytes (kind);
        ASSERT_TRUE (file.replaceWithData (damaged.getData(), damaged.getSize()));
        {
            auto lock = std::make_unique<KST_FileManager::FolderLock> (main.folder, 0);
            ASSERT_TRUE (lock->isHeld());
            KST_SettingsStore store;
            EXPECT_EQ (settingsFileBytes (file), damaged);
            lock.reset();

            store.setValue ("umbra_mode", "1");
            EXPECT_TRUE (store.writePendingChanges());
        }
        EXPECT_EQ (readSettingsFile (file)["umbra_mode"], "1");
        EXPECT_EQ (earlier.loadFileAsString(), "an earlier damaged file");

        const auto keptFiles = main.folder.findChildFiles (juce::File::findFiles, false, "settings-damaged*.xml");
        auto keptDamaged = std::find_if (keptFiles.begin(), keptFiles.end(),
                                         [&] (const juce::File& f) { return settingsFileBytes (f) == damaged; });
        EXPECT_NE (keptDamaged, keptFiles.end());
    }

    tolvane_test::runMessageLoopFor (100);
    EXPECT_EQ (first.platform.boxes.size(), 1u);
    KST_ContentNotices::forgetForTesting();
}

// A write that fails (the disk refuses the file, or another process holds the folder's lock
// past the wait) is tried again, at growing intervals, until it succeeds; after the last try the
// user is told, and nothing runs until the next change, which tries again.
TEST (ContentSettings, AFailedWriteIsTriedAgain)
{
    for (const bool lockHeld : { false, true })
    {
        SCOPED_TRACE (lockHeld ? "lock held" : "write refused");
        ScopedMainFolder main;
        KST_ContentNotices::forgetForTesting();
        const auto file = main.folder.getChildFile ("settings.xml");
        content_test::ContentProcessor processor;
        auto& store = processor.settings->persistedSettings;
        store.setFirstRetryDelayMs (20);

        // A folder in the file's place refuses the write; the lock, held here, the merge.
        std::unique_ptr<KST_FileManager::FolderLock> lock;
        const auto obstruct = [&]
        {
            if (lockHeld)
                lock = std::make_unique<KST_FileManager::FolderLock> (main.folder, 0);
            else
            {
                file.deleteFile();
                file.getChildFile ("in the way").create();
            }
        };
        const auto clear = [&]
        {
            lock.reset();
            file.deleteRecursively();
        };

        obstruct();
        store.setValue ("umbra_mode", "1");
        ASSERT_TRUE (tolvane_test::runMessageLoopUntil ([&] { return store.getNumFailedWrites() >= 1; }, 10000));
        EXPECT_TRUE (store.isWriteScheduled());
        clear();
        ASSERT_TRUE (tolvane_test::runMessageLoopUntil ([&] { return store.getNumWrites() == 1; }, 10000));
        EXPECT_EQ (readSettingsFile (file)["umbra_mode"], "1");
        EXPECT_FALSE (store.isWriteScheduled());
        EXPECT_FALSE (store.isWritePending());

        if (lockHeld)
            continue;

        // Refused on every try: bounded, then told, then quiet until the next change.
        obstruct();
        store.setValue ("umbra_mode", "0");
        auto& boxes = processor.platform.boxes;
        ASSERT_TRUE (tolvane_test::runMessageLoopUntil ([&] { return ! boxes.empty(); }, 20000));
        EXPECT_EQ (store.getNumFailedWrites(), 1 + KST_SettingsStore::maxRetries);
        EXPECT_TRUE (boxes[0].message.contains ("settings")) << boxes[0].message;
        EXPECT_FALSE (store.isWriteScheduled());
        EXPECT_TRUE (store.isWritePending());

        clear();
        store.setValue ("umbra_mode", "2");
        ASSERT_TRUE (tolvane_test::runMessageLoopUntil ([&] { return store.getNumWrites() == 2; }, 10000));
        EXPECT_EQ (readSettingsFile (file)["umbra_mode"], "2");
        EXPECT_EQ (boxes.size(), 1u);
    }
    KST_ContentNotices::forgetForTesting();
}
