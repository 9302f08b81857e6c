#pragma once

#include "core/framework/KST_Message.h"
#include "ui/controls/KST_PitchSelector.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class KST_EditorInterface;
class KST_NumberDisplaySlider;
class KST_ParameterSlider;

// The lower part of the sampler page, 420 x 170: the root note of the loaded sample (the note
// at which it plays unchanged) as a note key and an octave key, with the detected note marked
// in orange, and the sample layer's fine tune, impact, delay, low-cut and high-cut controls.
// Choosing a key sets the root note at once. Message thread only; engine messages that arrive
// on another thread are passed to the message thread first.
class KST_TunerPanel : public juce::Component,
                       public juce::ComboBox::Listener,
                       public KST_MessageListener,
                       public KST_PitchSelectorComponent::Listener,
                       public KST_OctaveSelectorComponent::Listener
{
public:
    explicit KST_TunerPanel (KST_EditorInterface* editor);
    ~KST_TunerPanel() override;

    // Clears both pickers; with a sample loaded, marks the detected note and selects the root
    // note (without writing anything back).
    void refreshRootNote();

    void comboBoxChanged (juce::ComboBox*) override {}
    void messageReceived (KST_Message* message) override;
    void pitchSelected (int pitchClass) override;
    void octaveSelected (int octave) override;
    void paint (juce::Graphics& g) override;

    KST_PitchSelectorComponent& getPitchSelector() const noexcept { return *pitchSelector; }
    KST_OctaveSelectorComponent& getOctaveSelector() const noexcept { return *octaveSelector; }

private:
    KST_EditorInterface* editor;
    std::unique_ptr<KST_PitchSelectorComponent> pitchSelector;
    std::unique_ptr<KST_OctaveSelectorComponent> octaveSelector;
    std::unique_ptr<KST_ParameterSlider> fineTuneSlider;
    std::unique_ptr<KST_NumberDisplaySlider> impactDisplay, delayDisplay, lowCutDisplay, highCutDisplay;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KST_TunerPanel)
};
