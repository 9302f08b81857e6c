#pragma once

#include "ui/controls/KST_Component.h"
#include "ui/controls/KST_ParameterBinding.h"
#include "ui/controls/KST_PopupDisplayComponent.h"

#include <memory>

// The 60 x 60 rotary knob of a parameter. Its value is the parameter's normalised value; a
// drag of dx right and dy down moves it by (dx - dy) / 250. While pressed it shows a value
// bubble with the raw real value.
class KST_ParameterKnob : public juce::Slider,
                          public KST_ParameterBinding,
                          public KST_FadingComponent
{
public:
    KST_ParameterKnob (KST_EditorInterface* editor, int parameterIndex);
    ~KST_ParameterKnob() override;

    void paint (juce::Graphics& g) override;
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;

    void parameterValueChanged (float value, float realValue, int index, bool changed) override;
    void fadeChanged() override;

    KST_PopupDisplayComponent* getBubble() const noexcept { return bubble.get(); }

    const bool bubbleEnabled = true;

private:
    juce::String bubbleValueText();

    std::unique_ptr<KST_PopupDisplayComponent> bubble;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KST_ParameterKnob)
};
