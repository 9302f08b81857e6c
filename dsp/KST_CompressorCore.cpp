/*
 * Turns a detector signal into a gain reduction in decibels. The reduction is delayed through the
 * limiter's ring and helper, then given out both as decibels and as a linear gain per sample,
 * which copyChannel applies to audio. prepare sizes the gain buffer, which bounds every block.
 */
#include "dsp/KST_CompressorCore.h"

#include "dsp/KST_LimiterCore.h"
#include "dsp/KST_SignalConventions.h"

#include <cmath>

void CompressorCore::prepare (const juce::dsp::ProcessSpec& newSpec)
{
    spec = newSpec;
    gainRing.prepare (spec);
    gainBuffer.setSize (1, (int) spec.maximumBlockSize, false, true, true);
    gainBuffer.clear();
}

void CompressorCore::process (const juce::AudioBuffer<float>& detector, juce::AudioBuffer<float>& reductionOut,
                              juce::AudioBuffer<float>& gainOut, int numSamples, float thresholdDb, double attack,
                              float releaseMs, float ratio, float outGainDb) noexcept
{
    // The block is cut to the shortest of the count and all three buffers, so a process call
    // before prepare, while the gain buffer is still empty, does nothing.
    const int n = juce::jmin (juce::jmin (numSamples, gainBuffer.getNumSamples()), detector.getNumSamples(),
                              juce::jmin (reductionOut.getNumSamples(), gainOut.getNumSamples()));

    if (n <= 0)
        return;

    attackCoefficient = attack;
    // The attack arrives as a finished coefficient, while the release is formed here from
    // milliseconds. For example, 100 ms at 48 kHz gives 1 - exp(-1/4800), about 0.000208.
    releaseCoefficient = 1.0 - std::exp (-1.0 / ((releaseMs / 1000.0) * spec.sampleRate));

    // Above the threshold the reduction is the excess times 1/ratio - 1. With ratio 4 and 8 dB
    // over, the target is -6 dB; a ratio of 1 gives no reduction.
    const float slope = 1.0f / ratio - 1.0f;
    const auto* x = detector.getReadPointer (0);
    auto* gains = gainBuffer.getWritePointer (0);

    for (int i = 0; i < n; ++i)
    {
        const float over = kst::levelInDecibels (x[i]) - thresholdDb;
        const float target = over > 0.0f ? over * slope : 0.0f;
        // reduction carries over between blocks, so the follower continues from the previous
        // block's last sample.
        reduction = kst::followReduction (reduction, target, attackCoefficient, releaseCoefficient);
        gains[i] = reduction;
    }

    // The reductions reach the audio 5 ms later, each preceded by a 5 ms linear fade.
    gainRing.write (gains, n);
    LimiterCore::processBlockHelper (gainRing, n);
    gainRing.read (gains, n);

    auto* gain = gainOut.getWritePointer (0);
    for (int i = 0; i < n; ++i)
        gain[i] = kst::decibelsToGain (outGainDb + gains[i]);

    reductionOut.copyFrom (0, 0, gainBuffer, 0, 0, n);
}

void CompressorCore::copyChannel (juce::AudioBuffer<float>& output, const juce::AudioBuffer<float>& input,
                                  const juce::AudioBuffer<float>& gain, int numSamples) noexcept
{
    const int n = juce::jmin (numSamples, output.getNumSamples(), input.getNumSamples());
    // Only channel 0 is multiplied, and gain is not checked against n: it must hold at least that
    // many samples.
    juce::FloatVectorOperations::multiply (output.getWritePointer (0), input.getReadPointer (0), gain.getReadPointer (0), n);
}
