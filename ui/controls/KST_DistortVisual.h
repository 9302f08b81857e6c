#pragma once

#include "core/framework/KST_DisplayTimer.h"
#include "core/framework/KST_ModuleDescriptors.h"
#include "core/framework/KST_Parameter.h"
#include "ui/controls/KST_Component.h"
#include "ui/controls/KST_ShownState.h"

#include <juce_gui_basics/juce_gui_basics.h>

class KST_EditorInterface;

// The distortion panel's glowing ring: grows, thickens and brightens with the tube
// distortion's level and turns from the accent yellow towards orange with the crunch. It polls
// the level every tick and is redrawn only when the ring's size or colour changes.
class KST_DistortVisual : public juce::Component,
                          public KST_ParameterListener,
                          public KST_Component,
                          public KST_DisplayTimer
{
public:
    explicit KST_DistortVisual (KST_EditorInterface* editor);
    ~KST_DistortVisual() override;

    void timerCallback() override;
    void parameterValueChanged (float value, float realValue, int parameterIndex, bool changed) override;
    void startAnimation() override;
    void stopAnimation() override;
    void paint (juce::Graphics&) override;

    // The ring's size parameter b for a level reading: 0 .. 6.1, 0 for a reading that is
    // not a number.
    static float ringScale (float driveLevel) noexcept;

    float driveLevel = 0.0f;
    float crunchAmount = 0.0f;
    int moduleIndex = KST_ModuleIndex::tubeDistortion;
    KST_Parameter* crunchParameter = nullptr;

private:
    KST_EditorInterface* editor;
    KST_ShownState<2> shown;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KST_DistortVisual)
};
