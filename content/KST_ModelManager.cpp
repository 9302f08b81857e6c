#include "content/KST_ModelManager.h"

#include "content/KST_FileManager.h"
#include "content/KST_SettingsKeys.h"
#include "core/framework/KST_ParameterManager.h"
#include "core/framework/KST_ProcessorInterface.h"

namespace
{
    // A key counts as missing when it is absent or holds this text.
    const char* const missingText = "n/a";
}

KST_ModelManager::KST_ModelManager (KST_ProcessorInterface* p) : juce::PropertySet (true), processor (p)
{
    setValue (KST_SettingsKey::soundPanelPage, "synth");
    setValue (KST_SettingsKey::envelopePanelPage, "filter");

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
    persistedSettings.setValue (KST_SettingsKey::helpTips, "1");
    persistedSettings.setValue (KST_SettingsKey::interfaceZoom, "1.0");
    persistedSettings.setValue (KST_SettingsKey::resetPhase, empty);
    persistedSettings.setValue (KST_SettingsKey::legacySampleRate, empty);
    persistedSettings.setValue (KST_SettingsKey::spectrum, "2");
    persistedSettings.setValue (KST_SettingsKey::umbraMode, "0");
    persistedSettings.setValue (KST_SettingsKey::applyBlueEnvelopeToSampler, "1");
    persistedSettings.setValue (KST_SettingsKey::magnitudeLevelMetering, empty);
    persistedSettings.setValue (KST_SettingsKey::bypassBlueEnvelopeForSampler, empty);
    persistedSettings.setValue (KST_SettingsKey::crossfadeToSampleStart, "1");
    persistedSettings.setValue (KST_SettingsKey::resetEnvelopeToZero, empty);
    persistedSettings.setValue (KST_SettingsKey::umbraWrap, "1");
    persistedSettings.setValue (KST_SettingsKey::pitchBendRange, "1.0");
}

void KST_ModelManager::fillMissingValues()
{
    auto fillWhenMissing = [this] (const char* key, const juce::var& value)
    {
        if (persistedSettings.getValue (key, missingText) == missingText)
            persistedSettings.setValue (key, value);
    };

    // Zero is not a resolution: absent, empty, "0" and text that is not a number all count.
    if (persistedSettings.getIntValue (KST_SettingsKey::spectrum) == 0)
        persistedSettings.setValue (KST_SettingsKey::spectrum, "2");

    fillWhenMissing (KST_SettingsKey::umbraMode, "0");
    fillWhenMissing (KST_SettingsKey::bypassBlueEnvelopeForSampler, juce::var());
    fillWhenMissing (KST_SettingsKey::magnitudeLevelMetering, "0");
    fillWhenMissing (KST_SettingsKey::crossfadeToSampleStart, "1");
    fillWhenMissing (KST_SettingsKey::resetEnvelopeToZero, "1");
    fillWhenMissing (KST_SettingsKey::umbraWrap, "1");
    fillWhenMissing (KST_SettingsKey::pitchBendRange, "1.0");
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

    const auto resetPhase = (float) persistedSettings.getIntValue (KST_SettingsKey::resetPhase);
    for (int index :
         { KST_ParameterIndex::umbraOscillator1PhaseResetOn, KST_ParameterIndex::analogOscillator1PhaseResetOn })
        if (auto* parameter = parameters->getParameter (index))
            parameter->setValue (resetPhase);

    // The retrigger mode is not stored in presets either, so it follows its setting too
    // rather than whatever the last load left.
    if (auto* retrigger = parameters->getParameter (KST_ParameterIndex::keyboardFollow1RetriggMode))
        retrigger->setValueNotifyingHostAndListeners (retrigger->getRange().convertTo0to1 (
            (float) persistedSettings.getIntValue (KST_SettingsKey::retriggerMode)));

    // "bypass_blue_env_sampler" goes to the level manager's sampler envelope choice, which
    // the voice does not offer yet.

    auto boolValue = [this] (const char* key) { return persistedSettings.getBoolValue (key) ? 1.0f : 0.0f; };
    parameters->setParameterValue (KST_ParameterIdentifier::sampler1Xfade,
                                   boolValue (KST_SettingsKey::crossfadeToSampleStart), false);
    parameters->setParameterValue (KST_ParameterIdentifier::adsr2ZeroReset,
                                   boolValue (KST_SettingsKey::resetEnvelopeToZero), false);
    parameters->setParameterValue (KST_ParameterIdentifier::umbraOscillator1Type,
                                   boolValue (KST_SettingsKey::umbraWrap), false);
    parameters->setParameterValue (KST_ParameterIdentifier::keyboardFollow1Bend,
                                   (float) persistedSettings.getDoubleValue (KST_SettingsKey::pitchBendRange), false);
}

int KST_ModelManager::getPersistedInt (juce::StringRef key) const
{
    return persistedSettings.getIntValue (key);
}
