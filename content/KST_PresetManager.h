#pragma once

#include "core/KST_Message.h"

#include <atomic>
#include <memory>

class KST_ProcessorInterface;

// The current preset and the request to switch presets. Until the preset library exists, the
// current preset is a single element that the plug-in state carries unchanged.
class KST_PresetManager : public KST_MessageBroadcaster
{
public:
    explicit KST_PresetManager (KST_ProcessorInterface* processor);
    ~KST_PresetManager() override;

    // A new element of the current preset (root "mirel_preset"); the caller owns it.
    std::unique_ptr<juce::XmlElement> getCurrentPresetXml() const;

    // Reads a plug-in state blob and makes its "mirel_preset" child the current preset.
    // Returns false, changing nothing, when the blob holds no preset.
    bool loadStateInformation (const void* data, int sizeInBytes);

    bool isPresetRequested() const noexcept { return loadRequested.load(); }
    // Starts loading the requested entry and clears the request.
    void loadRequestedPreset();

    juce::String getCurrentPresetName() const;

    std::atomic<int> requestedIndex { -1 };
    std::atomic<bool> loadRequested { false };

private:
    KST_ProcessorInterface* processor;
    mutable juce::CriticalSection presetLock;
    std::unique_ptr<juce::XmlElement> currentPreset;
};
