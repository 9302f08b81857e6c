#pragma once

#include "core/framework/KST_Parameter.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class KST_EditorInterface;
class KST_NumberDisplaySlider;
class KST_ParameterADSR;

// One envelope of the synth voice: the envelope editor with its note dot and, below it, the
// attack, decay, sustain, release and amount readouts. The synth page stacks three of these in
// one place; the one in front is drawn fully, the others only as faint curves. Paints nothing
// of its own, so the page behind shows through.
class KST_EnvelopePanel : public juce::Component,
                          public KST_ParameterListener
{
public:
    // The five parameters in the order attack, decay, sustain, release, amount; the module
    // index is the envelope module whose stage the note dot follows.
    KST_EnvelopePanel (KST_EditorInterface* editor, int attack, int decay, int sustain, int release, int amount,
                       int envelopeModule, juce::Colour colour);
    ~KST_EnvelopePanel() override;

    void parameterValueChanged (float, float, int, bool) override {}

    // Shows or hides the five readouts; the envelope editor draws fill and handles only while
    // they show. Neither this nor setCurveAlpha repaints: the owner's reordering does.
    void setControlsVisible (bool visible);
    // Opacity of the envelope's curve.
    void setCurveAlpha (float alpha);

    KST_ParameterADSR& getEnvelopeEditor() const noexcept { return *envelopeEditor; }
    // In the order attack, decay, sustain, release, amount.
    KST_NumberDisplaySlider& getDisplay (int index) const noexcept;

    const juce::Colour envelopeColour;

private:
    std::unique_ptr<KST_NumberDisplaySlider> attackDisplay, decayDisplay, sustainDisplay, releaseDisplay, amountDisplay;
    std::unique_ptr<KST_ParameterADSR> envelopeEditor;
    KST_EditorInterface* editor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KST_EnvelopePanel)
};
