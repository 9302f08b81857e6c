#pragma once

#include "content/KST_SampleManager.h"
#include "core/framework/KST_Message.h"
#include "core/framework/KST_Parameter.h"
#include "ui/editor/KST_SampleFiles.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class KST_EditorInterface;
class KST_WaveformView;

// Lies over the waveform view and shows the sampler's playback region: start and end markers
// with their flags, the fade-in and fade-out envelope and, with the loop on, the loop markers,
// band and crossfade ramps. Dragging a flag moves its marker onto the next zero crossing (the
// loop flags then read "+" for a rising and "-" for a falling one); dragging the band moves the
// loop. Every other mouse event passes on to the view below (zoom and pan). Accepts dropped
// audio files like the sample editor. Message thread only.
class KST_SampleEditorOverlay : public juce::Component,
                                public KST_ParameterListener,
                                public KST_SampleDropTarget,
                                public KST_MessageListener
{
public:
    enum DragTarget
    {
        none = -1,
        startMarker = 0,
        endMarker,
        loopStartMarker,
        loopEndMarker,
        loopBand
    };

    static constexpr float markerSize = 5.0f;
    static constexpr float bandHeight = 10.0f;
    static constexpr int tolerance = 10;

    KST_SampleEditorOverlay (KST_EditorInterface* editor, KST_WaveformView* waveformView);
    ~KST_SampleEditorOverlay() override;

    // The sample shown (its length and zero crossings); null when none is loaded.
    void setSample (std::shared_ptr<const KST_SampleSnapshot> sample);
    // Start 0, end 1, in 0, out 0.9, loop off, loop start 0, loop end 1, crossfade 0, and the
    // whole sample in view.
    void resetRegion();

    void parameterValueChanged (float value, float realValue, int parameterIndex, bool changed) override;
    void messageReceived (KST_Message* message) override;

    void paint (juce::Graphics& g) override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent&) override {}
    void resized() override {}

    // The marker zone under a point (press = true for a press, which takes y = 10 as the loop
    // row for the loop-start marker too), or none.
    DragTarget zoneAt (float x, int y, bool press) const;
    // The first crossing at or after p (as a fraction of the sample): its position and
    // direction; 1.0 and falling past the last crossing or without crossings.
    std::pair<float, bool> snap (float p) const;
    // x of a fraction of the sample with the current view.
    float xOf (float fraction) const;

    int getDragTarget() const noexcept { return dragTarget; }
    bool isLoopStartRising() const noexcept { return loopStartRising != 0; }
    bool isLoopEndRising() const noexcept { return loopEndRising != 0; }
    float getCrossfadeLength() const noexcept { return crossfadeLength; }
    float getFadeInEnd() const noexcept { return fadeInEnd; }
    float getFadeOutStart() const noexcept { return fadeOutStart; }

    int helpId = -1;

private:
    // A drop that loaded a sample resets the region.
    void sampleDropped() override { resetRegion(); }
    // The parameters a drag of the target moves.
    juce::Array<KST_Parameter*> parametersOf (int target) const;
    float valueOf (const KST_Parameter* p) const { return p != nullptr ? p->getValue() : 0.0f; }
    bool isLoopOn() const { return loopParameter != nullptr && loopParameter->getRealValue() != 0.0f; }
    void write (KST_Parameter* p, float value);
    void updateFades();
    void updateLoop();
    // The loop flags read the direction of the crossing at the loop points.
    void updateLoopDirections();
    float durationForPaint() const;
    float scale() const;
    float offset() const;

    KST_EditorInterface* editor;
    KST_WaveformView* waveformView;
    std::shared_ptr<const KST_SampleSnapshot> sample;

    KST_Parameter* startParameter = nullptr;
    KST_Parameter* endParameter = nullptr;
    KST_Parameter* fadeInParameter = nullptr;
    KST_Parameter* fadeOutParameter = nullptr;
    KST_Parameter* loopParameter = nullptr;
    KST_Parameter* loopStartParameter = nullptr;
    KST_Parameter* loopEndParameter = nullptr;
    KST_Parameter* crossfadeParameter = nullptr;

    float regionStart = 0.0f, regionEnd = 1.0f;
    float loopStart = 0.0f, loopEnd = 1.0f;
    float crossfadeLength = 0.0f;
    float fadeInEnd = 0.0f, fadeOutStart = 1.0f;

    float viewStart = 0.0f, viewEnd = 0.0f, visibleFraction = 1.0f;

    int dragTarget = none;
    float grabToLoopStart = 0.0f, grabToLoopEnd = 0.0f;
    int loopStartRising = 0, loopEndRising = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KST_SampleEditorOverlay)
};
