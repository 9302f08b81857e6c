#pragma once

#include "dsp/blocks/KST_Delay.h"

// The gain computer of the compressor: a hard knee in decibels with a given attack
// coefficient, a release time in milliseconds, the limiter's 5 ms ramp that starts every
// reduction, and an output gain.
struct CompressorCore
{
    // Prepares the reduction ring and the work buffer for blocks of up to spec.maximumBlockSize.
    void prepare (const juce::dsp::ProcessSpec& newSpec);

    // Computes n gains from the detector: gainOut gets the linear gain including the output
    // gain, reductionOut the delayed reduction in dB (n at most the prepared maximum block).
    void process (const juce::AudioBuffer<float>& detector, juce::AudioBuffer<float>& reductionOut,
                  juce::AudioBuffer<float>& gainOut, int numSamples, float thresholdDb, double attack, float releaseMs,
                  float ratio, float outGainDb) noexcept;

    // The first half of process: follows the detector and leaves the n delayed reductions (dB)
    // in gainBuffer, without forming the gains. Returns n as process limits it (0: nothing ran).
    int updateReductions (const juce::AudioBuffer<float>& detector, int numSamples, float thresholdDb, double attack,
                          float releaseMs, float ratio) noexcept;

    // output = input x gain, sample by sample.
    static void copyChannel (juce::AudioBuffer<float>& output, const juce::AudioBuffer<float>& input,
                             const juce::AudioBuffer<float>& gain, int numSamples) noexcept;

    float reduction = 0.0f;
    double attackCoefficient = 1.0;
    double releaseCoefficient = 0.0;
    juce::AudioBuffer<float> gainBuffer;
    juce::dsp::ProcessSpec spec { -1.0, 0, 0 };
    RingBuffer gainRing;
    // Zero reductions written in a row (up to the ring's length).
    int zeroRun = 0;
};
