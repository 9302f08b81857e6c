/*
 * Shows a mixer channel's fader, bound to a level parameter, with that channel's meter painted
 * over it. The constructor binds the level parameter and listens to a second "on" parameter. It
 * then starts a 50 ms timer, and each tick reads the mixer's meter from the level manager,
 * converts it to dB and repaints only when the bar's pixel row or the on state has changed. Host
 * changes to the level move the slider unless a drag is under way; during a drag they only update
 * the bubble. A press shows the bubble on the main window and a release removes it.
 */
#include "ui/controls/KST_ParameterMeterSlider.h"

#include "core/framework/KST_LevelManagerInterface.h"
#include "core/framework/KST_ModuleDescriptors.h"
#include "core/framework/KST_ParameterDefinitionRanges.h"
#include "core/framework/KST_ParameterDefinitionTexts.h"
#include "ui/controls/KST_EditorInterface.h"

#include <cmath>

float kstMeterToDb (float linear)
{
    // The negated test also catches negative readings and NaN, since NaN > 0 is false; all of them
    // read as silence.
    if (! (linear > 0.0f))
        return -100.0f;
    // Example: 0.5 gives about -6.02 dB, while 1e-6 gives -120 and is raised to the -100 floor.
    return juce::jmax (20.0f * std::log10 (linear), -100.0f);
}

KST_ParameterMeterSlider::KST_ParameterMeterSlider (KST_EditorInterface* editorToUse, int levelIndex, int meterToRead,
                                                    int onIndex)
    : KST_ParameterBinding (editorToUse, levelIndex),
      meterId (meterToRead),
      channelOnParameterIndex (onIndex),
      range (createParameterRange (definition))
{
    setSliderStyle (juce::Slider::LinearBar);
    setSliderSnapsToMousePosition (false);
    // Without snapping, a drag of 65 pixels spans the slider's whole 0 to 1 range.
    setMouseDragSensitivity (65);
    setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    // The slider holds the parameter's normalised value, not its real value.
    setRange (0.0, 1.0, 0.001);
    setNumDecimalPlacesToDisplay (1);

    // When no parameter is found for the index, channelOn stays false and the strip is drawn in
    // its grey off colours.
    channelOnParameter = findBoundParameter (editor, channelOnParameterIndex);
    if (channelOnParameter != nullptr)
    {
        channelOnParameter->addListener (this);
        channelOn = channelOnParameter->getRealValue() != 0.0f;
    }
    // Set without notification, so placing the slider at the parameter's value does not write back
    // to the parameter.
    setValue (getParameterValue(), juce::dontSendNotification);
    connectSliderCallbacks (*this);

    bubble = std::make_unique<KST_PopupDisplayComponent> (this, definition.unit);
    bubble->setAllowedPlacement (juce::BubbleComponent::below);

    // Polled once here so the first reading shows without waiting for the first 50 ms tick.
    pollMeter();
    startTimer (50);
}

KST_ParameterMeterSlider::~KST_ParameterMeterSlider()
{
    // Both listeners are removed before the bubble goes, so no parameter callback reaches this
    // object while it is being torn down.
    unbindParameter();
    if (channelOnParameter != nullptr)
        channelOnParameter->removeListener (this);
    if (bubble != nullptr)
        bubble->removeFrom (getMainWindowComponent());
    bubble.reset();
    stopTimer();
}

void KST_ParameterMeterSlider::startAnimation()
{
    startTimer (50);
}
void KST_ParameterMeterSlider::stopAnimation()
{
    stopTimer();
}

void KST_ParameterMeterSlider::pollMeter()
{
    // With no editor or level manager, meterDb keeps its last value; the initial value is -100.
    auto* levels = editor != nullptr ? editor->getLevelManager() : nullptr;
    if (levels != nullptr)
        meterDb = kstMeterToDb (levels->getModuleMeterValue (KST_ModuleIndex::mixer, meterId));
    repaintIfChanged();
}

void KST_ParameterMeterSlider::timerCallback()
{
    // The channel's on/off state also shows from here, as the listener does not repaint.
    pollMeter();
}

void KST_ParameterMeterSlider::repaintIfChanged()
{
    // The row is truncated to whole pixels, so sub-pixel movements of the reading cause no
    // repaint.
    if (shown.changeTo ({ (float) (int) yForLevel(), channelOn ? 1.0f : 0.0f }))
        repaint();
}

void KST_ParameterMeterSlider::setMeterValue (float decibels)
{
    // This skips the change check and always repaints; the next timer poll overwrites the value
    // whenever a level manager is present.
    meterDb = decibels;
    repaint();
}

float KST_ParameterMeterSlider::yForLevel() const
{
    // The reading is clamped to the parameter's own range. The maximum maps to row 0 (the top) and
    // the minimum maps to row h.
    const auto clamped = juce::jlimit (definition.minimum, definition.maximum, meterDb);
    return (float) getHeight() * (1.0f - range.convertTo0to1 (clamped));
}

void KST_ParameterMeterSlider::parameterValueChanged (float value, float realValue, int index, bool)
{
    if (index == parameterIndex)
    {
        // While the mouse drags, the mouse owns the slider's position, and setting it here would
        // fight the drag; the bubble shows the new real value instead.
        if (! dragging)
            setValue (value, juce::dontSendNotification);
        else
            bubble->setValueText (formatGain (realValue));
    }
    else if (index == channelOnParameterIndex)
    {
        channelOn = realValue != 0.0f;
    }
}

void KST_ParameterMeterSlider::mouseEnter (const juce::MouseEvent& e)
{
    juce::Slider::mouseEnter (e);
    showHelpTip();
}

void KST_ParameterMeterSlider::mouseExit (const juce::MouseEvent& e)
{
    juce::Slider::mouseExit (e);
    hideHelpTip();
}

void KST_ParameterMeterSlider::mouseDown (const juce::MouseEvent& e)
{
    // The bubble is filled in before the base class starts the drag, so it shows the current level
    // from the first frame.
    bubble->addTo (getMainWindowComponent());
    bubble->title = "level";
    bubble->setValueText (formatGain (getParameterRealValue()));
    bubble->setVisible (true);
    juce::Slider::mouseDown (e);
}

void KST_ParameterMeterSlider::mouseUp (const juce::MouseEvent& e)
{
    juce::Slider::mouseUp (e);
    bubble->removeFrom (getMainWindowComponent());
}

void KST_ParameterMeterSlider::mouseDoubleClick (const juce::MouseEvent&)
{
    resetSliderToDefault (*this);
}

void KST_ParameterMeterSlider::paint (juce::Graphics& g)
{
    const auto style = getSliderStyle();
    const bool vertical = style == juce::Slider::LinearBarVertical;
    // Only the two bar styles are drawn; any other style paints nothing.
    if (! vertical && style != juce::Slider::LinearBar)
        return;

    const int w = getWidth(), h = getHeight();
    const auto p = (float) valueToProportionOfLength (getValue());
    // The bar's end runs from 4 to w, leaving room for the 4-pixel handle. Example: with w = 40
    // and p = 0.5, x = 18 + 4 = 22, and the handle covers 18 to 22.
    const float x = (float) (w - 4) * p + 4.0f;
    const float y = (float) (h - 4) * (1.0f - p) + 4.0f;
    const bool hover = isEnabled() && isMouseOverOrDragging();

    // Rectangles keep their exact edges: at a zoom such as 130 % a whole-unit rectangle is
    // widened to the whole pixels around it, and the zoom's rounding puts some sliders' edges a
    // hair before a pixel boundary, which made them a pixel wider than the others.
    const auto fw = (float) w, fh = (float) h;
    g.setColour (juce::Colour (hover ? 0xff686868u : 0xff575757u));
    g.fillRect (juce::Rectangle<float> (0.0f, 0.0f, fw, fh));

    const auto body = channelOn ? meterColour.withBrightness (0.65f) : juce::Colour (0xcc575757u);
    const auto meter = channelOn ? meterColour.withBrightness (0.9f) : juce::Colour (0xff707070u);
    const auto handle = juce::Colour (channelOn ? 0xfffffae2u : 0x80fffae2u);

    g.setColour (body);
    if (vertical)
        g.fillRect (0.0f, y, fw, fh);
    else
        g.fillRect (0.0f, 0.0f, x, fh);

    const int yMeter = (int) yForLevel();
    g.setColour (meter);
    // yMeter is always within 0..h because the reading was clamped, so this fills from the meter's
    // row down to the bottom. It does so in both orientations.
    g.fillRect (juce::Rectangle<float> (0.0f, (float) juce::jmin (yMeter, h), fw, (float) std::abs (h - yMeter)));

    // The handle is drawn last, so it stays visible on top of the meter.
    g.setColour (handle);
    if (vertical)
        g.fillRect (0.0f, y - 4.0f, fw, 4.0f);
    else
        g.fillRect (x - 4.0f, 0.0f, 4.0f, fh);
}
