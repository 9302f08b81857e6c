#include "content/KST_PitchDetector.h"

#include <algorithm>
#include <cmath>

namespace
{
    // The lags of the positive lobes' highest points, one per lobe, after the lobe around lag 0.
    std::vector<size_t> findKeyMaxima (const std::vector<float>& ac)
    {
        std::vector<size_t> maxima;
        const size_t size = ac.size();
        if (size < 3)
            return maxima;

        size_t pos = 0;

        // Skip the lobe around lag 0, but never beyond a third of the lags, so that a signal whose
        // correlation never turns negative still gets maxima.
        while (pos < (size - 1) / 3 && ac[pos] > 0.0f)
            ++pos;
        while (pos < size - 1 && ac[pos] <= 0.0f)
            ++pos;
        if (pos == 0)
            pos = 1;

        size_t cur = 0;
        while (pos < size - 1)
        {
            if (ac[pos] > ac[pos - 1] && ac[pos] >= ac[pos + 1] && (cur == 0 || ac[pos] > ac[cur]))
                cur = pos;

            ++pos;

            if (pos < size - 1 && ac[pos] <= 0.0f)
            {
                if (cur > 0)
                {
                    maxima.push_back (cur);
                    cur = 0;
                }
                while (pos < size - 1 && ac[pos] <= 0.0f)
                    ++pos;
            }
        }

        if (cur > 0)
            maxima.push_back (cur);

        return maxima;
    }

    struct Estimate
    {
        float lag;
        float height;
    };
} // namespace

PitchDetector::PitchDetector (int rate, size_t length)
    : bufferLength (length),
      fft (std::make_unique<KST_RealFft>()),
      spectrumReal (KST_RealFft::complexSize (fftSize), 0.0f),
      spectrumImag (KST_RealFft::complexSize (fftSize), 0.0f),
      correlation (fftSize, 0.0f),
      sampleRate ((float) rate)
{
}

float PitchDetector::detectPitch (const float* samples)
{
    if (samples == nullptr)
        return 0.0f;

    const size_t n = fftSize;
    spectrumReal.resize (n, 0.0f);
    spectrumImag.resize (n, 0.0f);

    // Autocorrelation: power spectrum back through the inverse transform. No second half of
    // zeros is appended, so a sample of n frames or more correlates circularly.
    std::vector<float> v (n, 0.0f);
    std::copy (samples, samples + std::min (bufferLength, n), v.begin());

    if (! fft->init (n))
        return -1.0f;

    fft->fft (v.data(), spectrumReal.data(), spectrumImag.data());

    for (size_t i = 0; i < n; ++i)
    {
        spectrumReal[i] = spectrumReal[i] * spectrumReal[i] + spectrumImag[i] * spectrumImag[i];
        spectrumImag[i] = 0.0f;
    }

    fft->ifft (correlation.data(), spectrumReal.data(), spectrumImag.data());
    const std::vector<float> ac (correlation);

    std::vector<Estimate> estimates;
    float highest = -1.0e37f;

    for (const auto k : findKeyMaxima (ac))
    {
        const float b = ac[k];
        highest = std::max (highest, b);

        // An absolute threshold on the unnormalised correlation: very quiet tones give none.
        if (b > 0.1f)
        {
            const float a = ac[k - 1];
            const float c = ac[k + 1];
            const float den = a + c - 2.0f * b;
            const float delta = a - c;

            // A maximum whose neighbours round to a flat top has no parabola to refine.
            if (! (den < 0.0f))
                continue;

            const Estimate e { (float) k + delta / (2.0f * den), b - delta * delta / (8.0f * den) };
            estimates.push_back (e);
            highest = std::max (highest, e.height);
        }
    }

    if (estimates.empty())
        return -1.0f;

    const auto cutoff = (float) (0.87 * (double) highest);
    const auto chosen = std::find_if (estimates.begin(), estimates.end(),
                                      [cutoff] (const Estimate& e) { return e.height >= cutoff; });
    if (chosen == estimates.end())
        return -1.0f;

    const float f = sampleRate / chosen->lag;
    return f > 25.0f ? f : -1.0f;
}

float frequencyToMidiNote (float frequency)
{
    const auto note = (float) (std::log ((double) frequency / 440.0) / std::log (2.0) * 12.0 + 69.0);
    return note > 0.0f ? note : 1.0f;
}
