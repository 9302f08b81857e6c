/*
 * Builds one envelope section: five number readouts in a row beneath an envelope editor, all
 * created in the constructor and held by unique pointers. makeDisplay creates each readout, gives
 * its value part the help id, places it, fits its caption and adds it as a visible child, so the
 * constructor only supplies parameters and positions. setControlsVisible and setCurveAlpha only
 * set state on these children.
 */
#include "ui/editor/KST_EnvelopePanel.h"

#include "ui/controls/KST_EditorInterface.h"
#include "ui/controls/KST_NumberDisplaySlider.h"
#include "ui/controls/KST_ParameterADSR.h"
#include "ui/editor/KST_PanelText.h"

namespace
{
    // The layout argument selects the readout's number face. The help id goes only on the value
    // display, and it is skipped when the readout has none.
    std::unique_ptr<KST_NumberDisplaySlider> makeDisplay (juce::Component& owner, KST_EditorInterface* editor,
                                                          int parameter, const char* caption, juce::Colour colour,
                                                          int layout, int x, int y, int helpId)
    {
        auto display = std::make_unique<KST_NumberDisplaySlider> (editor, parameter, caption, colour, layout);
        if (auto* value = display->getValueDisplay())
            value->helpId = helpId;
        display->setTopLeftPosition (x, y);
        KST_PanelText::fitCaption (*display);
        owner.addAndMakeVisible (*display);
        return display;
    }
}

KST_EnvelopePanel::KST_EnvelopePanel (KST_EditorInterface* editorToUse, int attack, int decay, int sustain, int release,
                                      int amount, int envelopeModule, juce::Colour colour)
    : envelopeColour (colour), editor (editorToUse)
{
    setSize (420, 200);

    // The readouts sit 80 units apart starting at x 20. The four stage readouts are at y 140 and
    // carry help ids 33 to 36 in stage order.
    attackDisplay = makeDisplay (*this, editor, attack, "attack", colour, 2, 20, 140, 33);
    decayDisplay = makeDisplay (*this, editor, decay, "decay", colour, 2, 100, 140, 34);
    sustainDisplay = makeDisplay (*this, editor, sustain, "sustain", colour, 2, 180, 140, 35);
    releaseDisplay = makeDisplay (*this, editor, release, "release", colour, 2, 260, 140, 36);
    // The amount sits lower, in the smaller number face.
    amountDisplay = makeDisplay (*this, editor, amount, "amount", colour, 3, 360, 150, 37);

    // The editor receives the same four stage parameter indices as the readouts, plus the envelope
    // module whose stage its note dot follows.
    envelopeEditor = std::make_unique<KST_ParameterADSR> (editor, colour, attack, decay, sustain, release,
                                                          envelopeModule);
    // Covers y 50 to 130, ending 10 units above the stage readouts at y 140.
    envelopeEditor->setBounds (20, 50, 380, 80);
    // Its note dot pauses while an overlay covers the window.
    if (editor != nullptr)
        editor->addAnimatedComponent (envelopeEditor.get());
    addAndMakeVisible (*envelopeEditor);
}

KST_EnvelopePanel::~KST_EnvelopePanel() = default;

// Any index outside 0 to 3, including a negative one, returns the amount readout.
KST_NumberDisplaySlider& KST_EnvelopePanel::getDisplay (int index) const noexcept
{
    switch (index)
    {
        case 0: return *attackDisplay;
        case 1: return *decayDisplay;
        case 2: return *sustainDisplay;
        case 3: return *releaseDisplay;
        default: return *amountDisplay;
    }
}

// Every pointer here is dereferenced without a null check; the constructor creates all six
// children.
void KST_EnvelopePanel::setControlsVisible (bool visible)
{
    for (auto* display :
         { attackDisplay.get(), decayDisplay.get(), sustainDisplay.get(), releaseDisplay.get(), amountDisplay.get() })
        display->setVisible (visible);
    envelopeEditor->active = visible;
}

// The alpha is stored on the editor as it is given, without clamping.
void KST_EnvelopePanel::setCurveAlpha (float alpha)
{
    envelopeEditor->strokeAlpha = alpha;
}
