/*
 * Checks the sound helpers with synthetic sines at 48 kHz: hasSound must accept a half-scale 55 Hz
 * tone and reject silence, a tone at 1e-5 and an empty buffer; soundsDifferent must accept two
 * pitches but reject a 0.01% gain change or any silent side.
 */
#include "SoundCheck.h"

#include <cmath>
#include <vector>

namespace
{
    constexpr double rate = 48000.0;

    std::vector<float> testTone (double hz, float level, int count = 4800)
    {
        std::vector<float> out ((size_t) count);
        for (int i = 0; i < count; ++i)
            out[(size_t) i] = level * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / rate);
        return out;
    }
}

// The floors tell a bass note from silence and from a whisper of rounding.
TEST (SoundCheck, TellsSoundFromSilenceOffsetAndRounding)
{
    EXPECT_TRUE (tolvane_test::hasSound (testTone (55.0, 0.5f), rate));
    EXPECT_FALSE (tolvane_test::hasSound (std::vector<float> (4800, 0.0f), rate));
    EXPECT_FALSE (tolvane_test::hasSound (testTone (55.0, 1.0e-5f), rate));
    EXPECT_FALSE (tolvane_test::hasSound (std::vector<float> {}, rate));
}

TEST (SoundCheck, DifferenceNeedsSoundOnBothSidesAndMoreThanRounding)
{
    const auto a = testTone (55.0, 0.5f);
    auto nearlyA = a;
    for (auto& v : nearlyA)
        v *= 1.0001f;
    EXPECT_TRUE (tolvane_test::soundsDifferent (a, testTone (82.5, 0.5f), rate));
    EXPECT_FALSE (tolvane_test::soundsDifferent (a, nearlyA, rate));
    EXPECT_FALSE (tolvane_test::soundsDifferent (a, std::vector<float> (a.size(), 0.0f), rate));
    EXPECT_FALSE (tolvane_test::soundsDifferent (std::vector<float> (10, 0.0f), std::vector<float> (10, 0.0f), rate));
}
