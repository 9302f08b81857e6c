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

    // One kernel for the whole process, made on first use and never changed: every circuit
    // reads the same values, so no instance needs to compute its own.
    const Kernel& sharedKernel();

    // Kernel value at a fractional table position 0 <= f < 3072; the entry past the end is 0.
    double kernelAt (const Kernel& kernel, double position) noexcept;

    // How the taps of one output value are added up: split into four partial sums (the
    // default, which keeps the adder busy) or as one serial chain, left wing newest first and
    // then the right wing (the order the conversion was first written in, kept so the split
    // sums can be checked against it).
    enum class Summation
    {
        split,
        serial
    };

    // The kernel values of one output position's taps, in window order: the left wing oldest
    // first, then the right wing. Each set is remembered per fractional position and kernel
    // step, so where the rate ratio makes the fractions repeat (48 kHz and 96 kHz against the
    // model rate) it is computed once; where they do not, the cache notices and stays out of
    // the way. Holds no allocation.
    class TapCache
    {
    public:
        static constexpr int maxTapsPerSide = 64;

        struct TapSet
        {
            double fraction = -1.0, step = 0.0;
            int leftCount = 0, rightCount = 0;
            std::array<double, 2 * maxTapsPerSide> taps {};
        };

        // Writes the taps for this fraction and step (room for 2 * maxTapsPerSide) and their
        // counts per side; false when they do not fit.
        static bool fill (double* taps, int& leftCount, int& rightCount, const Kernel& kernel, double fraction,
                          double step) noexcept;

        // The set for this fraction and step, computed on a miss; nullptr when the taps do
        // not fit or the cache has given up on this ratio.
        const TapSet* find (const Kernel& kernel, double fraction, double step) noexcept;

    private:
        static constexpr int numSets = 8;
        std::array<TapSet, numSets> sets;
        double currentStep = 0.0;
        int nextSet = 0, hits = 0, misses = 0;
        bool useful = true;
    };

    // Consumes count values of input (advancing its read index) and pushes as many values as
    // fall into that span into output, for ratio = output rate / input rate. The fraction is
    // carried in phase. Delays by 6 input samples when ratio >= 1, ceil(6/ratio) otherwise.
    // A cache, when given, only saves recomputing kernel values: the output is the same.
    int process (const Kernel& kernel, RingBuffer1024& input, RingBuffer1024& output, double count, double ratio,
                 double& phase, TapCache* cache = nullptr, Summation summation = Summation::split) noexcept;
}
