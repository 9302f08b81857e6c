#include "dsp/blocks/KST_LimiterCore.h"

#include <cmath>

void LimiterCore::setLookahead (float seconds)
{
    audioDelay.bypassed = seconds <= 0.0f;
    audioDelay.delaySeconds = juce::jmax (seconds, 0.0f);
    gainRing.delaySeconds = juce::jmax (seconds, 0.0f);
    audioDelay.prepare (audioDelay.spec);
    gainRing.prepare (gainRing.spec);
}

void LimiterCore::prepare (const juce::dsp::ProcessSpec& newSpec)
{
    spec = newSpec;
    gainRing.prepare (spec);
    audioDelay.prepare (spec);
    gainBuffer.setSize (1, (int) spec.maximumBlockSize, false, true, true);
    gainBuffer.clear();
}

void LimiterCore::process (juce::AudioBuffer<float>& audio, juce::AudioBuffer<float>& out, int numSamples,
                           float threshold) noexcept
{
    if (juce::jmin (numSamples, gainBuffer.getNumSamples(), audio.getNumSamples(), out.getNumSamples()) <= 0)
        return;

    beginBlock (threshold);
    limit (audio, out, numSamples);
}

void LimiterCore::limit (juce::AudioBuffer<float>& audio, juce::AudioBuffer<float>& out, int numSamples) noexcept
{
    const int n = juce::jmin (numSamples, gainBuffer.getNumSamples(), audio.getNumSamples(), out.getNumSamples());

    if (n <= 0)
        return;

    attackCoefficient = 1.0;
    releaseCoefficient = 1.0 - std::exp (-1.0 / (spec.sampleRate * (double) 0.002f));

    const float t = thresholdSmoother.value;

    const auto* x = audio.getReadPointer (0);
    auto* gains = gainBuffer.getWritePointer (0);

    const float quietBelow = kst::quietMagnitudeBelow (t);

    // The targets first (independent of each other), then the reduction's serial follower.
    float targets[maximumStep];
    for (int start = 0; start < n; start += maximumStep)
    {
        const int count = juce::jmin (maximumStep, n - start);
        for (int i = 0; i < count; ++i)
        {
            // Above the threshold the output rises by only 0.01 dB per dB of input.
            float target = 0.0f;
            const float sample = x[start + i];
            if (! (std::abs (sample) < quietBelow))
            {
                const float over = kst::levelInDecibels (sample) - t;
                target = over > 0.0f ? -1.01f * over : 0.0f;
            }
            targets[i] = target;
        }

        reduction = kst::followReductions (reduction, targets, gains + start, count, attackCoefficient,
                                           releaseCoefficient);
    }

    const float makeUp = std::pow (10.0f, std::abs (t) * 0.05f);

    followMeter (juce::FloatVectorOperations::findMinimum (gains, n));

    juce::dsp::AudioBlock<float> block (audio.getArrayOfWritePointers(), 1, (size_t) n);
    audioDelay.process (juce::dsp::ProcessContextReplacing<float> (block));

    gainRing.write (gains, n);
    processBlockHelper (gainRing, n);
    gainRing.read (gains, n);

    const auto* delayed = audio.getReadPointer (0);
    auto* y = out.getWritePointer (0);

    // The linear gains first (a power per reduced sample), then the soft zero, which runs on
    // whole vectors.
    float linear[maximumStep];
    for (int start = 0; start < n; start += maximumStep)
    {
        const int count = juce::jmin (maximumStep, n - start);
        for (int i = 0; i < count; ++i)
        {
            const float reductionDb = gains[start + i];
            linear[i] = reductionDb == 0.0f ? 1.0f
                                            : (reductionDb > -100.0f ? std::pow (10.0f, 0.05f * reductionDb) : 0.0f);
        }

        for (int i = 0; i < count; ++i)
        {
            const double v = (double) (linear[i] * delayed[start + i]) * makeUp;

            // Fades out samples around 1e-6 and below. The denominator keeps the sign of T and
            // its distance from zero, so it cannot vanish for small negative samples (adding
            // the signed offset is the same operation as subtracting it, and runs on vectors).
            const double pade = v * (v * v + 27.0) / (9.0 * v * v + 27.0);
            const double offset = pade >= 0.0 ? 0.000001 : -0.000001;
            y[start + i] = (float) (v / (pade + offset) * pade);
        }
    }
}

void LimiterCore::processBlockHelper (RingBuffer& ring, int numSamples) noexcept
{
    const int length = ring.buffer.getNumSamples();
    const int lookahead = ring.delaySamples;

    if (lookahead <= 0 || length <= 0 || numSamples <= 0)
        return;

    auto* data = ring.buffer.getWritePointer (0);
    const float span = (float) lookahead;
    float v = 0.0f, slope = 0.0f;
    int index = kst::wrapIndex (ring.writeIndex - 1, length);

    // A new block of zeros after a sample at or below zero starts no ramp and changes nothing.
    {
        const int count = juce::jmin (numSamples, length);
        bool zeros = count < length;
        for (int i = 0, k = index; zeros && i<count; ++i, k = k> 0 ? k - 1 : length - 1)
            zeros = data[k] == 0.0f;
        if (zeros && data[kst::wrapIndex (index - count, length)] <= 0.0f)
            return;
    }

    // The new block, newest to oldest: a sample at or below the ramp starts a new ramp.
    for (int i = 0; i < juce::jmin (numSamples, length); ++i)
    {
        float& s = data[index];

        if (s <= v)
        {
            slope = -s / span;
            v = s + slope;
        }
        else
        {
            s = v;
            v += slope;
        }

        index = index > 0 ? index - 1 : length - 1;
    }

    // Older samples, up to one look-ahead back, until one is already below the ramp.
    for (int i = 0; i < juce::jmin (lookahead, length - numSamples); ++i)
    {
        float& s = data[index];

        if (s <= v)
            break;

        s = v;
        v += slope;
        index = index > 0 ? index - 1 : length - 1;
    }
}
