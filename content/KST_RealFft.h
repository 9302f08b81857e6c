#pragma once

#include <juce_dsp/juce_dsp.h>

#include <cstddef>
#include <memory>
#include <vector>

// A real-input FFT in split form: the forward transform of n real samples gives the n/2 + 1
// complex bins 0 to n/2 as separate real and imaginary arrays; the inverse takes those bins
// back to n real samples scaled by 1/n, so that inverse (forward (x)) == x. It runs on
// juce::dsp::FFT and keeps one interleaved work buffer, so transforms do not allocate.
class KST_RealFft
{
public:
    KST_RealFft() = default;

    // Prepares for transforms of `size` samples; size must be a power of two of at least 2.
    // Returns false (and leaves the object unprepared) otherwise.
    bool init (size_t size);

    // The prepared size n; 0 while unprepared.
    size_t getSize() const noexcept { return fftSize; }

    // The number of complex bins of a transform of `size` real samples: size / 2 + 1.
    static size_t complexSize (size_t size) noexcept { return size / 2 + 1; }

    // data: n samples; re and im: n/2 + 1 values each. Does nothing while unprepared.
    void fft (const float* data, float* re, float* im);

    // re and im: bins 0 to n/2 (the imaginary parts of bins 0 and n/2 are ignored, as a real
    // signal has none); data: n samples. Does nothing while unprepared.
    void ifft (float* data, const float* re, const float* im);

private:
    std::unique_ptr<juce::dsp::FFT> transform;
    std::vector<float> work; // 2n floats: JUCE's real transforms work in place on interleaved bins
    size_t fftSize = 0;

    JUCE_DECLARE_NON_COPYABLE (KST_RealFft)
};
