/*
 * Draws a rotary knob for one parameter and keeps it in step with that parameter. The slider's own
 * range is 0..1, and the binding's slider callbacks write its value to the parameter inside a drag
 * gesture. Parameter changes move the slider only when no drag is under way. A single press shows
 * a value bubble in the main window, release removes it, and a double-click resets the value to
 * the parameter's default.
 */
#include "ui/controls/KST_ParameterKnob.h"

#include "ui/controls/KST_ParameterColours.h"
#include "ui/controls/LookAndFeel_KST.h"

namespace
{
    constexpr float bandWidth = 10.0f;
}

KST_ParameterKnob::KST_ParameterKnob (KST_EditorInterface* editorToUse, int index)
    : KST_ParameterBinding (editorToUse, index)
{
    setBounds (0, 0, 60, 60);
    setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    // The slider runs over the normalised range, in 1000 steps of 0.001.
    setRange (0.0, 1.0, 0.001);
    connectSliderCallbacks (*this);

    bubble = std::make_unique<KST_PopupDisplayComponent> (this, definition.unit);
    bubble->setAllowedPlacement (juce::BubbleComponent::left);
}

KST_ParameterKnob::~KST_ParameterKnob()
{
    // Unbinding comes first so that no parameter callback reaches a knob whose bubble is already
    // gone.
    unbindParameter();
    bubble.reset();
}

juce::String KST_ParameterKnob::bubbleValueText()
{
    return getTextFromValue (getParameterRealValue());
}

void KST_ParameterKnob::parameterValueChanged (float value, float, int, bool)
{
    // During a drag the slider already holds the value being written, so only the bubble text
    // follows; at other times the change is shown without notification, so nothing is written
    // back.
    if (! dragging)
        setValue (value, juce::dontSendNotification);
    else
        bubble->setValueText (bubbleValueText());
}

void KST_ParameterKnob::mouseDown (const juce::MouseEvent& e)
{
    juce::Slider::mouseDown (e);
    // A double-click arrives as a mouse-down counting two clicks; returning here keeps the bubble
    // from being shown again while mouseDoubleClick resets the value.
    if (e.getNumberOfClicks() != 1)
        return;
    bubble->addTo (getMainWindowComponent());
    bubble->title = "Amount";
    bubble->setValueText (bubbleValueText());
    bubble->setVisible (true);
}

void KST_ParameterKnob::mouseUp (const juce::MouseEvent& e)
{
    juce::Slider::mouseUp (e);
    bubble->removeFrom (getMainWindowComponent());
}

void KST_ParameterKnob::mouseDoubleClick (const juce::MouseEvent&)
{
    resetSliderToDefault (*this);
}

void KST_ParameterKnob::mouseEnter (const juce::MouseEvent& e)
{
    juce::Slider::mouseEnter (e);
    showHelpTip();
}

void KST_ParameterKnob::mouseExit (const juce::MouseEvent& e)
{
    juce::Slider::mouseExit (e);
    hideHelpTip();
}

void KST_ParameterKnob::fadeChanged()
{
    repaint();
}

void KST_ParameterKnob::paint (juce::Graphics& g)
{
    using namespace KST_ParameterColours;

    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const auto cx = w / 2.0f, cy = h / 2.0f;
    const auto r = juce::jmin (w, h) / 2.0f;
    // The arc sweeps 1.6 pi clockwise from 12 o'clock, from 1.2 pi to 2.8 pi; a proportion of 0.5
    // gives 2 pi, which points straight up.
    const auto start = juce::MathConstants<float>::pi * 1.2f;
    const auto end = juce::MathConstants<float>::pi * 2.8f;
    const auto p = (float) valueToProportionOfLength (getValue());
    const auto angle = start + p * (end - start);
    const bool hover = isEnabled() && isMouseOverOrDragging();

    const juce::PathStrokeType stroke (bandWidth, juce::PathStrokeType::mitered, juce::PathStrokeType::butt);

    juce::Path track;
    // With radius r - 5 and a band 10 wide, the band runs from r - 10 out to r. For the 60 x 60
    // knob that is 20 to 30 pixels from the centre.
    track.addCentredArc (cx, cy, r - 5.0f, r - 5.0f, 0.0f, start, end, true);
    g.setColour (trackColour (hover, fadeAmount));
    g.strokePath (track, stroke);

    juce::Path arc;
    arc.addCentredArc (cx, cy, r - 5.0f, r - 5.0f, 0.0f, start, angle, true);
    g.setColour (valueColour (juce::Colour (KST_Colours::accent), fadeAmount));
    g.strokePath (arc, stroke);

    juce::Path pointer;
    // The pointer is built upright, covering the same 10 pixel band as the arc, and is then
    // rotated to the value angle about the centre.
    pointer.addRectangle (-2.0f, -r, 4.0f, bandWidth);
    pointer.applyTransform (juce::AffineTransform::rotation (angle).translated (cx, cy));
    g.setColour (thumbColour (fadeAmount));
    g.fillPath (pointer);
}
