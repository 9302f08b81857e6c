#pragma once

#include "ui/controls/KST_ComboBoxLnf.h"
#include "ui/controls/KST_ScopedLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class KST_EditorInterface;
class KST_FadingParameterComboBox;
class KST_ImageParameterButton;
class KST_LegatoCurve;
class KST_NumberDisplaySlider;
class KST_NumberDisplaySliderGlobalVal;
class KST_ParameterSlider;

// The small glide and tuning window that the glide button opens in a call-out box: global
// tuning, the glide curve with its picture, the glide time as a note length, the legato switch
// and the pitch-bend range (kept in the settings). A new window is built for every opening, so
// it always shows the current values. The tempo display exists only in the standalone
// application, where no host gives a tempo.
class KST_LegatoWindow : public juce::Component,
                         public juce::ChangeBroadcaster
{
public:
    explicit KST_LegatoWindow (KST_EditorInterface* editor);
    ~KST_LegatoWindow() override;

    void paint (juce::Graphics& g) override;
    void resized() override {}

    KST_ParameterSlider& getGlobalTuneSlider() const noexcept { return *globalTuneSlider; }
    KST_NumberDisplaySlider& getCurveDisplay() const noexcept { return *curveDisplay; }
    KST_LegatoCurve& getLegatoCurve() const noexcept { return *legatoCurve; }
    juce::Label& getTimeLabel() const noexcept { return *timeLabel; }
    KST_FadingParameterComboBox& getGlideTimeBox() const noexcept { return *glideTimeBox; }
    KST_ImageParameterButton& getLegatoButton() const noexcept { return *legatoButton; }
    KST_NumberDisplaySliderGlobalVal& getBendDisplay() const noexcept { return *bendDisplay; }
    // Null in the plug-in builds.
    KST_NumberDisplaySlider* getBpmDisplay() const noexcept { return bpmDisplay.get(); }

private:
    std::unique_ptr<KST_ParameterSlider> globalTuneSlider;
    std::unique_ptr<KST_NumberDisplaySlider> curveDisplay;
    std::unique_ptr<KST_LegatoCurve> legatoCurve;
    std::unique_ptr<juce::Label> timeLabel;
    std::unique_ptr<KST_FadingParameterComboBox> glideTimeBox;
    std::unique_ptr<KST_ImageParameterButton> legatoButton;
    std::unique_ptr<KST_NumberDisplaySliderGlobalVal> bendDisplay;
    std::unique_ptr<KST_NumberDisplaySlider> bpmDisplay;
    KST_ScopedLookAndFeel<KST_FadingComboboxLnf> comboLookAndFeel;
    KST_EditorInterface* editor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KST_LegatoWindow)
};
