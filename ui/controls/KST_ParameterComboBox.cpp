/*
 * Connects combo boxes to choice parameters. A selection of item id k becomes the real value k -
 * 1, is converted to the normalised range and is written in a gesture of its own. A change from
 * the parameter selects the matching id without notification. The fading variant adds its items
 * from id 1 to fit that mapping, takes its first selection from the current value and paints its
 * own face, dimming the outline, text and arrow by fadeAmount.
 */
#include "ui/controls/KST_ParameterComboBox.h"

#include "ui/controls/KST_ButtonIcons.h"
#include "ui/controls/KST_ButtonStyle.h"

namespace
{
    // Item id k stands for the real value k - 1; a real value selects id trunc(value) + 1.
    int itemIdForRealValue (float realValue)
    {
        // The cast truncates, so real 2.0 and 2.9 both select id 3.
        return (int) realValue + 1;
    }
}

KST_ChoiceComboBox::KST_ChoiceComboBox (KST_EditorInterface* editorToUse, int index)
    : juce::ComboBox (juce::String()), KST_ParameterBinding (editorToUse, index)
{
    // Every change of selection, whether from the pop-up or from code that sends notification,
    // goes through handleChange.
    onChange = [this] { handleChange(); };
}

KST_ChoiceComboBox::~KST_ChoiceComboBox()
{
    unbindParameter();
}

void KST_ChoiceComboBox::handleChange()
{
    const int itemId = getSelectedId();
    // getSelectedId gives 0 when nothing is selected; that case writes nothing.
    if (parameter == nullptr || itemId <= 0)
        return;
    // Id 3, for example, stands for the real value 2, which the range converts to the normalised
    // value the host receives.
    writeParameterValueInOneGesture (parameter->getRange().convertTo0to1 ((float) (itemId - 1)));
}

void KST_ChoiceComboBox::parameterValueChanged (float, float realValue, int, bool)
{
    // Without notification, so showing a parameter change does not call handleChange and write the
    // value back.
    setSelectedId (itemIdForRealValue (realValue), juce::dontSendNotification);
}

void KST_ChoiceComboBox::mouseEnter (const juce::MouseEvent&)
{
    showHelpTip();
    repaint();
}

void KST_ChoiceComboBox::mouseExit (const juce::MouseEvent&)
{
    hideHelpTip();
    repaint();
}

void KST_ChoiceComboBox::mouseDown (const juce::MouseEvent& e)
{
    // The base opens the pop-up; the repaint shows the pressed outline.
    juce::ComboBox::mouseDown (e);
    repaint();
}

//==============================================================================
KST_ParameterComboBox::KST_ParameterComboBox (KST_EditorInterface* editorToUse)
    : KST_ChoiceComboBox (editorToUse, filterTypeParameter)
{
}

//==============================================================================
KST_FadingParameterComboBox::KST_FadingParameterComboBox (KST_EditorInterface* editorToUse, int index,
                                                          juce::StringArray items)
    : KST_ChoiceComboBox (editorToUse, index)
{
    // The first id is 1, so item k + 1 lines up with real value k.
    addItemList (items, 1);
    // The current value is shown without notification, so building the box writes nothing to the
    // parameter.
    setSelectedId (itemIdForRealValue (getParameterRealValue()), juce::dontSendNotification);
}

void KST_FadingParameterComboBox::fadeChanged()
{
    repaint();
}

void KST_FadingParameterComboBox::mouseUp (const juce::MouseEvent&)
{
    repaint();
}

juce::Colour KST_FadingParameterComboBox::outlineColour (bool mouseDown, bool mouseOver, float fade)
{
    juce::Colour colour (0xff414141);
    // Pressing takes precedence over hovering; the fade then blends the chosen grey toward its
    // darker(0.4).
    if (mouseDown)
        colour = colour.brighter (0.16f);
    else if (mouseOver)
        colour = colour.brighter (0.08f);
    return colour.interpolatedWith (colour.darker (0.4f), fade);
}

void KST_FadingParameterComboBox::paint (juce::Graphics& g)
{
    // Made for this paint only, as the face is redrawn rarely.
    const auto arrow = KST_ButtonStyle::createIcon (KST_ButtonIcons::comboArrow);
    const int w = getWidth(), h = getHeight();
    const int arrowWidth = (int) KST_ButtonStyle::iconBounds (arrow.get()).getWidth();

    g.setColour (outlineColour (isMouseButtonDown(), isMouseOverOrDragging(), fadeAmount));
    g.drawRect (getLocalBounds(), 1);

    const juce::Rectangle<int> area (8, 0, w - arrowWidth - 8, h);
    g.setFont (KST_ButtonStyle::defaultFont());
    g.setColour (juce::Colour (0xfffcc400).interpolatedWith (juce::Colour (0xff3c3c3c), fadeAmount));
    // The text ends 2 pixels before the arrow, which sits at the right of the same area: a
    // long item ("darkdrive") would otherwise run under it.
    g.drawFittedText (getText(), area.withTrimmedRight (arrowWidth + 2), juce::Justification::centredLeft, 1);

    // The arrow's opacity falls from 1 to 0 as the fade goes from 0 to 1.
    if (arrow != nullptr)
        arrow->drawWithin (g, area.toFloat(),
                           juce::RectanglePlacement::xRight | juce::RectanglePlacement::yMid
                               | juce::RectanglePlacement::doNotResize,
                           1.0f - fadeAmount);
}
