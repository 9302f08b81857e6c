/*
 * Converts samples held in a ring from one rate to another with a shared sinc kernel. process
 * walks a fractional input position b across the span it is given. For each output value it takes
 * the kernel taps from a TapCache keyed by fraction and step, from a stack buffer filled by
 * TapCache::fill, or, when they exceed 64 per side, reads them straight from the kernel. Those
 * taps are multiplied with the input values beneath them. The unused part of the position is
 * carried in phase to the next call.
 */
#include "dsp/circuits/KST_Resampler.h"

#include <cmath>
#include <cstdint>

namespace
{
    // The zeroth-order modified Bessel function from the first ten terms of its series.
    double besselI0 (double x) noexcept
    {
        double sum = 0.0;
        for (int k = 0; k < 10; ++k)
        {
            // k! for k up to 9 is 362880, which fits in 32 bits without overflow.
            std::uint32_t factorial = 1;
            for (std::uint32_t i = 2; i <= (std::uint32_t) k; ++i)
                factorial *= i;

            // Squaring (x/2)^k / k! gives the series term (x/2)^(2k) / (k!)^2.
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
        // Dividing by I0(6) makes the window 1 at the kernel's centre, where r is 0.
        const auto windowNorm = besselI0 (6.0);

        Kernel kernel ((size_t) kernelSize, 0.0);
        double a = 0.0;
        for (int i = 0; i < kernelSize; ++i)
        {
            const auto sinc = a == 0.0 ? 1.0 : std::sin (pi * a) / (pi * a);
            // r runs from 0 towards 1 across the 3072 entries, so the window falls from 1 towards
            // I0(0) / I0(6) at the far end.
            const auto r = (double) i / (double) kernelSize;
            const auto window = besselI0 (6.0 * std::sqrt (1.0 - r * r)) / windowNorm;
            kernel[(size_t) i] = sinc * window;
            // a is i / 512, so entry 512 sits at one input period, where the sinc reaches its
            // first zero crossing.
            a += 1.0 / stepsPerZeroCrossing;
        }
        return kernel;
    }

    const Kernel& sharedKernel()
    {
        static const Kernel kernel = makeKernel();
        return kernel;
    }

    double kernelAt (const Kernel& kernel, double position) noexcept
    {
        const auto t = (int) position;
        const auto frac = position - (double) t;
        // The last segment interpolates towards an implied 0. For example, position 3071.5 gives
        // half of the last entry.
        if (t >= kernelSize - 1)
            return (1.0 - frac) * kernel[(size_t) (kernelSize - 1)];

        return (1.0 - frac) * kernel[(size_t) t] + frac * kernel[(size_t) t + 1];
    }

    bool TapCache::fill (double* taps, int& leftCount, int& rightCount, const Kernel& kernel, double fraction,
                         double step) noexcept
    {
        const double limit = (double) kernelSize;

        // The same positions, accumulated the same way, as the conversion was first written
        // with: the left wing from the interpolation point backwards, then the right wing.
        double left[maxTapsPerSide];
        int lefts = 0;
        // Example with step 512 and fraction 0.25: the positions are 128, 640, …, 2688, which
        // makes 6 taps. The right wing then starts at 384 and also has 6.
        for (double f = step * fraction; f < limit; f += step)
        {
            // More than 64 taps per side are needed when 6 / ratio exceeds 64, that is, for deep
            // downsampling.
            if (lefts == maxTapsPerSide)
                return false;
            left[lefts++] = kernelAt (kernel, f);
        }

        int rights = 0;
        for (double f = step * (1.0 - fraction); f < limit; f += step)
        {
            if (rights == maxTapsPerSide)
                return false;
            taps[lefts + rights++] = kernelAt (kernel, f);
        }

        // Window order: the oldest value first.
        for (int k = 0; k < lefts; ++k)
            taps[lefts - 1 - k] = left[k];

        leftCount = lefts;
        rightCount = rights;
        return true;
    }

    const TapCache::TapSet* TapCache::find (const Kernel& kernel, double fraction, double step) noexcept
    {
        // Sets are keyed on fraction alone, so all of them become stale once the step changes.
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

        // Exact equality is used: only fractions that repeat bit for bit count as hits.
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

        // Sets are replaced in round-robin order, oldest first.
        auto& set = sets[(size_t) nextSet];
        nextSet = (nextSet + 1) % numSets;
        set.fraction = -1.0; // not valid until filled
        // A failed fill leaves the set marked invalid, and the caller falls back to its own fill.
        if (! fill (set.taps.data(), set.leftCount, set.rightCount, kernel, fraction, step))
            return nullptr;
        set.step = step;
        set.fraction = fraction;
        return &set;
    }

    namespace
    {
        // Four partial sums, so that the additions do not wait on each other.
        double splitSum (const double* taps, const double* window, int count) noexcept
        {
            double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
            int j = 0;
            for (; j + 4 <= count; j += 4)
            {
                s0 += taps[j] * window[j];
                s1 += taps[j + 1] * window[j + 1];
                s2 += taps[j + 2] * window[j + 2];
                s3 += taps[j + 3] * window[j + 3];
            }
            for (; j < count; ++j)
                s0 += taps[j] * window[j];
            // The order of addition differs from serialSum, so the results can differ in the last
            // bits.
            return (s0 + s1) + (s2 + s3);
        }

        // The taps worked out one by one, in the serial order.
        double plainSum (const Kernel& kernel, const RingBuffer1024& input, int newestLeft, double frac,
                         double step) noexcept
        {
            const double limit = (double) kernelSize;
            double sum = 0.0;
            int position = newestLeft;
            // The left wing reads backwards from newestLeft and the right wing forwards from
            // newestLeft + 1. This is the same order that serialSum uses.
            for (double f = step * frac; f < limit; f += step)
                sum += kernelAt (kernel, f) * input.at (position--);

            position = newestLeft + 1;
            for (double f = step * (1.0 - frac); f < limit; f += step)
                sum += kernelAt (kernel, f) * input.at (position++);
            return sum;
        }

        double serialSum (const double* taps, const double* window, int leftCount, int rightCount) noexcept
        {
            double sum = 0.0;
            for (int k = leftCount - 1; k >= 0; --k)
                sum += taps[k] * window[k];
            for (int k = leftCount; k < leftCount + rightCount; ++k)
                sum += taps[k] * window[k];
            return sum;
        }
    }

    int process (const Kernel& kernel, RingBuffer1024& input, RingBuffer1024& output, double count, double ratio,
                 double& phase, TapCache* cache, Summation summation) noexcept
    {
        const bool up = ratio >= 1.0;
        // When downsampling, the kernel is stretched by 1 / ratio. With ratio 0.5 the half-width
        // is 12 input samples and step is 256.
        const int halfWidth = up ? zeroCrossings : (int) std::ceil (zeroCrossings / ratio);
        const double step = up ? (double) stepsPerZeroCrossing : stepsPerZeroCrossing * ratio;

        double uncached[2 * TapCache::maxTapsPerSide];
        double copy[2 * TapCache::maxTapsPerSide];

        int pushed = 0;
        double b = phase;
        while (b < count)
        {
            // The phase never goes below 0, so truncation is the floor.
            const auto e = (double) (long long) b;
            const auto frac = b - e;
            // The read sits halfWidth samples behind b, so that the right wing only reads values
            // already written.
            const int newestLeft = input.readIndex + (int) e - halfWidth;

            const double* taps = nullptr;
            int leftCount = 0, rightCount = 0;
            if (const auto* set = cache != nullptr ? cache->find (kernel, frac, step) : nullptr)
            {
                taps = set->taps.data();
                leftCount = set->leftCount;
                rightCount = set->rightCount;
            }
            else if (TapCache::fill (uncached, leftCount, rightCount, kernel, frac, step))
            {
                taps = uncached;
            }

            double sum = 0.0;
            if (taps != nullptr)
            {
                // The window of input values under the taps, oldest first: straight from the
                // ring unless it wraps around the ring's end.
                const int first = (newestLeft - leftCount + 1) & RingBuffer1024::mask;
                const int width = leftCount + rightCount;
                const double* window = input.samples.data() + first;
                // When the window crosses the end of the ring, it is copied out so that both sums
                // see contiguous values.
                if (first + width > RingBuffer1024::size)
                {
                    for (int j = 0; j < width; ++j)
                        copy[j] = input.at (first + j);
                    window = copy;
                }

                sum = summation == Summation::split ? splitSum (taps, window, width)
                                                    : serialSum (taps, window, leftCount, rightCount);
            }
            else
            {
                // A kernel stretched beyond a set's room (host rates below about 18 kHz).
                sum = plainSum (kernel, input, newestLeft, frac, step);
            }

            // The stretched kernel sums to about 1 / ratio, so scaling by ratio keeps the gain
            // near 1.
            if (! up)
                sum *= ratio;

            output.push (sum);
            ++pushed;
            // Each output advances by 1 / ratio input periods; for example, 0.5 when upsampling by
            // 2.
            b += 1.0 / ratio;
        }

        input.readIndex = (input.readIndex + (int) count) & RingBuffer1024::mask;
        // b ends in [count, count + 1 / ratio), so phase stays in [0, 1 / ratio).
        phase = b - count;
        return pushed;
    }
}
