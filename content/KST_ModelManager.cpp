#include "content/KST_ModelManager.h"

#include "content/KST_FileManager.h"
#include "core/framework/KST_ParameterManager.h"
#include "core/framework/KST_ProcessorInterface.h"

namespace
{
    // A key counts as missing when it is absent or holds this text.
    const char* const missingText = "n/a";
}

KST_ModelManager::KST_ModelManager (KST_ProcessorInterface* p)
    : juce::PropertySet (true), processor (p)
{
    setValue ("soundpanel_subpanel", "synth");
    setValue ("oscillatorpanel_envelopepanel", "filter");

    const auto file = getSettingsFile();
    if (file.getFullPathName().isNotEmpty() && file.existsAsFile())
    {
        // A file that does not parse leaves the set empty; the missing keys are filled below.
        if (auto xml = juce::XmlDocument::parse (file))
            persistedSettings.restoreFromXml (*xml);

        fillMissingValues();
    }
    else
    {
        fillFirstRunValues();
    }
}

KST_ModelManager::~KST_ModelManager()
{
    saveSettings();
}

void KST_ModelManager::fillFirstRunValues()
{
    const juce::var empty;
    persistedSettings.setValue ("helptooltip_enabled", "1");
    persistedSettings.setValue ("interface_zoom_factor", "1.0");
    persistedSettings.setValue ("resetPhase_enabled", empty);
    persistedSettings.setValue ("legacySampleRate_enabled", empty);
    persistedSettings.setValue ("spectrum_setting", "2");
    persistedSettings.setValue ("umbra_mode", "0");
    persistedSettings.setValue ("apply_blue_env_sampler", "1");
    persistedSettings.setValue ("mag_level_metering", empty);
    persistedSettings.setValue ("bypass_blue_env_sampler", empty);
    persistedSettings.setValue ("crossfade_to_sample_start", "1");
    persistedSettings.setValue ("reset_adsr_to_zero", empty);
    persistedSettings.setValue ("umbra_wrap_on", "1");
    persistedSettings.setValue ("pitch_bend_range", "1.0");
}

void KST_ModelManager::fillMissingValues()
{
    auto fillWhenMissing = [this] (const char* key, const juce::var& value)
    {
        if (persistedSettings.getValue (key, missingText) == missingText)
            persistedSettings.setValue (key, value);
    };

    // Zero is not a resolution: absent, empty, "0" and text that is not a number all count.
    if (persistedSettings.getIntValue ("spectrum_setting") == 0)
        persistedSettings.setValue ("spectrum_setting", "2");

    fillWhenMissing ("umbra_mode", "0");
    fillWhenMissing ("bypass_blue_env_sampler", juce::var());
    fillWhenMissing ("mag_level_metering", "0");
    fillWhenMissing ("crossfade_to_sample_start", "1");
    fillWhenMissing ("reset_adsr_to_zero", "1");
    fillWhenMissing ("umbra_wrap_on", "1");
    fillWhenMissing ("pitch_bend_range", "1.0");
}

juce::File KST_ModelManager::getSettingsFile() const
{
    auto* files = KST_FileManager::getInstance();
    if (files == nullptr)
        return {};
    return files->getMainFolder().getChildFile ("settings").withFileExtension (".xml");
}

bool KST_ModelManager::saveSettings()
{
    const auto xml = persistedSettings.createXml ("settings");
    if (xml == nullptr)
        return false;

    const auto text = xml->toString (juce::XmlElement::TextFormat());
    return KST_FileManager::replaceFileContents (getSettingsFile(), text.toRawUTF8(), text.getNumBytesAsUTF8());
}

void KST_ModelManager::applySettingsToParameters()
{
    auto* parameters = processor != nullptr ? processor->getParameterManager() : nullptr;
    if (parameters == nullptr)
        return;

    const auto resetPhase = (float) persistedSettings.getIntValue ("resetPhase_enabled");
    for (const char* id : { "Synth_voice_0_UmbraOscillator1_phase_reset_on",
                            "Synth_voice_0_AnalogOscillator1_phase_reset_on" })
        if (auto* parameter = parameters->getParameterByName (id))
            parameter->setValue (resetPhase);

    // The retrigger mode is not stored in presets either, so it follows its setting too
    // rather than whatever the last load left.
    if (auto* retrigger = parameters->getParameterByName ("Synth_voice_0_KeyboardFollow1_retrigg_mode"))
        retrigger->setValueNotifyingHostAndListeners (
            retrigger->getRange().convertTo0to1 ((float) persistedSettings.getIntValue ("retrigg_mode")));

    // "bypass_blue_env_sampler" goes to the level manager's sampler envelope choice, which
    // the voice does not offer yet.

    auto boolValue = [this] (const char* key) { return persistedSettings.getBoolValue (key) ? 1.0f : 0.0f; };
    parameters->setParameterValue ("Synth_voice_0_Sampler1_xfade", boolValue ("crossfade_to_sample_start"), false);
    parameters->setParameterValue ("Synth_voice_0_ADSR2_zeroReset", boolValue ("reset_adsr_to_zero"), false);
    parameters->setParameterValue ("Synth_voice_0_UmbraOscillator1_type", boolValue ("umbra_wrap_on"), false);
    parameters->setParameterValue ("Synth_voice_0_KeyboardFollow1_bend",
                                   (float) persistedSettings.getDoubleValue ("pitch_bend_range"), false);
}

int KST_ModelManager::getPersistedInt (juce::StringRef key) const
{
    return persistedSettings.getIntValue (key);
}
