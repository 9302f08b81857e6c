#include "dsp/blocks/KST_CompressorCore.h"

#include "dsp/blocks/KST_LimiterCore.h"
#include "dsp/blocks/KST_SignalConventions.h"

#include <cmath>

void CompressorCore::prepare (const juce::dsp::ProcessSpec& newSpec)
{
    spec = newSpec;
    gainRing.prepare (spec);
    gainBuffer.setSize (1, (int) spec.maximumBlockSize, false, true, true);
    gainBuffer.clear();
    zeroRun = 0;
}

int CompressorCore::updateReductions (const juce::AudioBuffer<float>& detector, int numSamples, float thresholdDb,
                                      double attack, float releaseMs, float ratio) noexcept
{
    const int n = juce::jmin (numSamples, gainBuffer.getNumSamples(), detector.getNumSamples());

    if (n <= 0)
        return 0;

    attackCoefficient = attack;
    releaseCoefficient = 1.0 - std::exp (-1.0 / ((releaseMs / 1000.0) * spec.sampleRate));

    const float slope = 1.0f / ratio - 1.0f;
    const auto* x = detector.getReadPointer (0);
    auto* gains = gainBuffer.getWritePointer (0);

    const float quietBelow = kst::quietMagnitudeBelow (thresholdDb);

    // The targets first (independent of each other), then the reduction's serial follower,
    // which stays at 0 through a block without a target.
    float targets[LimiterCore::maximumStep];
    bool allZero = true;
    for (int start = 0; start < n; start += LimiterCore::maximumStep)
    {
        const int count = juce::jmin (LimiterCore::maximumStep, n - start);
        int anyTarget = 0;
        for (int i = 0; i < count; ++i)
        {
            float target = 0.0f;
            const float sample = x[start + i];
            if (! (std::abs (sample) < quietBelow))
            {
                const float over = kst::levelInDecibels (sample) - thresholdDb;
                target = over > 0.0f ? over * slope : 0.0f;
            }
            targets[i] = target;
            anyTarget |= target != 0.0f ? 1 : 0;
        }

        if (anyTarget == 0 && reduction == 0.0f)
        {
            // Each step gives +0 (also from a reduction flushed to -0).
            reduction = 0.0f;
            std::fill (gains + start, gains + start + count, 0.0f);
            continue;
        }

        reduction = kst::followReductions (reduction, targets, gains + start, count, attackCoefficient,
                                           releaseCoefficient);
        allZero = false;
    }

    // A ring that holds only zeros gives zeros back for a block of zeros: it is left as it is
    // (a ring of zeros reads the same from any position).
    const int ringLength = gainRing.buffer.getNumSamples();
    if (allZero && zeroRun >= ringLength)
        return n;
    zeroRun = allZero ? juce::jmin (zeroRun + n, ringLength) : 0;

    // The reductions reach the audio 5 ms later, each preceded by a 5 ms linear fade.
    gainRing.write (gains, n);
    LimiterCore::processBlockHelper (gainRing, n);
    gainRing.read (gains, n);
    return n;
}

void CompressorCore::process (const juce::AudioBuffer<float>& detector, juce::AudioBuffer<float>& reductionOut,
                              juce::AudioBuffer<float>& gainOut, int numSamples, float thresholdDb, double attack,
                              float releaseMs, float ratio, float outGainDb) noexcept
{
    const int n = updateReductions (detector,
                                    juce::jmin (numSamples, reductionOut.getNumSamples(), gainOut.getNumSamples()),
                                    thresholdDb, attack, releaseMs, ratio);

    if (n <= 0)
        return;

    // Without a reduction every gain is the output gain's.
    const auto* gains = gainBuffer.getReadPointer (0);
    const float unreduced = kst::decibelsToGain (outGainDb + 0.0f);
    auto* gain = gainOut.getWritePointer (0);
    for (int i = 0; i < n; ++i)
        gain[i] = gains[i] == 0.0f ? unreduced : kst::decibelsToGain (outGainDb + gains[i]);

    reductionOut.copyFrom (0, 0, gainBuffer, 0, 0, n);
}

void CompressorCore::copyChannel (juce::AudioBuffer<float>& output, const juce::AudioBuffer<float>& input,
                                  const juce::AudioBuffer<float>& gain, int numSamples) noexcept
{
    const int n = juce::jmin (numSamples, output.getNumSamples(), input.getNumSamples());
    juce::FloatVectorOperations::multiply (output.getWritePointer (0), input.getReadPointer (0),
                                           gain.getReadPointer (0), n);
}
