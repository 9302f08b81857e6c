/*
 * Maps a mix value to a gain through a 13-point piecewise-linear curve, applies that curve as a
 * dry/wet crossfade whose gains move linearly across a block, and renders a one-pole ramp into a
 * smoothed gain's own buffer.
 */
#include "dsp/blocks/KST_SmoothedGain.h"

#include "dsp/blocks/KST_SignalConventions.h"

#include <algorithm>
#include <cmath>

namespace
{
    constexpr float curvePoints[13] = {
        0.0f, 0.05f, 0.1f, 0.2f, 0.5f, 0.8f, 0.999f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f
    };
}

float dryWetCurve (float mix) noexcept
{
    if (std::isnan (mix))
        mix = 0.0f;

    if (mix >= 1.0f)
        return 1.0f;

    if (mix < 0.0f)
        return 0.0f;

    const float p = 12.0f * mix;
    // The cap keeps i + 1 inside the 13 points even if p reaches 12.
    const int i = juce::jmin ((int) p, 11);
    const float f = p - (float) i;
    // Example: mix 0.45 gives p = 5.4, i = 5, f = 0.4, so 0.6 x 0.8 + 0.4 x 0.999 ≈ 0.88.
    return (1.0f - f) * curvePoints[i] + f * curvePoints[i + 1];
}

void crossfadeDryWet (KST_AudioBuffer& wet, const KST_AudioBuffer& dry, const KST_AudioBuffer& mix,
                      int numSamples) noexcept
{
    // Only channel 0 of each buffer is used, and the shortest buffer bounds n.
    const int n = juce::jmin (numSamples, wet.getNumSamples(), dry.getNumSamples(), mix.getNumSamples());

    if (n <= 0)
        return;

    const auto* m = mix.getReadPointer (0);
    const auto* d = dry.getReadPointer (0);
    auto* w = wet.getWritePointer (0);

    // Only the first and last mix samples set the gains; the mix values between them are not read.
    const float m0 = m[0];
    const float m1 = m[n - 1];
    float dryGain = dryWetCurve (1.0f - m0);
    float wetGain = dryWetCurve (m0);
    const float dryStep = (dryWetCurve (1.0f - m1) - dryGain) / (float) n;
    const float wetStep = (dryWetCurve (m1) - wetGain) / (float) n;

    for (int i = 0; i < n; ++i)
    {
        w[i] = dryGain * d[i] + wetGain * w[i];
        dryGain += dryStep;
        wetGain += wetStep;
    }
}

KST_AudioBuffer& KST_SmoothedGain::renderRamp (float target, int numSamples) noexcept
{
    auto* out = buffer.getWritePointer (0);
    const int n = juce::jmin (numSamples, buffer.getNumSamples());

    // A settled ramp would only step value onto itself, one dependent step per sample.
    if (kst::stepsNoFurther (value, target, rampCoefficient))
    {
        std::fill (out, out + juce::jmax (0, n), value);
        return buffer;
    }

    // A local value: stores through out could otherwise alias the member.
    float v = value;
    const float k = rampCoefficient;
    for (int i = 0; i < n; ++i)
    {
        v = kst::smoothTowards (v, target, k);
        out[i] = v;
    }
    // Storing v back carries the ramp on into the next call.
    value = v;

    return buffer;
}
