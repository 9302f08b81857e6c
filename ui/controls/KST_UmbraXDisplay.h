#pragma once

#include "core/framework/KST_DisplayTimer.h"
#include "core/framework/KST_Parameter.h"
#include "core/framework/KST_ParameterDefinition.h"
#include "ui/controls/KST_Component.h"
#include "ui/controls/KST_ShownState.h"

#include <juce_gui_basics/juce_gui_basics.h>

class KST_EditorInterface;

// The Umbra page's harmonic display: the fundamental and three overtones of the pitch class
// the oscillator plays, as bars on a logarithmic axis from 30 to 260 Hz. Parameter changes and
// the pitch class show at the next tick, which redraws only when one of them changed.
class KST_UmbraXDisplay : public juce::Component,
                          public KST_DisplayTimer,
                          public KST_ParameterListener,
                          public KST_Component
{
public:
    explicit KST_UmbraXDisplay (KST_EditorInterface* editor);
    ~KST_UmbraXDisplay() override;

    void timerCallback() override;
    void parameterValueChanged (float, float, int, bool) override {}
    void startAnimation() override;
    void stopAnimation() override;
    void paint (juce::Graphics&) override;

    int frequencyToX (float frequency) const;
    float levelToY (float decibels) const;

    double minFrequency = 30.0, maxFrequency = 260.0;
    double leftMargin = 15.0, rightMargin = 5.0;
    KST_Parameter* intensityParameter = nullptr;
    KST_Parameter* subLevelParameter = nullptr;
    KST_Parameter* overtonesParameter = nullptr;
    juce::NormalisableRange<float> range;
    ParameterDefinition definition;
    int currentPitchClass = -1;

private:
    void bar (juce::Graphics&, float frequency, float decibels) const;

    KST_EditorInterface* editor;
    KST_ShownState<4> shown;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KST_UmbraXDisplay)
};
