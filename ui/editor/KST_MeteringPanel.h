#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class KST_EditorInterface;
class KST_MeterValueDisplay;
class KST_ParameterLimiterSlider;
class KST_SpectrumComponent;
class KST_StereoWidthParamControl;

// The output section: the peak and level read-out, the spectra of the three sound sources,
// the output level with the final limiter on one meter strip, and the stereo width.
class KST_MeteringPanel : public juce::Component
{
public:
    explicit KST_MeteringPanel (KST_EditorInterface* editor);
    ~KST_MeteringPanel() override;

    void paint (juce::Graphics& g) override;
    // The outline and the line under the title lie above the children: the spectrum fills up
    // to the panel's left edge and from that line down, and the master strip reaches past the
    // panel's right edge.
    void paintOverChildren (juce::Graphics& g) override;

    std::unique_ptr<KST_MeterValueDisplay> meterValueDisplay;
    std::unique_ptr<KST_SpectrumComponent> spectrum;
    std::unique_ptr<KST_ParameterLimiterSlider> limiterSlider;
    std::unique_ptr<KST_StereoWidthParamControl> widthControl;

private:
    KST_EditorInterface* const editor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KST_MeteringPanel)
};
