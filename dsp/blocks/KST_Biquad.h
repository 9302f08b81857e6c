#pragma once

#include "core/framework/KST_AudioBuffer.h"
#include "dsp/blocks/KST_SmoothedGain.h"

// One second-order Butterworth section (bilinear transform, Q = 1/sqrt 2): a low-pass or a
// high-pass. Coefficients are recomputed only when the cutoff changes.
struct BiquadSection
{
    enum Type
    {
        lowPass = 0,
        highPass = 1
    };

    // Recomputes the coefficients from sectionType, cutoffHz and invSampleRate; any type other
    // than low-pass or high-pass leaves them unchanged.
    void updateCoefficients() noexcept;

    // Takes a new cutoff, recomputing the coefficients only when it changed (or is NaN).
    void setCutoff (float cutoff) noexcept;

    // Filters channel 0 of input into channel 0 of output over n samples (the two may be the
    // same buffer), first taking a new cutoff.
    void process (const KST_AudioBuffer& input, KST_AudioBuffer& output, int numSamples, float cutoff) noexcept;

    // Sets the rate and clears the input and output history.
    void resetState (double newSampleRate) noexcept;

    int sectionType = lowPass;
    float cutoffHz = 0.0f;
    KST_SmoothedGain smoothing;
    float lastInput = 0.0f, x1 = 0.0f, x2 = 0.0f;
    float lastOutput = 0.0f, y1 = 0.0f, y2 = 0.0f;
    double b0 = 0.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double sampleRate = 44100.0;
    double invSampleRate = 1.0 / 44100.0;
};

namespace kst
{
    // The highest cutoff a bilinear design may take: just below the Nyquist frequency, where
    // the transform's tangent would turn negative and the section unstable. Above the
    // parameter ranges at host rates of 44.1 kHz and more.
    inline double bilinearCutoffLimit (double sampleRate) noexcept
    {
        return 0.49 * sampleRate;
    }
}
