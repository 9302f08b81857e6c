/*
 * Tests check that the stereo width control binds the limiter width with no bubble. A vertical
 * drag of 250 pixels must cover the whole range in one host gesture. The drawing is a half disc
 * that narrows to a wedge and then a line as the value rises, and fading leaves every pixel
 * unchanged.
 */
#include "test_ui_controls_fixture.h"

#include "ui/controls/KST_StereoWidthParamControl.h"

using namespace ui_controls_test;

namespace
{
    constexpr int widthIndex = KST_ParameterIndex::limiter1Width;

    class StereoWidthTest : public ControlsTest
    {
    protected:
        // The 25 by 30 size fixes the centre and radius that the pixel cases of the drawing test
        // assume.
        StereoWidthTest() { control.setBounds (355, 230, 25, 30); }

        KST_StereoWidthParamControl control { editor };
    };
}

TEST_F (StereoWidthTest, BindsTheLimiterWidthWithoutABubble)
{
    EXPECT_EQ (control.parameterIndex, widthIndex);
    EXPECT_EQ (control.definition.identifier, KST_ParameterIdentifier::limiter1Width);
    EXPECT_EQ (control.getBubble(), nullptr);
}

TEST_F (StereoWidthTest, DraggingUpTwoHundredFiftyPixelsTakesTheWidthFromFullToOff)
{
    setParameter (widthIndex, 0.0f);
    HostRecorder host (*parameter (widthIndex));
    const juce::Point<float> from { 12.0f, 15.0f };
    press (control, from);
    // Upward drags raise the value, measured from the press point: 125 pixels gives half the range
    // and 250 the whole of it.
    dragTo (control, from, from.translated (0.0f, -125.0f));
    EXPECT_NEAR (parameter (widthIndex)->getValue(), 0.5f, 1.0e-4f);
    dragTo (control, from, from.translated (0.0f, -250.0f));
    release (control, from, from.translated (0.0f, -250.0f));
    EXPECT_NEAR (parameter (widthIndex)->getValue(), 1.0f, 1.0e-4f);
    EXPECT_EQ (host.count ("begin"), 1);
    EXPECT_EQ (host.count ("end"), 1);
}

TEST_F (StereoWidthTest, HalfDiscNarrowsToAWedgeAndBecomesALineWhenOff)
{
    // 25 x 30: centre (12.5, 15), disc radius 12.5 above the horizon.
    const juce::Point<int> top { 12, 4 }, upperLeft { 3, 12 }, below { 3, 17 }, beside { 18, 6 };
    struct Case
    {
        float value;
        bool topFilled, upperLeftFilled, besideFilled;
    };
    // Seen from the centre, upperLeft lies far more than 45 degrees from the vertical and beside
    // lies within it. So at 0.5 only beside stays in the wedge, while below sits under the horizon
    // and must stay empty in every case.
    const Case cases[] = {
        { 0.0f, true, true, true }, // half disc
        { 0.5f, true, false, true }, // 45 degrees either side of the vertical
        { 0.98f, true, false, false }, // a thin wedge still
        { 0.99f, true, false, false }, // the vertical line
    };
    for (const auto& c : cases)
    {
        setParameter (widthIndex, c.value);
        const auto image = render (control);
        EXPECT_EQ (image.getPixelAt (top.x, top.y).getAlpha() > 0, c.topFilled) << c.value;
        EXPECT_EQ (image.getPixelAt (upperLeft.x, upperLeft.y).getAlpha() > 0, c.upperLeftFilled) << c.value;
        EXPECT_EQ (image.getPixelAt (beside.x, beside.y).getAlpha() > 0, c.besideFilled) << c.value;
        EXPECT_EQ (image.getPixelAt (below.x, below.y).getAlpha(), 0) << c.value;
    }

    setParameter (widthIndex, 0.99f);
    EXPECT_TRUE (coloursNear (render (control).getPixelAt (12, 4), juce::Colour (0xff646464)));
    setParameter (widthIndex, 0.0f); // gradient from white at the top toward 0xff838383 at the horizon
    const auto high = render (control).getPixelAt (12, 3), low = render (control).getPixelAt (12, 13);
    EXPECT_GT (high.getBrightness(), low.getBrightness());
    // Row 3's centre sits 3.5 pixels down the 15 pixel span from the top to the horizon. That sets
    // the expected blend fraction, with a tolerance of 3.
    EXPECT_TRUE (
        coloursNear (high, juce::Colours::white.interpolatedWith (juce::Colour (0xff838383), 3.5f / 15.0f), 3));
}

TEST_F (StereoWidthTest, FadingDoesNotChangeTheDrawing)
{
    setParameter (widthIndex, 0.3f);
    const auto normal = render (control);
    control.fadeAmount = 1.0f;
    control.fadeChanged();
    const auto faded = render (control);
    for (int y = 0; y < normal.getHeight(); ++y)
        for (int x = 0; x < normal.getWidth(); ++x)
            ASSERT_EQ (normal.getPixelAt (x, y), faded.getPixelAt (x, y)) << x << ", " << y;
}
