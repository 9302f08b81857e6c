/*
 * Defines the fixed display texts that the header declares, each a namespace-scope constant built
 * once at static initialisation.
 */
#include "core/framework/KST_DisplayTexts.h"

namespace KST_DisplayTexts
{
    const juce::String mainTypefaceName ("AS Circular Book");
    const juce::String valueTypefaceName ("Bebas Neue Book");

    // Indexed by distortion type 0 to 4, so its five entries line up with distortionTypeNames
    // below.
    const juce::StringArray distortionCharacterLabels { "fatness", "tone", "fizz", "heat", "amount" };
    const juce::StringArray spectrumBandLabels { "sub", "main bass", "harmonics" };

    const juce::StringArray waveTypeNames { "Sine", "Triangle", "Saw", "Square" };
    const juce::StringArray filterTypeNames { "Lo-Pass", "Band", "Hi-Pass" };
    const juce::StringArray distortionTypeNames { "Dark", "Over", "Grunge", "Tube", "None" };
}
