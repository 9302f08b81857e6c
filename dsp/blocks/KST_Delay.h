#pragma once

#include <juce_dsp/juce_dsp.h>

namespace kst
{
    // Delays every channel of a block by a fixed time. The ring holds the delay plus one
    // maximum block, so one call must not exceed the maximum block size given to prepare.
    class Delay : public juce::dsp::ProcessorBase
    {
    public:
        Delay() = default;
        ~Delay() override = default;

        void prepare (const juce::dsp::ProcessSpec& newSpec) override;
        void process (const juce::dsp::ProcessContextReplacing<float>& context) override;

        // The writing half of process for one channel: the ring takes the block as process
        // would, without handing back the delayed samples.
        void write (const float* samples, int numSamples) noexcept;
        void reset() override;

        juce::dsp::ProcessSpec spec { -1.0, 0, 0 };
        float delaySeconds = 0.0f;
        int delaySamples = 0;
        bool bypassed = false;
        int writePosition = 0;
        juce::AudioBuffer<float> ring;
    };

    // Sizes a ring to the delay plus one maximum block and clears it; reallocates only when
    // the length or channel count changes. Returns the delay in samples.
    int prepareRing (juce::AudioBuffer<float>& ring, const juce::dsp::ProcessSpec& spec, float delaySeconds);

    // Brings a ring index into 0 .. length - 1, also from below zero.
    inline int wrapIndex (int index, int length) noexcept
    {
        if (length <= 0)
            return 0;
        index %= length;
        return index < 0 ? index + length : index;
    }
}

// A one-channel delay ring written and read block by block; sized like kst::Delay.
struct RingBuffer
{
    void prepare (juce::dsp::ProcessSpec newSpec);
    void write (const float* source, int numSamples);
    void read (float* destination, int numSamples);

    juce::dsp::ProcessSpec spec { -1.0, 0, 0 };
    float delaySeconds = 0.0f;
    int delaySamples = 0;
    int writeIndex = 0;
    int lastWriteCount = 0;
    juce::AudioBuffer<float> buffer;
};
