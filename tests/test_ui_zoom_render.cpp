// The editor's frames, dividers and sections drawn at the renderedZooms a musician picks: at 70 % and
// 130 % a design unit falls inside device pixels, and what each component fills is widened to
// the whole pixels around it. Every frame and divider must still show on each of its pixels,
// nothing may spill past a panel's edge, and equal controls must stay equal. With
// TOLVANE_SNAPSHOT_DIR set the pictures are written there as PNG.
#include "SnapshotWriter.h"
#include "core/framework/KST_Parameter.h"
#include "test_ui_browser_fixture.h"
#include "ui/controls/KST_CompressorVisualizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using browser_test::BrowserRig;

namespace
{
    constexpr juce::uint32 lineColour = 0xff414141;
    constexpr juce::uint32 windowBackground = 0xff202123;
    constexpr juce::uint32 lowerPanelBackground = 0xff2e3134;
    const char* const renderedZooms[] = { "0.7", "1.0", "1.3" };

    int distance (juce::Colour a, juce::Colour b)
    {
        return juce::jmax (std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                           std::abs (a.getBlue() - b.getBlue()));
    }

    // The editor as the screen shows it; positions are in the main window's design units.
    struct Picture
    {
        juce::Image image;
        float zoom;

        juce::Colour at (int x, int y) const { return image.getPixelAt (x, y); }

        // Device pixels from the one holding `from` to the one holding `to`.
        juce::Range<int> span (float from, float to) const
        {
            return { (int) std::floor (from * zoom), (int) std::floor (to * zoom) + 1 };
        }
    };

    // The compressor's chart scrolls in on the ticks of its timer, as many as the rig's message
    // loop allowed, and its floor reaches the panel's frame and divider: it is left out of the
    // picture, which shows the panels' own lines the same whatever the speed of the build.
    void hideCompressorChart (juce::Component& root)
    {
        if (auto* chart = dynamic_cast<KST_CompressorVisualizer*> (&root))
        {
            chart->setVisible (false);
            return;
        }
        for (auto* child : root.getChildren())
            hideCompressorChart (*child);
    }

    Picture pictureOf (BrowserRig& b, float zoom)
    {
        BrowserRig::finishAnimations();
        hideCompressorChart (*b.rig.editor);
        auto& editor = *b.rig.editor;
        return { editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f), zoom };
    }

    // A line one design unit thick shows where, of the pixels its band covers, one is near the
    // line's colour (at 70 % a pixel holds 70 % of the line), or nearer it than the pixels two
    // device pixels beyond the band on either side are. Returns the places along the line where
    // it does not show: vertical lines by row, horizontal ones by column.
    std::vector<int> missingAlong (const Picture& p, bool vertical, float band, float from, float to)
    {
        std::vector<int> missing;
        const int first = (int) std::floor (band * p.zoom), last = (int) std::ceil ((band + 1.0f) * p.zoom) - 1;
        const auto range = p.span (from, to);
        const juce::Colour line (lineColour);
        for (int along = range.getStart(); along < range.getEnd(); ++along)
        {
            const auto pixel = [&] (int across) { return vertical ? p.at (across, along) : p.at (along, across); };
            int onLine = 255;
            for (int across = first; across <= last; ++across)
                onLine = juce::jmin (onLine, distance (pixel (across), line));
            const bool shows = onLine <= 10
                               || (onLine + 3 <= distance (pixel (first - 2), line)
                                   && onLine + 3 <= distance (pixel (last + 2), line));
            if (! shows)
                missing.push_back (along);
        }
        return missing;
    }

    // A line drawn on whole device pixels: at each place along it, one pixel of its band has
    // the line's own colour, not a blend with what lies beside it. Returns the places where
    // none has.
    std::vector<int> blendedAlong (const Picture& p, bool vertical, float band, float from, float to)
    {
        std::vector<int> blended;
        const int first = (int) std::floor (band * p.zoom), last = (int) std::ceil ((band + 1.0f) * p.zoom) - 1;
        const auto range = p.span (from, to);
        for (int along = range.getStart(); along < range.getEnd(); ++along)
        {
            int nearest = 255;
            for (int across = first; across <= last; ++across)
                nearest = juce::jmin (nearest, distance (vertical ? p.at (across, along) : p.at (along, across),
                                                         juce::Colour (lineColour)));
            if (nearest > 3)
                blended.push_back (along);
        }
        return blended;
    }

    juce::String describeGaps (const std::vector<int>& places)
    {
        if (places.empty())
            return "none";
        return juce::String ((int) places.size()) + " from " + juce::String (places.front()) + " to "
               + juce::String (places.back());
    }

    struct Line
    {
        const char* what;
        bool vertical;
        float band; // where the one-unit band starts, across the line
        float from, to; // along the line
    };

    struct Panel
    {
        const char* what;
        juce::Rectangle<int> bounds;
    };

    // The fixed panels in the main window, and the lines that their Parts draw. The frames are
    // checked clear of their rounded corners; the line under the tabs is left out, as the chosen
    // tab draws its own coloured line over it.
    const Panel panels[] = {
        { "sound", { 40, 70, 420, 590 } },
        { "master", { 500, 70, 420, 270 } },
        { "distortion", { 500, 370, 190, 290 } },
        { "compressor", { 730, 370, 190, 290 } },
    };

    std::vector<Line> panelLines()
    {
        std::vector<Line> lines;
        for (const auto& panel : panels)
        {
            const auto r = panel.bounds.toFloat();
            lines.push_back ({ panel.what, true, r.getX(), r.getY() + 3.0f, r.getBottom() - 4.0f });
            lines.push_back ({ panel.what, true, r.getRight() - 1.0f, r.getY() + 3.0f, r.getBottom() - 4.0f });
            lines.push_back ({ panel.what, false, r.getY(), r.getX() + 3.0f, r.getRight() - 4.0f });
            lines.push_back ({ panel.what, false, r.getBottom() - 1.0f, r.getX() + 3.0f, r.getRight() - 4.0f });
        }
        // Where the halves of each panel meet, clear of the frames (the compressor's chart
        // scrolls in at its left end, half a unit at a time).
        lines.push_back ({ "sound: pages over lower panel", false, 510.0f, 43.0f, 456.0f });
        lines.push_back ({ "master: under the title", false, 130.0f, 503.0f, 916.0f });
        lines.push_back ({ "distortion: upper over lower", false, 509.5f, 503.0f, 686.0f });
        lines.push_back ({ "compressor: upper over lower", false, 509.5f, 733.0f, 916.0f });
        return lines;
    }
}

TEST (UiZoomRender, EveryPanelFrameAndDividerShowsOnEachOfItsPixels)
{
    for (const char* zoom : renderedZooms)
    {
        BrowserRig b (browser_test::smallLibrary(), zoom);
        const auto picture = pictureOf (b, b.rig.editor->getZoom());
        tolvane_test::saveSnapshot (picture.image, juce::String ("zoom-panels-") + zoom);

        for (const auto& line : panelLines())
        {
            const auto missing = missingAlong (picture, line.vertical, line.band, line.from, line.to);
            EXPECT_TRUE (missing.empty())
                << line.what << (line.vertical ? " vertical at " : " horizontal at ") << line.band << ", zoom " << zoom
                << ": missing on " << describeGaps (missing);
        }
    }
}

// The effect panels' frames and the lines between their halves are painted over their children
// on whole device pixels, so that at any zoom they keep their colour beside what the children
// draw up to them (the compressor's chart fills its half to the frame and the divider).
TEST (UiZoomRender, EffectPanelLinesLieOnWholeDevicePixels)
{
    for (const char* zoom : renderedZooms)
    {
        BrowserRig b (browser_test::smallLibrary(), zoom);
        // Both switched on: a dimmed panel draws its lines in a dimmed colour.
        for (const int onOff : { KST_ParameterIndex::compressor1Bypass, KST_ParameterIndex::tubeDistortion1Bypass })
            if (auto* parameter = dynamic_cast<KST_Parameter*> (b.rig.processor.getParameterAt (onOff)))
                parameter->setValueNotifyingHostAndListeners (1.0f);
        const auto picture = pictureOf (b, b.rig.editor->getZoom());

        int checked = 0;
        for (const auto& line : panelLines())
        {
            const juce::String what (line.what);
            if (! what.startsWith ("distortion") && ! what.startsWith ("compressor"))
                continue;
            ++checked;
            const auto blended = blendedAlong (picture, line.vertical, line.band, line.from, line.to);
            EXPECT_TRUE (blended.empty())
                << line.what << (line.vertical ? " vertical at " : " horizontal at ") << line.band << ", zoom " << zoom
                << ": blended on " << describeGaps (blended);
        }
        EXPECT_EQ (checked, 10);
    }
}

TEST (UiZoomRender, NothingSpillsPastAPanelsEdge)
{
    for (const char* zoom : renderedZooms)
    {
        BrowserRig b (browser_test::smallLibrary(), zoom);
        const auto picture = pictureOf (b, b.rig.editor->getZoom());
        const float z = picture.zoom;

        // The ring of device pixels just outside each panel shows the window's background, all
        // round. An edge within a hundredth of a pixel of a pixel boundary counts as on it: the
        // zoom in single precision puts such edges a hair to either side.
        for (const auto& panel : panels)
        {
            const auto r = panel.bounds.toFloat() * z;
            const int left = (int) std::floor (r.getX() + 0.01f) - 1, right = (int) std::ceil (r.getRight() - 0.01f);
            const int top = (int) std::floor (r.getY() + 0.01f) - 1, bottom = (int) std::ceil (r.getBottom() - 0.01f);
            std::vector<juce::Point<int>> spilt;
            for (int y = top; y <= bottom; ++y)
                for (int x : { left, right })
                    if (distance (picture.at (x, y), juce::Colour (windowBackground)) > 2)
                        spilt.push_back ({ x, y });
            for (int x = left; x <= right; ++x)
                for (int y : { top, bottom })
                    if (distance (picture.at (x, y), juce::Colour (windowBackground)) > 2)
                        spilt.push_back ({ x, y });
            EXPECT_TRUE (spilt.empty()) << panel.what << " at zoom " << zoom << ": " << spilt.size()
                                        << " pixels outside it painted, the first at "
                                        << (spilt.empty() ? juce::String() : spilt.front().toString());
        }
    }
}

TEST (UiZoomRender, TheThreeMixerFadersStayAlike)
{
    for (const char* zoom : renderedZooms)
    {
        BrowserRig b (browser_test::smallLibrary(), zoom);
        const auto picture = pictureOf (b, b.rig.editor->getZoom());
        const float z = picture.zoom;

        // A row through the faders' tops (design y 575), across the mixer: the runs of pixels
        // that are not the lower panel's background.
        const int y = (int) std::floor (577.0f * z);
        std::vector<juce::Range<int>> runs;
        const auto across = picture.span (365.0f, 444.0f);
        for (int x = across.getStart(); x < across.getEnd(); ++x)
        {
            if (distance (picture.at (x, y), juce::Colour (lowerPanelBackground)) <= 2)
                continue;
            if (! runs.empty() && runs.back().getEnd() == x)
                runs.back().setEnd (x + 1);
            else
                runs.push_back ({ x, x + 1 });
        }

        ASSERT_EQ (runs.size(), 3u) << zoom;
        for (int i = 0; i < 3; ++i)
        {
            // Each starts at the pixel its design edge (x 370, 400, 430) falls in; all as wide.
            EXPECT_EQ (runs[(size_t) i].getStart(), (int) std::floor ((370.0f + 30.0f * (float) i) * z + 0.01f))
                << "fader " << i << " at zoom " << zoom;
            EXPECT_EQ (runs[(size_t) i].getLength(), runs[0].getLength()) << "fader " << i << " at zoom " << zoom;
        }
    }
}

TEST (UiZoomRender, BrowserFrameAndTheLineUnderItsTagsShowOnEachOfTheirPixels)
{
    for (const char* zoom : renderedZooms)
    {
        BrowserRig b (browser_test::smallLibrary(), zoom);
        b.window().actionListenerCallback ("show preset browser");
        ASSERT_NE (b.top<KST_PresetBrowserDialog>(), nullptr);
        const auto picture = pictureOf (b, b.rig.editor->getZoom());
        tolvane_test::saveSnapshot (picture.image, juce::String ("zoom-browser-") + zoom);

        // The dialog lies at y 50; its panel at x 160, 300 wide, 590 high from its top, with the
        // tag area's 120 units above the line.
        const Line lines[] = {
            { "browser frame, left", true, 160.0f, 53.0f, 636.0f },
            { "browser frame, right", true, 459.0f, 53.0f, 636.0f },
            { "browser frame, bottom", false, 639.0f, 163.0f, 456.0f },
            { "line under the tags", false, 170.0f, 163.0f, 456.0f },
        };
        for (const auto& line : lines)
        {
            const auto missing = missingAlong (picture, line.vertical, line.band, line.from, line.to);
            EXPECT_TRUE (missing.empty())
                << line.what << " at zoom " << zoom << ": missing on " << describeGaps (missing);
        }
    }
}
