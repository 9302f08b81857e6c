#include "dsp/tables/KST_BlepTables.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
    using namespace kst::blep;

    float K (int e)
    {
        return stepTable[2 * e];
    }
    float D (int e)
    {
        return stepTable[2 * e + 1];
    }

    // The band-limited step: the residual plus the ideal step.
    double B (int e)
    {
        return (double) K (e) + (e >= jumpIndex ? 1.0 : 0.0);
    }

    // Magnitude response of the step's derivative (D) on the 1/64-sample grid, at frequencies
    // in units of the host Nyquist frequency: bin b of an FFT of 2^16 points is b x 128 / 2^16.
    std::vector<float> derivativeMagnitude()
    {
        constexpr int order = 16;
        juce::dsp::FFT fft (order);
        std::vector<float> data ((size_t) (2 << order), 0.0f);
        for (int e = 0; e < stepTableSize; ++e)
            data[(size_t) e] = D (e);
        fft.performFrequencyOnlyForwardTransform (data.data());
        data.resize ((size_t) (1 << order) / 2 + 1);
        return data;
    }

    constexpr double nyquistPerBin = 128.0 / 65536.0;
}

TEST (DspBlepTables, UnityGainAtDcAndAStepFromZeroToOne)
{
    double sum = 0.0;
    for (int e = 0; e < stepTableSize; ++e)
        sum += D (e);
    EXPECT_NEAR (sum, 1.0, 1.0e-5);
    EXPECT_EQ (B (0), 0.0);
    EXPECT_EQ (K (stepTableSize - 1), 0.0f);
    EXPECT_EQ (D (stepTableSize - 1), 0.0f);

    // D is the slope of the smooth step: B(e) + D(e) = B(e + 1) on both sides of the jump.
    for (int e = 0; e < stepTableSize - 1; ++e)
        ASSERT_NEAR (B (e) + D (e), B (e + 1), 2.0e-7) << e;

    // The residual settles: below 0.0001 from tap 55 on.
    for (int e = 55 * phases; e < stepTableSize; ++e)
        ASSERT_LT (std::abs (K (e)), 1.0e-4f) << e;
}

TEST (DspBlepTables, BandLimit)
{
    const auto magnitude = derivativeMagnitude();
    for (size_t b = 0; b < magnitude.size(); ++b)
    {
        const double f = (double) b * nyquistPerBin;
        const double db = 20.0 * std::log10 (std::max (1.0e-12, (double) magnitude[b]));
        if (f <= 0.8)
        {
            ASSERT_NEAR (db, 0.0, 0.002) << "pass band at " << f;
        }
        else if (f >= 1.0)
        {
            ASSERT_LT (db, -75.0) << "stop band at " << f;
        }
    }
}

TEST (DspBlepTables, StepIsCentredOnTapFour)
{
    // The derivative's centre of mass lies at 4 samples, where the ideal jump of K is.
    double moment = 0.0, sum = 0.0;
    for (int e = 0; e < stepTableSize; ++e)
    {
        moment += (double) e * D (e);
        sum += D (e);
    }
    EXPECT_NEAR (moment / sum, (double) jumpIndex, 0.05);
    EXPECT_GT (K (jumpIndex - 1), 0.0f);
    EXPECT_LT (K (jumpIndex), 0.0f);
    EXPECT_NEAR (K (jumpIndex) - K (jumpIndex - 1), -1.0 + D (jumpIndex - 1), 1.0e-6);

    // Front-loaded: most of the derivative's energy within the first 8 taps.
    double early = 0.0, total = 0.0;
    for (int e = 0; e < stepTableSize; ++e)
    {
        total += (double) D (e) * D (e);
        if (e < 8 * phases)
            early += (double) D (e) * D (e);
    }
    EXPECT_GT (early / total, 0.8);
}

TEST (DspBlepTables, RampIsTheIntegralOfTheStepAndEndsAtZero)
{
    EXPECT_EQ (rampTable[0], 0.0f);
    EXPECT_NEAR (rampTable[rampTableSize - 1], 0.0f, 1.0e-5f);

    for (int e = 1; e < rampTableSize; ++e)
    {
        const double slope = B (e) / phases - (e > jumpIndex ? 1.0 / phases : 0.0);
        ASSERT_NEAR ((double) rampTable[e] - rampTable[e - 1], slope, 1.0e-6) << e;
    }

    int peak = 0;
    for (int e = 0; e < rampTableSize; ++e)
        if (rampTable[e] > rampTable[peak])
            peak = e;
    EXPECT_EQ (peak, jumpIndex) << "the largest deviation sits at the ideal corner";
}
