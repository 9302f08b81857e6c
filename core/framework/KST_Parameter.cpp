#include "core/framework/KST_Parameter.h"

#include "core/framework/KST_DisplayTimer.h"
#include "core/framework/KST_LevelManagerInterface.h"
#include "core/framework/KST_ParameterDefinitionRanges.h"
#include "core/framework/KST_ParameterDefinitionTexts.h"
#include "core/framework/KST_ProcessorInterface.h"

#include <cmath>

namespace
{
    // Compares thread ids only: the framework's own check takes a mutex, which the audio
    // thread must not.
    bool isMessageThread() noexcept
    {
        auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
        return messageManager != nullptr
               && messageManager->getCurrentMessageThread() == juce::Thread::getCurrentThreadId();
    }
}

// The parameters that have listeners (the controls of an open editor), polled on the message
// thread for changes made on other threads, on the clock that the editor's displays share. It runs only while some parameter has a listener:
// with no editor open there is nobody to tell, and nothing wakes. The list, like the listener
// lists, belongs to the message thread, so a tick takes no lock.
class KST_Parameter::Notifier final : private KST_DisplayTimer
{
public:
    ~Notifier() override { stopTimer(); }

    void watch (KST_Parameter* parameter)
    {
        watched.addIfNotAlreadyThere (parameter);
        if (! isTimerRunning())
            startTimer (intervalMs);
    }

    void unwatch (KST_Parameter* parameter)
    {
        watched.removeFirstMatchingValue (parameter);
        if (watched.isEmpty())
            stopTimer();
    }

    bool isPolling() const noexcept { return isTimerRunning(); }

    // Often enough for a control to follow automation smoothly.
    static constexpr int intervalMs = 10;

private:
    void timerCallback() override
    {
        // A listener may leave (and so shorten the list) while it is told.
        for (int i = 0; i < watched.size(); ++i)
            watched.getUnchecked (i)->deliverPendingUpdate();
    }

    juce::Array<KST_Parameter*> watched;
};

KST_Parameter::KST_Parameter (const ParameterDefinition& d, KST_LevelManagerInterface* lm)
    : definition (d), range (createParameterRange (d)), choice (isChoiceType (d.type)), levelManager (lm)
{
    // The default reaches the module and the listeners like any other value.
    value = definition.defaultValue;
    setValue (definition.defaultValue);
    sendValueChangedMessageToListeners (value.load());
    realValue = convertToRealValue (value.load());
}

KST_Parameter::~KST_Parameter()
{
    if (! listeners.isEmpty())
        notifier->unwatch (this);
}

float KST_Parameter::getValue() const
{
    return value.load();
}

bool KST_Parameter::sanitise (float& v) noexcept
{
    if (! std::isfinite (v))
        return false;

    v = juce::jlimit (0.0f, 1.0f, v);
    return true;
}

void KST_Parameter::setValue (float newValue)
{
    if (! sanitise (newValue))
        return;

    value = newValue;
    const float real = convertToRealValue (newValue);
    realValue = real;

    // A choice reaches its module as the choice on both sides, normalised too: a module that
    // reads either never sees a value between two choices. The host keeps the value it set.
    const float moduleValue = choice ? range.convertTo0to1 (real) : newValue;
    if (levelManager != nullptr)
        levelManager->setParameter (definition.level, definition.group, definition.module, definition.parameter, real,
                                    moduleValue);

    notifyListeners (true);
}

float KST_Parameter::getDefaultValue() const
{
    return definition.defaultValue;
}

juce::String KST_Parameter::getName (int) const
{
    return definition.displayName;
}

juce::String KST_Parameter::getLabel() const
{
    juce::String text, unit;
    formatValueWithUnit (definition, value.load(), realValue.load(), text, unit);
    return unit;
}

juce::String KST_Parameter::getText (float normalisedValue, int) const
{
    juce::String text, unit;
    formatValueWithUnit (definition, normalisedValue, convertToRealValue (normalisedValue), text, unit);
    return text;
}

float KST_Parameter::getValueForText (const juce::String& text) const
{
    const float current = value.load();
    return parseValueText (definition, range, text, current).value_or (current);
}

bool KST_Parameter::isAutomatable() const
{
    return definition.automatable;
}

void KST_Parameter::applyAndNotifyHost (float v)
{
    setValue (v);
    sendValueChangedMessageToListeners (v);
    realValue = convertToRealValue (v);
}

void KST_Parameter::setValueNotifyingHostAndListeners (float newValue)
{
    if (sanitise (newValue))
        applyAndNotifyHost (newValue);
}

float KST_Parameter::convertToRealValue (float normalisedValue) const
{
    return range.snapToLegalValue (range.convertFrom0to1 (normalisedValue));
}

void KST_Parameter::setRealValue (float newRealValue)
{
    // The range would turn an infinite value into one of its ends.
    if (std::isfinite (newRealValue))
        setValueNotifyingHostAndListeners (range.convertTo0to1 (newRealValue));
}

void KST_Parameter::addListener (KST_ParameterListener* listener)
{
    if (listener == nullptr)
        return;
    listeners.addIfNotAlreadyThere (listener);
    notifier->watch (this);
}

void KST_Parameter::removeListener (KST_ParameterListener* listener)
{
    listeners.removeAllInstancesOf (listener);
    if (listeners.isEmpty())
        notifier->unwatch (this);
}

bool KST_Parameter::isChangePollRunning()
{
    return juce::SharedResourcePointer<Notifier>()->isPolling();
}

void KST_Parameter::notifyListeners (bool changed)
{
    snapshotReal = realValue.load();
    snapshotValue = value.load();

    if (isMessageThread())
    {
        // This change supersedes one made elsewhere that the listeners have not heard of yet.
        updatePending.store (false, std::memory_order_relaxed);

        for (int i = 0; i < listeners.size(); ++i)
            listeners.getUnchecked (i)->parameterValueChanged (snapshotValue.load(), snapshotReal.load(),
                                                               definition.index, changed);
    }
    else
    {
        updatePending.store (true, std::memory_order_release);
    }
}

void KST_Parameter::deliverPendingUpdate()
{
    if (! updatePending.load (std::memory_order_relaxed) || ! updatePending.exchange (false, std::memory_order_acquire))
        return;

    for (int i = 0; i < listeners.size(); ++i)
        listeners.getUnchecked (i)->parameterValueChanged (snapshotValue.load(), snapshotReal.load(), definition.index,
                                                           true);
}

//==============================================================================
void KST_PairParameter::setPartners (KST_Parameter* lowerWhenLinkOff, KST_Parameter* upperWhenLinkOff,
                                     KST_Parameter* upperWhenLinkOn, KST_Parameter* lowerWhenLinkOn,
                                     KST_Parameter* link)
{
    lowerPartnerLinkOff = lowerWhenLinkOff;
    upperPartnerLinkOff = upperWhenLinkOff;
    upperPartnerLinkOn = upperWhenLinkOn;
    lowerPartnerLinkOn = lowerWhenLinkOn;
    linkParameter = link;
}

void KST_PairParameter::setValueNotifyingHostAndListeners (float x)
{
    if (! sanitise (x))
        return;

    // A link value that is not a number counts as on (the comparison with 0 fails).
    const bool linkOn = linkParameter != nullptr && ! (linkParameter->getRealValue() == 0.0f);
    auto* lowerPartner = linkOn ? lowerPartnerLinkOn : lowerPartnerLinkOff;
    auto* upperPartner = linkOn ? upperPartnerLinkOn : upperPartnerLinkOff;

    const float upper = upperPartner != nullptr ? upperPartner->getValue() : 1.0f;
    const float lower = lowerPartner != nullptr ? lowerPartner->getValue() : 0.0f;

    // When the partners cross, the lower bound wins for values below it.
    const float clamped = x < lower ? lower : juce::jmin (x, upper);
    applyAndNotifyHost (clamped);
}

void KST_PairParameter::applyPendingValue()
{
    applyAndNotifyHost (pendingValue);
    pendingValue = 0.0f;
}

void KST_PairParameter::setPendingValue (float newValue)
{
    if (sanitise (newValue))
        pendingValue = newValue;
}

//==============================================================================
std::unique_ptr<KST_Parameter> createParameter (const ParameterDefinition& definition,
                                                KST_LevelManagerInterface* levelManager)
{
    switch (definition.parameterClass)
    {
        case 1: return std::make_unique<KST_Parameter> (definition, levelManager);
        case 2: return std::make_unique<KST_PairParameter> (definition, levelManager);
        default: return nullptr;
    }
}

void linkSampleRegionParameters (KST_ProcessorInterface& processor)
{
    const auto get = [&processor] (int index)
    { return dynamic_cast<KST_Parameter*> (processor.getParameterAt (index)); };
    const auto getPair = [&processor] (int index)
    { return dynamic_cast<KST_PairParameter*> (processor.getParameterAt (index)); };

    using namespace KST_ParameterIndex;
    auto* link = get (sampler1LoopOn);
    auto* start = getPair (sampler1Start);
    auto* end = getPair (sampler1End);
    auto* loopStart = getPair (sampler1LoopStart);
    auto* loopEnd = getPair (sampler1LoopEnd);

    if (link == nullptr || start == nullptr || end == nullptr || loopStart == nullptr || loopEnd == nullptr)
        return;

    //                  link off: lower, upper   link on: upper, lower
    start->setPartners (nullptr, end, loopStart, nullptr, link);
    end->setPartners (start, nullptr, nullptr, loopEnd, link);
    loopStart->setPartners (start, loopEnd, loopEnd, start, link);
    loopEnd->setPartners (loopStart, end, end, loopStart, link);
}
