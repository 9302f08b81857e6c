#include "test_content_fixtures.h"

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
