#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstring>

// The buffer type of every module input and output: one channel of 64 samples by default.
class KST_AudioBuffer : public juce::AudioBuffer<float>
{
public:
    static constexpr int defaultBlockSize = 64;

    // One channel of 64 samples, cleared.
    KST_AudioBuffer() : juce::AudioBuffer<float> (1, defaultBlockSize) { clear(); }

    // Allocated by the framework; the contents are not cleared.
    KST_AudioBuffer (int channelCount, int sampleCount) : juce::AudioBuffer<float> (channelCount, sampleCount) {}

    KST_AudioBuffer (const KST_AudioBuffer&) = default;
    KST_AudioBuffer& operator= (const KST_AudioBuffer&) = default;
    KST_AudioBuffer (KST_AudioBuffer&&) noexcept = default;
    KST_AudioBuffer& operator= (KST_AudioBuffer&&) noexcept = default;
    virtual ~KST_AudioBuffer() = default;
};

namespace kst
{
    // Copies n samples between two different buffers; a whole sub-block is one move of known
    // size, which the compiler writes out inline instead of calling the library's copy.
    inline void copySamples (float* destination, const float* source, int numSamples) noexcept
    {
        if (numSamples == KST_AudioBuffer::defaultBlockSize)
            std::memcpy (destination, source, sizeof (float) * (size_t) KST_AudioBuffer::defaultBlockSize);
        else if (numSamples > 0)
            std::memcpy (destination, source, sizeof (float) * (size_t) numSamples);
    }

    // Channel 0 of source into channel 0 of destination, as copyFrom does it: a cleared
    // source zeroes the samples (the destination keeps its own clear flag).
    inline void copyChannel (KST_AudioBuffer& destination, const juce::AudioBuffer<float>& source,
                             int numSamples) noexcept
    {
        if (numSamples <= 0)
            return;

        if (source.hasBeenCleared())
        {
            if (! destination.hasBeenCleared())
                std::fill_n (destination.getWritePointer (0), numSamples, 0.0f);
        }
        else
        {
            copySamples (destination.getWritePointer (0), source.getReadPointer (0), numSamples);
        }
    }
}
