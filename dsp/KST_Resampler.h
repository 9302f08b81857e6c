#pragma once

#include <array>
#include <cstddef>
#include <vector>

// A ring of 1024 doubles between the stages of a circuit processor. It has no overflow
// check: its users keep fewer than 1024 values in flight.
struct RingBuffer1024
{
    static constexpr int size = 1024;
    static constexpr int mask = size - 1;

    void push (double value) noexcept
    {
        samples[(std::size_t) (writeIndex & mask)] = value;
        writeIndex = (writeIndex + 1) & mask;
    }

    double pop() noexcept
    {
        const auto value = samples[(std::size_t) (readIndex & mask)];
        readIndex = (readIndex + 1) & mask;
        return value;
    }

    int available() const noexcept { return (writeIndex - readIndex) & mask; }

    double at (int index) const noexcept { return samples[(std::size_t) (index & mask)]; }

    // A fixed 12-sample delay: pushes the value and returns the one pushed 12 pushes before.
    double pushDelayed (double value) noexcept
    {
        push (value);
        readIndex = writeIndex;
        return at (readIndex - 13);
    }

    std::array<double, size> samples {};
    int writeIndex = 0;
    int readIndex = 0;
};

// Band-limited conversion between two rates with a Kaiser-windowed sinc kernel that reaches
// zero after 6 input periods.
namespace SincResampler
{
    constexpr int zeroCrossings = 6;
    constexpr int stepsPerZeroCrossing = 512;
    constexpr int kernelSize = zeroCrossings * stepsPerZeroCrossing;

    // The right half of the symmetric kernel: entry t stands for t/512 input periods.
    using Kernel = std::vector<double>;
    Kernel makeKernel();

    // Kernel value at a fractional table position 0 <= f < 3072; the entry past the end is 0.
    double kernelAt (const Kernel& kernel, double position) noexcept;

    // Consumes count values of input (advancing its read index) and pushes as many values as
    // fall into that span into output, for ratio = output rate / input rate. The fraction is
    // carried in phase. Delays by 6 input samples when ratio >= 1, ceil(6/ratio) otherwise.
    int process (const Kernel& kernel, RingBuffer1024& input, RingBuffer1024& output,
                 double count, double ratio, double& phase) noexcept;
}
