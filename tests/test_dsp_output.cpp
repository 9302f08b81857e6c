// The output stage: level and velocity gain, the fade-in after reset, mono and stereo blocks
// and the output meters.
#include <gtest/gtest.h>

#include "dsp/modules/KST_Output.h"
#include "test_dsp_rig.h"

using namespace tolvane_test;

namespace
{
    // Each test gets a KST_Output whose left and right inputs read rig-owned source buffers,
    // prepared at 44100 Hz with 64-sample blocks and then reset, so the gain ramp starts from
    // silence.
    struct OutputFixture : ::testing::Test
    {
        OutputFixture()
        {
            // The rig owns the source buffers, so these pointers stay valid for the fixture's
            // life; writing into them sets what the module reads next.
            left = &rig.wire (output, KST_Output::leftInput);
            right = &rig.wire (output, KST_Output::rightInput);
            output.prepare (44100.0f, 64.0f);
            output.reset();
        }

        // Renders `total` samples of constant input into a buffer of `channels` channels;
        // returns the last block.
        KST_AudioBuffer render (int channels, int total, float leftValue, float rightValue, int blockSize = 64)
        {
            // The block is 64 samples wide whatever blockSize is, and every call reuses it, so
            // what comes back is the last call's output.
            KST_AudioBuffer block (channels, 64);
            block.clear();
            for (int start = 0; start < total; start += blockSize)
            {
                fillConstant (*left, leftValue);
                fillConstant (*right, rightValue);
                // The last chunk is trimmed: a total of 100 in blocks of 64 renders 64, then 36.
                output.renderOutput (block, std::min (blockSize, total - start));
            }
            return block;
        }

        DspRig rig;
        KST_Output output;
        KST_AudioBuffer* left = nullptr;
        KST_AudioBuffer* right = nullptr;
    };
}

TEST_F (OutputFixture, FadesInFromSilenceAfterReset)
{
    output.setParameter (KST_Output::levelParameter, 0.0f, 0.78f);

    // The ramp moves 0.1 % of the way to its target on each sample, so the first sample after
    // reset is 1.0 × 0.001.
    auto first = render (2, 1, 1.0f, 1.0f);
    EXPECT_FLOAT_EQ (first.getSample (0, 0), 0.001f);
    EXPECT_FLOAT_EQ (first.getSample (1, 0), 0.001f);

    // 63 % of the target after 1000 samples, settled at the target much later.
    render (2, 999, 1.0f, 1.0f, 37);
    // One sample plus 999 makes 1000, so the ramp stands at 1 − 0.999^1000 ≈ 0.632; blocks of 37
    // show that its state carries across block boundaries.
    EXPECT_NEAR (output.gainRamp.value, 1.0f - std::pow (0.999f, 1000.0f), 1.0e-4f);
    // Single-precision steps of 0.1 % stall a few parts in 10^5 short of the target.
    render (2, 20000, 1.0f, 1.0f);
    EXPECT_NEAR (output.gainRamp.value, 1.0f, 5.0e-5f);

    // A new reset starts from silence again.
    output.reset();
    EXPECT_FLOAT_EQ (render (2, 1, 1.0f, 1.0f).getSample (0, 0), 0.001f);
}

TEST_F (OutputFixture, LevelAndVelocitySetTheSettledGain)
{
    struct Case
    {
        float levelDb, velocity, expectedGain;
    };
    // Gain is 10^(dB / 20) times velocity: −6 dB gives 0.501 and −99 dB still passes as 1.12e−5,
    // while −100 dB and below mute outright.
    const Case cases[] = {
        { 0.0f, 1.0f, 1.0f },
        { -6.0f, 1.0f, 0.50118723f },
        { 3.0f, 0.5f, 0.70618875f },
        { 0.0f, 64.0f / 127.0f, 64.0f / 127.0f },
        { -99.0f, 1.0f, 1.1220185e-5f },
        { -100.0f, 1.0f, 0.0f },
        { -120.0f, 1.0f, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.levelDb);
        output.reset();
        output.setParameter (KST_Output::levelParameter, c.levelDb, 0.5f);
        // Set after reset, because reset puts velocityGain back to 1.
        output.velocityGain = c.velocity;
        // 30000 samples let the ramp settle, and the negative right input shows that the sign
        // passes through.
        auto block = render (2, 30000, 0.5f, -0.25f);
        // The tolerance scales with the expected gain, so the quiet cases are held to the same
        // relative accuracy.
        EXPECT_NEAR (block.getSample (0, 63), 0.5f * c.expectedGain, 5.0e-5f * c.expectedGain);
        EXPECT_NEAR (block.getSample (1, 63), -0.25f * c.expectedGain, 5.0e-5f * c.expectedGain);

        if (c.expectedGain == 0.0f)
        {
            // Muted cases must be exactly zero across the whole block, not only near it.
            EXPECT_EQ (block.getMagnitude (0, 64), 0.0f);
        }
    }
}

TEST_F (OutputFixture, MonoTakesTheLeftInputAndFeedsBothMeters)
{
    output.setParameter (KST_Output::levelParameter, 0.0f, 0.78f);
    // Forcing the ramp to 1 skips the fade-in, so the first block plays at full gain.
    output.gainRamp.value = 1.0f;

    // A one-channel buffer takes only the left input; the right input's 0.9 shows up nowhere, not
    // even on the right meters.
    auto block = render (1, 64, 0.5f, 0.9f);
    EXPECT_FLOAT_EQ (block.getSample (0, 10), 0.5f);
    EXPECT_FLOAT_EQ (output.getMeterValue (KST_MeterId::outputRmsLeft), 0.5f);
    EXPECT_FLOAT_EQ (output.getMeterValue (KST_MeterId::outputRmsRight), 0.5f);
    EXPECT_FLOAT_EQ (output.getMeterValue (KST_MeterId::outputPeakRight), 0.5f);
    EXPECT_FLOAT_EQ (output.getMeterValue (KST_MeterId::outputPeakHold), 0.5f);
}

TEST_F (OutputFixture, OtherChannelCountsWriteNothingAndChangeNothing)
{
    output.setParameter (KST_Output::levelParameter, 0.0f, 0.78f);
    KST_AudioBuffer block (3, 64);
    fillConstant (*left, 1.0f);
    block.clear();
    // The marker in channel 2 shows that the call leaves the buffer alone; the block's magnitude
    // of 0.25 is the marker by itself.
    block.setSample (2, 7, 0.25f);

    output.renderOutput (block, 64);
    EXPECT_EQ (block.getSample (2, 7), 0.25f);
    EXPECT_EQ (block.getMagnitude (0, 64), 0.25f);
    // The ramp has not moved and the peak hold is still 0, so neither the gain nor the meters ran.
    EXPECT_EQ (output.gainRamp.value, 0.0f);
    EXPECT_EQ (output.getMeterValue (KST_MeterId::outputPeakHold), 0.0f);
}

TEST_F (OutputFixture, MetersRiseAtOnceAndFallByTheirCoefficients)
{
    output.setParameter (KST_Output::levelParameter, 0.0f, 0.78f);
    output.gainRamp.value = 1.0f;

    // Meters jump straight to the first block: a constant 0.5 has an RMS and a peak of 0.5, the
    // −0.25 channel reads 0.25, and the peak hold takes the larger channel.
    render (2, 64, 0.5f, -0.25f);
    EXPECT_FLOAT_EQ (output.getMeterValue (KST_MeterId::outputRmsLeft), 0.5f);
    EXPECT_FLOAT_EQ (output.getMeterValue (KST_MeterId::outputRmsRight), 0.25f);
    EXPECT_FLOAT_EQ (output.getMeterValue (KST_MeterId::outputPeakLeft), 0.5f);
    EXPECT_FLOAT_EQ (output.getMeterValue (KST_MeterId::outputPeakRight), 0.25f);
    EXPECT_FLOAT_EQ (output.getMeterValue (KST_MeterId::outputPeakHold), 0.5f);

    // A silent block: RMS meters fall by 0.06 % of the distance, peak meters by 0.09 %.
    render (2, 64, 0.0f, 0.0f);
    // The fall is applied once per block, not once per sample: after 64 silent samples the meter
    // reads 0.5 × 0.9994 = 0.4997.
    EXPECT_FLOAT_EQ (output.getMeterValue (KST_MeterId::outputRmsLeft), 0.5f * (1.0f - 0.0006f));
    EXPECT_FLOAT_EQ (output.getMeterValue (KST_MeterId::outputPeakRight), 0.25f * (1.0f - 0.0009f));

    // Idle steps fall the same way; the peak hold stays until the next reset.
    output.processIdle (64);
    EXPECT_FLOAT_EQ (output.getMeterValue (KST_MeterId::outputRmsLeft), 0.5f * (1.0f - 0.0006f) * (1.0f - 0.0006f));
    EXPECT_FLOAT_EQ (output.getMeterValue (KST_MeterId::outputPeakLeft), 0.5f * (1.0f - 0.0009f) * (1.0f - 0.0009f));
    EXPECT_FLOAT_EQ (output.getMeterValue (KST_MeterId::outputPeakHold), 0.5f);

    // Each of these ids reads 0, the negative one included.
    for (int id : { 0, 11, 15, 17, 20, -1 })
        EXPECT_EQ (output.getMeterValue (id), 0.0f) << id;

    // Reset clears the peak hold and sets velocityGain back to 1, but it keeps the other meter
    // values.
    output.reset();
    EXPECT_EQ (output.getMeterValue (KST_MeterId::outputPeakHold), 0.0f);
    EXPECT_LT (0.0f, output.getMeterValue (KST_MeterId::outputRmsLeft)); // meter values survive a reset
    EXPECT_EQ (output.velocityGain, 1.0f);
}

// There is no fixture here: nothing is wired, prepare and reset are never called, and the block
// arrives filled on channel 0 with one sample set on channel 1, so rendering must clear both
// channels.
TEST (OutputStage, UnwiredInputsRenderSilence)
{
    KST_Output output;
    output.setParameter (KST_Output::levelParameter, 0.0f, 0.78f);
    KST_AudioBuffer block (2, 64);
    fillConstant (block, 1.0f);
    block.setSample (1, 3, 1.0f);
    output.renderOutput (block, 64);
    EXPECT_EQ (block.getMagnitude (0, 64), 0.0f);
}
