#pragma once

#include "content/KST_SettingsKeys.h"
#include "ui/controls/KST_Component.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class KST_AudioScope;
class KST_Button;
class KST_EditorInterface;
class KST_EnvelopePanel;
class KST_NumberDisplaySlider;
class KST_ParameterGroupControl;
class KST_WaveTypeButton;

// The synth page of the sound panel. Above: the volume, filter and pitch envelopes laid on
// top of each other, with three switchers choosing the one in front; the others stay as faint
// curves behind it. Below: octave and tune, the oscilloscope and the four wave-shape buttons.
// The chosen envelope lives in the in-memory setting "oscillatorpanel_envelopepanel", so it
// survives reopening the editor but not a new instance.
class KST_OscillatorPanel : public KST_Component,
                            public juce::Button::Listener,
                            public juce::Component
{
public:
    static constexpr int switcherRadioGroup = 1238;
    static constexpr const char* settingKey = KST_SettingsKey::envelopePanelPage;

    explicit KST_OscillatorPanel (KST_EditorInterface* editor);
    ~KST_OscillatorPanel() override;

    void buttonClicked (juce::Button* button) override;
    void buttonStateChanged (juce::Button*) override {}

    // "vol", "filter" or "pitch" to the front; any other name only updates the setting.
    void showEnvelopePanel (const juce::String& name);

    void paint (juce::Graphics& g) override;

    KST_Button& getSwitcher (int index) const noexcept; // vol, filter, pitch
    KST_EnvelopePanel& getEnvelope (int index) const noexcept; // vol, filter, pitch
    KST_WaveTypeButton& getWaveButton (int index) const noexcept; // sine, triangle, saw, square
    KST_ParameterGroupControl& getWaveGroup() const noexcept { return *waveGroup; }
    KST_NumberDisplaySlider& getOctaveDisplay() const noexcept { return *octaveDisplay; }
    KST_NumberDisplaySlider& getTuneDisplay() const noexcept { return *tuneDisplay; }
    KST_AudioScope& getScopeFrame() const noexcept { return *scopeFrame; }

private:
    std::unique_ptr<KST_Button> volumeSwitcher, filterSwitcher, pitchSwitcher;
    std::unique_ptr<KST_EnvelopePanel> volumeEnvelope, filterEnvelope, pitchEnvelope;
    std::unique_ptr<KST_NumberDisplaySlider> octaveDisplay, tuneDisplay;
    std::unique_ptr<KST_WaveTypeButton> sineButton, triangleButton, sawButton, squareButton;
    // Binds the wave buttons to the wave type; never a child.
    std::unique_ptr<KST_ParameterGroupControl> waveGroup;
    std::unique_ptr<KST_AudioScope> scopeFrame;
    std::unique_ptr<juce::Drawable> wavesIcon;
    KST_EditorInterface* editor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KST_OscillatorPanel)
};
