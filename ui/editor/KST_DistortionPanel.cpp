/*
 * Builds the distortion section on the shared effect panel and keeps the upper slider's caption in
 * step with the distortion type. The layout passes raw parameter indices for drive, crunch, gain
 * and the two amounts. The constructor adds the distort visual, a type chooser and two number
 * readouts for the cut filters, then listens to the type parameter. Each type change reaches
 * parameterValueChanged, which first forwards to the base and then sets the caption through
 * captionForType. The destructor drops the listener and the fading visual before the members go.
 */
#include "ui/editor/KST_DistortionPanel.h"

#include "ui/controls/KST_ComboBoxLnf.h"
#include "ui/controls/KST_DistortVisual.h"
#include "ui/controls/KST_EditorInterface.h"
#include "ui/controls/KST_NumberDisplaySlider.h"
#include "ui/controls/KST_ParameterBinding.h"
#include "ui/controls/KST_ParameterComboBox.h"
#include "ui/controls/LookAndFeel_KST.h"

namespace
{
    // The second slider's caption per type value. The last type has no item in the box.
    const char* const typeLabels[] = { "fatness", "tone", "fizz", "heat", "amount" };
    const char* const typeItemTexts[] = { "darkdrive", "overdrive", "grunge", "tube" };

    using KST_Colours::accent;

    KST_EffectPanel::Layout distortionLayout()
    {
        KST_EffectPanel::Layout layout;
        layout.onOffIndex = KST_DistortionPanel::onOffIndex;
        layout.knob = { 81, 13 }; // drive
        layout.upperSlider = { 82, 14 }; // crunch, named after the type
        layout.upperSliderBipolar = false;
        layout.lowerSlider = { 83, 12 }; // output gain
        layout.oscillatorAmount = { 91, 8 };
        layout.samplerAmount = { 90, 7 };
        layout.title = "distortion";
        layout.knobCaption = "drive";
        // Starts with the caption of type 0; the type listener replaces it once the parameter
        // reports its value.
        layout.upperSliderCaption = typeLabels[0];
        layout.lowerSliderCaption = "gain";
        return layout;
    }

    // Every cut readout sits at y = 90 in the accent colour; the help id goes on its value
    // display, not on the slider itself.
    std::unique_ptr<KST_NumberDisplaySlider> makeCutDisplay (KST_EditorInterface* editor, int parameterIndex,
                                                             const char* caption, int x, int helpId)
    {
        auto display = std::make_unique<KST_NumberDisplaySlider> (editor, parameterIndex, caption,
                                                                  juce::Colour (accent), 0);
        display->setTopLeftPosition (x, 90);
        // When no value display is returned, the readout is left without a help id.
        if (auto* readout = display->getValueDisplay())
            readout->helpId = helpId;
        return display;
    }
}

juce::String KST_DistortionPanel::captionForType (float typeRealValue)
{
    // Compared before the conversion, so that a damaged value far out of range, or not a
    // number at all, never reaches the integer conversion.
    if (! (typeRealValue > -1.0f && typeRealValue < (float) std::size (typeLabels)))
        return {};
    // The check above admits values from just over -1 up to just under 5, and truncation toward
    // zero maps them onto valid indices: -0.5 gives 0 and 4.9 gives 4. A NaN fails every
    // comparison and gets the empty caption.
    return typeLabels[(int) typeRealValue];
}

juce::StringArray KST_DistortionPanel::typeItems()
{
    // The count comes from the array itself, so adding a text adds an item with no other change.
    return juce::StringArray (typeItemTexts, (int) std::size (typeItemTexts));
}

KST_DistortionPanel::KST_DistortionPanel (KST_EditorInterface* editorToUse)
    : KST_EffectPanel (editorToUse, distortionLayout())
{
    // Not paused under overlays; its opacity follows the fade.
    distortVisual = std::make_unique<KST_DistortVisual> (editor);
    distortVisual->setTopLeftPosition (40, 30);
    addAndMakeVisible (*distortVisual);
    setFadingVisual (distortVisual.get());

    typeBox = std::make_unique<KST_FadingParameterComboBox> (editor, typeIndex, typeItems());
    typeBox->setColour (juce::ComboBox::backgroundColourId, juce::Colour (0x00000000));
    typeBox->setColour (juce::ComboBox::outlineColourId, juce::Colour (0xffff0000));
    typeBox->setColour (juce::ComboBox::textColourId, juce::Colour (accent));
    typeBox->setBounds (100, 220, 70, 20);
    comboLookAndFeel.applyTo (*typeBox);
    addDimmingChild (*typeBox, *typeBox);

    // The caption follows the type from the editor's opening refresh on.
    typeParameter = findBoundParameter (editor, typeIndex);
    // If the type parameter is not found, no listener is added and the caption stays at the
    // layout's first label.
    if (typeParameter != nullptr)
        typeParameter->addListener (this);

    lowCutDisplay = makeCutDisplay (editor, 85, "lo-cut", 20, 49);
    // Added as its own dimming target, in the same way as the chooser above.
    addDimmingChild (*lowCutDisplay, *lowCutDisplay);
    highCutDisplay = makeCutDisplay (editor, 86, "hi-cut", 130, 50);
    addDimmingChild (*highCutDisplay, *highCutDisplay);

    addAmountBoxes();
}

KST_DistortionPanel::~KST_DistortionPanel()
{
    // Removed only when it was added, which matches the null check in the constructor.
    if (typeParameter != nullptr)
        typeParameter->removeListener (this);
    setFadingVisual (nullptr);
}

// Overrides the base handler, which still runs first for every index; only a change of typeIndex
// also rewrites the caption.
void KST_DistortionPanel::parameterValueChanged (float normalisedValue, float realValue, int parameterIndex,
                                                 bool valueChanged)
{
    KST_EffectPanel::parameterValueChanged (normalisedValue, realValue, parameterIndex, valueChanged);

    // Runs whether or not valueChanged is set, so a refresh that reports an unchanged value still
    // sets the caption.
    if (parameterIndex == typeIndex)
        setUpperSliderCaption (captionForType (realValue));
}
