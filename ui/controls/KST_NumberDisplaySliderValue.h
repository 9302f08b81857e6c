#pragma once

#include "ui/controls/KST_ParameterSlider.h"

// A parameter's value drawn as a number (and unit) that the user drags up and down. It tells
// its host by action messages whether the mouse is over it or pressing it.
class KST_NumberDisplaySliderValue : public KST_ParameterSlider,
                                     public juce::ActionBroadcaster
{
public:
    // displayMode 0-4 chooses the text layout and the drag distance.
    KST_NumberDisplaySliderValue (KST_EditorInterface* editor, int parameterIndex, juce::Colour textColour,
                                  int displayMode);

    void paint (juce::Graphics& g) override;
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

    // Pixels of vertical drag for the full range in a display mode.
    static int dragDistanceForMode (int displayMode);
    // Where the unit starts after a value text W pixels wide: on a 3-pixel grid, k further.
    static int unitPosition (int valueWidth, int k);

    static const juce::String mouseEnterMessage, mouseDownMessage, mouseExitMessage;

    const juce::Colour textColour;
    const int displayMode;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KST_NumberDisplaySliderValue)
};
