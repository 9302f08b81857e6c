#pragma once

#include "core/framework/KST_Connection.h"
#include "core/framework/KST_Module.h"

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <vector>

// Feeds chosen inputs of one module from buffers the test writes, as the graph would.
namespace tolvane_test
{
    class InputFeeds
    {
    public:
        InputFeeds (KST_Module_DSP& moduleToFeed, std::initializer_list<int> inputNumbers) : module (moduleToFeed)
        {
            for (int input : inputNumbers)
            {
                auto feed = std::make_unique<Feed> (input);
                module.connectInput (&feed->connection);
                feeds[input] = std::move (feed);
            }
        }

        float* operator[] (int input) { return feeds.at (input)->source.getWritePointer (0); }

        void fill (int input, float value)
        {
            auto* d = (*this)[input];
            std::fill (d, d + KST_AudioBuffer::defaultBlockSize, value);
        }

    private:
        struct Feed
        {
            explicit Feed (int input) : connection (ModuleDescriptor {}, input)
            {
                source.clear();
                connection.cables.add (new KST_Cable (1.0f, &source));
            }

            KST_AudioBuffer source;
            KST_Connection connection;
        };

        KST_Module_DSP& module;
        std::map<int, std::unique_ptr<Feed>> feeds;
    };

    // Runs a module for total samples in blocks of blockSize; before each block
    // prepareBlock (first sample index, block length) may write the inputs; the chosen output
    // is collected.
    inline std::vector<float> runBlocks (KST_Module_DSP& module, int total, int blockSize, int output,
                                         const std::function<void (int, int)>& prepareBlock = {})
    {
        std::vector<float> collected;
        collected.reserve ((size_t) total);

        for (int start = 0; start < total; start += blockSize)
        {
            const int n = std::min (blockSize, total - start);
            if (prepareBlock)
                prepareBlock (start, n);
            module.plan (n, ~0u);
            module.step (n);
            const auto* out = module.getOutputBuffer (output)->getReadPointer (0);
            collected.insert (collected.end(), out, out + n);
        }

        return collected;
    }

    // Frequency from the interpolated upward zero crossings of a signal, ignoring the first
    // skip samples.
    inline double measureFrequency (const std::vector<float>& signal, double sampleRate, size_t skip = 0)
    {
        double first = -1.0, last = -1.0;
        int crossings = 0;

        for (size_t i = std::max<size_t> (skip, 1); i < signal.size(); ++i)
        {
            const double a = signal[i - 1], b = signal[i];
            if (a < 0.0 && b >= 0.0)
            {
                const double t = (double) (i - 1) + a / (a - b);
                if (first < 0.0)
                    first = t;
                last = t;
                ++crossings;
            }
        }

        return crossings > 1 ? (crossings - 1) * sampleRate / (last - first) : 0.0;
    }

    // When the oscillators restart their phase on a gate start: the option must be on, and
    // either the amplitude envelope idle or envelope 5's zero reset on.
    struct PhaseResetCase
    {
        const char* name;
        float resetOn;
        bool envelopeActive;
        float zeroReset;
        bool restarts;
    };
    inline const PhaseResetCase phaseResetCases[] = {
        { "off", 0.0f, false, 0.0f, false },
        { "on, envelope idle", 1.0f, false, 0.0f, true },
        { "on, envelope active", 1.0f, true, 0.0f, false },
        { "on, envelope active, zero reset", 1.0f, true, 1.0f, true },
    };

    // Amplitude of the component at frequency in a Hann-windowed stretch of the signal.
    inline double amplitudeAt (const std::vector<float>& signal, double frequency, double sampleRate, size_t start,
                               size_t length)
    {
        double re = 0.0, im = 0.0, windowSum = 0.0;
        for (size_t i = 0; i < length; ++i)
        {
            const double w = 0.5 - 0.5 * std::cos (2.0 * M_PI * (double) i / (double) length);
            const double phase = 2.0 * M_PI * frequency * (double) i / sampleRate;
            re += w * signal[start + i] * std::cos (phase);
            im -= w * signal[start + i] * std::sin (phase);
            windowSum += w;
        }
        return 2.0 * std::sqrt (re * re + im * im) / windowSum;
    }
}
