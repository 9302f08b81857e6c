#pragma once

#include "core/framework/KST_Connection.h"
#include "core/framework/KST_Module.h"

#include <array>
#include <atomic>

// The ports and parameter storage every module of the engine has: the kept connection of each
// input, one owned buffer per output, and the parameter slots (the normalised values followed
// by the real values, indexed by the parameter's place in the module's list).
//
// Threads: parameters are set from the message thread, the host's automation on the audio
// thread and the preset loader's thread while the audio thread reads them in process. Each
// value is a relaxed atomic (a plain load or store on the machines we ship for), so a block
// sees every value whole; a block that starts between the two stores of one set sees the new
// normalised value with the previous real value for that one block.
template <int NumInputs, int NumOutputBuffers, int NumParams>
class KST_ModulePorts : public KST_Module_DSP
{
public:
    static constexpr int numParameters = NumParams;

    // Stores both values. Indices outside the module's list are ignored rather than written
    // past the array.
    void setParameter (int index, float realValue, float normalisedValue) override
    {
        if (! juce::isPositiveAndBelow (index, NumParams))
            return;

        parameters[(size_t) index].store (normalisedValue, std::memory_order_relaxed);
        parameters[(size_t) (NumParams + index)].store (realValue, std::memory_order_relaxed);
    }

    // Most modules keep nothing that depends on the rate or block size.
    void onPrepare (float newSampleRate, float newBlockSize) override
    {
        juce::ignoreUnused (newSampleRate, newBlockSize);
    }

    void connectInput (KST_Connection* connection) override
    {
        if (connection != nullptr && juce::isPositiveAndBelow (connection->inputNumber, NumInputs))
            inputs[(size_t) connection->inputNumber] = connection;
    }

    KST_AudioBuffer* getInputBuffer (int input) override
    {
        if (! juce::isPositiveAndBelow (input, NumInputs) || inputs[(size_t) input] == nullptr)
            return nullptr;

        return &inputs[(size_t) input]->buffer;
    }

    KST_AudioBuffer* getOutputBuffer (int output) override
    {
        return juce::isPositiveAndBelow (output, NumOutputBuffers) ? &outputs[(size_t) output] : nullptr;
    }

    float getParameterSlot (int slot) const override
    {
        return juce::isPositiveAndBelow (slot, 2 * NumParams)
                   ? parameters[(size_t) slot].load (std::memory_order_relaxed)
                   : 0.0f;
    }

    // Safe from any thread.
    float getNormalised (int index) const noexcept
    {
        return parameters[(size_t) index].load (std::memory_order_relaxed);
    }
    float getReal (int index) const noexcept
    {
        return parameters[(size_t) (NumParams + index)].load (std::memory_order_relaxed);
    }

protected:
    // Sums every kept input for this step; outside the reference mode, not the inputs that
    // the module never reads (markInputUnread).
    void pullInputs (int numSamples)
    {
        for (size_t i = 0; i < (size_t) NumInputs; ++i)
            if (inputs[i] != nullptr && (referenceMode || ! unreadInputs[i]))
                pullInput (inputs[i], numSamples);
    }

    // An input that is wired (or kept) but that the module's process step never reads.
    void markInputUnread (int input) noexcept
    {
        if (juce::isPositiveAndBelow (input, NumInputs))
            unreadInputs[(size_t) input] = true;
    }

    // The initialise step shared by every module.
    void initialisePorts (const char* moduleName, int type, int inputCount, int outputCount)
    {
        setName (moduleName);
        typeId = type;
        numInputs = inputCount;
        numOutputs = outputCount;
        for (auto& value : parameters)
            value.store (0.0f, std::memory_order_relaxed);
    }

    void clearOutputs()
    {
        for (auto& output : outputs)
            output.clear();
    }

    std::array<std::atomic<float>, (size_t) (2 * NumParams)> parameters {};
    std::array<KST_Connection*, (size_t) NumInputs> inputs {};
    std::array<bool, (size_t) NumInputs> unreadInputs {};
    std::array<KST_AudioBuffer, (size_t) NumOutputBuffers> outputs;
};
