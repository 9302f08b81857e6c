#include "content/KST_RealFft.h"

#include <algorithm>

bool KST_RealFft::init (size_t size)
{
    if (size == fftSize && transform != nullptr)
        return true;

    transform.reset();
    work.clear();
    fftSize = 0;

    // JUCE's transform takes an order; a size of 1 has no spectrum worth the name.
    if (size < 2 || (size & (size - 1)) != 0 || size > (size_t (1) << 30))
        return false;

    int order = 0;
    while ((size_t (1) << order) < size)
        ++order;

    transform = std::make_unique<juce::dsp::FFT> (order);
    work.assign (2 * size, 0.0f);
    fftSize = size;
    return true;
}

void KST_RealFft::fft (const float* data, float* re, float* im)
{
    if (transform == nullptr || data == nullptr || re == nullptr || im == nullptr)
        return;

    std::copy (data, data + fftSize, work.begin());
    std::fill (work.begin() + (std::ptrdiff_t) fftSize, work.end(), 0.0f);
    transform->performRealOnlyForwardTransform (work.data(), true);

    for (size_t k = 0, bins = complexSize (fftSize); k < bins; ++k)
    {
        re[k] = work[2 * k];
        im[k] = work[2 * k + 1];
    }
}

void KST_RealFft::ifft (float* data, const float* re, const float* im)
{
    if (transform == nullptr || data == nullptr || re == nullptr || im == nullptr)
        return;

    std::fill (work.begin(), work.end(), 0.0f);
    const auto bins = complexSize (fftSize);

    for (size_t k = 0; k < bins; ++k)
    {
        work[2 * k] = re[k];
        work[2 * k + 1] = im[k];
    }

    // The edge bins of a real signal are real; dropping their imaginary parts keeps the result
    // independent of how the engine treats them.
    work[1] = 0.0f;
    work[2 * (bins - 1) + 1] = 0.0f;

    // JUCE rebuilds the negative frequencies from bins 0 to n/2 and scales by 1/n.
    transform->performRealOnlyInverseTransform (work.data());
    std::copy (work.begin(), work.begin() + (std::ptrdiff_t) fftSize, data);
}
