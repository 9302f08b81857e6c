/*
 * Builds the host parameters from the definition table and finds them again by host index or by
 * identifier, for state loads and the editor. The constructor hands each parameter that
 * createParameter returns to the processor, which owns it. Rows are added in table order, which
 * getParameterByName's fast path relies on; it verifies each hit by identifier. A pending value
 * for a pair parameter is only stored until applyPendingPairValues. Fully turning on the first
 * sampler's loop pulls the loop points inside the start and end.
 */
#include "core/framework/KST_ParameterManager.h"

#include "core/framework/KST_ProcessorInterface.h"

#include <unordered_map>

namespace
{
    struct IdentifierHash
    {
        // Uses juce::String's own hash so the unordered map can key on it.
        size_t operator() (const juce::String& s) const noexcept { return (size_t) s.hash(); }
    };

    // The table's index of every identifier, built once per process: a preset or state load
    // looks up each value it stores by identifier.
    const std::unordered_map<juce::String, int, IdentifierHash>& tableIndexByIdentifier()
    {
        // Built on first use and kept for the process. emplace keeps the first row when an
        // identifier repeats.
        static const auto indices = []
        {
            std::unordered_map<juce::String, int, IdentifierHash> map;
            for (int i = 0; i < KST_NumParameters; ++i)
                map.emplace (getParameterDefinition (i).identifier, i);
            return map;
        }();
        return indices;
    }
}

KST_ParameterManager::KST_ParameterManager (KST_ProcessorInterface* p, KST_HostUnits hostUnits) : processor (p)
{
    auto* levelManager = processor->getLevelManager();
    // Builds the identifier index here, so the first lookup does not have to.
    tableIndexByIdentifier();

    // Rows for which createParameter returns nothing are not added, and later rows then sit at a
    // lower host index than their table index.
    for (int i = 0; i < KST_NumParameters; ++i)
        if (auto parameter = createParameter (getParameterDefinition (i), levelManager, hostUnits))
            processor->addParameter (parameter.release());
}

ParameterDefinition KST_ParameterManager::getDefinition (int index) const
{
    return getParameterDefinition (index);
}

int KST_ParameterManager::getNumParameters() const
{
    // Counts the processor's whole list, including any parameters that were not made here.
    return processor->getParameterList().size();
}

KST_Parameter* KST_ParameterManager::getParameter (int index) const
{
    // Null both outside the list and for a parameter that is not a KST_Parameter.
    return dynamic_cast<KST_Parameter*> (processor->getParameterAt (index));
}

KST_Parameter* KST_ParameterManager::getParameterByName (const juce::String& identifier) const
{
    // The parameters are the processor's in table order, so the table's index finds one at
    // once; the search below is for a processor that holds others besides.
    const auto& indices = tableIndexByIdentifier();
    // The table index is used only when the parameter at that host index carries this identifier;
    // otherwise the linear search runs.
    if (const auto found = indices.find (identifier); found != indices.end())
        if (auto* p = getParameter (found->second); p != nullptr && p->getDefinition().identifier == identifier)
            return p;

    // Scans until getParameterAt returns null past the end of the list.
    for (int i = 0;; ++i)
    {
        auto* parameter = processor->getParameterAt (i);
        if (parameter == nullptr)
            return nullptr;

        if (auto* p = dynamic_cast<KST_Parameter*> (parameter))
            if (p->getDefinition().identifier == identifier)
                return p;
    }
}

void KST_ParameterManager::setParameterValue (const juce::String& identifier, float v, bool pending)
{
    auto* parameter = getParameterByName (identifier);
    if (parameter == nullptr)
        return;

    // Pending values skip the loop-order check below.
    if (pending)
    {
        if (auto* pair = dynamic_cast<KST_PairParameter*> (parameter))
            pair->setPendingValue (v);
        else
            parameter->setValueNotifyingHostAndListeners (v);
        return;
    }

    parameter->setValueNotifyingHostAndListeners (v);

    // Runs only when the first sampler's loop is turned fully on (normalised exactly 1), after the
    // new value is set. For example, with start at 0.2 and loop start at 0.1, loop start becomes
    // 0.2.
    if (parameter->getDefinition().index == KST_ParameterIndex::sampler1LoopOn && v == 1.0f)
        enforceLoopOrder();
}

void KST_ParameterManager::setParameterRealValue (const juce::String& identifier, float realValue)
{
    if (auto* parameter = getParameterByName (identifier))
        parameter->setRealValue (realValue);
}

void KST_ParameterManager::resetParameterToDefault (const juce::String& identifier)
{
    if (auto* parameter = getParameterByName (identifier))
        parameter->setValueNotifyingHostAndListeners (parameter->getDefinition().defaultValue);
}

void KST_ParameterManager::enforceLoopOrder()
{
    using namespace KST_ParameterIndex;
    auto* start = getParameter (sampler1Start);
    auto* end = getParameter (sampler1End);
    auto* loopStart = getParameter (sampler1LoopStart);
    auto* loopEnd = getParameter (sampler1LoopEnd);

    // Does nothing if any of the four parameters is missing.
    if (start == nullptr || end == nullptr || loopStart == nullptr || loopEnd == nullptr)
        return;

    if (loopStart->getValue() < start->getValue())
        loopStart->setValueNotifyingHostAndListeners (start->getValue());

    if (loopEnd->getValue() > end->getValue())
        loopEnd->setValueNotifyingHostAndListeners (end->getValue());
}

void KST_ParameterManager::applyPendingPairValues()
{
    const int numParameters = getNumParameters();
    // The class field selects the candidates, and the cast confirms that each really is a pair
    // before its pending value is applied.
    for (int i = 0; i < numParameters; ++i)
        if (auto* p = getParameter (i))
            if (p->getDefinition().parameterClass == 2)
                if (auto* pair = dynamic_cast<KST_PairParameter*> (p))
                    pair->applyPendingValue();
}

void KST_ParameterManager::notifyAllParameters()
{
    const int numParameters = getNumParameters();
    for (int i = 0; i < numParameters; ++i)
        if (auto* p = getParameter (i))
            p->notifyListeners (false);
}
