#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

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
