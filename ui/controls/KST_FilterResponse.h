#pragma once

#include "core/framework/KST_Parameter.h"
#include "ui/controls/KST_DragGestures.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

class KST_EditorInterface;

// The magnitude response of the analog filter as its cutoff, resonance and type parameters
// set it, drawn from a fixed second-order design at 44.1 kHz; the handle dot drags cutoff
// (across) and resonance (up).
class KST_FilterResponse : public juce::Component,
                           public KST_ParameterListener
{
public:
    struct CurvePoint
    {
        float x = 0.0f, y = 0.0f;
        double frequency = 0.0;
    };

    struct BiquadCoefficients
    {
        double b0 = 0.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    };

    static constexpr int maxPoints = 800;

    explicit KST_FilterResponse (KST_EditorInterface* editor);
    ~KST_FilterResponse() override;

    void parameterValueChanged (float value, float realValue, int parameterIndex, bool changed) override;
    void resized() override;
    void paint (juce::Graphics&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;

    int frequencyToX (double frequency) const;
    double xToFrequency (double x) const;
    float yForDb (float decibels) const;
    // Fills the point frequencies and columns; returns how many points were filled.
    int fillFrequencies();
    // The linear power ratio the plot shows at f Hz (two identical sections in series).
    double magnitudeAt (double frequency) const;
    // Where the handle stands for the cutoff (across) and resonance (up); the dot is drawn in
    // (x - 8, y - 8, 10, 10) and caught within about 6.6 pixels of the point.
    juce::Point<float> handlePoint() const;

    int pointCount = 0;
    int filterType = 0;
    std::array<CurvePoint, maxPoints> points {};
    BiquadCoefficients highPassSection, lowPassSection;
    KST_Parameter* resonanceParameter = nullptr;
    KST_Parameter* cutoffParameter = nullptr;
    KST_Parameter* typeParameter = nullptr;
    int hoverState = 0;
    int helpId = -1;

private:
    void rebuildCurve();
    void updateCoefficients();
    void updateCurveY();
    float cutoffValue() const;
    float resonanceValue() const;

    KST_EditorInterface* editor;
    KST_DragGestures gestures;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KST_FilterResponse)
};

// The framed "filter" box around the response view.
class KST_FilterResponseContainer : public juce::Component
{
public:
    explicit KST_FilterResponseContainer (KST_EditorInterface* editor);
    ~KST_FilterResponseContainer() override;

    void paint (juce::Graphics&) override;

    std::unique_ptr<KST_FilterResponse> response;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KST_FilterResponseContainer)
};
