#include "ui/editor/KST_ParameterModule.h"

#include "ui/controls/KST_ParameterBinding.h"

KST_ParameterModule::KST_ParameterModule (KST_EditorInterface* editor, int parameterIndex)
    : parameter (findBoundParameter (editor, parameterIndex))
{
    if (parameter != nullptr)
        parameter->addListener (this);
}

KST_ParameterModule::~KST_ParameterModule()
{
    if (parameter != nullptr)
        parameter->removeListener (this);
    stopTimer();
}

void KST_ParameterModule::addFadingComponent (KST_FadingComponent* component)
{
    fadingComponents.addIfNotAlreadyThere (component);
}

void KST_ParameterModule::parameterValueChanged (float normalisedValue, float, int parameterIndex, bool valueChanged)
{
    if (parameter == nullptr || parameterIndex != parameter->getDefinition().index)
        return;

    // Any value other than 0 (a NaN included) means the module is on.
    const bool moduleOn = ! (normalisedValue == 0.0f);

    if (valueChanged)
    {
        // The fade continues from wherever it stands, in the new direction.
        stopTimer();
        fadeDirection = moduleOn ? 1 : 0;
        startTimer (fadeIntervalMs);
        return;
    }

    fadeValue = moduleOn ? 0.0f : 1.0f;
    fadeDirection = moduleOn ? 1 : 0;
    setFadeOfAll (fadeValue);
}

void KST_ParameterModule::timerCallback()
{
    if (fadeDirection == 0)
    {
        fadeValue = (float) ((double) fadeValue + 0.1);
        if (fadeValue >= 1.0f)
        {
            fadeValue = 1.0f;
            stopTimer();
        }
    }
    else if (fadeDirection == 1)
    {
        fadeValue = (float) ((double) fadeValue - 0.1);
        if (fadeValue <= 0.0f)
        {
            fadeValue = 0.0f;
            stopTimer();
        }
    }

    // Also on the tick that reaches the end, so the final state always arrives.
    setFadeOfAll (fadeValue);
}

void KST_ParameterModule::setFadeOfAll (float amount)
{
    for (auto* component : fadingComponents)
    {
        component->fadeAmount = amount;
        component->fadeChanged();
    }
}
