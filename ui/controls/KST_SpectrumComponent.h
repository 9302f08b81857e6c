#pragma once

#include "core/framework/KST_DisplayTimer.h"
#include "ui/controls/KST_Component.h"
#include "ui/controls/KST_ShownState.h"

#include <juce_gui_basics/juce_gui_basics.h>

class KST_EditorInterface;

// The spectra of the synth path, the sampler path and the Umbra oscillator as three curves
// over ten octaves from 20 Hz, with the low-end bands marked and a frequency read-out under
// the pointer. Repaints only when an analyser has a new frame that changes the curves, or the
// pointer's read-out moved; silence below the floor draws nothing.
class KST_SpectrumComponent : public KST_Component,
                              public juce::Component,
                              public KST_DisplayTimer
{
public:
    // The axis labels under the plot; they follow the display's plot area.
    class FrequencyCaption : public juce::Component
    {
    public:
        explicit FrequencyCaption (KST_SpectrumComponent* spectrum);
        ~FrequencyCaption() override;

        void paint (juce::Graphics&) override;
        void resized() override;

        static constexpr int numLabels = 8;
        juce::OwnedArray<juce::Label> labels;
        KST_SpectrumComponent* spectrum;

    private:
        int labelX (int index) const;
    };

    static const juce::String bandNames[3];

    explicit KST_SpectrumComponent (KST_EditorInterface* editor);
    ~KST_SpectrumComponent() override;

    // Overlays do not pause the spectrum.
    void startAnimation() override {}
    void stopAnimation() override {}

    void timerCallback() override;
    void resized() override;
    void paint (juce::Graphics&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;

    void showBandHelp (float frequency);
    float frequencyToX (float frequency) const;
    float xToFrequency (float x) const;

    KST_EditorInterface* editor;
    FrequencyCaption caption { this };
    int captionHeight = 50;
    juce::Rectangle<int> plotArea;
    juce::Path curvePath;
    juce::Image synthFillImage, samplerFillImage, umbraFillImage;
    juce::Value hoveredFrequency;
    bool isHovering = false;
    int mouseX = 0;
    bool analysersOn = false;

private:
    void updateFillImages();
    void paintBandNames (juce::Graphics&, int x30, int x65, int x260);
    void paintHoverReadout (juce::Graphics&);

    // The hover read-out as last asked to be drawn (shown, line, frequency).
    KST_ShownState<3> shownReadout;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KST_SpectrumComponent)
};
