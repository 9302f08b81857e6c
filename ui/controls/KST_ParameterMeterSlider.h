#pragma once

#include "core/framework/KST_DisplayTimer.h"
#include "ui/controls/KST_Component.h"
#include "ui/controls/KST_ParameterBinding.h"
#include "ui/controls/KST_PopupDisplayComponent.h"
#include "ui/controls/KST_ShownState.h"

#include <memory>

// A mixer channel strip: a narrow fader bound to the channel's level, with the channel's
// level meter drawn over it. Coloured while the channel is on, grey while it is off. The meter
// is polled every tick but redrawn only when its bar or the channel's colours change.
class KST_ParameterMeterSlider : public juce::Slider,
                                 public KST_ParameterBinding,
                                 public KST_DisplayTimer,
                                 public KST_Component
{
public:
    KST_ParameterMeterSlider (KST_EditorInterface* editor, int levelParameterIndex, int meterId,
                              int channelOnParameterIndex);
    ~KST_ParameterMeterSlider() override;

    void startAnimation() override;
    void stopAnimation() override;
    void timerCallback() override;

    void parameterValueChanged (float value, float realValue, int index, bool changed) override;

    void paint (juce::Graphics& g) override;
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;

    void setMeterColour (juce::Colour colour) { meterColour = colour; }
    void setMeterValue (float decibels);
    // Pixel row of the top of the meter bar for the current reading.
    float yForLevel() const;

    KST_PopupDisplayComponent* getBubble() const noexcept { return bubble.get(); }

    KST_Parameter* channelOnParameter = nullptr;
    bool channelOn = false;
    const int meterId;
    float meterDb = -100.0f;
    // Written by the panel right after construction.
    juce::Colour meterColour { 0xfffcc400 };

private:
    void pollMeter();
    // Repaints when the meter's bar or the channel's state differ from what was last asked for.
    void repaintIfChanged();

    const int channelOnParameterIndex;
    juce::NormalisableRange<float> range;
    std::unique_ptr<KST_PopupDisplayComponent> bubble;
    KST_ShownState<2> shown;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KST_ParameterMeterSlider)
};

// Linear meter reading to dB: -100 for silence and below, never under -100.
float kstMeterToDb (float linear);
