#include "content/KST_PresetManager.h"

#include <juce_audio_processors/juce_audio_processors.h>

KST_PresetManager::KST_PresetManager (KST_ProcessorInterface* p)
    : processor (p), currentPreset (std::make_unique<juce::XmlElement> ("mirel_preset"))
{
    auto* info = currentPreset->createNewChildElement ("info");
    info->setAttribute ("name", "Default");
}

KST_PresetManager::~KST_PresetManager() = default;

std::unique_ptr<juce::XmlElement> KST_PresetManager::getCurrentPresetXml() const
{
    const juce::ScopedLock sl (presetLock);
    return std::make_unique<juce::XmlElement> (*currentPreset);
}

bool KST_PresetManager::loadStateInformation (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return false;

    auto state = juce::AudioProcessor::getXmlFromBinary (data, sizeInBytes);
    if (state == nullptr)
        return false;

    auto* preset = state->getChildByName ("mirel_preset");
    if (preset == nullptr)
        return false;

    auto copy = std::make_unique<juce::XmlElement> (*preset);
    const juce::ScopedLock sl (presetLock);
    currentPreset = std::move (copy);
    return true;
}

void KST_PresetManager::loadRequestedPreset()
{
    loadRequested.store (false);
}

juce::String KST_PresetManager::getCurrentPresetName() const
{
    const juce::ScopedLock sl (presetLock);
    if (auto* info = currentPreset->getChildByName ("info"))
        return info->getStringAttribute ("name");
    return {};
}
