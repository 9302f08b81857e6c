#pragma once

#include "core/framework/KST_DisplayTimer.h"
#include "core/framework/KST_Parameter.h"
#include "ui/controls/KST_Component.h"
#include "ui/controls/KST_GlideFeedback.h"

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

class KST_EditorInterface;

// Graphical attack/decay/sustain/release editor of one envelope module. Four round handles
// drag the four parameters; writes are deferred to an asynchronous update so a burst of drag
// events costs one parameter write. While a note sounds a dot follows the envelope's stage
// and level, polled from the engine's meters every 16 ms.
class KST_ParameterADSR : public juce::Component,
                          public KST_ParameterListener,
                          public juce::AsyncUpdater,
                          public KST_DisplayTimer,
                          public KST_Component
{
public:
    enum Handle
    {
        noHandle = -1,
        attackHandle = 0,
        decayHandle,
        sustainHandle,
        releaseHandle
    };

    KST_ParameterADSR (KST_EditorInterface* editor, juce::Colour colour, int attackIndex, int decayIndex,
                       int sustainIndex, int releaseIndex, int envelopeModuleIndex);
    ~KST_ParameterADSR() override;

    void resized() override;
    void updateGeometry();
    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseMove (const juce::MouseEvent& e) override;

    void parameterValueChanged (float normalisedValue, float realValue, int parameterIndex, bool flag) override;
    void handleAsyncUpdate() override;
    void timerCallback() override;

    void startAnimation() override;
    void stopAnimation() override;

    // Segment levels 0..1 for the position t (0..1) along a segment.
    float attackLevel (float t) const noexcept;
    float decayLevel (float t) const noexcept;
    float releaseLevel (float t) const noexcept;

    // Centre of a handle; the origin for noHandle.
    juce::Point<float> handleCentre (int handle) const noexcept;
    // Whether the point lies within 10 pixels of the handle's centre in both directions.
    bool isOverHandle (int handle, juce::Point<float> p) const noexcept;
    // The last / first handle (in attack, decay, sustain, release order) over the point.
    int lastHandleAt (juce::Point<float> p) const noexcept;
    int firstHandleAt (juce::Point<float> p) const noexcept;

    EnvelopeNoteFeedback* getNoteDot() const noexcept { return noteDots.getFirst(); }

    static constexpr float x0 = 5.0f, y0 = 5.0f, handleRadius = 5.0f, dotHalfSize = 3.0f;
    static constexpr int animationPeriodMs = 16;

    KST_EditorInterface* const editor;
    KST_Parameter* attackParameter = nullptr;
    KST_Parameter* decayParameter = nullptr;
    KST_Parameter* sustainParameter = nullptr;
    KST_Parameter* releaseParameter = nullptr;
    float attackValue = 0.0f, decayValue = 0.0f, sustainValue = 0.0f, releaseValue = 0.0f;
    const int envelopeModule;
    const juce::Colour envelopeColour;
    // Opacity of the curve; the owner sets it (full until then).
    float strokeAlpha = 1.0f;
    // Without it only the curve is drawn; set by the owner.
    bool active = true;
    int dragHandle = noHandle;
    const float curvature = 1.0f;

    // Parameter indices in handle order.
    const int parameterIndices[4];

    float areaHeight = 0.0f, segmentWidth = 0.0f;
    float attackX = x0, decayX = x0, sustainY = y0, releaseStartX = x0, releaseEndX = x0;

private:
    KST_Parameter* parameterOf (int handle) const noexcept;
    float* valueOf (int handle) noexcept;
    juce::Path createCurve() const;

    juce::OwnedArray<EnvelopeNoteFeedback> noteDots;
    // The handle whose value the next asynchronous update writes. Kept apart from dragHandle
    // because the release clears dragHandle before a pending write is delivered.
    int pendingHandle = noHandle;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KST_ParameterADSR)
};
