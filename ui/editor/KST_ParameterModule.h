#pragma once

#include "core/framework/KST_Parameter.h"
#include "ui/controls/KST_Component.h"

#include <juce_gui_basics/juce_gui_basics.h>

class KST_EditorInterface;

// Base of an effect panel that dims together with its module: bound to the module's on/off
// parameter (1 = on, 0 = off), it fades its registered components between the normal look
// (fadeAmount 0) and the dimmed look (fadeAmount 1) in ten steps of 0.1, one per 16 ms tick.
// The editor's opening refresh (changed = false) sets the state at once, without a fade.
class KST_ParameterModule : public KST_ParameterListener,
                            public juce::Timer,
                            public juce::Button::Listener
{
public:
    KST_ParameterModule (KST_EditorInterface* editor, int parameterIndex);
    ~KST_ParameterModule() override;

    void parameterValueChanged (float normalisedValue, float realValue, int parameterIndex, bool valueChanged) override;
    // Appends the component unless it is registered already.
    virtual void addFadingComponent (KST_FadingComponent* component);

    void timerCallback() override;

    void buttonClicked (juce::Button*) override {}
    void buttonStateChanged (juce::Button*) override {}

    static constexpr int fadeIntervalMs = 16;

    float fadeValue = 0.0f;
    // 0: the running fade moves towards 1 (dimming); 1: towards 0 (restoring).
    int fadeDirection = 0;
    KST_Parameter* parameter = nullptr;
    juce::Array<KST_FadingComponent*> fadingComponents;

private:
    void setFadeOfAll (float amount);

    JUCE_DECLARE_NON_COPYABLE (KST_ParameterModule)
};
