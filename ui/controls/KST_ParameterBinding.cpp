/*
 * Connects a control to one parameter, looked up through the editor's parameter manager. The
 * binding listens while the parameter exists. Writes go out either inside an open drag gesture or
 * wrapped in a gesture of their own. connectSliderCallbacks wires a slider's drag start, value
 * change and drag end to that scheme. Each accessor reads 0 or does nothing when the editor or
 * parameter is missing.
 */
#include "ui/controls/KST_ParameterBinding.h"

#include "core/framework/KST_ParameterManager.h"
#include "ui/controls/KST_EditorInterface.h"

KST_Parameter* findBoundParameter (KST_EditorInterface* editor, int parameterIndex)
{
    // A null editor or manager yields null. The manager decides what an unknown index returns.
    if (editor == nullptr)
        return nullptr;
    auto* manager = editor->getParameterManager();
    return manager != nullptr ? manager->getParameter (parameterIndex) : nullptr;
}

KST_ParameterBinding::KST_ParameterBinding (KST_EditorInterface* editorToUse, int index)
    : editor (editorToUse),
      parameterIndex (index),
      parameter (findBoundParameter (editorToUse, index)),
      definition (getParameterDefinition (index))
{
    // listening records whether addListener ran, so unbinding removes only a listener that was
    // actually added.
    if (parameter != nullptr)
    {
        parameter->addListener (this);
        listening = true;
    }
}

KST_ParameterBinding::~KST_ParameterBinding()
{
    unbindParameter();
}

void KST_ParameterBinding::unbindParameter()
{
    // Unbinding can run twice, once from a derived destructor and again from this base. The flag
    // turns the second call into a no-op.
    if (listening)
        parameter->removeListener (this);
    listening = false;
}

void KST_ParameterBinding::writeParameterValue (float normalisedValue)
{
    if (parameter != nullptr)
        parameter->setValueNotifyingHostAndListeners (normalisedValue);
}

void writeParameterInOneGesture (KST_Parameter* parameter, float normalisedValue)
{
    if (parameter == nullptr)
        return;
    // Begin, set and end happen together, so a host receives a single click as one complete
    // gesture.
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHostAndListeners (normalisedValue);
    parameter->endChangeGesture();
}

void KST_ParameterBinding::writeParameterValueInOneGesture (float normalisedValue)
{
    writeParameterInOneGesture (parameter, normalisedValue);
}

void KST_ParameterBinding::beginParameterGesture()
{
    // dragging is set even without a parameter, so onValueChange still knows a drag is open.
    dragging = true;
    if (parameter != nullptr)
        parameter->beginChangeGesture();
}

void KST_ParameterBinding::endParameterGesture()
{
    dragging = false;
    if (parameter != nullptr)
        parameter->endChangeGesture();
}

void KST_ParameterBinding::connectSliderCallbacks (juce::Slider& slider)
{
    // During a drag, values are written inside the open gesture. A change outside a drag, such as
    // the asynchronous reset below, gets a gesture of its own.
    slider.onValueChange = [this, &slider]
    {
        if (dragging)
            writeParameterValue ((float) slider.getValue());
        else
            writeParameterValueInOneGesture ((float) slider.getValue());
    };
    slider.onDragStart = [this] { beginParameterGesture(); };
    slider.onDragEnd = [this] { endParameterGesture(); };
}

void KST_ParameterBinding::resetSliderToDefault (juce::Slider& slider) const
{
    // The asynchronous notification reaches onValueChange later. It then writes the default as its
    // own gesture unless a drag is open at that moment.
    if (parameter != nullptr)
        slider.setValue (parameter->getDefaultValue(), juce::sendNotificationAsync);
}

float KST_ParameterBinding::getParameterValue() const
{
    // Without a parameter, the value reads as 0.
    return parameter != nullptr ? parameter->getValue() : 0.0f;
}

float KST_ParameterBinding::getParameterRealValue() const
{
    return parameter != nullptr ? parameter->getRealValue() : 0.0f;
}

float KST_ParameterBinding::getParameterDefaultValue() const
{
    return parameter != nullptr ? parameter->getDefaultValue() : 0.0f;
}

void KST_ParameterBinding::showHelpTip() const
{
    // The help tip is requested with the binding's helpId. Without an editor, nothing is shown.
    if (editor != nullptr)
        editor->showHelpTip (helpId, true);
}

void KST_ParameterBinding::hideHelpTip() const
{
    if (editor != nullptr)
        editor->hideHelpTip();
}

juce::Component* KST_ParameterBinding::getMainWindowComponent() const
{
    return editor != nullptr ? editor->getMainWindow() : nullptr;
}
