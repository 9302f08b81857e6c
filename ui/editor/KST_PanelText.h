#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class KST_NumberDisplaySlider;

// Fixed captions of the panels. Their boxes are measured for the design's text face; a wider
// face would cut them short with an ellipsis, so a box grows to its text, away from the side
// the text is justified to.
namespace KST_PanelText
{
    // The box widened to the text's width in the font where the text is wider.
    juce::Rectangle<int> fitBox (const juce::Font& font, const juce::String& text, juce::Rectangle<int> box,
                                 juce::Justification justification);

    // One line in the graphics' current colour, in the default font.
    void drawCaption (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> box,
                      juce::Justification justification);

    // Widens a number display, keeping its position, so that its caption and the arrows 5
    // pixels after it show whole.
    void fitCaption (KST_NumberDisplaySlider& display);
}
