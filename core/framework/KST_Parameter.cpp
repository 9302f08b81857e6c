#include "core/framework/KST_Parameter.h"

#include "core/framework/KST_DisplayTimer.h"
#include "core/framework/KST_DisplayWorker.h"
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

// The parameters that have listeners (the controls of an open editor) hear of changes made on
// other threads through a clock on the message thread that runs only while such changes come:
// it ticks while some parameter raised its flag recently and stops itself after a quiet while,
// so a still editor has no tick of it. A thread that raises a flag only stores atomics (the
// audio thread may neither post nor lock); while the clock is stopped, the display worker,
// which wakes at the displays' frames anyway while an editor is open, sees the flag and posts
// the message that starts the clock. The list, like the listener lists, belongs to the message
// thread, so a tick takes no lock.
class KST_Parameter::Notifier final : private KST_DisplayTimer,
                                      private juce::AsyncUpdater,
                                      private juce::TimeSliceClient
{
public:
    ~Notifier() override
    {
        stopWatching();
        cancelPendingUpdate();
    }

    // Any thread, the audio thread included: atomics only.
    void raise() noexcept { raised.store (true, std::memory_order_release); }

    void watch (KST_Parameter* parameter)
    {
        watched.addIfNotAlreadyThere (parameter);
        if (! watching)
        {
            watching = true;
            worker->addClient (this);
        }
        // A change made while nobody listened; the clock tells it, as the controls are being
        // built and wired now.
        if (raised.load (std::memory_order_acquire))
            startClock();
    }

    void unwatch (KST_Parameter* parameter)
    {
        watched.removeFirstMatchingValue (parameter);
        if (watched.isEmpty())
            stopWatching();
    }

    bool isWatching() const noexcept { return watching; }
    bool isClockRunning() const noexcept { return isTimerRunning(); }

    // Often enough for a control to follow automation smoothly.
    static constexpr int intervalMs = 10;
    // The clock stops after this many ticks without a change.
    static constexpr int quietTicksBeforeStop = 25;
    // The worker looks for a change at the scope's frames, so that it shares their wake-ups.
    static constexpr int wakeFrameMs = 25;

private:
    void startClock()
    {
        quietTicks = 0;
        if (isTimerRunning())
            return;
        clockRunning.store (true, std::memory_order_seq_cst);
        startTimer (intervalMs);
    }

    void stopWatching()
    {
        if (watching)
        {
            watching = false;
            // Waits for a slice in progress; the slice never waits for this thread.
            worker->removeClient (this);
        }
        cancelPendingUpdate();
        stopTimer();
        clockRunning.store (false, std::memory_order_seq_cst);
    }

    // Tells the listeners of every change raised since the last delivery; false when none was.
    bool deliverRaised()
    {
        // Each flag is raised after its parameter's update is marked pending.
        if (! raised.exchange (false, std::memory_order_acq_rel))
            return false;
        // A listener may leave (and so shorten the list) while it is told.
        for (int i = 0; i < watched.size(); ++i)
            watched.getUnchecked (i)->deliverPendingUpdate();
        return true;
    }

    void timerCallback() override
    {
        if (deliverRaised())
            quietTicks = 0;
        else if (++quietTicks >= quietTicksBeforeStop)
        {
            stopTimer();
            // A flag raised from here on is seen by the worker, which finds the clock stopped.
            clockRunning.store (false, std::memory_order_seq_cst);
        }
    }

    // The worker's wake-up: a change arrived while the clock was stopped.
    void handleAsyncUpdate() override
    {
        if (watched.isEmpty())
            return;
        startClock();
        deliverRaised();
    }

    // The display worker's thread, at the displays' frames while an editor is open.
    int useTimeSlice() override
    {
        if (raised.load (std::memory_order_seq_cst) && ! clockRunning.load (std::memory_order_seq_cst))
            triggerAsyncUpdate();
        return KST_DisplayWorker::quietWaitMs (wakeFrameMs);
    }

    juce::Array<KST_Parameter*> watched;
    bool watching = false;
    int quietTicks = 0;
    std::atomic<bool> raised { false };
    // Mirrors the clock's running for the worker's thread.
    std::atomic<bool> clockRunning { false };
    juce::SharedResourcePointer<KST_DisplayWorker> worker;
};

KST_Parameter::KST_Parameter (const ParameterDefinition& d, KST_LevelManagerInterface* lm, KST_HostUnits hostUnits)
    : definition (d),
      range (createParameterRange (d)),
      choice (isChoiceType (d.type)),
      unitInText (hostUnits == KST_HostUnits::inTheTextWhereTheyChange && isUnitChangingWithValue (d)),
      levelManager (lm)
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
    if (unitInText)
        return {};

    juce::String text, unit;
    formatValueWithUnit (definition, value.load(), realValue.load(), text, unit);
    return unit;
}

juce::String KST_Parameter::getText (float normalisedValue, int) const
{
    juce::String text, unit;
    formatValueWithUnit (definition, normalisedValue, convertToRealValue (normalisedValue), text, unit);
    if (unitInText && text.isNotEmpty() && unit.isNotEmpty())
        return text + " " + unit;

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

bool KST_Parameter::areChangesWatched()
{
    return juce::SharedResourcePointer<Notifier>()->isWatching();
}

bool KST_Parameter::isChangeClockRunning()
{
    return juce::SharedResourcePointer<Notifier>()->isClockRunning();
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
        notifier->raise();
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
                                                KST_LevelManagerInterface* levelManager, KST_HostUnits hostUnits)
{
    switch (definition.parameterClass)
    {
        case 1: return std::make_unique<KST_Parameter> (definition, levelManager, hostUnits);
        case 2: return std::make_unique<KST_PairParameter> (definition, levelManager, hostUnits);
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
