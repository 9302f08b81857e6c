#pragma once

#include <gtest/gtest.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <vector>

// Renders that are compared must first be shown to hold sound: two silent renders are equal,
// and a test that only compares would pass on a path that went quiet. Levels are measured
// after a 10 Hz high-pass, so a settled offset does not count as sound.
namespace tolvane_test
{
    struct SoundLevels
    {
        double peak = 0.0;
        double rms = 0.0;
    };

    // Default floors: a peak of -60 dBFS and an RMS of -80 dBFS. A bass note at any usable
    // setting is far above both; a path that renders only denormals, rounding or a click is not.
    constexpr double defaultPeakFloor = 1.0e-3;
    constexpr double defaultRmsFloor = 1.0e-4;

    // Second-order Butterworth high-pass at 10 Hz, run over the whole signal.
    inline std::vector<double> highPassed (const float* samples, int count, double sampleRate)
    {
        const double k = std::tan (juce::MathConstants<double>::pi * 10.0 / sampleRate);
        const double q = 1.0 / std::sqrt (2.0);
        const double norm = 1.0 / (1.0 + k / q + k * k);
        const double b0 = norm, b1 = -2.0 * norm, b2 = norm;
        const double a1 = 2.0 * (k * k - 1.0) * norm, a2 = (1.0 - k / q + k * k) * norm;
        std::vector<double> out ((size_t) juce::jmax (0, count));
        double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
        for (int i = 0; i < count; ++i)
        {
            const double x = samples[i];
            const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
            out[(size_t) i] = y;
        }
        return out;
    }

    inline SoundLevels measureSound (const float* samples, int count, double sampleRate)
    {
        SoundLevels levels;
        if (count <= 0)
            return levels;
        double sum = 0.0;
        for (double v : highPassed (samples, count, sampleRate))
        {
            levels.peak = std::max (levels.peak, std::abs (v));
            sum += v * v;
        }
        levels.rms = std::sqrt (sum / count);
        return levels;
    }

    // Passes when the signal, high-passed at 10 Hz, has a peak and an RMS over the floors.
    inline ::testing::AssertionResult hasSound (const float* samples, int count, double sampleRate,
                                                double peakFloor = defaultPeakFloor, double rmsFloor = defaultRmsFloor)
    {
        const auto levels = measureSound (samples, count, sampleRate);
        if (std::isfinite (levels.peak) && levels.peak >= peakFloor && levels.rms >= rmsFloor)
            return ::testing::AssertionSuccess() << "peak " << levels.peak << ", RMS " << levels.rms;
        return ::testing::AssertionFailure()
               << "no sound: peak " << levels.peak << " (floor " << peakFloor << "), RMS " << levels.rms << " (floor "
               << rmsFloor << ") over " << count << " samples";
    }

    inline ::testing::AssertionResult hasSound (const std::vector<float>& samples, double sampleRate,
                                                double peakFloor = defaultPeakFloor, double rmsFloor = defaultRmsFloor)
    {
        return hasSound (samples.data(), (int) samples.size(), sampleRate, peakFloor, rmsFloor);
    }

    // Every channel of the buffer must hold sound.
    inline ::testing::AssertionResult hasSound (const juce::AudioBuffer<float>& buffer, double sampleRate,
                                                double peakFloor = defaultPeakFloor, double rmsFloor = defaultRmsFloor)
    {
        if (buffer.getNumChannels() == 0)
            return ::testing::AssertionFailure() << "no sound: the buffer has no channel";
        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        {
            auto result = hasSound (buffer.getReadPointer (channel), buffer.getNumSamples(), sampleRate, peakFloor,
                                    rmsFloor);
            if (! result)
                return ::testing::AssertionFailure() << "channel " << channel << ": " << result.message();
        }
        return ::testing::AssertionSuccess();
    }

    // Passes when two renders differ by more than a small part of their level: the RMS of their
    // difference must reach `minRelative` of the larger RMS of the two. Both must hold sound, so
    // that two renders that differ only in rounding, or one silent render, do not pass.
    inline ::testing::AssertionResult soundsDifferent (const float* a, const float* b, int count, double sampleRate,
                                                       double minRelative = 0.01)
    {
        if (auto sound = hasSound (a, count, sampleRate); ! sound)
            return ::testing::AssertionFailure() << "first render: " << sound.message();
        if (auto sound = hasSound (b, count, sampleRate); ! sound)
            return ::testing::AssertionFailure() << "second render: " << sound.message();
        std::vector<float> difference ((size_t) count);
        for (int i = 0; i < count; ++i)
            difference[(size_t) i] = a[i] - b[i];
        const double diffRms = measureSound (difference.data(), count, sampleRate).rms;
        const double level = std::max (measureSound (a, count, sampleRate).rms,
                                       measureSound (b, count, sampleRate).rms);
        if (diffRms >= minRelative * level)
            return ::testing::AssertionSuccess() << "difference RMS " << diffRms << " of " << level;
        return ::testing::AssertionFailure()
               << "renders too alike: difference RMS " << diffRms << " against a level of " << level << " (needs "
               << minRelative * level << ")";
    }

    inline ::testing::AssertionResult soundsDifferent (const std::vector<float>& a, const std::vector<float>& b,
                                                       double sampleRate, double minRelative = 0.01)
    {
        if (a.size() != b.size())
            return ::testing::AssertionFailure() << "renders of different lengths: " << a.size() << " and " << b.size();
        return soundsDifferent (a.data(), b.data(), (int) a.size(), sampleRate, minRelative);
    }

    // The first channel of each buffer is compared.
    inline ::testing::AssertionResult soundsDifferent (const juce::AudioBuffer<float>& a,
                                                       const juce::AudioBuffer<float>& b, double sampleRate,
                                                       double minRelative = 0.01)
    {
        const int count = juce::jmin (a.getNumSamples(), b.getNumSamples());
        return soundsDifferent (a.getReadPointer (0), b.getReadPointer (0), count, sampleRate, minRelative);
    }
}
