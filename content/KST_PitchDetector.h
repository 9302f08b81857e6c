#pragma once

#include "content/KST_RealFft.h"

#include <cstddef>
#include <memory>
#include <vector>

// Finds the fundamental frequency of a sample for its root note: the autocorrelation of the
// first 32768 samples (by FFT, circular), one maximum per positive lobe, parabolic refinement
// of those maxima, and the first maximum that comes within 87 % of the highest. Made for one
// analysis and deleted afterwards; it allocates its tables at construction and runs off the
// audio thread.
class PitchDetector
{
public:
    PitchDetector (int sampleRate, size_t bufferLength);

    // The fundamental in Hz from the first bufferLength (at most 32768) samples; -1 when none
    // was found (also for a period that would give 25 Hz or less), 0 when samples is null.
    float detectPitch (const float* samples);

private:
    size_t bufferLength;
    std::unique_ptr<KST_RealFft> fft;
    size_t fftSize = 32768;
    std::vector<float> spectrumReal;
    std::vector<float> spectrumImag;
    std::vector<float> correlation;
    float sampleRate;

    JUCE_DECLARE_NON_COPYABLE (PitchDetector)
};

// The fractional MIDI note of a frequency: 69 + 12 log2 (f / 440), or 1 when that is not
// above 0 (every frequency up to about 8.18 Hz, and 0).
float frequencyToMidiNote (float frequency);
