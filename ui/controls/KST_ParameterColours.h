#pragma once

#include <juce_graphics/juce_graphics.h>

// Colours the knob, the bar slider and the number readouts share, each blended toward its
// dimmed colour by the control's fadeAmount (0 = normal, 1 = fully dimmed).
namespace KST_ParameterColours
{
    // The groove: lighter under the mouse, toward its darker(0.65) when dimmed.
    juce::Colour trackColour (bool hover, float fadeAmount);
    // The value arc or bar, toward 0xff303030.
    juce::Colour valueColour (juce::Colour colour, float fadeAmount);
    // The pointer or thumb, toward the dark grey of brightness 0.3.
    juce::Colour thumbColour (float fadeAmount);
    // Texts, toward 0xff3c3c3c.
    juce::Colour textColour (juce::Colour colour, float fadeAmount);
}
