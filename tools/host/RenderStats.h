#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>

// What a render holds: its levels, with and without DC, and its NaN/Inf samples.
namespace tolvane_host
{
    struct RenderStats
    {
        double peak = 0.0;
        double rms = 0.0;
        // The same after a 10 Hz DC-blocking high-pass: a constant offset is no sound, and a
        // check that wants sound reads these.
        double acPeak = 0.0;
        double acRms = 0.0;
        juce::int64 nonFinite = 0;
    };

    // Counts and zeroes NaN/Inf (the WAV writer cannot represent them), then measures the rest.
    inline RenderStats measureAndSanitise (juce::AudioBuffer<float>& audio, double sampleRate)
    {
        RenderStats stats;
        double sumSquares = 0.0, acSumSquares = 0.0;
        const double pole = 1.0 - juce::MathConstants<double>::twoPi * 10.0 / sampleRate;
        for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        {
            auto* data = audio.getWritePointer (ch);
            double previousIn = 0.0, previousOut = 0.0;
            for (int i = 0; i < audio.getNumSamples(); ++i)
            {
                if (! std::isfinite (data[i]))
                {
                    ++stats.nonFinite;
                    data[i] = 0.0f;
                }
                const double v = data[i];
                stats.peak = std::max (stats.peak, std::abs (v));
                sumSquares += v * v;

                previousOut = v - previousIn + pole * previousOut;
                previousIn = v;
                stats.acPeak = std::max (stats.acPeak, std::abs (previousOut));
                acSumSquares += previousOut * previousOut;
            }
        }
        const double count = (double) audio.getNumChannels() * audio.getNumSamples();
        stats.rms = count > 0.0 ? std::sqrt (sumSquares / count) : 0.0;
        stats.acRms = count > 0.0 ? std::sqrt (acSumSquares / count) : 0.0;
        return stats;
    }
} // namespace tolvane_host
