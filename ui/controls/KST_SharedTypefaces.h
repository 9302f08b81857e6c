#pragma once

#include <juce_graphics/juce_graphics.h>

// The editor's two embedded typefaces, each made from its font data once per process on first
// use and shared by every look-and-feel, derived ones included: one parse of each font and one
// set of glyph outlines, however many editors, panels and dialogs are open. They stay until
// the framework shuts down (the plug-in is unloaded, or the process ends), so reopening an
// editor parses nothing again.
// Message thread only, like all font use of the editor.
namespace KST_SharedTypefaces
{
    // "AS Circular Book"
    juce::Typeface::Ptr circular();
    // "Bebas Neue Book"
    juce::Typeface::Ptr bebas();
} // namespace KST_SharedTypefaces
