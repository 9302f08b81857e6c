// Normalised-to-real mappings of each parameter type, seen through real table rows.
#include "test_parameters_fakes.h"

#include "core/framework/KST_ParameterDefinitionRanges.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <utility>

using namespace KST_ParameterIndex;

using params_test::makeStandalone;

namespace
{
    struct MappingCase
    {
        int row;
        float normalised;
        float real;
        float tolerance;
        const char* what;
    };

    const MappingCase mappingCases[] = {
        // type 5: skewed decibels, -5 dB at the middle, the default 0.78 at 0 dB
        { output1Level, 0.0f, -60.0f, 0.0f, "dB at 0" },
        { output1Level, 0.5f, -5.0f, 1.0e-4f, "dB middle is -5" },
        { output1Level, 0.78f, 0.0f, 0.0f, "dB default is 0" },
        { output1Level, 1.0f, 3.0f, 1.0e-5f, "dB at 1" },
        { umbraOscillator1SubLevel, 0.5f, -5.0f, 1.0e-4f, "dB -60..0 middle is -5" },
        { output1Level, 0.3f, -10.2f, 1.0e-4f, "dB snaps to tenths" },
        // types 7 and 11: integers, halves to the even one
        { keyboardFollow1RetriggMode, 0.5f, 2.0f, 0.0f, "1.5 rounds to 2" },
        { keyboardFollow1RetriggMode, 0.49f, 1.0f, 0.0f, "1.47 rounds to 1" },
        { keyboardFollow1Glide, 0.5f, 4.0f, 0.0f, "3.5 rounds to 4" },
        { analogOscillator1Octave, 0.25f, -2.0f, 0.0f, "-2.5 rounds to -2" },
        { analogOscillator1Octave, 0.75f, 0.0f, 0.0f, "0.5 rounds to 0" },
        { analogOscillator1Octave, 0.0f, -4.0f, 0.0f, "octave minimum" },
        // type 15: inverted decibels
        { limiter2Threshold, 0.0f, 3.0f, 1.0e-5f, "inverted 0 is the maximum" },
        { limiter2Threshold, 1.0f, -60.0f, 0.0f, "inverted 1 is the minimum" },
        { limiter2Threshold, 0.5f, -5.0f, 1.0e-4f, "inverted middle is -5" },
        // type 1: percentages times 100 in whole steps
        { adsr1Sustain, 0.333f, 33.0f, 0.0f, "whole percent" },
        { keyboardFollow1VelocityLevel, 0.5f, 0.0f, 0.0f, "-100..100 percent" },
        { keyboardFollow1VelocityLevel, 0.0f, -100.0f, 0.0f, "-100 percent" },
        { compressor1Knee, 1.0f, 3000.0f, 0.0f, "knee 0..30 becomes 0..3000" },
        { keyboardFollow1Bpm, 0.5f, 10050.0f, 0.0f, "bpm 1..200 becomes 100..20000" },
        // types 2, 16, 20: symmetric, whole semitones and cents, tenths of the global tune
        { analogOscillator1Pitch, 0.55f, 1.0f, 0.0f, "semitones are whole" },
        { sampler1Pitch, 0.75f, 50.0f, 0.0f, "cents" },
        { keyboardFollow1GlobalTune, 0.6f, 4.8f, 1.0e-5f, "global tune in tenths" },
        // type 3: skewed whole hertz
        { analogFilter1Cutoff, 0.5f, 1990.0f, 0.0f, "cutoff middle" },
        { analogFilter1Cutoff, 1.0f, 20000.0f, 0.0f, "cutoff top" },
        // type 14: symmetric skew 0.5
        { compressor1OutGain, 0.75f, 2.5f, 1.0e-5f, "output gain" },
        { compressor1OutGain, 0.5f, 0.0f, 1.0e-6f, "output gain middle" },
        // types 0 and 13: skew 0.3, no snapping
        { adsr1Attack, 0.5f, 0.19932f, 1.0e-4f, "attack middle" },
        { compressor1Ratio, 0.0f, 1.0f, 0.0f, "ratio bottom" },
        { compressor1Ratio, 1.0f, 16.0f, 1.0e-5f, "ratio top" },
        // plain linear
        { tubeDistortion1Drive, 0.25f, 2.5f, 1.0e-6f, "drive" },
    };
}

TEST (ParameterRanges, MapNormalisedToRealByType)
{
    for (const auto& c : mappingCases)
    {
        auto p = makeStandalone (c.row);
        const float real = p->convertToRealValue (c.normalised);
        EXPECT_NEAR (real, c.real, c.tolerance) << c.what << " (row " << c.row << ")";

        p->setValue (c.normalised);
        EXPECT_EQ (p->getRealValue(), real) << c.what;
    }
}

TEST (ParameterRanges, RealToNormalisedInvertsTheMapping)
{
    struct Case
    {
        int row;
        float real;
        float normalised;
    };
    const Case cases[] = {
        { output1Level, -5.0f, 0.5f },
        { limiter2Threshold, 3.0f, 0.0f },
        { limiter2Threshold, -5.0f, 0.5f },
        { limiter2Threshold, -60.0f, 1.0f },
        { keyboardFollow1RetriggMode, 2.0f, 2.0f / 3.0f },
        { keyboardFollow1RetriggMode, 7.0f, 1.0f },
        { analogOscillator1Octave, -1.0f, 0.5f },
        { adsr1Sustain, 25.0f, 0.25f },
        { compressor1OutGain, 2.5f, 0.75f },
    };

    for (const auto& c : cases)
    {
        auto p = makeStandalone (c.row);
        EXPECT_NEAR (p->getRange().convertTo0to1 (c.real), c.normalised, 1.0e-5f)
            << "row " << c.row << " real " << c.real;
    }
}

TEST (ParameterRanges, DecibelSkewPutsMinusFiveInTheMiddle)
{
    // Over decibel spans that contain -5 dB, the skewed range has -5 dB at its middle, both
    // the plain and the inverted one; a span without -5 dB stays linear.
    for (double minimum : { -90.0, -60.0, -40.0, -20.0, -6.0 })
    {
        for (double maximum : { -4.0, 0.0, 3.0, 6.0, 12.0 })
        {
            const double skew = getDecibelSkew (minimum, maximum);
            ASSERT_GT (skew, 0.0) << minimum << " .. " << maximum;
            const juce::NormalisableRange<double> range (minimum, maximum, 0.0, skew);
            EXPECT_NEAR (range.convertFrom0to1 (0.5), -5.0, 1.0e-9) << minimum << " .. " << maximum;
        }
    }
    for (auto [minimum, maximum] : { std::pair { -3.0, 3.0 }, std::pair { -60.0, -10.0 }, std::pair { -5.0, 0.0 } })
        EXPECT_EQ (getDecibelSkew (minimum, maximum), 1.0) << minimum << " .. " << maximum;

    // The rows of both kinds use it: their middle is -5 dB.
    for (int row : { output1Level, umbraOscillator1SubLevel, limiter2Threshold })
        EXPECT_NEAR (makeStandalone (row)->convertToRealValue (0.5f), -5.0f, 1.0e-4f) << row;
}

// Every row: the normalised travel covers the whole range in one direction (upside down for
// the inverted decibel rows), and a real value the range gives is one it gives back: real ->
// normalised -> real is the same value, and normalised -> real -> normalised lands where it
// started, or on the same snapped value.
TEST (ParameterRanges, EveryRowsRangeIsMonotonicAndRoundTrips)
{
    for (int row = 0; row < KST_NumParameters; ++row)
    {
        const auto d = getParameterDefinition (row);
        auto p = makeStandalone (row);
        const auto& range = p->getRange();
        const bool inverted = p->convertToRealValue (0.0f) > p->convertToRealValue (1.0f);
        const float low = juce::jmin (range.start, range.end), high = juce::jmax (range.start, range.end);

        EXPECT_FLOAT_EQ (p->convertToRealValue (inverted ? 1.0f : 0.0f), low) << "row " << row;
        EXPECT_NEAR (p->convertToRealValue (inverted ? 0.0f : 1.0f), high, 1.0e-5f * juce::jmax (1.0f, std::abs (high)))
            << "row " << row;
        // Percentages are shown times 100; everything else keeps the row's own ends.
        const float scale = d.type == 1 ? 100.0f : 1.0f;
        EXPECT_FLOAT_EQ (low, d.minimum * scale) << "row " << row;
        EXPECT_FLOAT_EQ (high, d.maximum * scale) << "row " << row;

        // A range without steps: no interval, and not a few whole-number choices either.
        std::set<float> distinct;
        for (int k = 0; k <= 200; ++k)
            distinct.insert (p->convertToRealValue ((float) k / 200.0f));
        const bool continuous = range.interval == 0.0f && distinct.size() > 150;

        float previous = p->convertToRealValue (0.0f);
        for (int k = 1; k <= 200; ++k)
        {
            const float v = (float) k / 200.0f;
            const float real = p->convertToRealValue (v);
            ASSERT_TRUE (inverted ? real <= previous : real >= previous) << "row " << row << " at " << v;
            previous = real;

            const float back = range.convertTo0to1 (real);
            ASSERT_GE (back, 0.0f) << "row " << row << " at " << v;
            ASSERT_LE (back, 1.0f) << "row " << row << " at " << v;
            ASSERT_NEAR (p->convertToRealValue (back), real, 1.0e-4f * juce::jmax (1.0f, std::abs (real)))
                << "row " << row << " at " << v;
            // (Where a skewed range is nearly flat, single precision leaves a little slack.)
            if (continuous)
            {
                ASSERT_NEAR (back, v, 1.0e-3f) << "row " << row << " at " << v;
            }
        }
    }
}

TEST (ParameterRanges, CopiedRangeConvertsLikeTheOriginal)
{
    for (int row : { output1Level, keyboardFollow1RetriggMode, limiter2Threshold, adsr1Sustain })
    {
        auto p = makeStandalone (row);
        juce::NormalisableRange<float> copy;
        copyParameterRange (copy, p->getRange());

        for (float v : { 0.0f, 0.2f, 0.5f, 0.9f, 1.0f })
            EXPECT_EQ (copy.snapToLegalValue (copy.convertFrom0to1 (v)), p->convertToRealValue (v)) << row;
    }
}
