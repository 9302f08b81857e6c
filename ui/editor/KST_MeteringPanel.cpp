#include "ui/editor/KST_MeteringPanel.h"

#include "ui/controls/KST_ButtonStyle.h"
#include "ui/controls/KST_EditorInterface.h"
#include "ui/controls/KST_MeterValueDisplay.h"
#include "ui/controls/KST_ParameterLimiterSlider.h"
#include "ui/controls/KST_SpectrumComponent.h"
#include "ui/controls/KST_StereoWidthParamControl.h"

KST_MeteringPanel::KST_MeteringPanel (KST_EditorInterface* editorToUse) : editor (editorToUse)
{
    setSize (420, 270);

    // The read-out pauses under an overlay; the spectrum is registered too, but its own pause
    // hooks do nothing, and the limiter strip is left out, so both keep running.
    meterValueDisplay = std::make_unique<KST_MeterValueDisplay> (editor);
    if (editor != nullptr)
        editor->addAnimatedComponent (meterValueDisplay.get());
    meterValueDisplay->helpId = 63;
    meterValueDisplay->setBounds (285, 20, 120, 40);
    addAndMakeVisible (*meterValueDisplay);

    spectrum = std::make_unique<KST_SpectrumComponent> (editor);
    spectrum->setBounds (0, 60, 320, 210);
    if (editor != nullptr)
        editor->addAnimatedComponent (spectrum.get());
    addAndMakeVisible (*spectrum);

    limiterSlider = std::make_unique<KST_ParameterLimiterSlider> (editor);
    limiterSlider->setBounds (345, 70, 80, 150);
    addAndMakeVisible (*limiterSlider);

    widthControl = std::make_unique<KST_StereoWidthParamControl> (editor);
    widthControl->setBounds (355, 230, 25, 30);
    widthControl->helpId = 67;
    addAndMakeVisible (*widthControl);
}

KST_MeteringPanel::~KST_MeteringPanel() = default;

void KST_MeteringPanel::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff2d3034), (float) w / 2.0f, 0.0f,
                                             juce::Colour (0xff1c1f22), (float) w / 2.0f, (float) h, false));
    g.fillRoundedRectangle (0.0f, 0.0f, (float) w, (float) h, 2.0f);

    g.setColour (juce::Colour (0xfffffaf8));
    g.setFont (KST_ButtonStyle::titleFont());
    // Room for the title in the typeface we embed, well clear of the read-out at x 285.
    g.drawText ("master", 20, 20, 100, 20, juce::Justification::centredLeft, true);
}

void KST_MeteringPanel::paintOverChildren (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    g.setColour (juce::Colour (0xff414141));
    // The line over the spectrum's top row, which the spectrum's grid would otherwise cross.
    g.drawHorizontalLine (60, 0.0f, (float) w);
    g.drawRoundedRectangle (0.5f, 0.5f, (float) juce::jmax (w - 1, 0), (float) juce::jmax (h - 1, 0), 2.0f, 1.0f);
}
