#pragma once

#include <juce_graphics/juce_graphics.h>

// The named fonts the parameter controls draw with, taken from the default look-and-feel
// (the editor installs LookAndFeel_KST as the default).
namespace KST_ParameterFonts
{
    juce::Font defaultFont(); // 14 px text font
    juce::Font smallFont(); // 12 px text font
    juce::Font valueFont(); // 20 px number face
    juce::Font numberFont(); // 20 px number face
    juce::Font largeNumberFont(); // 34 px number face

    // Width of the text in the font, rounded up to whole pixels.
    int textWidth (const juce::Font& font, const juce::String& text);
}
