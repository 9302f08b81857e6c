#pragma once

#include "ui/controls/KST_ParameterSlider.h"

// The limiter's stereo width (parameter 109) drawn as the upper half of a disc seen edge-on:
// a half disc at full width, a narrowing wedge as the width shrinks, a vertical line and
// "off" when it is gone. Dragged up and down like a number readout; shown width is
// (1 - value) * 100 %, and values above 0.98 count as off.
class KST_StereoWidthParamControl : public KST_ParameterSlider
{
public:
    explicit KST_StereoWidthParamControl (KST_EditorInterface* editor);

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

    static constexpr int parameterIndexOfWidth = KST_ParameterIndex::limiter1Width;
    static constexpr float offThreshold = 0.98f;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KST_StereoWidthParamControl)
};
