#pragma once

#include "core/framework/KST_Message.h"

#include <juce_data_structures/juce_data_structures.h>

class KST_ProcessorInterface;

// The user's settings. The base set holds the panel states that live in memory only;
// persistedSettings is read from "settings.xml" in the main folder at construction (with
// defaults for a first run and for missing keys) and written by saveSettings. Values are
// text: true is "1", false the empty text. Both sets guard themselves with their own lock.
class KST_ModelManager : public juce::PropertySet,
                         public KST_MessageListener
{
public:
    explicit KST_ModelManager (KST_ProcessorInterface* processor);
    // Saves the persisted settings.
    ~KST_ModelManager() override;

    void messageReceived (KST_Message*) override {}

    juce::File getSettingsFile() const;
    // Writes persistedSettings through a temporary file; a failure leaves the previous file.
    bool saveSettings();
    // Pushes the settings that shadow parameters into those parameters (and the engine).
    void applySettingsToParameters();

    // The integer of a persisted setting: leading white space skipped, an optional sign, then
    // the leading decimal digits; 0 when absent or when no digit follows.
    int getPersistedInt (juce::StringRef key) const;

    juce::PropertySet persistedSettings { false };

private:
    void fillFirstRunValues();
    void fillMissingValues();

    KST_ProcessorInterface* processor;

    JUCE_DECLARE_NON_COPYABLE (KST_ModelManager)
};
