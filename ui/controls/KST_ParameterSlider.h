#pragma once

#include "ui/controls/KST_Component.h"
#include "ui/controls/KST_ParameterBinding.h"
#include "ui/controls/KST_PopupDisplayComponent.h"

#include <memory>

// The flat bar slider of a parameter: a filled bar with a 4-pixel thumb, optionally drawn
// from the centre, and optionally a value bubble while pressed whose title names the kind of
// value ("Level ", "Time  ", ...) and whose value line is formatted with the parameter's unit.
// Also the base of the number readouts and of the stereo width control.
class KST_ParameterSlider : public juce::Slider,
                            public KST_ParameterBinding,
                            public KST_FadingComponent
{
public:
    KST_ParameterSlider (KST_EditorInterface* editor, int parameterIndex, bool bubbleEnabled);
    ~KST_ParameterSlider() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;

    void parameterValueChanged (float value, float realValue, int index, bool changed) override;
    void fadeChanged() override;

    KST_PopupDisplayComponent* getBubble() const noexcept { return bubble.get(); }

    // Set by the owner right after construction.
    juce::Colour valueColour { 0xfffcc400 };
    bool bipolar = false;

    const bool bubbleEnabled;

private:
    void updateBubbleTexts();

    std::unique_ptr<KST_PopupDisplayComponent> bubble;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KST_ParameterSlider)
};
