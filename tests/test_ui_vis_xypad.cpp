/*
 * Checks the XY pad in two forms: one writes intensity across and overtones up, the other writes
 * only the sub level up and keeps its handle centred across. The fixture lays out one of each on
 * the editor. Tests set parameters and read the handle's geometry, send mouse moves and drags
 * while host recorders watch the gestures, and render to check the handle, centre line, gradient,
 * level readout and hover tint. A drag only moves the handle when the mouse move before it landed
 * on it.
 */
#include "test_ui_controls_fixture.h"

#include "ui/controls/KST_XYParamControl.h"

using namespace ui_controls_test;

namespace
{
    constexpr int padIntensity = KST_ParameterIndex::umbraOscillator1Intensity,
                  padOvertones = KST_ParameterIndex::umbraOscillator1OvertonesLevel,
                  padSubLevel = KST_ParameterIndex::umbraOscillator1SubLevel;
    const juce::Colour padPurple (0xffb545ec);

    // A 200 x 100 pad: the handle's centre runs from 12 to 88 vertically.
    class XYPadTest : public ControlsTest
    {
    protected:
        XYPadTest()
        {
            // pad is 200 by 100 and lows 80 by 100; the handle positions below assume these sizes.
            pad.setBounds (0, 0, 200, 100);
            lows.setBounds (0, 0, 80, 100);
        }

        // The press only grabs the handle when the last mouse move was over it.
        void grabAndDrag (KST_XYParamControl& c, juce::Point<float> to)
        {
            // Moving onto the handle's centre first sets overHandle; a failed ASSERT returns only
            // from this helper.
            const auto from = c.handleCentre();
            c.mouseMove (mouseEvent (c, from, from, 0, false));
            ASSERT_TRUE (c.overHandle);
            drag (c, from, to);
        }

        // Counts near-white pixels, all channels above 200, inside area; the readout text is
        // white.
        static int brightPixels (const juce::Image& image, juce::Rectangle<int> area)
        {
            int n = 0;
            for (int y = area.getY(); y < area.getBottom(); ++y)
                for (int x = area.getX(); x < area.getRight(); ++x)
                {
                    const auto p = image.getPixelAt (x, y);
                    n += p.getRed() > 200 && p.getGreen() > 200 && p.getBlue() > 200 ? 1 : 0;
                }
            return n;
        }

        KST_XYParamControl pad { editor, "harmonics", KST_XYParamControl::TwoParameters {} };
        KST_XYParamControl lows { editor, "lows", KST_XYParamControl::OneParameter {} };
    };
}

TEST_F (XYPadTest, HandlePositionFollowsTheParametersInsideThePad)
{
    const auto hw = (float) pad.handleWidth();
    EXPECT_GT (hw, 25.0f);
    struct Case
    {
        float x, y;
        juce::Point<float> centre;
    };
    // x 0 and 1 put the handle's edges on the pad's edges, so its centre is half a handle in; y 1
    // gives centre 12 and y 0 centre 88, 76 pixels apart.
    const Case cases[] = {
        { 0.0f, 1.0f, { hw / 2.0f, 12.0f } },
        { 1.0f, 0.0f, { 200.0f - hw / 2.0f, 88.0f } },
        { 0.5f, 0.5f, { 100.0f, 50.0f } },
    };
    for (const auto& c : cases)
    {
        setParameter (padIntensity, c.x);
        setParameter (padOvertones, c.y);
        EXPECT_NEAR (pad.handleCentre().x, c.centre.x, 1.0e-3f);
        EXPECT_NEAR (pad.handleCentre().y, c.centre.y, 1.0e-3f);
    }
    setParameter (padSubLevel, 1.0f);
    // lows is 80 wide, so its centre stays at 40 whatever the value; sub level 1 puts it at the
    // top, 12.
    EXPECT_EQ (lows.handleCentre(), juce::Point<float> (40.0f, 12.0f)); // one-parameter form stays centred
}

TEST_F (XYPadTest, DraggingToAndBeyondTheEdgesWritesTheEndsInOneGesturePerDrag)
{
    setParameter (padIntensity, 0.5f);
    setParameter (padOvertones, 0.5f);
    HostRecorder xHost (*parameter (padIntensity)), yHost (*parameter (padOvertones));
    struct Case
    {
        juce::Point<float> to;
        float x, y;
    };
    // Targets outside the pad clamp to the ends; (100, 31) gives y (88 − 31) / 76 = 0.75, and x
    // 100 is the middle of the handle's range, 0.5.
    const Case cases[] = {
        { { 100.0f, 12.0f }, 0.5f, 1.0f },  { { 100.0f, 88.0f }, 0.5f, 0.0f },  { { -50.0f, -50.0f }, 0.0f, 1.0f },
        { { 500.0f, 500.0f }, 1.0f, 0.0f }, { { 100.0f, 31.0f }, 0.5f, 0.75f },
    };
    for (const auto& c : cases)
    {
        grabAndDrag (pad, c.to);
        EXPECT_NEAR (parameter (padIntensity)->getValue(), c.x, 1.0e-5f) << c.to.toString();
        EXPECT_NEAR (parameter (padOvertones)->getValue(), c.y, 1.0e-5f) << c.to.toString();
        const auto bounds = pad.handleBounds();
        EXPECT_GE (bounds.getX(), 0.0f);
        EXPECT_LE (bounds.getRight(), 200.0f);
    }
    // Each drag: one gesture on each parameter around its writes.
    for (auto* host : { &xHost, &yHost })
    {
        // Five drags give five begins and five ends on each parameter, even on drags that leave
        // that parameter's value unchanged.
        EXPECT_EQ (host->count ("begin"), (int) std::size (cases));
        EXPECT_EQ (host->count ("end"), (int) std::size (cases));
        EXPECT_EQ (host->events[0], "begin");
        EXPECT_EQ (host->events[host->events.size() - 1], "end");
    }
    EXPECT_GT (yHost.count ("value"), 0);

    // The sub level pad has one parameter: the intensity is left alone.
    xHost.events.clear();
    HostRecorder subHost (*parameter (padSubLevel));
    grabAndDrag (lows, { 40.0f, 88.0f });
    EXPECT_EQ (subHost.events, juce::StringArray ({ "begin", "value", "end" }));
    EXPECT_TRUE (xHost.events.isEmpty());
}

TEST_F (XYPadTest, PressOutsideTheHandleThenDragDoesNothing)
{
    setParameter (padIntensity, 0.5f);
    setParameter (padOvertones, 0.5f);
    const juce::Point<float> outside { 5.0f, 90.0f };
    pad.mouseMove (mouseEvent (pad, outside, outside, 0, false));
    EXPECT_FALSE (pad.overHandle);
    drag (pad, outside, { 150.0f, 20.0f });
    EXPECT_FLOAT_EQ (parameter (padIntensity)->getValue(), 0.5f);
    EXPECT_FLOAT_EQ (parameter (padOvertones)->getValue(), 0.5f);
}

TEST_F (XYPadTest, OneParameterFormWritesOnlyTheSubLevel)
{
    setParameter (padSubLevel, 0.5f);
    setParameter (padIntensity, 0.3f);
    // (0, 12) is the top left: the sub level goes to 1, while the horizontal position neither
    // moves the handle nor touches intensity.
    grabAndDrag (lows, { 0.0f, 12.0f });
    EXPECT_FLOAT_EQ (parameter (padSubLevel)->getValue(), 1.0f);
    EXPECT_FLOAT_EQ (parameter (padIntensity)->getValue(), 0.3f);
    EXPECT_EQ (lows.handleCentre().x, 40.0f);
}

TEST_F (XYPadTest, DrawsHandleLineAndGradientBelowIt)
{
    setParameter (padIntensity, 0.0f);
    setParameter (padOvertones, 0.5f); // centre line at y 50 (pixels 49 and 50), handle at the left
    const auto hw = pad.handleWidth();
    auto image = render (pad);
    // hw - 4 lies inside the handle, which starts at x 0 when intensity is 0.
    EXPECT_TRUE (coloursNear (image.getPixelAt (hw - 4, 53), juce::Colour (0xff663686), 3)); // handle body
    const auto line = image.getPixelAt (190, 49);
    EXPECT_GE (line.getAlpha(), 0x7f);
    EXPECT_TRUE (coloursNear (line.withAlpha ((juce::uint8) 255), padPurple, 3));
    EXPECT_EQ (image.getPixelAt (190, 45).getAlpha(), 0); // nothing above the line
    const auto justBelow = image.getPixelAt (190, 53), low = image.getPixelAt (190, 97);
    // Row 53 is just below the line, so the fill's alpha should be near 0x4c × 0.5 ≈ 38, give or
    // take 6, and lower still by row 97.
    EXPECT_NEAR (justBelow.getAlpha(), 0x4c * 0.5, 6); // 0.3 at the top fading to 0 at the bottom
    EXPECT_LT (low.getAlpha(), justBelow.getAlpha());

    setParameter (padIntensity, 1.0f); // the line also runs left of the handle
    image = render (pad);
    // Column 20, left of the handle that now sits at the right, carries the line.
    EXPECT_GE (image.getPixelAt (20, 49).getAlpha(), 0x7f);
    EXPECT_EQ (image.getPixelAt (20, 45).getAlpha(), 0);
}

TEST_F (XYPadTest, LevelReadoutSitsAboveTheHandleOrBelowItNearTheTop)
{
    setParameter (padIntensity, 1.0f); // handle at the right, away from the readout
    struct Case
    {
        float y;
        juce::Rectangle<int> textArea, emptyArea;
    };
    // centre 50: top 40, readout in (4, 23, 40, 20); centre 12: top 2, readout in (4, 18, 40, 20).
    const Case cases[] = {
        { 0.5f, { 4, 23, 40, 20 }, { 4, 56, 40, 20 } },
        { 1.0f, { 4, 18, 40, 20 }, { 4, 0, 40, 2 } },
    };
    for (const auto& c : cases)
    {
        setParameter (padOvertones, c.y);
        const auto image = render (pad);
        // Text is required in textArea and none in emptyArea: at centre 50 that is the band below
        // the handle, at centre 12 the two rows above the pad's top edge.
        EXPECT_GT (brightPixels (image, c.textArea), 5) << c.y;
        EXPECT_EQ (brightPixels (image, c.emptyArea), 0) << c.y;
    }
}

TEST_F (XYPadTest, ArrowsBrightenWhileTheMouseIsOverTheHandle)
{
    setParameter (padOvertones, 0.5f);
    setParameter (padIntensity, 0.5f);
    const auto c = pad.handleCentre();
    // A 10 by 10 box whose left side is 15 pixels in from the handle's right edge, centred on the
    // handle's row.
    const auto arrowsArea = juce::Rectangle<int> ((int) (c.x + (float) pad.handleWidth() / 2.0f - 15.0f),
                                                  (int) (c.y - 5.0f), 10, 10);
    // The hover tint 0xffca7af1 has more green than 0xffb545ec; the label is white in both.
    const auto green = [&] (const juce::Image& image)
    {
        int sum = 0;
        for (int y = arrowsArea.getY(); y < arrowsArea.getBottom(); ++y)
            for (int x = arrowsArea.getX(); x < arrowsArea.getRight(); ++x)
                sum += image.getPixelAt (x, y).getGreen();
        return sum;
    };
    const auto normal = green (render (pad));
    pad.mouseMove (mouseEvent (pad, c, c, 0, false));
    // Hovering the handle must raise the summed green by more than 20; moving to (1, 1) leaves it
    // again.
    EXPECT_GT (green (render (pad)), normal + 20);
    pad.mouseMove (mouseEvent (pad, { 1.0f, 1.0f }, { 1.0f, 1.0f }, 0, false));
    EXPECT_FALSE (pad.overHandle);
}
