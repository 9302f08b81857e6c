/*
 * Trims typed names and tests them against a set of refused punctuation and against control
 * characters.
 */
#include "ui/editor/KST_PresetNameRules.h"

juce::String KST_PresetNameRules::tidy (const juce::String& typed)
{
    return typed.trim();
}

namespace
{
    bool hasControlCharacters (const juce::String& name)
    {
        for (auto p = name.getCharPointer(); ! p.isEmpty(); ++p)
        {
            const auto c = *p;
            // C0 controls, DEL and the C1 range 0x80 to 0x9f all count.
            if (c < 0x20 || (c >= 0x7f && c < 0xa0))
                return true;
        }
        return false;
    }
}

bool KST_PresetNameRules::hasRefusedCharacters (const juce::String& name)
{
    return hasIllegalNameCharacters (name) || hasControlCharacters (name);
}

bool hasIllegalNameCharacters (const juce::String& name)
{
    return name.containsAnyOf ("*.\"/\\[]:;|=,");
}
