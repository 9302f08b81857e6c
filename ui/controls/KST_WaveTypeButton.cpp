/*
 * Defines the table of four wave buttons, a toggle button that tints its icon and name by on state
 * and hover, and a radio group that keeps the buttons in step with the wave type parameter. The
 * group's button order is the choice value: a parameter change selects the button at that
 * position, and switching a button on writes its position back.
 */
#include "ui/controls/KST_WaveTypeButton.h"

#include "ui/controls/KST_ButtonIcons.h"
#include "ui/controls/KST_ButtonStyle.h"
#include "ui/controls/KST_EditorInterface.h"

const KST_WaveTypeButtonInfo KST_WaveTypeButtons[4] = {
    { "sine", 41, KST_ButtonIcons::sineWave },
    { "triangle", 44, KST_ButtonIcons::triangleWave },
    { "saw", 42, KST_ButtonIcons::sawWave },
    { "square", 43, KST_ButtonIcons::squareWave },
};

KST_WaveTypeButton::KST_WaveTypeButton (KST_EditorInterface* editorToUse, const juce::String& nameToShow,
                                        juce::Colour on, std::unique_ptr<juce::Drawable> iconToUse)
    : juce::Button (nameToShow), editor (editorToUse), name (nameToShow), onColour (on)
{
    setSize (60, 20);
    setToggleState (false, juce::dontSendNotification);
    // Clicks flip the toggle state, which the group's buttonClicked reads.
    setClickingTogglesState (true);

    if (iconToUse != nullptr)
        icon = iconToUse->createCopy();
    KST_ButtonStyle::makeOnOffIcons (*this, onColour, juce::Colour (offColour), 0.1f, 0.2f);
}

int KST_WaveTypeButton::captionSpan() const
{
    return getWidth() - 6;
}

int KST_WaveTypeButton::getIconX() const
{
    return KST_ButtonStyle::iconCaptionStart (icon.get(), name, captionSpan());
}

void KST_WaveTypeButton::paintButton (juce::Graphics& g, bool, bool down)
{
    const bool on = getToggleState();
    auto colour = on ? onColour : juce::Colour (offColour);
    // Pressed wins over hovered; each picks the matching on or off icon and brightens the colour,
    // by 0.2 when down and by 0.1 when hovered.
    const juce::Drawable* copy = nullptr;

    if (down)
    {
        colour = colour.brighter (0.2f);
        copy = on ? downOnIcon.get() : downOffIcon.get();
    }
    else if (isHovered)
    {
        colour = colour.brighter (0.1f);
        copy = on ? hoverOnIcon.get() : hoverOffIcon.get();
    }
    else
    {
        copy = on ? normalOnIcon.get() : normalOffIcon.get();
    }

    KST_ButtonStyle::drawIconAndCaption (g, copy, name, colour, captionSpan(), getWidth(), getHeight());
}

void KST_WaveTypeButton::mouseEnter (const juce::MouseEvent&)
{
    if (editor != nullptr)
        editor->showHelpTip (helpId, true);
    // The hover look follows this flag, set on enter and exit, not the highlighted argument of
    // paintButton.
    isHovered = true;
    repaint();
}

void KST_WaveTypeButton::mouseExit (const juce::MouseEvent&)
{
    if (editor != nullptr)
        editor->hideHelpTip();
    isHovered = false;
    repaint();
}

//==============================================================================
KST_ParameterGroupControl::KST_ParameterGroupControl (KST_EditorInterface* editorToUse)
    : KST_ParameterBinding (editorToUse, waveTypeParameter)
{
}

KST_ParameterGroupControl::~KST_ParameterGroupControl()
{
    // Unbinding first means no parameter change reaches the buttons while they are being unhooked.
    unbindParameter();
    for (auto& button : watchedButtons)
        if (button != nullptr)
            button->removeListener (this);
    buttons.clear();
}

void KST_ParameterGroupControl::addButton (juce::Button* button)
{
    if (button == nullptr)
        return;

    // The shared radio group id makes switching one button on switch the others off; the order of
    // adding sets each button's choice value.
    button->setRadioGroupId (radioGroupId, juce::dontSendNotification);
    button->addListener (this);
    buttons.add (button);
    watchedButtons.add (button);
}

void KST_ParameterGroupControl::parameterValueChanged (float, float realValue, int, bool)
{
    const int choice = (int) realValue;
    // The real value is truncated: 2.0 selects the third button, while 4 with four buttons selects
    // none.
    if (juce::isPositiveAndBelow (choice, buttons.size()))
    {
        buttons.getUnchecked (choice)->setToggleState (true, juce::dontSendNotification);
        return;
    }

    for (auto* button : buttons)
        button->setToggleState (false, juce::dontSendNotification);
}

void KST_ParameterGroupControl::buttonClicked (juce::Button* button)
{
    // Buttons switched off by the radio group also arrive here; only the one now on is written.
    if (parameter == nullptr || ! button->getToggleState())
        return;

    const int choice = buttons.indexOf (button);
    if (choice < 0 || choice == (int) parameter->getRealValue())
        return;

    // The index becomes a normalised value through the parameter's range: for a range of 0 to 3,
    // the third button writes 2/3.
    writeParameterValueInOneGesture (parameter->getRange().convertTo0to1 ((float) choice));
}
