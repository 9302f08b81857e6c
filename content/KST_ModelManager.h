#pragma once

#include "core/KST_Message.h"

#include <juce_data_structures/juce_data_structures.h>

class KST_ProcessorInterface;

// The user's settings. Until the settings file is read and written, the persisted set holds
// the first-run values in memory only.
class KST_ModelManager : public juce::PropertySet,
                         public KST_MessageListener
{
public:
    explicit KST_ModelManager (KST_ProcessorInterface* processor);
    ~KST_ModelManager() override = default;

    void messageReceived (KST_Message*) override {}

    // The integer of a persisted setting: leading white space skipped, an optional sign, then
    // the leading decimal digits; 0 when absent or when no digit follows.
    int getPersistedInt (juce::StringRef key) const;

    juce::PropertySet persistedSettings { false };

private:
    KST_ProcessorInterface* processor;
};
