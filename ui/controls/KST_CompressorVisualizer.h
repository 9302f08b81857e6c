#pragma once

#include "core/framework/KST_DisplayTimer.h"
#include "core/framework/KST_ModuleDescriptors.h"
#include "core/framework/KST_Parameter.h"
#include "ui/controls/KST_Component.h"
#include "ui/controls/KST_DragGestures.h"
#include "ui/controls/KST_ShownState.h"

#include <juce_gui_basics/juce_gui_basics.h>

class KST_EditorInterface;

// Scrolling strip chart of the compressor: input level as grey columns, gain reduction as a
// darker trace, one pixel per tick, newest on the left; the threshold is drawn on top with a
// "threshold" tag and set by dragging vertically anywhere in the chart, one gesture per drag.
// Once every column shows the same reading (silence, above all), scrolling would give the same
// picture: the chart then stands still and nothing is redrawn until the reading changes.
class KST_CompressorVisualizer : public KST_Component,
                                 public KST_ParameterListener,
                                 public KST_DisplayTimer,
                                 public juce::Component
{
public:
    static constexpr int thresholdIndex = KST_ParameterIndex::compressor1Threshold;

    // Reads the meters that the engine publishes for the compressor at that module index.
    explicit KST_CompressorVisualizer (KST_EditorInterface* editor, int compressorModule = KST_ModuleIndex::compressor);
    ~KST_CompressorVisualizer() override;

    void startAnimation() override;
    void stopAnimation() override;
    void timerCallback() override;
    void parameterValueChanged (float value, float realValue, int index, bool changed) override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void visibilityChanged() override;

    // dB value to its pixel row, keeping 10 free pixels at the top and at the bottom.
    float yForLevel (float decibels) const;

    const juce::Image& getHistoryImage() const noexcept { return historyImage; }

    KST_EditorInterface* const editor;
    const int compressorModule;
    KST_Parameter* parameter = nullptr;
    const ParameterDefinition definition;
    float previousGainY = 0.0f;
    int helpId = -1;

private:
    const juce::NormalisableRange<float> range;
    juce::Image historyImage;
    KST_DragGestures dragGesture;
    // The last column drawn (level row, previous and new gain rows) and how many ticks in a row
    // drew it.
    std::array<float, 3> lastColumn {};
    int sameColumns = 0;
    // The threshold as last asked to be drawn: its listener leaves the redraw to the tick.
    KST_ShownState<1> shownThreshold;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KST_CompressorVisualizer)
};
