#include "ui/editor/KST_CompressorPanel.h"

#include "ui/controls/KST_ButtonIcons.h"
#include "ui/controls/KST_ButtonStyle.h"
#include "ui/controls/KST_CompressorVisualizer.h"
#include "ui/controls/KST_EditorInterface.h"
#include "ui/controls/KST_ImageParameterButton.h"

namespace
{
    KST_EffectPanel::Layout compressorLayout()
    {
        KST_EffectPanel::Layout layout;
        layout.onOffIndex = KST_CompressorPanel::onOffIndex;
        layout.knob = { 99, 0 }; // ratio
        layout.upperSlider = { 100, 1 }; // output gain, drawn from the centre
        layout.upperSliderBipolar = true;
        layout.lowerSlider = { 98, 2 }; // release
        layout.oscillatorAmount = { 106, 4 };
        layout.samplerAmount = { 105, 3 };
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
    sidechainButton = std::make_unique<KST_ImageParameterButton> (editor, 94, juce::Colour (0xfffcc400),
                                                                  KST_ButtonStyle::createIcon (
                                                                      KST_ButtonIcons::sidechain),
                                                                  "s-chain", true);
    sidechainButton->setBounds (100, 220, 70, 20);
    sidechainButton->helpId = 5;
    sidechainButton->extraIconInset = 1;
    sidechainButton->setClickingTogglesState (true);
    addDimmingChild (*sidechainButton, *sidechainButton);

    // Paused with the other displays while an overlay covers the window; its opacity follows
    // the fade.
    compressorVisualizer = std::make_unique<KST_CompressorVisualizer> (editor);
    if (editor != nullptr)
        editor->addAnimatedComponent (compressorVisualizer.get());
    compressorVisualizer->helpId = 6;
    compressorVisualizer->setBounds (1, getHeight() - 220, 188, 70);
    addAndMakeVisible (*compressorVisualizer);
    setFadingVisual (compressorVisualizer.get());

    addAmountBoxes();
}

KST_CompressorPanel::~KST_CompressorPanel()
{
    setFadingVisual (nullptr);
}
