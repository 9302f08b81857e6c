#include "ui/editor/KST_EffectPanel.h"

#include "ui/controls/KST_ButtonIcons.h"
#include "ui/controls/KST_ButtonStyle.h"
#include "ui/controls/KST_EditorInterface.h"
#include "ui/controls/KST_NumberDisplaySlider.h"
#include "ui/controls/KST_OnOffButton.h"
#include "ui/controls/KST_ParameterColours.h"
#include "ui/controls/KST_ParameterFonts.h"
#include "ui/controls/KST_ParameterKnob.h"
#include "ui/controls/KST_ParameterSlider.h"
#include "ui/controls/LookAndFeel_KST.h"

#include <cmath>

namespace
{
    using KST_Colours::samplerOrange;
    using KST_Colours::synthGreen;

    // Where a component's units fall on the device's pixels while it paints: its origin in device
    // pixels and the device pixels per unit. The window's top-level component starts at device
    // pixel 0.
    struct EffectPanelDeviceGrid
    {
        juce::Point<float> origin;
        float scale = 1.0f;

        static EffectPanelDeviceGrid of (const juce::Component& component, float physicalScale)
        {
            auto* top = component.getTopLevelComponent();
            const auto zero = top->getLocalPoint (&component, juce::Point<float>());
            const auto unitInTop = zero.getDistanceFrom (
                top->getLocalPoint (&component, juce::Point<float> (1.0f, 0.0f)));
            const float devicePerTopUnit = unitInTop > 0.0f ? physicalScale / unitInTop : physicalScale;
            return { zero * devicePerTopUnit, physicalScale > 0.0f ? physicalScale : 1.0f };
        }

        // The local position of the device pixel edge nearest to a local position.
        float snap (bool horizontal, float local) const
        {
            const float from = horizontal ? origin.x : origin.y;
            return (std::round (from + local * scale) - from) / scale;
        }

        juce::Rectangle<float> snapped (juce::Rectangle<float> r) const
        {
            return juce::Rectangle<float>::leftTopRightBottom (snap (true, r.getX()), snap (false, r.getY()),
                                                               snap (true, r.getRight()), snap (false, r.getBottom()));
        }

        // Where a band of whole device pixels starts that is centred as near as they allow on a
        // one-unit line centred on `centre`; the pixel holding the centre for one pixel.
        float bandStart (bool horizontal, float centre, int pixels) const
        {
            const float from = horizontal ? origin.x : origin.y;
            // A little over the exact place, so that a centre on a pixel's edge picks the same
            // pixel whatever the rounding of the transforms.
            const float first = std::floor (from + centre * scale + 0.5f - 0.5f * (float) pixels + 1.0e-3f);
            return (first - from) / scale;
        }
    };

    std::unique_ptr<KST_BoxDisplaySlider> makeAmountBox (KST_EditorInterface* editor,
                                                         const KST_EffectPanel::Control& control, juce::uint32 colour,
                                                         const char* iconSvg)
    {
        auto box = std::make_unique<KST_BoxDisplaySlider> (editor, control.parameterIndex, juce::Colour (colour),
                                                           KST_ButtonStyle::createIcon (iconSvg));
        if (auto* readout = box->getValueDisplay())
            readout->helpId = control.helpId;
        return box;
    }

    std::unique_ptr<KST_ParameterSlider> makeSlider (KST_EditorInterface* editor,
                                                     const KST_EffectPanel::Control& control, int y)
    {
        auto slider = std::make_unique<KST_ParameterSlider> (editor, control.parameterIndex, true);
        slider->setBounds (100, y, 70, 8);
        slider->helpId = control.helpId;
        return slider;
    }
}

KST_EffectPanel::KST_EffectPanel (KST_EditorInterface* editorToUse, const Layout& layoutToUse)
    : KST_ParameterModule (editorToUse, layoutToUse.onOffIndex), editor (editorToUse), layout (layoutToUse)
{
    fadeAmount = 0.0f;
    setSize (190, 290);
    addFadingComponent (this);

    // Never registered: it stays as it is, to switch the module back on.
    onOffButton = std::make_unique<KST_OnOffButton> (editor, layout.onOffIndex);
    onOffButton->setBounds (20, 20, 20, 20);
    addAndMakeVisible (*onOffButton);

    knob = std::make_unique<KST_ParameterKnob> (editor, layout.knob.parameterIndex);
    knob->setBounds (21, 173, 60, 60);
    knob->helpId = layout.knob.helpId;
    addDimmingChild (*knob, *knob);

    upperSlider = makeSlider (editor, layout.upperSlider, 170);
    upperSlider->bipolar = layout.upperSliderBipolar;
    addDimmingChild (*upperSlider, *upperSlider);

    lowerSlider = makeSlider (editor, layout.lowerSlider, 200);
    addDimmingChild (*lowerSlider, *lowerSlider);
}

KST_EffectPanel::~KST_EffectPanel()
{
    // The fade list points at children that go before this base does: no tick may reach them.
    stopTimer();
    fadingComponents.clear();
}

void KST_EffectPanel::addAmountBoxes()
{
    oscillatorAmountBox = makeAmountBox (editor, layout.oscillatorAmount, synthGreen, KST_ButtonIcons::oscillatorPath);
    oscillatorAmountBox->setTopLeftPosition (20, 250);
    addDimmingChild (*oscillatorAmountBox, *oscillatorAmountBox);

    samplerAmountBox = makeAmountBox (editor, layout.samplerAmount, samplerOrange, KST_ButtonIcons::samplerPath);
    samplerAmountBox->setTopLeftPosition (100, 250);
    addDimmingChild (*samplerAmountBox, *samplerAmountBox);
}

void KST_EffectPanel::addDimmingChild (juce::Component& child, KST_FadingComponent& fading)
{
    addFadingComponent (&fading);
    addAndMakeVisible (child);
}

void KST_EffectPanel::setUpperSliderCaption (const juce::String& caption)
{
    layout.upperSliderCaption = caption;
    repaint();
}

void KST_EffectPanel::fadeChanged()
{
    if (fadingVisual != nullptr)
        fadingVisual->setAlpha (1.0f - fadeAmount);
    repaint();
}

void KST_EffectPanel::mouseEnter (const juce::MouseEvent&)
{
    if (editor != nullptr)
        editor->hideHelpTip();
}

void KST_EffectPanel::mouseExit (const juce::MouseEvent&)
{
    if (editor != nullptr)
        editor->hideHelpTip();
}

void KST_EffectPanel::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const float f = fadeAmount, fw = (float) w, split = (float) (h - lowerBlockHeight);

    // Rectangles keep their exact edges: at a zoom such as 70 % a whole-unit rectangle is widened
    // to the whole pixels around it and would spill past the panel's edge. The lower block's
    // square top starts under the upper block, which covers it, so that nothing of what lies
    // behind the panel shows through the pixels where the two blocks meet.
    g.setColour (KST_Colours::dimmed (juce::Colour (0xff2e3134), juce::Colour (0xff242729), f));
    g.fillRect (juce::Rectangle<float> (0.0f, split - 4.0f, fw, 14.0f));
    g.fillRoundedRectangle (0.0f, split, fw, (float) lowerBlockHeight, 2.0f);

    // Upper block.
    g.setGradientFill (
        juce::ColourGradient (KST_Colours::dimmed (juce::Colour (0xff2d3034), juce::Colour (0xff1c1f22), f), fw / 2.0f,
                              0.0f, juce::Colour (0xff1c1f22), fw / 2.0f, split, false));
    g.fillRoundedRectangle (0.0f, 0.0f, fw, split, 2.0f);

    g.setColour (juce::Colour (0xff1c1f22));
    g.fillRect (juce::Rectangle<float> (0.0f, split - 4.0f, fw, 4.0f));

    // The title may use the width up to 10 pixels inside the right edge: in the typeface we
    // embed, "compressor" and "distortion" are wider than a tighter box would hold.
    g.setColour (KST_ParameterColours::textColour (juce::Colour (0xfffffaf8), f));
    g.setFont (KST_ButtonStyle::titleFont());
    g.drawText (layout.title, 50, 20, juce::jmax (w - 60, 0), 20, juce::Justification::centredLeft, true);

    g.setColour (KST_ParameterColours::textColour (juce::Colour (0xff838383), f));
    g.drawText (layout.knobCaption, 21, 148, 60, 20, juce::Justification::centredTop, true);
    g.setFont (KST_ParameterFonts::defaultFont());
    g.drawText (layout.upperSliderCaption, 100, 154, 50, 10, juce::Justification::topLeft, true);
    g.drawText (layout.lowerSliderCaption, 100, 184, 50, 10, juce::Justification::topLeft, true);
}

void KST_EffectPanel::paintOverChildren (juce::Graphics& g)
{
    // Over the children: at a zoom that puts the frame inside a device pixel, a child next to
    // it is widened over that pixel. The lines cover whole device pixels, so that at any zoom
    // they show in their own colour instead of blending with what lies beside them.
    const auto grid = EffectPanelDeviceGrid::of (*this, g.getInternalContext().getPhysicalPixelScaleFactor());
    const int thickness = juce::jmax (1, juce::roundToInt (grid.scale));
    const float localThickness = (float) thickness / grid.scale;

    const auto bounds = grid.snapped (getLocalBounds().toFloat());
    const float split = grid.bandStart (false, (float) (getHeight() - lowerBlockHeight), thickness);

    g.setColour (KST_Colours::dimmed (juce::Colour (0xff414141), juce::Colour (0xff303030), fadeAmount));
    g.fillRect (juce::Rectangle<float> (bounds.getX(), split, bounds.getWidth(), localThickness));
    if (! bounds.isEmpty())
        g.drawRoundedRectangle (bounds.reduced (0.5f * localThickness), 2.0f, localThickness);
}
