#pragma once

#include "content/KST_SampleManager.h"
#include "core/framework/KST_Message.h"
#include "ui/controls/KST_Component.h"
#include "ui/controls/KST_PlainButtons.h"

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class KST_EditorInterface;

// The waveform summary the view draws from: one source sample per thumbnail sample, so any
// zoom down to 1 % of a sample stays sharp. It is fed from audio in memory, never from a file.
class KST_AudioThumbnail : public juce::AudioThumbnail
{
public:
    KST_AudioThumbnail (juce::AudioFormatManager& formats, juce::AudioThumbnailCache& thumbnailCache);
};

// The waveform of the sample that the sampler plays, under the sample editor's marker overlay.
// Dragging vertically zooms around the point where the mouse went down, dragging horizontally
// or the horizontal wheel pans; a play head follows the sampler. Every change of the visible
// range goes to the overlay as message type 17 and is remembered by the sample library. Without
// a sample it invites a drop; for a sample whose file has gone it offers "relocate" and
// "forget". Message thread only.
class KST_WaveformView : public juce::Component,
                         public juce::Timer,
                         public KST_Component,
                         public juce::Button::Listener,
                         public KST_MessageBroadcaster,
                         public juce::ActionBroadcaster
{
public:
    static constexpr int firstTimerMs = 16;
    static constexpr int resumedTimerMs = 25;

    KST_WaveformView (KST_EditorInterface* editor, juce::Colour waveformColour);
    ~KST_WaveformView() override;

    // Shows the sample: its length, the saved view range (or all of it) and its waveform.
    void setSample (const KST_SampleSnapshot& sample);
    void showMissingSample (const SampleRecord& record);
    void hideMissingSample();
    void clearThumbnail();
    // Tells the overlay (message 17) and the library the visible range.
    void broadcastViewRange();

    void startAnimation() override;
    void stopAnimation() override;
    void timerCallback() override;

    void resized() override;
    void paint (juce::Graphics& g) override;
    // The text on one line when it fits the width, else on two of about equal width, split at
    // a space.
    static juce::StringArray linesWithin (const juce::String& text, const juce::Font& font, int width);
    // Clear space between the empty box's texts and its sides.
    static constexpr int textMargin = 20;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    void buttonClicked (juce::Button* button) override;

    // What the relocation does with the chosen file (also run by tests without a chooser).
    void relocateTo (const juce::File& chosen);
    void forgetMissingSample();

    float getViewStart() const noexcept { return viewStart; }
    float getViewEnd() const noexcept { return viewEnd; }
    float getVisibleFraction() const noexcept { return visibleFraction; }
    float getDuration() const noexcept { return duration; }
    float getPlayPosition() const noexcept { return playPosition; }
    bool isSampleMissing() const noexcept { return sampleMissing; }
    bool hasWaveform() const { return thumbnail.getNumChannels() > 0; }
    const SampleRecord& getMissingRecord() const noexcept { return missingRecord; }
    KST_Button& getRelocateButton() noexcept { return relocateButton; }
    KST_Button& getForgetButton() noexcept { return forgetButton; }

    // Written by the overlay while the mouse is over one of its markers: the view then leaves
    // presses and drags to the overlay.
    bool mouseBlocked = false;

private:
    void showButtons (bool shouldShow);

    KST_EditorInterface* editor;
    juce::AudioFormatManager ownFormats; // only when the engine has none
    juce::AudioThumbnailCache thumbnailCache { 20 };
    KST_AudioThumbnail thumbnail;
    // The audio the thumbnail was made from: a sample shown again is not summarised again.
    std::shared_ptr<const juce::AudioBuffer<float>> shownAudio;
    juce::Colour waveformColour;

    bool mouseIsDown = false;
    int mouseDownX = 0;
    bool sampleMissing = false;
    float duration = 1.0f;
    float viewStart = 0.0f, viewEnd = 0.0f;
    float visibleFraction = 1.0f;
    float lastDragDy = 0.0f, lastDragDx = 0.0f;
    float wheelMomentum = 1.0f;
    float playPosition = 0.0f;

    KST_Button relocateButton { "relocate" };
    KST_Button forgetButton { "forget" };
    SampleRecord missingRecord;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KST_WaveformView)
};
