#pragma once

#include "ui/controls/KST_ComboBoxLnf.h"
#include "ui/controls/KST_ScopedLookAndFeel.h"
#include "ui/editor/KST_EffectPanel.h"

#include <memory>

class KST_DistortVisual;
class KST_FadingParameterComboBox;
class KST_NumberDisplaySlider;

// The tube-distortion section: on/off switch, the glowing ring that follows the distortion's
// level, drive, a second amount whose caption names what it does for the chosen type, output
// gain, the type, low and high cut, and how much of each sound path is distorted.
class KST_DistortionPanel : public KST_EffectPanel
{
public:
    static constexpr int onOffIndex = 92;
    static constexpr int typeIndex = 84;

    // The second slider's caption for a type value; empty outside the known types.
    static juce::String captionForType (float typeRealValue);
    // The type box's items, ids 1 up, for type values 0 up.
    static juce::StringArray typeItems();

    explicit KST_DistortionPanel (KST_EditorInterface* editor);
    ~KST_DistortionPanel() override;

    // The on/off parameter fades the section; the type parameter changes the caption at once.
    void parameterValueChanged (float normalisedValue, float realValue, int parameterIndex, bool valueChanged) override;

    const juce::String& getTypeLabel() const noexcept { return getUpperSliderCaption(); }

    std::unique_ptr<KST_DistortVisual> distortVisual;
    KST_ScopedLookAndFeel<KST_FadingComboboxLnf> comboLookAndFeel;
    std::unique_ptr<KST_FadingParameterComboBox> typeBox;
    std::unique_ptr<KST_NumberDisplaySlider> lowCutDisplay, highCutDisplay;

    // The shared controls under the names they have here.
    KST_ParameterKnob* const driveKnob = knob.get();
    KST_ParameterSlider* const crunchSlider = upperSlider.get();
    KST_ParameterSlider* const gainSlider = lowerSlider.get();

private:
    KST_Parameter* typeParameter = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KST_DistortionPanel)
};
