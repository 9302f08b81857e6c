/*
 * A parameter slider that draws its value as text and is changed by dragging vertically. It
 * reports mouse enter, press and exit as action messages for the display that holds it.
 * displayMode selects the drag distance and, in paint, the fonts and where the unit goes. The text
 * comes from the parameter definition's formatting and is tinted by the fade.
 */
#include "ui/controls/KST_NumberDisplaySliderValue.h"

#include "core/framework/KST_ParameterDefinitionTexts.h"
#include "ui/controls/KST_NumberDisplayCursor.h"
#include "ui/controls/KST_ParameterColours.h"
#include "ui/controls/KST_ParameterFonts.h"

// Listeners compare messages by their content, so these strings must stay unchanged.
const juce::String KST_NumberDisplaySliderValue::mouseEnterMessage { "draggable area mouse enter" };
const juce::String KST_NumberDisplaySliderValue::mouseDownMessage { "draggable area mouse down" };
const juce::String KST_NumberDisplaySliderValue::mouseExitMessage { "draggable area mouse exit" };

KST_NumberDisplaySliderValue::KST_NumberDisplaySliderValue (KST_EditorInterface* editorToUse, int index,
                                                            juce::Colour colour, int mode)
    : KST_ParameterSlider (editorToUse, index, false), textColour (colour), displayMode (mode)
{
    setSliderStyle (juce::Slider::LinearVertical);
    setMouseDragSensitivity (dragDistanceForMode (displayMode));
    setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
    // No snapping, so a click alone leaves the value where it was and only the drag changes it.
    setSliderSnapsToMousePosition (false);
}

int KST_NumberDisplaySliderValue::dragDistanceForMode (int mode)
{
    // The drag distance in pixels for the full range: 70 for modes 1 and 4, 120 for mode 3, and
    // 150 for every other mode.
    switch (mode)
    {
        case 1:
        case 4: return 70;
        case 3: return 120;
        default: return 150;
    }
}

int KST_NumberDisplaySliderValue::unitPosition (int valueWidth, int k)
{
    // Rounds the value's width plus one down to a multiple of 3 and adds k. A width of 20 gives 3
    // × 7 + 2 = 23.
    return 3 * ((valueWidth + 1) / 3) + k;
}

void KST_NumberDisplaySliderValue::mouseEnter (const juce::MouseEvent& e)
{
    KST_ParameterSlider::mouseEnter (e);
    sendActionMessage (mouseEnterMessage);
}

void KST_NumberDisplaySliderValue::mouseExit (const juce::MouseEvent& e)
{
    KST_ParameterSlider::mouseExit (e);
    sendActionMessage (mouseExitMessage);
}

void KST_NumberDisplaySliderValue::mouseDown (const juce::MouseEvent& e)
{
    KST_ParameterSlider::mouseDown (e);
    // The drag image replaces the resize cursor only while the button is held; mouseUp restores
    // it.
    setMouseCursor (KST_NumberDisplayCursor::dragCursor());
    sendActionMessage (mouseDownMessage);
}

void KST_NumberDisplaySliderValue::mouseUp (const juce::MouseEvent& e)
{
    KST_ParameterSlider::mouseUp (e);
    setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
    if (isMouseOver())
        sendActionMessage (mouseEnterMessage);
}

void KST_NumberDisplaySliderValue::paint (juce::Graphics& g)
{
    using namespace KST_ParameterFonts;

    const int w = getWidth(), h = getHeight();
    juce::String value, unit;
    // Splits the formatted parameter into its number and its unit, which the modes place
    // separately.
    formatValueWithUnit (definition, getParameterValue(), getParameterRealValue(), value, unit);

    g.setColour (KST_ParameterColours::textColour (textColour, fadeAmount));
    const auto topLeft = juce::Justification::topLeft;
    const auto bottomLeft = juce::Justification::bottomLeft;

    switch (displayMode)
    {
        case 0:
        {
            const auto font = defaultFont();
            g.setFont (font);
            g.drawFittedText (value, 0, 0, w, 13, bottomLeft, 1);
            // At least as wide as the unit: "kHz" is wider than 18 pixels in the typeface we embed.
            const auto unitFont = smallFont();
            g.setFont (unitFont);
            g.drawText (unit, unitPosition (textWidth (font, value), 2), 0, juce::jmax (18, textWidth (unitFont, unit)),
                        13, bottomLeft, true);
            break;
        }
        case 1:
            g.setFont (defaultFont());
            g.drawFittedText (value, 0, 0, w, h, topLeft, 1);
            break;
        case 2:
        {
            const auto font = largeNumberFont();
            g.setFont (font);
            g.drawFittedText (value, 0, 0, w, h, topLeft, 1);
            g.setFont (defaultFont());
            g.drawFittedText (unit, unitPosition (textWidth (font, value), 4), 15, 20, 10, topLeft, 1);
            break;
        }
        case 3:
        {
            const auto font = numberFont();
            g.setFont (font);
            g.drawFittedText (value, 0, 1, w, h, topLeft, 1);
            g.setFont (smallFont());
            g.drawText (unit, unitPosition (textWidth (font, value), 2), 7, w / 2, h - 7, topLeft, true);
            break;
        }
        case 4:
            g.setFont (defaultFont());
            // The value and the unit are joined and right-aligned, stopping 15 pixels from the
            // right edge for the box's arrows.
            g.drawFittedText (value + unit, 0, 0, w - 15, h, juce::Justification::centredRight, 1);
            break;
        default: break;
    }
}
