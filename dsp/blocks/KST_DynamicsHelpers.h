#pragma once

#include "core/framework/KST_AudioBuffer.h"
#include "dsp/blocks/KST_SmoothedGain.h"

#include <atomic>

// Small signal helpers of the dynamics and output modules. An input whose connection is
// missing reads as silence, so a module never dereferences an unwired port.
namespace kst
{
    // RMS of channel 0 over n samples; 0 for a missing buffer, n < 1 or a buffer marked clear.
    inline float rmsOf (const KST_AudioBuffer* buffer, int numSamples) noexcept
    {
        return buffer != nullptr ? buffer->getRMSLevel (0, 0, numSamples) : 0.0f;
    }

    // Largest magnitude of channel 0 over n samples; 0 for a missing or clear buffer.
    inline float peakOf (const KST_AudioBuffer* buffer, int numSamples) noexcept
    {
        return buffer != nullptr && numSamples > 0 ? buffer->getMagnitude (0, 0, numSamples) : 0.0f;
    }

    // Meter follower: rises at once to the measurement, then falls by its coefficient.
    inline void followMeter (KST_SmoothedGain& meter, float measurement) noexcept
    {
        if (meter.value < measurement)
            meter.value = measurement;

        meter.value -= (meter.value - measurement) * meter.coefficient;
    }

    // Copies n samples of channel 0, or clears them when the source is missing.
    inline void copyOrClear (KST_AudioBuffer& destination, const KST_AudioBuffer* source, int numSamples) noexcept
    {
        if (source != nullptr)
            destination.copyFrom (0, 0, *source, 0, 0, numSamples);
        else
            destination.clear (0, 0, numSamples);
    }

    // True when all n samples are zeros (of either sign).
    inline bool isSilent (const float* samples, int numSamples) noexcept
    {
        int sounding = 0;
        for (int i = 0; i < numSamples; ++i)
            sounding |= samples[i] != 0.0f ? 1 : 0;
        return sounding == 0;
    }

    inline bool isSilent (const KST_AudioBuffer& buffer, int numSamples) noexcept
    {
        return buffer.hasBeenCleared() || isSilent (buffer.getReadPointer (0), numSamples);
    }

    // The editor's timers read meters while the audio thread writes them.
    inline void publish (std::atomic<float>& meter, float value) noexcept
    {
        meter.store (value, std::memory_order_relaxed);
    }

    inline float readMeter (const std::atomic<float>& meter) noexcept
    {
        return meter.load (std::memory_order_relaxed);
    }
}
