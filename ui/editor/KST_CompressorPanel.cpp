/*
 * Builds the compressor section on the shared effect panel: a layout function gives the base class
 * its parameter indices and captions, and the constructor adds the side-chain toggle and the
 * compressor visualizer. The visualizer joins the editor's animated components when an editor
 * exists and becomes the panel's fading visual, and the destructor withdraws it from that role
 * before the members are destroyed.
 */
#include "ui/editor/KST_CompressorPanel.h"

#include "ui/controls/KST_ButtonIcons.h"
#include "ui/controls/KST_ButtonStyle.h"
#include "ui/controls/KST_CompressorVisualizer.h"
#include "ui/controls/KST_EditorInterface.h"
#include "ui/controls/KST_ImageParameterButton.h"

namespace
{
    namespace P = KST_ParameterIndex;

    KST_EffectPanel::Layout compressorLayout()
    {
        KST_EffectPanel::Layout layout;
        layout.onOffIndex = KST_CompressorPanel::onOffIndex;
        layout.knob = { P::compressor1Ratio, 0 };
        layout.upperSlider = { P::compressor1OutGain, 1 }; // drawn from the centre
        layout.upperSliderBipolar = true;
        layout.lowerSlider = { P::compressor1Release, 2 };
        // The oscillator path's amount is the channel-1 dry/wet parameter, and the sampler's is
        // channel 0.
        layout.oscillatorAmount = { P::compressor1DrywetCh1, 4 };
        layout.samplerAmount = { P::compressor1DrywetCh0, 3 };
        layout.title = "compressor";
        layout.knobCaption = "ratio";
        layout.upperSliderCaption = "gain";
        layout.lowerSliderCaption = "release";
        return layout;
    }
}

KST_CompressorPanel::KST_CompressorPanel (KST_EditorInterface* editorToUse)
    : KST_EffectPanel (editorToUse, compressorLayout())
{
    // Toggle bound to the side-chain parameter, in the same yellow as the dialogs' accent colour.
    sidechainButton = std::make_unique<KST_ImageParameterButton> (
        editor, KST_ParameterIndex::compressor1Sidechainon, juce::Colour (0xfffcc400),
        KST_ButtonStyle::createIcon (KST_ButtonIcons::sidechain), "s-chain", true);
    sidechainButton->setBounds (100, 220, 70, 20);
    sidechainButton->helpId = 5;
    sidechainButton->extraIconInset = 1;
    sidechainButton->setClickingTogglesState (true);
    // Passed as both arguments, so the button is its own dimming target.
    addDimmingChild (*sidechainButton, *sidechainButton);

    // Paused with the other displays while an overlay covers the window; its opacity follows
    // the fade.
    compressorVisualizer = std::make_unique<KST_CompressorVisualizer> (editor);
    // Without an editor the visualizer is still created and shown, but it is not registered for
    // animation.
    if (editor != nullptr)
        editor->addAnimatedComponent (compressorVisualizer.get());
    compressorVisualizer->helpId = 6;
    // The y position is read from the height the panel already has after the base constructor: a
    // panel 300 high puts the visualizer at y = 80.
    compressorVisualizer->setBounds (1, getHeight() - 220, 188, 70);
    addAndMakeVisible (*compressorVisualizer);
    setFadingVisual (compressorVisualizer.get());

    addAmountBoxes();
}

KST_CompressorPanel::~KST_CompressorPanel()
{
    // Cleared here because the members are destroyed after this body, so the base never keeps a
    // pointer to a freed visualizer.
    setFadingVisual (nullptr);
}
