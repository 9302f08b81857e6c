#pragma once

#include "core/framework/KST_AudioBuffer.h"

// The dry/wet gain curve: 0 at 0, 0.999 at 0.5, 1 from 7/12 on, so that an equal mix keeps
// both signals at almost full level. NaN counts as 0; inputs are clamped to 0..1.
float dryWetCurve (float mix) noexcept;

// Replaces channel 0 of wet by the crossfade of dry and wet over n samples. The gains move
// linearly from the curve values at the block's first mix sample towards those at its last
// one; the end values are reached at the start of the next block.
void crossfadeDryWet (KST_AudioBuffer& wet, const KST_AudioBuffer& dry, const KST_AudioBuffer& mix,
                      int numSamples) noexcept;

// A one-pole smoothed value; renders its trajectory into its own buffer and doubles as the
// state of a meter follower for its owner.
class KST_SmoothedGain
{
public:
    // Moves value towards target once per sample for n samples (at most the buffer's length)
    // and writes each new value into channel 0 of buffer.
    KST_AudioBuffer& renderRamp (float target, int numSamples) noexcept;

    float coefficient = 0.01f; // release of a meter follower
    float rampCoefficient = 0.005f; // per-sample step of renderRamp
    float value = 0.0f;
    float sampleRate = 44100.0f;
    float blockSize = 64.0f;
    KST_AudioBuffer buffer;
    bool active = true;
};
