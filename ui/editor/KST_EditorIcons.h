#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// The editor's own icon artwork as SVG text, white where the owners tint, and the maker's logo
// set as text in the editor's typeface.
namespace KST_EditorIcons
{
    // The preset name button's arrows, 12 x 7 chevrons.
    extern const char* const chevronUp;
    extern const char* const chevronDown;
    // The settings menu button: three horizontal lines, 13 x 11.
    extern const char* const menuLines;
    // The record button: a cassette tape, 31 x 21, and the finished recording: a sheet with a
    // folded corner, 71 x 85.
    extern const char* const cassette;
    extern const char* const waveFile;
    // The recorder's cancel button: a circle with an x, 37 x 37.
    extern const char* const circledCross;

    // The maker's name in the editor's default typeface, filled white, as large as fits in
    // width x height.
    std::unique_ptr<juce::Drawable> createMakerLogo (float width, float height);
}
