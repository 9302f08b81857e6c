// The shortcuts of the hot modules compute exactly what the plain paths compute.
#include <gtest/gtest.h>

#include "SoundCheck.h"
#include "dsp/blocks/KST_Biquad.h"
#include "dsp/circuits/KST_Resampler.h"
#include "dsp/modules/KST_Eq.h"
#include "test_dsp_rig.h"

#include <cmath>
#include <random>
#include <vector>

using namespace tolvane_test;

// Up and down conversion with a tap cache against the same conversion without one, bit for
// bit, at ratios whose fractions repeat (48 and 96 kHz) and at one where they do not (44.1 kHz,
// where the cache gives up), over a long enough run for the cache to fill, hit and give up;
// at 16 kHz the down-conversion's taps outgrow a cached set and both take the plain path.
TEST (TubeResampler, TheTapCacheChangesNoOutput)
{
    const auto kernel = SincResampler::makeKernel();

    for (const double hostRate : { 48000.0, 96000.0, 44100.0, 32000.0, 16000.0 })
    {
        SCOPED_TRACE (hostRate);
        struct Path
        {
            RingBuffer1024 in, up, down;
            double upPhase = 0.0, downPhase = 0.0;
        } plain, cached;
        SincResampler::TapCache upTaps, downTaps;
        std::mt19937 random (7);
        std::uniform_real_distribution<double> noise (-1.0, 1.0);
        const double upRatio = 192000.0 / hostRate;
        std::vector<float> converted;

        for (int i = 0; i < 3000; ++i)
        {
            const double x = noise (random);
            plain.in.push (x);
            cached.in.push (x);
            const int a = SincResampler::process (kernel, plain.in, plain.up, 1.0, upRatio, plain.upPhase);
            const int b = SincResampler::process (kernel, cached.in, cached.up, 1.0, upRatio, cached.upPhase, &upTaps);
            ASSERT_EQ (a, b) << i;

            const double upCount = (double) plain.up.available();
            const int c = SincResampler::process (kernel, plain.up, plain.down, upCount, 1.0 / upRatio,
                                                  plain.downPhase);
            const int d = SincResampler::process (kernel, cached.up, cached.down, upCount, 1.0 / upRatio,
                                                  cached.downPhase, &downTaps);
            ASSERT_EQ (c, d) << i;

            while (plain.down.available() > 0)
            {
                const double value = plain.down.pop();
                ASSERT_EQ (value, cached.down.pop()) << i;
                converted.push_back ((float) value);
            }
        }
        // Two conversions that lost the signal would agree too.
        EXPECT_TRUE (tolvane_test::hasSound (converted, hostRate));
    }
}

// The equaliser runs both channels' sections in one loop; each channel must still get a
// low-pass at the high cut (written back into its input) and then a high-pass at the low cut,
// as two lone sections give them, also across a cutoff change.
TEST (Eq, BothChannelsMatchLoneSections)
{
    DspRig rig;
    KST_Eq eq;
    KST_AudioBuffer* inputs[2] = { &rig.wire (eq, KST_Eq::channel0Input), &rig.wire (eq, KST_Eq::channel1Input) };
    eq.prepare (48000.0f, 64.0f);
    eq.reset();

    BiquadSection reference[4];
    for (int i = 0; i < 4; ++i)
    {
        reference[i].sectionType = i % 2 == 0 ? BiquadSection::lowPass : BiquadSection::highPass;
        reference[i].resetState (48000.0);
    }

    std::mt19937 random (3);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    KST_AudioBuffer expectedLow (1, 64), expectedOut (1, 64);

    for (int block = 0; block < 40; ++block)
    {
        const float lowCut = block < 20 ? 80.0f : 400.0f, highCut = block < 20 ? 9000.0f : 2500.0f;
        eq.setParameter (KST_Eq::lowCutParameter, lowCut, 0.5f);
        eq.setParameter (KST_Eq::highCutParameter, highCut, 0.5f);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 64; ++i)
                inputs[ch]->setSample (0, i, noise (random));

        eq.step (64);

        for (int ch = 0; ch < 2; ++ch)
        {
            expectedLow.makeCopyOf (*inputs[ch]);
            reference[2 * ch].process (expectedLow, expectedLow, 64, highCut);
            reference[2 * ch + 1].process (expectedLow, expectedOut, 64, lowCut);

            for (int i = 0; i < 64; ++i)
            {
                ASSERT_EQ (eq.getInputBuffer (ch)->getSample (0, i), expectedLow.getSample (0, i))
                    << block << " ch " << ch << " " << i;
                ASSERT_EQ (eq.getOutputBuffer (ch)->getSample (0, i), expectedOut.getSample (0, i))
                    << block << " ch " << ch << " " << i;
            }
        }
    }
}
