/*
 * Tests the filter response view inside its captioned container. It covers the frame and caption,
 * the frequency and dB mapping, and the curve's shape for low-pass, band-pass and high-pass. It
 * also covers the handle dot placed by cutoff and resonance, hover and tooltip handling, and how a
 * drag writes both parameters. Each test starts from the first type at cutoff 0.5 and resonance
 * 0.5, then reads the view's computed points and helpers or its painted pixels.
 */
#include "test_ui_vis_fixture.h"

#include "ui/controls/KST_FilterResponse.h"

using namespace ui_vis_test;

namespace
{
    constexpr int filterCutoffIndex = KST_ParameterIndex::analogFilter1Cutoff,
                  resonance = KST_ParameterIndex::analogFilter1Res,
                  filterTypeIndex = KST_ParameterIndex::analogFilter1Type;
    const juce::Colour accent (0xfffcc400), background (0xff202123);

    class FilterResponseTest : public VisTest
    {
    protected:
        FilterResponseTest()
        {
            setParameter (filterTypeIndex, 0.0f);
            setParameter (filterCutoffIndex, 0.5f);
            setParameter (resonance, 0.5f);
        }

        // 0 low-pass, 1 band-pass, 2 high-pass.
        void setType (int t) { setParameter (filterTypeIndex, (float) t / 2.0f); }

        // The view is the container's own response member, so every check uses the view the
        // container lays out.
        KST_FilterResponse& view() { return *container.response; }
        // Rows run from 0 at the top to 54, the view's height, at the floor.
        float y (int i) { return view().points[(size_t) i].y; }

        juce::MouseEvent at (juce::Point<float> p) { return mouseEvent (view(), p, p, 0, false); }

        KST_FilterResponseContainer container { &fake };
    };
}

TEST_F (FilterResponseTest, ContainerFramesTheViewWithItsCaption)
{
    // The container is 200 by 80 and insets the view by 1 pixel at the sides and bottom, leaving
    // 25 rows above it for the caption.
    EXPECT_EQ (container.getBounds(), juce::Rectangle<int> (0, 0, 200, 80));
    EXPECT_EQ (view().getBounds(), juce::Rectangle<int> (1, 25, 198, 54));
    EXPECT_EQ (view().helpId, 48);

    const auto image = paintOf (container);
    // The two corners checked are frame colour, and (150, 12) beside the caption is plain
    // background.
    EXPECT_EQ (image.getPixelAt (0, 12), juce::Colour (0xff414141));
    EXPECT_EQ (image.getPixelAt (199, 70), juce::Colour (0xff414141));
    EXPECT_EQ (image.getPixelAt (150, 12), background);
    int captionPixels = 0;
    for (int x = 10; x < 50; ++x)
        for (int yy = 10; yy < 20; ++yy)
            captionPixels += image.getPixelAt (x, yy) != background ? 1 : 0;
    EXPECT_GT (captionPixels, 10);
}

TEST_F (FilterResponseTest, CurveCoversElevenOctavesAtEighteenPixelsEach)
{
    // Worked: the mapping uses 18 pixels per octave from 5 Hz at x 0. 217 points are 12 × 18 + 1,
    // reaching 5 × 2^12 = 20480 Hz. Point 198, the view's width, is 5 × 2^11 = 10240 Hz, so the
    // last 18 points lie past the right edge. 80 Hz is 4 octaves up, giving 4 × 18 = 72.
    EXPECT_EQ (view().pointCount, 217);
    EXPECT_DOUBLE_EQ (view().points[0].frequency, 5.0);
    EXPECT_NEAR (view().points[216].frequency, 20480.0, 1.0e-6);
    EXPECT_NEAR (view().points[198].frequency, 10240.0, 1.0e-6);
    EXPECT_EQ (view().fillFrequencies(), 227);
    EXPECT_EQ (view().frequencyToX (80.0), 72);
    EXPECT_NEAR (view().xToFrequency (18.0), 10.0, 1.0e-9);
    // The dB range runs from 30 down to −30 over the 54 rows, so 0 dB sits at row 27.
    EXPECT_FLOAT_EQ (view().yForDb (30.0f), 0.0f);
    EXPECT_FLOAT_EQ (view().yForDb (-30.0f), 54.0f);
}

TEST_F (FilterResponseTest, TypesShapeTheCurve)
{
    // Unity gain shows at the middle row, silence on the floor.
    struct Case
    {
        int type;
        bool lowEndAtUnity, highEndAtUnity;
    };
    // Low-pass is at unity at point 0, high-pass at point 190, and band-pass at neither end. Every
    // point must stay within rows 0 to 54.
    const Case cases[] = { { 0, true, false }, { 2, false, true }, { 1, false, false } };
    for (const auto& c : cases)
    {
        setType (c.type);
        EXPECT_EQ (view().filterType, c.type);
        EXPECT_EQ (std::abs (y (0) - 27.0f) < 0.5f, c.lowEndAtUnity) << c.type << " " << y (0);
        EXPECT_EQ (std::abs (y (190) - 27.0f) < 1.0f, c.highEndAtUnity) << c.type << " " << y (190);
        for (int i = 0; i < view().pointCount; ++i)
            ASSERT_TRUE (y (i) >= 0.0f && y (i) <= 54.0f) << c.type << " " << i;
    }
}

TEST_F (FilterResponseTest, LowPassStopsAtTheFloorOthersStartAboveIt)
{
    setParameter (filterCutoffIndex, 0.2f);
    setParameter (resonance, 0.0f);
    setType (0);
    int floor = 0;
    // Finds the first point on the floor row for a low cutoff with no resonance.
    while (floor < view().pointCount && y (floor) < 54.0f)
        ++floor;
    ASSERT_LT (floor, view().pointCount);
    auto image = paintOf (view());
    // Right of the floor point only the dark background remains on the top half.
    EXPECT_EQ (image.getPixelAt (std::min (floor + 20, 197), 10), background);
    // The curve is drawn in the accent over the pass band.
    EXPECT_GT (image.getPixelAt (1, juce::roundToInt (y (1))).getGreen(), 0x90);

    // High-pass starts on the floor, so its first point above the floor comes after index 0.
    setType (2);
    int first = 0;
    while (first < view().pointCount && y (first) >= 54.0f)
        ++first;
    ASSERT_LT (first, view().pointCount);
    EXPECT_GT (first, 0);
}

TEST_F (FilterResponseTest, StrongResonancePeaksTowardsTheTopAndOnlyLargeGainsReachIt)
{
    setParameter (resonance, 1.0f);
    float top = 54.0f;
    for (int i = 0; i < view().pointCount; ++i)
        top = std::min (top, y (i));
    // Full resonance must lift the curve above row 10.8, the top fifth, without going past row 0.
    EXPECT_LT (top, 54.0f * 0.2f);
    EXPECT_GE (top, 0.0f);
    // Row 0 is kept for gains above 30 (linear power), whatever the type and cutoff.
    for (int t : { 0, 1, 2 })
        for (float c : { 0.035f, 0.2f, 0.5f, 0.8f, 0.98f })
        {
            setType (t);
            setParameter (filterCutoffIndex, c);
            for (int i = 0; i < view().pointCount; ++i)
            {
                // The check runs both ways: it fails on a loud point below row 0 and on a quiet
                // point clamped to it.
                const bool loud = view().magnitudeAt (view().points[(size_t) i].frequency) > 30.0;
                ASSERT_EQ (y (i) == 0.0f, loud) << c << " " << i;
            }
        }
}

TEST_F (FilterResponseTest, HandleDotRingAndHighlight)
{
    struct Case
    {
        float res, cut;
    };
    for (auto c : { Case { 0.0f, 0.5f }, Case { 1.0f, 0.5f }, Case { 0.5f, 0.0f } })
    {
        setParameter (resonance, c.res);
        setParameter (filterCutoffIndex, c.cut);
        // Kept 2 pixels inside the bottom and right edges and 8 inside the top and left, so
        // the dot is drawn whole (resonance 0 puts it 2 pixels above the floor).
        const float cx = juce::jlimit (8.0f, 196.0f, 198.0f * std::max (0.036f, c.cut));
        // Worked: cutoff 0.5 and resonance 0.5 give cx = 99 and cy = 0.6 × 54 = 32.4. Cutoff 0 is
        // raised to 0.036, which is 7.1 pixels, and then clamped to 8.
        const float cy = juce::jlimit (8.0f, 52.0f, (1.0f - 0.8f * c.res) * 54.0f);
        view().hoverState = -1;
        auto ring = paintOf (view());
        // Box cx-8 .. cx+2: ring edge in the accent, centre in the background.
        // The ring is one pixel wide: its brightest pixel above the centre.
        int brightest = 0;
        // The dot is centred at (cx − 3, cy − 3), so its rim above the centre is searched in
        // column cx − 3.5 rounded down, rows cy − 9 to cy − 6.
        const int column = (int) std::floor (cx - 3.5f);
        for (int yy = (int) (cy - 9.0f); yy <= (int) (cy - 6.0f); ++yy)
            brightest = std::max (brightest, (int) ring.getPixelAt (column, yy).getRed());
        EXPECT_GT (brightest, 0xa0) << c.res << c.cut;
        EXPECT_EQ (ring.getPixelAt ((int) (cx - 3.0f), (int) (cy - 3.0f)), background) << c.res << c.cut;
        // A hoverState of 1 fills the dot with the accent, while −1 leaves only the ring.
        view().hoverState = 1;
        auto filled = paintOf (view());
        EXPECT_EQ (filled.getPixelAt ((int) (cx - 3.0f), (int) (cy - 3.0f)), accent) << c.res << c.cut;
    }
}

TEST_F (FilterResponseTest, TheHandleIsDrawnWholeAtEveryEndOfItsRange)
{
    // The dot's filled centre shows as the difference between its highlighted and plain looks;
    // summed as coverage it is the whole disc's area (radius 4) wherever the handle stands.
    const auto centreArea = [this] (float res, float cut)
    {
        setParameter (resonance, res);
        setParameter (filterCutoffIndex, cut);
        view().hoverState = -1;
        const auto ring = paintOf (view());
        view().hoverState = 1;
        const auto filled = paintOf (view());
        double covered = 0.0;
        for (int y = 0; y < ring.getHeight(); ++y)
            for (int x = 0; x < ring.getWidth(); ++x)
                covered += std::abs (filled.getPixelAt (x, y).getRed() - ring.getPixelAt (x, y).getRed());
        // Dividing the summed red difference by the red gap between accent and background turns
        // partial pixels into coverage, so a whole radius-4 disc gives about π × 16 ≈ 50.3.
        return covered / (accent.getRed() - background.getRed());
    };

    const double whole = centreArea (0.5f, 0.5f);
    EXPECT_NEAR (whole, juce::MathConstants<double>::pi * 16.0, 3.0);
    for (auto [res, cut] :
         { std::pair (0.0f, 1.0f), std::pair (1.0f, 0.0f), std::pair (0.0f, 0.0f), std::pair (1.0f, 1.0f) })
        EXPECT_NEAR (centreArea (res, cut), whole, 0.03 * whole) << "resonance " << res << ", cutoff " << cut;

    // At the right end the dot is still caught at its drawn centre.
    setParameter (resonance, 0.0f);
    setParameter (filterCutoffIndex, 1.0f);
    view().hoverState = -1;
    // Resonance 0 and cutoff 1 clamp the handle to (196, 52), with its drawn centre at (193, 49).
    view().mouseMove (at ({ 193.0f, 49.0f }));
    EXPECT_EQ (view().hoverState, 1);
}

TEST_F (FilterResponseTest, HoverNearTheHandleHighlightsAndKeepsItAfterLeaving)
{
    // Handle at (99, 32) for cutoff 0.5 and resonance 0.5 (32.4 truncated).
    view().mouseMove (at ({ 99.0f, 32.0f }));
    // A hit sets hoverState to 1 and the four-way resize cursor. The distance is squared from (99,
    // 32) and compared with 44.
    EXPECT_EQ (view().hoverState, 1);
    EXPECT_EQ (view().getMouseCursor(), juce::MouseCursor (juce::MouseCursor::UpDownLeftRightResizeCursor));
    view().mouseMove (at ({ 105.0f, 35.0f })); // 36 + 9 = 45 > 44
    EXPECT_EQ (view().hoverState, -1);
    view().mouseMove (at ({ 105.0f, 34.0f })); // 36 + 4 = 40
    EXPECT_EQ (view().hoverState, 1);

    // Entering requests the tip with help id 48. Leaving hides it but keeps the highlight.
    view().mouseEnter (at ({ 105.0f, 34.0f }));
    ASSERT_FALSE (fake.tips.empty());
    EXPECT_EQ (fake.tips.back(), std::make_pair (48, true));
    view().mouseExit (at ({ 300.0f, 34.0f }));
    EXPECT_FALSE (fake.tipShown);
    EXPECT_EQ (view().hoverState, 1);
}

TEST_F (FilterResponseTest, DraggingWritesClampedCutoffAndResonanceInOneGesture)
{
    ui_controls_test::HostRecorder host (*parameter (filterCutoffIndex)), resonanceHost (*parameter (resonance));
    struct Case
    {
        juce::Point<float> to;
        float cut, res;
    };
    const Case cases[] = {
        { { -50.0f, -20.0f }, 0.036f, 1.0f },
        { { 99.0f, 27.0f }, 0.5f, 0.5f },
        { { 400.0f, 90.0f }, 1.0f, 0.0f },
    };
    // Worked: cutoff is x / 198 and resonance is 1 − y / 54, both clamped. (99, 27) gives 0.5 and
    // 0.5. (−50, −20) clamps cutoff to its 0.036 floor and resonance to 1, and (400, 90) gives 1
    // and 0.
    for (const auto& c : cases)
    {
        // Each event carries the press point (99, 27), but the written values follow only the
        // current point.
        view().mouseDrag (mouseEvent (view(), c.to, { 99.0f, 27.0f }, 1, true));
        EXPECT_NEAR (parameter (filterCutoffIndex)->getValue(), c.cut, 1.0e-5f);
        EXPECT_NEAR (parameter (resonance)->getValue(), c.res, 1.0e-5f);
    }
    // One gesture per parameter spans the drag, opened before its first write.
    EXPECT_EQ (host.events[0], "begin");
    EXPECT_EQ (host.count ("begin"), 1);
    EXPECT_EQ (host.count ("end"), 0);
    // Only the release closes both gestures, each with one begin and one end.
    view().mouseUp (mouseEvent (view(), { 400.0f, 90.0f }, { 99.0f, 27.0f }, 1, true));
    for (auto* h : { &host, &resonanceHost })
    {
        EXPECT_EQ (h->events[0], "begin");
        EXPECT_EQ (h->count ("begin"), 1);
        EXPECT_EQ (h->events[h->events.size() - 1], "end");
        EXPECT_EQ (h->count ("end"), 1);
    }
}

TEST_F (FilterResponseTest, ParameterChangesRedrawTheCurveAtOnce)
{
    // The curve is recomputed inside the parameter change, with no dispatch needed before reading
    // it.
    const float before = y (100);
    setParameter (filterCutoffIndex, 0.9f);
    EXPECT_NE (y (100), before);
    setType (2);
    EXPECT_EQ (view().filterType, 2);
}
