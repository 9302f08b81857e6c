#include "content/KST_ModelManager.h"

KST_ModelManager::KST_ModelManager (KST_ProcessorInterface* p)
    : juce::PropertySet (true), processor (p)
{
    setValue ("soundpanel_subpanel", "synth");
    setValue ("oscillatorpanel_envelopepanel", "filter");

    persistedSettings.setValue ("helptooltip_enabled", "1");
    persistedSettings.setValue ("interface_zoom_factor", "1.0");
    persistedSettings.setValue ("resetPhase_enabled", juce::var());
    persistedSettings.setValue ("legacySampleRate_enabled", juce::var());
    persistedSettings.setValue ("spectrum_setting", "2");
    persistedSettings.setValue ("umbra_mode", "0");
    persistedSettings.setValue ("apply_blue_env_sampler", "1");
    persistedSettings.setValue ("mag_level_metering", juce::var());
    persistedSettings.setValue ("bypass_blue_env_sampler", juce::var());
    persistedSettings.setValue ("crossfade_to_sample_start", "1");
    persistedSettings.setValue ("reset_adsr_to_zero", juce::var());
    persistedSettings.setValue ("umbra_wrap_on", "1");
    persistedSettings.setValue ("pitch_bend_range", "1.0");
}

int KST_ModelManager::getPersistedInt (juce::StringRef key) const
{
    return persistedSettings.getValue (key).getIntValue();
}
