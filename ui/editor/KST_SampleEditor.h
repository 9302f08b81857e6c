#pragma once

#include "content/KST_SampleManager.h"
#include "core/framework/KST_Message.h"
#include "core/framework/KST_Parameter.h"
#include "ui/editor/KST_SampleFiles.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class KST_EditorInterface;
class KST_ImageParameterButton;
class KST_NumberDisplaySlider;
class KST_SampleComboBox;
class KST_SampleEditorOverlay;
class KST_WaveformView;

// The upper part of the sampler page, 420 x 200: the sample chooser, the loop, track and edit
// switches, the waveform with its marker overlay and the seven region displays. It keeps them
// in step with the engine: whenever a sample is loaded, cleared or found missing, or the
// library changes, it reads everything back (refresh). It imports audio files chosen in its
// menu or dropped on it. Message thread only; engine messages that arrive on another thread
// are passed to the message thread first.
class KST_SampleEditor : public juce::Component,
                         public KST_SampleDropTarget,
                         public KST_MessageListener,
                         public KST_ParameterListener,
                         public juce::ComboBox::Listener,
                         public juce::ActionBroadcaster,
                         public juce::ActionListener
{
public:
    static constexpr int displayRowY = 148;

    explicit KST_SampleEditor (KST_EditorInterface* editor);
    ~KST_SampleEditor() override;

    // Brings chooser, waveform, overlay and the edit switch into line with the engine.
    void refresh();
    // Dims the loop displays and makes them ignore the mouse while the loop is off.
    void updateLoopControls();

    void paint (juce::Graphics& g) override;
    void mouseEnter (const juce::MouseEvent&) override {}
    void mouseExit (const juce::MouseEvent&) override;

    void messageReceived (KST_Message* message) override;
    void parameterValueChanged (float value, float realValue, int parameterIndex, bool changed) override;
    void comboBoxChanged (juce::ComboBox* box) override;
    void actionListenerCallback (const juce::String& message) override;

    KST_SampleComboBox& getSampleComboBox() const noexcept { return *sampleComboBox; }
    KST_WaveformView& getWaveformView() const noexcept { return *waveformView; }
    KST_SampleEditorOverlay& getOverlay() const noexcept { return *overlay; }
    KST_ImageParameterButton& getLoopButton() const noexcept { return *loopButton; }
    KST_ImageParameterButton& getTrackButton() const noexcept { return *trackButton; }
    KST_ImageParameterButton& getEditButton() const noexcept { return *editButton; }
    KST_NumberDisplaySlider& getLoopStartSlider() const noexcept { return *loopStartSlider; }
    KST_NumberDisplaySlider& getLoopEndSlider() const noexcept { return *loopEndSlider; }
    KST_NumberDisplaySlider& getCrossfadeSlider() const noexcept { return *crossfadeSlider; }
    KST_NumberDisplaySlider& getStartSlider() const noexcept { return *startSlider; }
    // The sample shown, or null.
    std::shared_ptr<const KST_SampleSnapshot> getShownSample() const { return shownSample; }

private:
    void sampleDropped() override;
    void importChosenFiles (const juce::Array<juce::File>& files);
    // The menu item (a library or recent entry) is the sample that the sampler plays.
    bool isLoadedSample (int id);

    KST_EditorInterface* editor;
    std::unique_ptr<KST_WaveformView> waveformView;
    std::unique_ptr<KST_SampleEditorOverlay> overlay;
    std::unique_ptr<KST_SampleComboBox> sampleComboBox;
    std::unique_ptr<KST_ImageParameterButton> loopButton, trackButton, editButton;
    std::unique_ptr<KST_NumberDisplaySlider> startSlider, endSlider, loopStartSlider, loopEndSlider, crossfadeSlider,
        fadeInSlider, fadeOutSlider;
    KST_Parameter* loopParameter = nullptr;
    std::shared_ptr<const KST_SampleSnapshot> shownSample;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KST_SampleEditor)
};
