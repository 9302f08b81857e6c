#pragma once

#include "core/framework/KST_DisplayTimer.h"
#include "core/framework/KST_Parameter.h"
#include "ui/controls/KST_GlideFeedback.h"

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class KST_EditorInterface;

// A small picture of the glide shape set by the glide-curve parameter, with a dot that
// follows a running glide, polled every 12 ms from the glide progress the engine publishes.
// Not editable with the mouse, and never paused.
class KST_LegatoCurve : public juce::Component,
                        public KST_ParameterListener,
                        public KST_DisplayTimer
{
public:
    explicit KST_LegatoCurve (KST_EditorInterface* editor);
    ~KST_LegatoCurve() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void parameterValueChanged (float normalisedValue, float realValue, int parameterIndex, bool flag) override;
    void timerCallback() override;

    // Progress of the glide (0..1) at the point d (0..1) of its time, for the curve value c:
    // below 0.5 slow start and fast end, above it the reverse, linear at 0.5.
    static float glideShape (float d, float c) noexcept;

    GlideFeedback* getGlideDot() const noexcept { return glideDot.get(); }

    static constexpr int curveParameterIndex = KST_ParameterIndex::keyboardFollow1Curve;
    static constexpr int periodMs = 12;
    static constexpr float verticalMargin = 6.0f, horizontalMargin = 2.0f, dotRadius = 2.0f;

    KST_EditorInterface* const editor;
    KST_Parameter* curveParameter = nullptr;
    float curveHeight = 0.0f;
    float curveValue = 0.5f;

private:
    std::unique_ptr<GlideFeedback> glideDot;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KST_LegatoCurve)
};
