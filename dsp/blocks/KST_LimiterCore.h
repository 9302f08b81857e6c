#pragma once

#include "dsp/blocks/KST_Delay.h"
#include "dsp/blocks/KST_SmoothedGain.h"

#include <cmath>

// The gain computer of the look-ahead limiter: a hard knee in decibels with instant attack,
// a 2 ms release, a linear ramp in decibels over the look-ahead before every reduction, and a
// make-up gain equal to the threshold's magnitude.
struct LimiterCore
{
    // The loops work through the block in steps of at most this many samples.
    static constexpr int maximumStep = 64;

    // Delay time of the audio and of the reductions (0 bypasses the audio delay); prepares both
    // again with their stored specs.
    void setLookahead (float seconds);

    // Prepares the delay lines and the work buffer for blocks of up to spec.maximumBlockSize.
    void prepare (const juce::dsp::ProcessSpec& newSpec);

    // Limits channel 0 of audio into channel 0 of out over n samples (n at most the prepared
    // maximum block): beginBlock with the threshold, then limit. Afterwards audio holds its
    // input delayed by the look-ahead.
    void process (juce::AudioBuffer<float>& audio, juce::AudioBuffer<float>& out, int numSamples,
                  float threshold) noexcept;

    // The start of every block, limited or at rest: the smoothed threshold moves one block's
    // step towards the threshold.
    void beginBlock (float threshold) noexcept { smoothThreshold (threshold); }

    // The limiting of a begun block at the smoothed threshold.
    void limit (juce::AudioBuffer<float>& audio, juce::AudioBuffer<float>& out, int numSamples) noexcept;

    // The look-ahead ramp over the block just written to the ring: every reduction is preceded
    // by a straight fall in decibels that starts one look-ahead earlier at 0 dB. Does nothing
    // for a look-ahead of 0 samples.
    static void processBlockHelper (RingBuffer& ring, int numSamples) noexcept;

    // What limit does to the meter over a begun block whose reductions are all 0: the whole of
    // its work on a silent input once its delay lines hold only zeros.
    void limitAtRest() noexcept { followMeter (0.0f); }

    KST_SmoothedGain thresholdSmoother;
    KST_SmoothedGain meterSmoother;
    float reduction = 0.0f;
    double attackCoefficient = 1.0;
    double releaseCoefficient = 0.0;
    juce::AudioBuffer<float> gainBuffer;
    juce::dsp::ProcessSpec spec { -1.0, 0, 0 };
    kst::Delay audioDelay;
    RingBuffer gainRing;

private:
    void smoothThreshold (float threshold) noexcept
    {
        auto& t = thresholdSmoother.value;
        t -= (t - threshold) * thresholdSmoother.coefficient;
    }

    // The meter jumps to more reduction and releases by its coefficient per block.
    void followMeter (float deepest) noexcept
    {
        auto& meter = meterSmoother.value;
        meter -= (meter - deepest) * meterSmoother.coefficient;
        if (meter > deepest)
            meter = deepest;
    }
};

namespace kst
{
    // Level of a sample in dB, single precision, floored at -100 (also for 0).
    inline float levelInDecibels (float sample) noexcept
    {
        return juce::Decibels::gainToDecibels (std::abs (sample), -100.0f);
    }

    // Releases (d >= 0) with the release coefficient, attacks otherwise.
    inline float followReduction (float reduction, float target, double attack, double release) noexcept
    {
        const float d = target - reduction;
        return (float) ((d < 0.0f ? attack : release) * d + reduction);
    }

    // Samples clearly below this magnitude cannot be over thresholdDb in decibels, so they may
    // skip the logarithm. The margin covers the rounding of both comparisons; near the -100 dB
    // floor (0) every sample takes the full path.
    inline float quietMagnitudeBelow (float thresholdDb) noexcept
    {
        return thresholdDb > -90.0f ? (float) (std::pow (10.0, (double) thresholdDb / 20.0) * 0.9999) : 0.0f;
    }

    // The follower over count targets from reduction, each step written to gains; returns
    // where it ends. It runs on a local value: written through gains, a member would go to
    // memory and back on every sample.
    inline float followReductions (float reduction, const float* targets, float* gains, int count, double attack,
                                   double release) noexcept
    {
        float r = reduction;
        for (int i = 0; i < count; ++i)
        {
            r = followReduction (r, targets[i], attack, release);
            gains[i] = r;
        }
        return r;
    }
}
