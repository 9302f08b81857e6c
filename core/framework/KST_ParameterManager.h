#pragma once

#include "core/framework/KST_Parameter.h"

class KST_ProcessorInterface;

// Creates the host parameters from the definition table and finds or sets them by index or
// identifier. The processor owns the parameters.
class KST_ParameterManager
{
public:
    // Creates the parameters in table order and adds them to the processor, so host index
    // and definition index are equal.
    explicit KST_ParameterManager (KST_ProcessorInterface* processor,
                                   KST_HostUnits hostUnits = KST_HostUnits::besideTheText);
    virtual ~KST_ParameterManager() = default;

    ParameterDefinition getDefinition (int index) const;
    int getNumParameters() const;
    // Null outside the parameter list.
    KST_Parameter* getParameter (int index) const;
    // Exact, case-sensitive match of the identifier; null when there is none.
    KST_Parameter* getParameterByName (const juce::String& identifier) const;

    // With pending true, a pair parameter only stores the value until applyPendingPairValues.
    void setParameterValue (const juce::String& identifier, float normalisedValue, bool pending);
    void setParameterRealValue (const juce::String& identifier, float realValue);
    void resetParameterToDefault (const juce::String& identifier);

    // Pulls the loop start up to the start and the loop end down to the end.
    void enforceLoopOrder();
    void applyPendingPairValues();
    // Refreshes every listener with changed = false.
    void notifyAllParameters();

private:
    KST_ProcessorInterface* processor;

    JUCE_DECLARE_NON_COPYABLE (KST_ParameterManager)
};
