#pragma once

#include "core/framework/KST_AudioBuffer.h"
#include "dsp/blocks/KST_Delay.h"
#include "dsp/blocks/KST_SmoothedGain.h"

#include <array>

// Turns a mono pair into a stereo pair: splits each input into bands, delays the left bands by
// 18 to 30 ms, and gives each output an alternating choice of delayed left and undelayed right
// bands. Amount 0 passes the inputs; 0.9 is the widest.
class Widener
{
public:
    static constexpr int numBands = 6;

    enum class Design
    {
        highPass,
        bandPass
    };

    struct Band
    {
        Design design;
        float frequency;
        float q;
    };

    Widener();
    virtual ~Widener() = default;

    // Prepares the filters and delay lines, and sizes the work buffers for blocks of up to
    // spec.maximumBlockSize samples (allocates).
    void prepare (const juce::dsp::ProcessSpec& newSpec);

    // New coefficients for the prepared rate, cleared filters, delays and copies; the amount
    // starts again from 0 (allocates the coefficients).
    void reset();

    // Computes band `index`'s coefficients for the stored rate; nothing before a prepare.
    void updateBands (int index);

    // One block of n samples (at most the prepared maximum block).
    void process (const KST_AudioBuffer& leftIn, const KST_AudioBuffer& rightIn, KST_AudioBuffer& leftOut,
                  KST_AudioBuffer& rightOut, float amount, int numSamples) noexcept;

    // Whether a block with this amount would pass its inputs unchanged: the amount and its
    // smoothed value are 0 (band weight 0, input weight 1, gain 1).
    bool passesThrough (float amount) const noexcept;

    // Instead of process while passesThrough and both inputs are the same (mono) signal: the
    // caller copies the inputs to the outputs. The widener keeps its bands and delays exactly
    // where process would leave them, at half the cost: the left bands run and feed their
    // delays (whose outputs go unread), and the right bands, which see the same signal, take
    // the left ones' state when widening starts again.
    void passThrough (const float* monoInput, int numSamples) noexcept;

    void runBands (const float* leftIn, const float* rightIn, int numSamples, bool leftOnly) noexcept;

    // A normalised second-order section in transposed direct form II, single precision, with
    // the state snapped to zero after every block as the library filter does.
    struct Section
    {
        float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
        float s1 = 0.0f, s2 = 0.0f;

        inline float process (float x) noexcept
        {
            const float y = (b0 * x) + s1;
            s1 = (b1 * x) - (a1 * y) + s2;
            s2 = (b2 * x) - (a2 * y);
            return y;
        }

        void snapToZero() noexcept;
        void clear() noexcept { s1 = s2 = 0.0f; }
    };

    KST_SmoothedGain amountSmoother;

    // Set while passing through: the right bands follow the left ones.
    bool rightBandsBehind = false;
    juce::dsp::ProcessSpec spec { -1.0, 0, 0 };
    std::array<Band, numBands> bands;
    std::array<Section, numBands> leftFilters, rightFilters;
    std::array<kst::Delay, numBands> delays; // bands 1 to 5; entry 0 is unused
    std::array<juce::AudioBuffer<float>, numBands> leftBands, rightBands, delayedLeft;
};
