/*
 * Tests the distortion visual. It reads the distortion level meter on its own timer and draws
 * rings and a disc whose size follows twice that reading and whose colour moves from yellow to
 * orange with the crunch parameter. The same picture is repainted until the next tick. The meter
 * helper writes the level and calls the tick directly, so each check sees the new reading.
 */
#include "test_ui_vis_fixture.h"

#include "ui/controls/KST_DistortVisual.h"

#include <limits>

using namespace ui_vis_test;

namespace
{
    constexpr int crunch = KST_ParameterIndex::tubeDistortion1Crunch;

    class DistortVisualTest : public VisTest
    {
    protected:
        void meter (float value)
        {
            fake.levels.meters[{ KST_ModuleIndex::tubeDistortion, KST_MeterId::tubeDistortionLevel }] = value;
            visual.timerCallback();
        }

        // The visual sizes itself to 100 by 100 without any bounds set by the test.
        KST_DistortVisual visual { &fake };
    };

    const juce::Colour crunchAccent (0xfffcc400), distortOrange (0xffff8a00);
    // Pixels on the middle row: inside the smallest ring only, inside the largest ring only.
    const juce::Point<int> smallRing { 39, 50 }, largeRing { 15, 50 }, visualCentre { 50, 50 }, corner { 3, 3 };
}

TEST_F (DistortVisualTest, ReadsTwiceTheDistortionMeterAndRunsItsOwnTimer)
{
    EXPECT_EQ (visual.getBounds(), juce::Rectangle<int> (0, 0, 100, 100));
    // The interval is 16 at construction and 25 after a stop and restart.
    EXPECT_EQ (visual.getTimerInterval(), 16);
    meter (0.75f);
    // A meter reading of 0.75 becomes a drive of 1.5.
    EXPECT_FLOAT_EQ (visual.driveLevel, 1.5f);
    visual.stopAnimation();
    EXPECT_FALSE (visual.isTimerRunning());
    visual.startAnimation();
    EXPECT_EQ (visual.getTimerInterval(), 25);
}

TEST_F (DistortVisualTest, SilenceGivesAFaintSmallYellowRingAndDisc)
{
    setParameter (crunch, 1.0f);
    meter (0.0f);
    const auto image = paintOf (visual);
    // At silence the ring scale is small but above zero, so the small ring and disc show faintly
    // while the large ring point and the corner stay empty.
    EXPECT_TRUE (
        coloursNear (image.getPixelAt (smallRing.x, smallRing.y), crunchAccent.withAlpha ((juce::uint8) 0x1a), 3));
    EXPECT_TRUE (coloursNear (image.getPixelAt (visualCentre.x, visualCentre.y),
                              crunchAccent.withAlpha ((juce::uint8) 0x36), 3));
    EXPECT_EQ (image.getPixelAt (largeRing.x, largeRing.y).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (corner.x, corner.y).getAlpha(), 0);
}

TEST_F (DistortVisualTest, LevelAndCrunchSetSizeAndColour)
{
    struct Case
    {
        float meter, crunch;
        juce::Colour atLargeRing;
    };
    const Case cases[] = {
        { 2.0f, 0.0f, crunchAccent }, // the largest ring stays yellow without crunch
        { 5.0f, 0.0f, crunchAccent }, // clamped to the same ring
        { 2.0f, 1.0f, distortOrange }, // fully orange with crunch
    };
    for (const auto& c : cases)
    {
        setParameter (crunch, c.crunch);
        // A reading of 2 drives 4 and a reading of 5 drives 10. Both reach the largest ring, where
        // crunch 0 keeps the accent and crunch 1 turns it orange.
        meter (c.meter);
        const auto image = paintOf (visual);
        EXPECT_TRUE (coloursNear (image.getPixelAt (largeRing.x, largeRing.y), c.atLargeRing, 3))
            << c.meter << " " << c.crunch;
        EXPECT_EQ (image.getPixelAt (corner.x, corner.y).getAlpha(), 0);
    }
}

TEST_F (DistortVisualTest, RingScaleFollowsTheReading)
{
    // The scale reaches its 6.1 ceiling near a reading of 3.947 and stays there. Negative and NaN
    // readings give 0, while 0 itself gives a small non-zero scale.
    EXPECT_NEAR (KST_DistortVisual::ringScale (0.0f), 0.1f / 1.44f, 1.0e-6f);
    EXPECT_NEAR (KST_DistortVisual::ringScale (3.947f), 6.1f, 1.0e-3f);
    EXPECT_FLOAT_EQ (KST_DistortVisual::ringScale (100.0f), 6.1f);
    EXPECT_FLOAT_EQ (KST_DistortVisual::ringScale (-10.0f), 0.0f);
    EXPECT_FLOAT_EQ (KST_DistortVisual::ringScale (std::numeric_limits<float>::quiet_NaN()), 0.0f);
}

TEST_F (DistortVisualTest, TakesTheCrunchFromItsParameterOnly)
{
    setParameter (crunch, 0.25f);
    EXPECT_FLOAT_EQ (visual.crunchAmount, 0.25f);
    // A change on any other parameter index is ignored, even at a full value.
    visual.parameterValueChanged (1.0f, 1.0f, crunch + 1, true);
    EXPECT_FLOAT_EQ (visual.crunchAmount, 0.25f);
}

TEST_F (DistortVisualTest, RepeatedPaintsBetweenTicksDrawTheSameRing)
{
    meter (0.5f);
    // Two paints with no tick between them must match along row 50, checked every third pixel.
    const auto first = paintOf (visual);
    const auto second = paintOf (visual);
    for (int x = 0; x < 100; x += 3)
        ASSERT_EQ (first.getPixelAt (x, 50), second.getPixelAt (x, 50)) << x;
}
