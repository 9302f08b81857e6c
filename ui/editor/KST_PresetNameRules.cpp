#include "ui/editor/KST_PresetNameRules.h"

juce::String KST_PresetNameRules::tidy (const juce::String& typed)
{
    return typed.trim();
}

bool KST_PresetNameRules::hasControlCharacters (const juce::String& name)
{
    for (auto p = name.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (c < 0x20 || (c >= 0x7f && c < 0xa0))
            return true;
    }
    return false;
}

bool hasIllegalNameCharacters (const juce::String& name)
{
    return name.containsAnyOf ("*.\"/\\[]:;|=,");
}
