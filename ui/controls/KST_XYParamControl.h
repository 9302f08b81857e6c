#pragma once

#include "core/framework/KST_Parameter.h"
#include "ui/controls/KST_DragGestures.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class KST_EditorInterface;

// The Umbra oscillator's pad: a labelled handle dragged inside a purple area. The two-
// parameter form moves in both directions (x: intensity, height: overtones level); the one-
// parameter form stays centred and moves only up and down (height: sub level). The height
// parameter is shown in dB beside the handle. Every drag event writes at once; one change
// gesture per parameter spans the drag.
class KST_XYParamControl : public juce::Component,
                           public KST_ParameterListener
{
public:
    struct TwoParameters
    {
    };
    struct OneParameter
    {
    };

    KST_XYParamControl (KST_EditorInterface* editor, const juce::String& label, TwoParameters);
    KST_XYParamControl (KST_EditorInterface* editor, const juce::String& label, OneParameter);
    ~KST_XYParamControl() override;

    void paint (juce::Graphics& g) override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;

    void parameterValueChanged (float normalisedValue, float realValue, int parameterIndex, bool flag) override;

    // Handle geometry for the current size and positions.
    int handleWidth() const;
    juce::Point<float> handleCentre() const;
    juce::Rectangle<float> handleBounds() const;

    static constexpr int intensityIndex = KST_ParameterIndex::umbraOscillator1Intensity,
                         overtonesIndex = KST_ParameterIndex::umbraOscillator1OvertonesLevel,
                         subLevelIndex = KST_ParameterIndex::umbraOscillator1SubLevel;
    static constexpr juce::uint32 purple = 0xffb545ec;

    KST_EditorInterface* const editor;
    const bool singleParameter;
    bool overHandle = false;
    float xPosition = 0.5f;
    float yPosition = 0.5f;
    const juce::String label;
    KST_Parameter* xParameter = nullptr;
    KST_Parameter* yParameter = nullptr;
    int helpId = -1;

private:
    KST_XYParamControl (KST_EditorInterface* editor, const juce::String& label, bool single);

    const int xIndex, yIndex;
    KST_DragGestures gestures;
    std::unique_ptr<juce::Drawable> verticalArrows, verticalArrowsHover;
    std::unique_ptr<juce::Drawable> horizontalArrows, horizontalArrowsHover;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KST_XYParamControl)
};
