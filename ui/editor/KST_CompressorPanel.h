#pragma once

#include "ui/editor/KST_EffectPanel.h"

#include <memory>

class KST_CompressorVisualizer;
class KST_ImageParameterButton;

// The compressor section: on/off switch, the level chart on which the threshold is dragged,
// ratio, gain and release, the side-chain switch and how much of each sound path is
// compressed.
class KST_CompressorPanel : public KST_EffectPanel
{
public:
    static constexpr int onOffIndex = KST_ParameterIndex::compressor1Bypass;

    explicit KST_CompressorPanel (KST_EditorInterface* editor);
    ~KST_CompressorPanel() override;

    std::unique_ptr<KST_ImageParameterButton> sidechainButton;
    std::unique_ptr<KST_CompressorVisualizer> compressorVisualizer;

    // The shared controls under the names they have here.
    KST_ParameterKnob* const ratioKnob = knob.get();
    KST_ParameterSlider* const gainSlider = upperSlider.get();
    KST_ParameterSlider* const releaseSlider = lowerSlider.get();

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KST_CompressorPanel)
};
