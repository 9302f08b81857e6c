#pragma once

#include "core/framework/KST_ParameterDefinition.h"
#include "core/framework/KST_ParameterNames.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>

class KST_LevelManagerInterface;
class KST_ProcessorInterface;

// Told about every change of a parameter, always on the message thread.
class KST_ParameterListener
{
public:
    virtual ~KST_ParameterListener() = default;
    virtual void parameterValueChanged (float value, float realValue, int parameterIndex, bool changed) = 0;
};

// Where a host finds the unit of a value. A VST2 host asks for the unit whenever it shows a
// value. A VST3 host reads the unit that the wrapper copied once, when it built the
// parameter's info, and gets the text of any value it asks for (an automation lane's points
// included) with it: a unit that changes with the value goes into the value text there, and
// the unit it copies is empty, so that a host showing both shows the unit once.
enum class KST_HostUnits
{
    besideTheText,
    inTheTextWhereTheyChange
};

// A host parameter built from one row of the definition table. Every value it takes goes
// into its module through the level manager, and its listeners hear of it on the message
// thread: at once when the change happens there, otherwise through one coalesced update.
//
// Threads: setValue is safe from any thread; on the audio thread (host automation) it stores
// atomics only. A change from another thread raises a flag that a message-thread clock shared
// by all parameters picks up, so the audio thread never posts a message or takes a lock. The
// clock runs only while such changes come; while it is stopped, the display worker (which runs
// while an editor is open) sees a raised flag at its next frame and starts it.
class KST_Parameter : public juce::AudioProcessorParameter
{
public:
    KST_Parameter (const ParameterDefinition& definition, KST_LevelManagerInterface* levelManager,
                   KST_HostUnits hostUnits = KST_HostUnits::besideTheText);
    ~KST_Parameter() override;

    float getValue() const override;
    // Values from outside (hosts, presets, settings) are clamped to 0..1; a value that is not
    // a finite number is ignored and the parameter keeps its value.
    void setValue (float newValue) override;
    float getDefaultValue() const override;
    juce::String getName (int maximumStringLength) const override;
    juce::String getLabel() const override;
    juce::String getText (float normalisedValue, int maximumStringLength) const override;
    // Reads the number in the parameter's own units; text that does not parse gives the
    // current value.
    float getValueForText (const juce::String& text) const override;
    bool isAutomatable() const override;

    // setValue, then tells the host. Controls call it between begin and end gestures.
    virtual void setValueNotifyingHostAndListeners (float newValue);
    // The range's conversion from 0..1, snapped to a legal value: for a choice, the choice that
    // the value's text names.
    virtual float convertToRealValue (float normalisedValue) const;

    void setRealValue (float newRealValue);
    float getRealValue() const noexcept { return realValue.load(); }

    const ParameterDefinition& getDefinition() const noexcept { return definition; }
    const juce::NormalisableRange<float>& getRange() const noexcept { return range; }

    // Message thread only.
    void addListener (KST_ParameterListener* listener);
    void removeListener (KST_ParameterListener* listener);

    void notifyListeners (bool changed);

    // Message thread: tells the listeners of a change made on another thread, once, with the
    // latest values; nothing when none is pending.
    void deliverPendingUpdate();

    // Whether changes made on other threads are looked for: only while some parameter of the
    // process has a listener.
    static bool areChangesWatched();
    // Whether the message thread's clock that delivers them ticks: only while they come.
    static bool isChangeClockRunning();

protected:
    // Returns false for a value that is not a finite number; clamps the others to 0..1.
    static bool sanitise (float& normalisedValue) noexcept;
    // setValue, the host's notification and the real value, for an already sanitised value.
    void applyAndNotifyHost (float normalisedValue);

private:
    class Notifier;

    const ParameterDefinition definition;
    juce::Array<KST_ParameterListener*> listeners;
    std::atomic<float> value { 0.0f };
    std::atomic<float> realValue { 0.0f };
    std::atomic<float> snapshotReal { 0.0f }, snapshotValue { 0.0f };
    std::atomic<bool> updatePending { false };
    const juce::NormalisableRange<float> range;
    // Its real values are a few choices (isChoiceType).
    const bool choice;
    // Its value text carries the unit, and its label is empty (KST_HostUnits).
    const bool unitInText;
    KST_LevelManagerInterface* const levelManager;
    // The constructor registers this parameter with it once the parameter is whole.
    juce::SharedResourcePointer<Notifier> notifier;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KST_Parameter)
};

// A parameter clamped between partner parameters; which partners apply depends on a link
// parameter (the Sampler's sample start, end, loop start and loop end, switched by the loop).
class KST_PairParameter : public KST_Parameter
{
public:
    using KST_Parameter::KST_Parameter;

    void setValueNotifyingHostAndListeners (float newValue) override;
    // Applies the value stored while a preset was read, unclamped, and forgets it.
    virtual void applyPendingValue();
    virtual void setPendingValue (float newValue);

    void setPartners (KST_Parameter* lowerWhenLinkOff, KST_Parameter* upperWhenLinkOff, KST_Parameter* upperWhenLinkOn,
                      KST_Parameter* lowerWhenLinkOn, KST_Parameter* link);

    float getPendingValue() const noexcept { return pendingValue; }

private:
    KST_Parameter* lowerPartnerLinkOff = nullptr;
    KST_Parameter* upperPartnerLinkOff = nullptr;
    KST_Parameter* upperPartnerLinkOn = nullptr;
    KST_Parameter* lowerPartnerLinkOn = nullptr;
    KST_Parameter* linkParameter = nullptr;
    float pendingValue = 0.0f;
};

// A KST_Parameter for definition class 1, a KST_PairParameter for class 2, null otherwise.
std::unique_ptr<KST_Parameter> createParameter (const ParameterDefinition& definition,
                                                KST_LevelManagerInterface* levelManager,
                                                KST_HostUnits hostUnits = KST_HostUnits::besideTheText);

// Wires the partners of the four sample region parameters and their link, the loop switch.
void linkSampleRegionParameters (KST_ProcessorInterface& processor);
