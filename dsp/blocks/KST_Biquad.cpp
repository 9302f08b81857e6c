/*
 * Computes and runs one second-order low-pass or high-pass section. setCutoff and process
 * recompute the coefficients only when the cutoff changes. resetState sets the rate and clears the
 * history but does not recompute the coefficients.
 */
#include "dsp/blocks/KST_Biquad.h"

#include <cmath>

void BiquadSection::updateCoefficients() noexcept
{
    if (sectionType != lowPass && sectionType != highPass)
        return;

    // The cutoff is clamped to 0.49 of the rate so the tangent below stays positive and finite.
    const double limit = kst::bilinearCutoffLimit (1.0 / invSampleRate);
    const double cutoff = juce::jlimit (0.0, limit, (double) cutoffHz);
    // Prewarped tangent with pi rounded to 3.14159; at 48 kHz and 1 kHz, a ≈ 0.0655 and d ≈ 1.097.
    const double a = std::tan (cutoff * 3.14159 * invSampleRate);
    const double aa = a * a;
    const double d = 1.0 + 1.41421356237 * a + aa;

    a1 = 2.0 * (aa - 1.0) / d;
    a2 = (1.0 - 1.41421356237 * a + aa) / d;

    if (sectionType == lowPass)
    {
        b0 = b2 = aa / d;
        b1 = 2.0 * aa / d;
    }
    else
    {
        b0 = b2 = 1.0 / d;
        b1 = -2.0 / d;
    }
}

void BiquadSection::setCutoff (float cutoff) noexcept
{
    if (cutoff != cutoffHz) // also true when either is NaN
    {
        cutoffHz = cutoff;
        updateCoefficients();
    }
}

void BiquadSection::process (const KST_AudioBuffer& input, KST_AudioBuffer& output, int numSamples,
                             float cutoff) noexcept
{
    setCutoff (cutoff);

    // The count is bounded by both buffers, so a short output buffer truncates the block.
    const int n = juce::jmin (numSamples, input.getNumSamples(), output.getNumSamples());
    const auto* in = input.getReadPointer (0);
    auto* out = output.getWritePointer (0);

    for (int i = 0; i < n; ++i)
    {
        const float x = in[i];
        // Direct form I: doubles for the arithmetic, float for the stored history.
        const float y = (float) (b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2);
        x2 = x1;
        x1 = x;
        lastInput = x;
        y2 = y1;
        y1 = y;
        lastOutput = y;
        out[i] = y;
    }
}

void BiquadSection::resetState (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    // The coefficients still hold the old rate until updateCoefficients runs or the cutoff
    // changes.
    invSampleRate = 1.0 / newSampleRate;
    lastInput = x1 = x2 = 0.0f;
    lastOutput = y1 = y2 = 0.0f;
}
