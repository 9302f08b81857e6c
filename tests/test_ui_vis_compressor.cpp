/*
 * Tests the compressor chart. It checks how levels in dB map to rows and how each timer tick draws
 * a new history column at the left while shifting older ones right. It also checks how the
 * threshold line and its text follow the threshold parameter, how a vertical drag writes the
 * threshold in one host gesture, and how a resize stretches the history. A helper writes the input
 * level and reduction meters into the fake engine, starting at −100 dB and 0 dB. Each test builds
 * its own 188 by 70 chart.
 */
#include "test_ui_vis_fixture.h"

#include "ui/controls/KST_CompressorVisualizer.h"

using namespace ui_controls_test;

namespace
{
    constexpr int chartWidth = 188, chartHeight = 70;
    constexpr int thresholdIndex = KST_CompressorVisualizer::thresholdIndex;

    // The compressor's meters as the engine publishes them, set by the test.
    struct PublishedCompressor
    {
        explicit PublishedCompressor (ui_vis_test::FakeLevels& l) : levels (l)
        {
            setLevelDb (-100.0f);
            setGainDb (0.0f);
        }
        // Both values go under the compressor module's meter ids, where the chart reads them on
        // its tick.
        void setLevelDb (float db) { levels.meters[{ compressor, KST_MeterId::compressorInputLevel }] = db; }
        void setGainDb (float db) { levels.meters[{ compressor, KST_MeterId::compressorReduction }] = db; }

        static constexpr int compressor = KST_ModuleIndex::compressor;
        ui_vis_test::FakeLevels& levels;
    };

    class CompressorVisualiserTest : public ui_vis_test::VisTest
    {
    protected:
        std::unique_ptr<KST_CompressorVisualizer> makeChart()
        {
            auto c = std::make_unique<KST_CompressorVisualizer> (&fake);
            c->setBounds (0, 0, chartWidth, chartHeight);
            return c;
        }

        // Any pixel with non-zero alpha counts as drawn.
        static bool inked (const juce::Image& image, int x, int y) { return image.getPixelAt (x, y).getAlpha() > 0; }

        // Any near-white pixel in the rows, inside the dB text's column band.
        static bool whiteTextInRows (const juce::Image& image, int fromRow, int toRow)
        {
            // Rows are clamped to the image, so ranges near the top or bottom line can be passed
            // as they are. Only columns 4 to 33 are scanned, and a pixel counts if it is mostly
            // opaque with high red and blue.
            for (int y = juce::jmax (0, fromRow); y <= juce::jmin (chartHeight - 1, toRow); ++y)
                for (int x = 4; x < 34; ++x)
                {
                    const auto c = image.getPixelAt (x, y);
                    if (c.getAlpha() > 100 && c.getRed() > 200 && c.getBlue() > 200)
                        return true;
                }
            return false;
        }

        PublishedCompressor module { fake.levels };
    };
}

TEST_F (CompressorVisualiserTest, SilenceLeavesOnlyTheBottomRowsAndTheGainTraceAtZero)
{
    auto chart = makeChart();
    // Worked: 6 dB maps to row 10 and −60 dB to row 60, so 66 dB spans 50 rows and anything
    // quieter clamps to 60. 0 dB lands at 10 + 6 / 66 × 50 ≈ 14.5, which gainRow truncates to 14.
    EXPECT_FLOAT_EQ (chart->yForLevel (6.0f), 10.0f);
    EXPECT_FLOAT_EQ (chart->yForLevel (-60.0f), (float) (chartHeight - 10));
    EXPECT_FLOAT_EQ (chart->yForLevel (-100.0f), (float) (chartHeight - 10));

    // One tick at silence paints column 0. Only rows 60 and below are drawn, and with 0 dB
    // reduction the gain trace sits on the 0 dB row.
    chart->timerCallback();
    const auto& image = chart->getHistoryImage();
    for (int y = chartHeight - 10; y < chartHeight - 1; ++y)
        EXPECT_TRUE (inked (image, 0, y)) << y;
    EXPECT_FALSE (inked (image, 0, chartHeight - 20));
    const int gainRow = (int) chart->yForLevel (0.0f);
    EXPECT_TRUE (inked (image, 0, gainRow));
    const auto trace = image.getPixelAt (0, gainRow);
    EXPECT_TRUE (coloursNear (trace.withAlpha ((juce::uint8) 255), juce::Colour (0xff666768u), 3));
}

TEST_F (CompressorVisualiserTest, EachTickShiftsTheHistoryOneColumnRight)
{
    auto chart = makeChart();
    module.setLevelDb (0.0f);
    chart->timerCallback();
    module.setLevelDb (-100.0f);
    chart->timerCallback();
    const auto& image = chart->getHistoryImage();
    // Row 35 lies below the 0 dB row, so the loud column from the first tick covers it and the
    // silent one from the second does not. Finding the loud column at x 1 shows the shift.
    const int row = chartHeight / 2;
    EXPECT_TRUE (inked (image, 1, row));
    EXPECT_FALSE (inked (image, 0, row));
    EXPECT_TRUE (coloursNear (image.getPixelAt (1, row).withAlpha ((juce::uint8) 255), juce::Colour (0xff575757u), 3));

    // Paused: no column is added.
    chart->stopAnimation();
    EXPECT_FALSE (chart->isTimerRunning());
    chart->startAnimation();
    // A restart polls every 50.
    EXPECT_EQ (chart->getTimerInterval(), 50);
}

TEST_F (CompressorVisualiserTest, ThresholdLineAndItsDbTextFollowTheParameter)
{
    struct Case
    {
        float normalised;
        int lineY;
        bool textBelow;
    };
    // A threshold of 1 puts the line at row 10, the top of the level range, with its text below. A
    // threshold of 0 puts it at row 60 with the text above, so the text stays inside the chart.
    const Case cases[] = { { 1.0f, 10, true }, { 0.0f, chartHeight - 10, false } };
    for (const auto& c : cases)
    {
        setParameter (thresholdIndex, c.normalised);
        auto chart = makeChart();
        const auto image = render (*chart);
        EXPECT_TRUE (coloursNear (image.getPixelAt (40, c.lineY), juce::Colour (0xfffcc400u))) << c.normalised;
        EXPECT_TRUE (coloursNear (image.getPixelAt (chartWidth - 20, c.lineY), juce::Colour (0xfffcc400u)))
            << c.normalised;
        // Text is searched up to 18 rows on each side, leaving out the line's own row.
        EXPECT_EQ (whiteTextInRows (image, c.lineY + 1, c.lineY + 18), c.textBelow) << c.normalised;
        EXPECT_EQ (whiteTextInRows (image, c.lineY - 18, c.lineY - 1), ! c.textBelow) << c.normalised;
    }
}

TEST_F (CompressorVisualiserTest, VerticalDragSetsTheThresholdInOneGesture)
{
    setParameter (thresholdIndex, 0.3f);
    auto chart = makeChart();
    HostRecorder host (*parameter (thresholdIndex));
    // The press alone leaves 0.3; only movement writes.
    press (*chart, { 10.0f, 35.0f });
    EXPECT_FLOAT_EQ (parameter (thresholdIndex)->getValue(), 0.3f);

    struct Case
    {
        float y;
        float expected;
    };
    // Worked: the threshold is 1 − y / 70, clamped to 0..1 and taken from the mouse's absolute y,
    // not from the press point. So y 35 gives 0.5, y 7 gives 0.9, and −20 and 200 clamp to 1 and
    // 0.
    for (const auto& c : { Case { -20.0f, 1.0f }, Case { 200.0f, 0.0f }, Case { 35.0f, 0.5f }, Case { 7.0f, 0.9f } })
    {
        dragTo (*chart, { 10.0f, 35.0f }, { 10.0f, c.y });
        EXPECT_NEAR (parameter (thresholdIndex)->getValue(), c.expected, 1.0e-3f) << c.y;
    }
    // All four drags share one gesture, which stays open until the release.
    EXPECT_EQ (host.count ("begin"), 1);
    EXPECT_EQ (host.count ("end"), 0) << "open until the mouse comes up";
    release (*chart, { 10.0f, 35.0f }, { 10.0f, 7.0f });
    EXPECT_EQ (host.events[0], "begin");
    EXPECT_EQ (host.events[host.events.size() - 1], "end");
    EXPECT_EQ (host.count ("end"), 1);

    // A click without movement changes nothing and tells the host nothing.
    press (*chart, { 10.0f, 50.0f });
    // The value stays at 0.9 and no second begin is recorded.
    release (*chart, { 10.0f, 50.0f }, { 10.0f, 50.0f });
    EXPECT_NEAR (parameter (thresholdIndex)->getValue(), 0.9f, 1.0e-3f);
    EXPECT_EQ (host.count ("begin"), 1);
}

TEST_F (CompressorVisualiserTest, ResizeStretchesTheHistoryAndRestartsTheGainTrace)
{
    auto chart = makeChart();
    module.setLevelDb (0.0f);
    module.setGainDb (-30.0f);
    // Three ticks at 0 dB fill columns 0 to 2 through row 35.
    for (int i = 0; i < 3; ++i)
        chart->timerCallback();
    // Doubling the width stretches the history image, so the three drawn columns now reach x 4 but
    // not x 20.
    chart->setSize (chartWidth * 2, chartHeight);
    const auto& image = chart->getHistoryImage();
    EXPECT_EQ (image.getWidth(), chartWidth * 2);
    EXPECT_TRUE (inked (image, 4, chartHeight / 2));
    EXPECT_FALSE (inked (image, 20, chartHeight / 2));
    // After the resize, the trace's previous point is reset to the 0 dB row even though the ticks
    // ran with 30 dB of reduction.
    EXPECT_FLOAT_EQ (chart->previousGainY, chart->yForLevel (0.0f));
}
