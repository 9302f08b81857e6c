/*
 * makeKernel builds a Kaiser-windowed sinc table once, and process uses it to convert a stream
 * from one ring into another at ratio = output rate / input rate. process walks output positions
 * through the input in steps of 1/ratio and weighs the neighbouring inputs with kernel values
 * interpolated by kernelAt. The fractional position is kept in phase between calls. An optional
 * TapCache stores the weights for a recurring fraction so they are not recomputed.
 */
#include "dsp/KST_Resampler.h"

#include <cmath>
#include <cstdint>

namespace
{
    // The zeroth-order modified Bessel function from the first ten terms of its series.
    double besselI0 (double x) noexcept
    {
        // Sums ((x/2)^k / k!)² for k = 0..9; the largest factorial, 9! = 362880, fits in 32 bits.
        double sum = 0.0;
        for (int k = 0; k < 10; ++k)
        {
            std::uint32_t factorial = 1;
            for (std::uint32_t i = 2; i <= (std::uint32_t) k; ++i)
                factorial *= i;

            const auto term = std::pow (x * 0.5, k) / (double) factorial;
            sum += term * term;
        }
        return sum;
    }
}

namespace SincResampler
{
    Kernel makeKernel()
    {
        constexpr double pi = 3.14159265359;
        const auto windowNorm = besselI0 (6.0);

        Kernel kernel ((size_t) kernelSize, 0.0);
        double a = 0.0;
        for (int i = 0; i < kernelSize; ++i)
        {
            // a grows by 1/512, which is exact in binary, so a is exactly i/512 and only i = 0
            // takes the sinc's limit value 1.
            const auto sinc = a == 0.0 ? 1.0 : std::sin (pi * a) / (pi * a);
            const auto r = (double) i / (double) kernelSize;
            const auto window = besselI0 (6.0 * std::sqrt (1.0 - r * r)) / windowNorm;
            kernel[(size_t) i] = sinc * window;
            a += 1.0 / stepsPerZeroCrossing;
        }
        return kernel;
    }

    double kernelAt (const Kernel& kernel, double position) noexcept
    {
        const auto t = (int) position;
        const auto frac = position - (double) t;
        // From 3071 on, the entry beyond the table is taken as 0, so position 3071.5 gives half of
        // the last entry.
        if (t >= kernelSize - 1)
            return (1.0 - frac) * kernel[(size_t) (kernelSize - 1)];

        return (1.0 - frac) * kernel[(size_t) t] + frac * kernel[(size_t) t + 1];
    }

    const TapCache::TapSet* TapCache::find (const Kernel& kernel, double fraction, double step) noexcept
    {
        if (step != currentStep)
        {
            // A new ratio: forget the sets and give caching another chance.
            currentStep = step;
            for (auto& set : sets)
                set.fraction = -1.0;
            nextSet = hits = misses = 0;
            useful = true;
        }

        if (! useful)
            return nullptr;

        // Fractions are compared exactly, so only positions that recur bit for bit give a hit.
        for (const auto& set : sets)
            if (set.fraction == fraction)
            {
                ++hits;
                return &set;
            }

        // Fractions that never come back (44.1 kHz against the model rate) make the cache pure
        // overhead: stop looking after a run of mostly misses.
        if (++misses >= 256 && hits < misses)
        {
            useful = false;
            return nullptr;
        }

        auto& set = sets[(size_t) nextSet];
        nextSet = (nextSet + 1) % numSets;
        set.fraction = -1.0;  // not valid until filled
        const double limit = (double) kernelSize;

        // The same positions, accumulated the same way, as the uncached loops.
        int count = 0;
        for (double f = step * fraction; f < limit; f += step)
        {
            if (count == maxTapsPerSide)
                return nullptr;
            set.left[(size_t) count++] = kernelAt (kernel, f);
        }
        set.leftCount = count;

        count = 0;
        for (double f = step * (1.0 - fraction); f < limit; f += step)
        {
            if (count == maxTapsPerSide)
                return nullptr;
            set.right[(size_t) count++] = kernelAt (kernel, f);
        }
        set.rightCount = count;
        set.step = step;
        set.fraction = fraction;
        return &set;
    }

    int process (const Kernel& kernel, RingBuffer1024& input, RingBuffer1024& output,
                 double count, double ratio, double& phase, TapCache* cache) noexcept
    {
        const bool up = ratio >= 1.0;
        // Downsampling stretches the kernel. With ratio 0.5, step is 256 table entries per input,
        // each side takes 12 taps, and halfWidth is ceil(6/0.5) = 12.
        const int halfWidth = up ? zeroCrossings : (int) std::ceil (zeroCrossings / ratio);
        const double step = up ? (double) stepsPerZeroCrossing : stepsPerZeroCrossing * ratio;
        const double limit = (double) kernelSize;

        int pushed = 0;
        double b = phase;
        while (b < count)
        {
            const auto e = std::floor (b);
            const auto frac = b - e;
            // left is the input at or just before the output position, moved back by halfWidth to
            // give the fixed delay.
            const int left = input.readIndex + (int) e - halfWidth;

            double sum = 0.0;

            if (const auto* taps = cache != nullptr ? cache->find (kernel, frac, step) : nullptr)
            {
                for (int k = 0; k < taps->leftCount; ++k)
                    sum += taps->left[(size_t) k] * input.at (left - k);

                for (int k = 0; k < taps->rightCount; ++k)
                    sum += taps->right[(size_t) k] * input.at (left + 1 + k);
            }
            else
            {
                int position = left;
                for (double f = step * frac; f < limit; f += step)
                    sum += kernelAt (kernel, f) * input.at (position--);

                position = left + 1;
                for (double f = step * (1.0 - frac); f < limit; f += step)
                    sum += kernelAt (kernel, f) * input.at (position++);
            }

            if (! up)
                sum *= ratio;

            output.push (sum);
            ++pushed;
            b += 1.0 / ratio;
        }

        // Only the whole part of count advances the read index.
        input.readIndex = (input.readIndex + (int) count) & RingBuffer1024::mask;
        // Example: ratio 0.5, phase 0 and count 5 give outputs at b = 0, 2 and 4, and the final b
        // = 6 leaves phase 1 for the next call. Ratio 2 with count 4 gives eight outputs, and
        // phase stays 0.
        phase = b - count;
        return pushed;
    }
}
