#pragma once

#include <juce_core/juce_core.h>

// Fixed texts shared by the engine side and the editor. Read-only; indexing a list outside
// its range gives an empty text (juce::StringArray's operator[]).
namespace KST_DisplayTexts
{
    extern const juce::String mainTypefaceName;
    extern const juce::String valueTypefaceName;

    // The label for the current distortion type 0 to 4.
    extern const juce::StringArray distortionCharacterLabels;
    // The spectrum display's three frequency bands.
    extern const juce::StringArray spectrumBandLabels;

    // Names shown for the wave, filter and distortion type parameters.
    extern const juce::StringArray waveTypeNames;
    extern const juce::StringArray filterTypeNames;
    extern const juce::StringArray distortionTypeNames;
}
