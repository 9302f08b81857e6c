#include "dsp/KST_Resampler.h"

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
        if (t >= kernelSize - 1)
            return (1.0 - frac) * kernel[(size_t) (kernelSize - 1)];

        return (1.0 - frac) * kernel[(size_t) t] + frac * kernel[(size_t) t + 1];
    }

    int process (const Kernel& kernel, RingBuffer1024& input, RingBuffer1024& output,
                 double count, double ratio, double& phase) noexcept
    {
        const bool up = ratio >= 1.0;
        const int halfWidth = up ? zeroCrossings : (int) std::ceil (zeroCrossings / ratio);
        const double step = up ? (double) stepsPerZeroCrossing : stepsPerZeroCrossing * ratio;
        const double limit = (double) kernelSize;

        int pushed = 0;
        double b = phase;
        while (b < count)
        {
            const auto e = std::floor (b);
            const auto frac = b - e;
            const int left = input.readIndex + (int) e - halfWidth;

            double sum = 0.0;
            int position = left;
            for (double f = step * frac; f < limit; f += step)
                sum += kernelAt (kernel, f) * input.at (position--);

            position = left + 1;
            for (double f = step * (1.0 - frac); f < limit; f += step)
                sum += kernelAt (kernel, f) * input.at (position++);

            if (! up)
                sum *= ratio;

            output.push (sum);
            ++pushed;
            b += 1.0 / ratio;
        }

        input.readIndex = (input.readIndex + (int) count) & RingBuffer1024::mask;
        phase = b - count;
        return pushed;
    }
}
