#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// Icon artwork of the sound panel's three sources and its small switches, as SVG text. The
// source icons are drawn in black, the colour their owners replace.
namespace KST_SoundIcons
{
    extern const char* const rings16; // the synth: two concentric rings, 16 x 16
    extern const char* const rings12; // the same at 12 x 12
    extern const char* const bars13x16; // the sampler: four vertical bars of falling height, 13 x 16
    extern const char* const bars12; // the same at 12 x 12
    extern const char* const waves14; // the Umbra: three stacked wavy lines, 14 x 14

    // A small keyboard, 14 x 12: a white outline and key divisions with three grey black keys
    // outlined in white; for buttons that tint white.
    extern const char* const keyboard;

    // The artwork with its black replaced by the colour; null when the text is not SVG.
    std::unique_ptr<juce::Drawable> create (const char* svgText, juce::Colour colour);
}
