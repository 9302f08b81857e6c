#include "test_ui_vis_fixture.h"

#include "ui/controls/KST_LegatoCurve.h"

using namespace ui_vis_test;

namespace
{
    constexpr int glideCurve = KST_ParameterIndex::keyboardFollow1Curve;

    // 102 x 46: the curve spans x 2..102 (drawn up to 2 + 100 * 0.98) and y 43 (start) .. 3 (end).
    class LegatoCurveTest : public VisTest
    {
    protected:
        LegatoCurveTest() { curve.setBounds (0, 0, 102, 46); }

        void publishGlideProgress (float progress) { fake.levels.voice.glideProgress = progress; }

        // Whether the yellow curve passes through pixel column x near the height y.
        static bool strokeNear (const juce::Image& image, int x, float y)
        {
            for (int dy = -1; dy <= 1; ++dy)
            {
                const auto p = image.getPixelAt (x, juce::roundToInt (y) + dy);
                if (p.getRed() > 120 && p.getGreen() > 90 && p.getBlue() < 60)
                    return true;
            }
            return false;
        }

        KST_LegatoCurve curve { &fake };
    };
}

TEST_F (LegatoCurveTest, GlideShapeIsLinearInTheMiddleAndCubicAtTheEnds)
{
    struct Case
    {
        float d, c, expected;
    };
    const Case cases[] = {
        { 0.3f, 0.5f, 0.3f },
        { 0.5f, 0.0f, 0.125f }, // slow start
        { 0.5f, 1.0f, 0.875f }, // fast start
        { 0.5f, 0.25f, 0.5f * 0.5f + 0.5f * 0.125f },
        { 0.0f, 0.0f, 0.0f },
        { 1.0f, 1.0f, 1.0f },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (KST_LegatoCurve::glideShape (c.d, c.c), c.expected, 1.0e-6f) << c.d << " " << c.c;
}

TEST_F (LegatoCurveTest, DrawsTheCurveOfTheCurveParameter)
{
    struct Case
    {
        float value;
        int x;
        float y;
    };
    // y = 3 + (1 - shape) * 40 at x = 2 + 100 d.
    const Case cases[] = {
        { 0.5f, 52, 23.0f }, // the diagonal
        { 0.0f, 52, 38.0f }, // flat start
        { 1.0f, 52, 8.0f }, // steep start
    };
    for (const auto& c : cases)
    {
        setParameter (glideCurve, c.value);
        EXPECT_FLOAT_EQ (curve.curveValue, c.value);
        const auto image = render (curve);
        EXPECT_TRUE (strokeNear (image, c.x, c.y)) << c.value;
        EXPECT_TRUE (coloursNear (image.getPixelAt (c.x, c.value < 0.5f ? 8 : 38), juce::Colour (0xff2e3134)))
            << c.value;
    }
    const auto image = render (curve);
    EXPECT_EQ (image.getPixelAt (0, 0).getAlpha() < 255, true); // rounded corner
    EXPECT_FALSE (strokeNear (image, 101, 3.0f)); // stops short of the right edge
}

TEST_F (LegatoCurveTest, DotShowsOnlyWhileAGlideRuns)
{
    setParameter (glideCurve, 0.5f);
    auto* dot = curve.getGlideDot();
    ASSERT_NE (dot, nullptr);
    EXPECT_EQ (curve.getTimerInterval(), 12);

    // The engine publishes 1 while the glide time is 0.
    struct Case
    {
        float progress;
        bool visible;
    };
    const Case cases[] = { { 0.0f, false }, { 0.001f, false }, { 0.5f, true }, { 1.0f, false } };
    for (const auto& c : cases)
    {
        publishGlideProgress (c.progress);
        curve.timerCallback();
        EXPECT_EQ (dot->isVisible(), c.visible) << c.progress;
    }

    publishGlideProgress (0.5f);
    curve.timerCallback();
    // Accumulated steps stay just below their nominal values: 0.5 itself is passed over and
    // t lands just below 0.51, which truncates to x 50.
    EXPECT_EQ (dot->getBounds(), juce::Rectangle<int> (50, 21, 4, 4));
    const auto dotColour = juce::Colour (0xfffcc400).brighter (0.95f).withRotatedHue (1.0f);
    EXPECT_TRUE (coloursNear (render (curve).getPixelAt (52, 23), dotColour, 30));
}
