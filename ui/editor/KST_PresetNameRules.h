#pragma once

#include <juce_core/juce_core.h>

// What a name typed for a preset or a pack may hold. The preset list's rename, the save-as
// dialog and the new-pack form all trim what was typed and check it here before anything
// touches the disk.
namespace KST_PresetNameRules
{
    // Preset and pack names are typed into fields that take at most this many characters.
    constexpr int maxNameLength = 32;

    // The typed text without leading and trailing white space.
    juce::String tidy (const juce::String& typed);

    // True when the name holds a character that no preset or pack name may hold: one that
    // hasIllegalNameCharacters refuses, or a control character, which no file name should hold.
    bool hasRefusedCharacters (const juce::String& name);
}

// True when the name holds one of the twelve characters that preset names refuse:
// * . " / \ [ ] : ; | = ,
bool hasIllegalNameCharacters (const juce::String& name);
