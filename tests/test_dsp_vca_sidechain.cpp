// The VCA and the side-chain stage, which the voice builds without routing signals to them.
#include <gtest/gtest.h>

#include "dsp/modules/KST_Sidechain.h"
#include "dsp/modules/KST_Vca.h"
#include "test_dsp_rig.h"

using namespace tolvane_test;

// Two steps with constant inputs. The first checks the products and that the meters still show the
// outputs as they stood before the step. The second checks that the meters then show the first
// step's magnitudes.
TEST (Vca, MultipliesBothAudioInputsByTheControlAndMetersLagOneStep)
{
    DspRig rig;
    KST_Vca vca;
    auto& control = rig.wire (vca, KST_Vca::controlInput);
    auto& a = rig.wire (vca, KST_Vca::audio0Input);
    auto& b = rig.wire (vca, KST_Vca::audio1Input);

    fillConstant (control, 0.5f);
    fillConstant (a, 0.8f);
    fillConstant (b, -0.4f);
    vca.process (64);
    EXPECT_FLOAT_EQ (vca.getOutputBuffer (KST_Vca::audio0Output)->getSample (0, 5), 0.4f);
    EXPECT_FLOAT_EQ (vca.getOutputBuffer (KST_Vca::audio1Output)->getSample (0, 63), -0.2f);
    EXPECT_EQ (vca.getMeterValue (KST_MeterId::vcaOutput0), 0.0f); // measured before this step wrote the outputs

    fillConstant (control, 0.0f);
    vca.process (64);
    // From the first step, 0.5 × 0.8 = 0.4. The meter reports a magnitude, so the -0.2 output
    // reads 0.2.
    EXPECT_FLOAT_EQ (vca.getMeterValue (KST_MeterId::vcaOutput0), 0.4f);
    EXPECT_FLOAT_EQ (vca.getMeterValue (KST_MeterId::vcaOutput1), 0.2f);
    EXPECT_EQ (vca.getOutputBuffer (KST_Vca::audio0Output)->getMagnitude (0, 64), 0.0f);
    // A meter index past the two outputs reads 0.
    EXPECT_EQ (vca.getMeterValue (4), 0.0f);

    vca.reset();
    vca.process (64);
    EXPECT_EQ (vca.getMeterValue (KST_MeterId::vcaOutput0), 0.0f);
}

TEST (Sidechain, ScalesOnlyWhenOnIsExactlyOne)
{
    struct Case
    {
        float on;
        bool scales;
    };
    // 0.999 counts as off: the stage scales only at exactly 1.0, with no threshold below it.
    const Case cases[] = { { 1.0f, true }, { 0.5f, false }, { 0.0f, false }, { 0.999f, false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.on);
        DspRig rig;
        KST_Sidechain sidechain;
        auto& a = rig.wire (sidechain, KST_Sidechain::audio0Input);
        auto& b = rig.wire (sidechain, KST_Sidechain::audio1Input);
        auto& detector = rig.wire (sidechain, KST_Sidechain::detectorInput);
        sidechain.setParameter (KST_Sidechain::onParameter, c.on, c.on);

        fillConstant (a, 1.0f);
        fillConstant (b, -0.5f);
        fillConstant (detector, 0.8f);
        sidechain.process (64);

        // The follower moves 0.5 % of the way to the detector's RMS per step.
        const float follower = 0.8f * 0.005f;
        // Every meter index, even 99, reads the same follower value.
        EXPECT_FLOAT_EQ (sidechain.getMeterValue (0), follower);
        EXPECT_FLOAT_EQ (sidechain.getMeterValue (99), follower);
        // When on, audio 0 becomes 1 × 0.004. Otherwise it passes through unchanged.
        EXPECT_FLOAT_EQ (sidechain.getOutputBuffer (KST_Sidechain::audio0Output)->getSample (0, 9),
                         c.scales ? follower : 1.0f);
        EXPECT_FLOAT_EQ (sidechain.getOutputBuffer (KST_Sidechain::audio1Output)->getSample (0, 9),
                         c.scales ? -0.5f * follower : -0.5f);

        sidechain.reset();
        EXPECT_EQ (sidechain.getMeterValue (0), 0.0f);
    }
}
