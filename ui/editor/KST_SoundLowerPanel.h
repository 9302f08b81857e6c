#pragma once

#include "ui/controls/KST_ComboBoxLnf.h"
#include "ui/controls/KST_ScopedLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

class KST_BoxDisplaySlider;
class KST_EditorInterface;
class KST_FilterResponseContainer;
class KST_ImageParameterButton;
class KST_ParameterComboBox;
class KST_ParameterMeterSlider;

// The strip under all three pages of the sound panel. Left: the analog filter (response view,
// type, cutoff, resonance, key tracking, and how much of the oscillator and of the sampler path
// is filtered). Right: the mixer, a level fader with meter and an on/off switch per source.
// Its background is the sound panel's; it paints only a divider and the "mixer" caption.
class KST_SoundLowerPanel : public juce::Component
{
public:
    explicit KST_SoundLowerPanel (KST_EditorInterface* editor);
    ~KST_SoundLowerPanel() override;

    void paint (juce::Graphics& g) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;

    KST_ParameterComboBox& getFilterTypeBox() const noexcept { return *filterTypeBox; }
    KST_BoxDisplaySlider& getCutoffBox() const noexcept { return *cutoffBox; }
    KST_BoxDisplaySlider& getResonanceBox() const noexcept { return *resonanceBox; }
    KST_ImageParameterButton& getTrackButton() const noexcept { return *trackButton; }
    KST_FilterResponseContainer& getFilterResponse() const noexcept { return *filterResponse; }
    // Synth, sampler, Umbra.
    KST_ParameterMeterSlider& getLevelSlider (int channel) const noexcept;
    KST_ImageParameterButton& getMuteButton (int channel) const noexcept;
    KST_BoxDisplaySlider& getOscillatorAmountBox() const noexcept { return *oscillatorAmountBox; }
    KST_BoxDisplaySlider& getSamplerAmountBox() const noexcept { return *samplerAmountBox; }

private:
    std::unique_ptr<KST_ParameterComboBox> filterTypeBox;
    std::unique_ptr<KST_BoxDisplaySlider> cutoffBox, resonanceBox;
    std::unique_ptr<KST_ImageParameterButton> trackButton;
    std::unique_ptr<KST_FilterResponseContainer> filterResponse;
    std::unique_ptr<KST_ParameterMeterSlider> synthLevelSlider, samplerLevelSlider, umbraLevelSlider;
    std::unique_ptr<KST_ImageParameterButton> synthMuteButton, samplerMuteButton, umbraMuteButton;
    std::unique_ptr<KST_BoxDisplaySlider> oscillatorAmountBox, samplerAmountBox;
    std::vector<std::unique_ptr<KST_FilterTypePopItem>> filterTypeItems;
    KST_ScopedLookAndFeel<KST_FilterTypePopLnf> comboLookAndFeel;
    std::unique_ptr<juce::Drawable> synthMuteIcon, samplerMuteIcon, umbraMuteIcon;
    KST_EditorInterface* editor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KST_SoundLowerPanel)
};
