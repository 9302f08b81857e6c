/*
 * Provides a flat bar slider bound to one parameter's normalised 0 to 1 value. Its drag
 * sensitivity follows its length, so a drag across the bar spans the full range. An optional
 * bubble is added to the main window while the slider is pressed and refreshed with formatted text
 * on each parameter change during the drag. Host changes move the slider when no drag is under
 * way. The fill is painted by the class itself, either from the left or bottom edge, or outward
 * from the centre when bipolar.
 */
#include "ui/controls/KST_ParameterSlider.h"

#include "core/framework/KST_ParameterDefinitionTexts.h"
#include "ui/controls/KST_ParameterColours.h"

namespace
{
    // The thumb's width in pixels. The fill's end leaves room for it, so the thumb stays fully
    // inside at both ends.
    constexpr int thumbSize = 4;
}

KST_ParameterSlider::KST_ParameterSlider (KST_EditorInterface* editorToUse, int index, bool withBubble)
    : KST_ParameterBinding (editorToUse, index), bubbleEnabled (withBubble)
{
    setSliderStyle (juce::Slider::LinearBar);
    setSliderSnapsToMousePosition (false);
    setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    setRange (0.0, 1.0, 0.001);
    connectSliderCallbacks (*this);

    // Without a bubble the pointer stays null, which is why every later use of it first checks
    // bubbleEnabled.
    if (bubbleEnabled)
    {
        bubble = std::make_unique<KST_PopupDisplayComponent> (this, definition.unit);
        bubble->setAllowedPlacement (juce::BubbleComponent::left);
    }

    setValue (getParameterValue(), juce::dontSendNotification);
}

KST_ParameterSlider::~KST_ParameterSlider()
{
    unbindParameter();
    bubble.reset();
}

// Sensitivity is set to the bar's own length, so the value follows the mouse pixel for pixel. A
// zero size is skipped, as the sensitivity must be positive.
void KST_ParameterSlider::resized()
{
    juce::Slider::resized();
    const auto style = getSliderStyle();
    if (style == juce::Slider::LinearBar && getWidth() != 0)
        setMouseDragSensitivity (getWidth());
    else if (style == juce::Slider::LinearBarVertical && getHeight() != 0)
        setMouseDragSensitivity (getHeight());
}

void KST_ParameterSlider::updateBubbleTexts()
{
    juce::String valueText, unitText;
    // Only the value text is shown; the title comes from the unit caption instead of the unit
    // text.
    formatValueWithUnit (definition, getParameterValue(), getParameterRealValue(), valueText, unitText);
    bubble->title = getUnitCaption (definition);
    bubble->setValueText (valueText);
}

void KST_ParameterSlider::parameterValueChanged (float value, float, int, bool)
{
    if (! dragging)
        setValue (value, juce::dontSendNotification);
    else if (bubbleEnabled)
        updateBubbleTexts();
}

void KST_ParameterSlider::mouseDown (const juce::MouseEvent& e)
{
    // The base class handles the press first; the bubble is then attached and filled before it is
    // made visible.
    juce::Slider::mouseDown (e);
    if (! bubbleEnabled)
        return;
    bubble->addTo (getMainWindowComponent());
    updateBubbleTexts();
    bubble->setVisible (true);
}

void KST_ParameterSlider::mouseUp (const juce::MouseEvent& e)
{
    juce::Slider::mouseUp (e);
    if (bubbleEnabled)
        bubble->removeFrom (getMainWindowComponent());
}

void KST_ParameterSlider::mouseDoubleClick (const juce::MouseEvent&)
{
    resetSliderToDefault (*this);
}

void KST_ParameterSlider::mouseEnter (const juce::MouseEvent& e)
{
    juce::Slider::mouseEnter (e);
    showHelpTip();
}

void KST_ParameterSlider::mouseExit (const juce::MouseEvent& e)
{
    juce::Slider::mouseExit (e);
    hideHelpTip();
}

void KST_ParameterSlider::fadeChanged()
{
    // The fade amount feeds every colour used in paint, so a change needs a repaint.
    repaint();
}

void KST_ParameterSlider::paint (juce::Graphics& g)
{
    using namespace KST_ParameterColours;

    const auto style = getSliderStyle();
    const bool horizontal = style == juce::Slider::LinearBar;
    // Bipolar drawing exists only for the horizontal bar; any other case paints nothing.
    if (! horizontal && (bipolar || style != juce::Slider::LinearBarVertical))
        return;

    const int w = getWidth(), h = getHeight();
    const auto v = (float) getValue();
    const bool hover = isEnabled() && isMouseOverOrDragging();
    const auto barColour = KST_ParameterColours::valueColour (valueColour, fadeAmount);
    const auto thumb = thumbColour (fadeAmount);

    g.setColour (trackColour (hover, fadeAmount));
    g.fillRect (0, 0, w, h);

    if (bipolar)
    {
        // a is the fill's signed length from the centre. Example: with w = 104 and v = 0.75, a =
        // 100 × (-0.25) = -25, so the fill runs from 52 to 77. With v = 0.25, a = 25 and the fill
        // runs from 27 to 52.
        const int a = (int) ((float) (w - thumbSize) * (0.5f - v));
        const int c = w / 2;
        g.setColour (barColour);
        if (a < 0)
            g.fillRect (c, 0, -a, h);
        else
            g.fillRect (c - a, 0, a, h);
        g.setColour (thumb);
        g.fillRect ((int) ((float) (w - thumbSize) * v), 0, thumbSize, h);
        return;
    }

    if (horizontal)
    {
        // The fill's end runs from 4 to w, and the thumb occupies its last 4 pixels. Example: with
        // w = 104 and v = 0.5, e = 54 and the thumb covers 50 to 54.
        const float e = (float) (w - thumbSize) * v + (float) thumbSize;
        g.setColour (barColour);
        g.fillRect (0.0f, 0.0f, e, (float) h);
        g.setColour (thumb);
        g.fillRect (e - (float) thumbSize, 0.0f, (float) thumbSize, (float) h);
    }
    else
    {
        // This is the same mapping measured from the top. v = 1 puts the fill's top at row 4, with
        // the thumb at rows 0 to 4.
        const float f = (float) (h - thumbSize) * (1.0f - v) + (float) thumbSize;
        g.setColour (barColour);
        g.fillRect (0.0f, f, (float) w, (float) h);
        g.setColour (thumb);
        g.fillRect (0.0f, f - (float) thumbSize, (float) w, (float) thumbSize);
    }
}
