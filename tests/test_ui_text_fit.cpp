// Texts that our typefaces draw wider, or on another line, than the boxes they sit in were
// drawn for: each must show whole inside its box, clear of its neighbours, at the editor's
// zooms (the pixels are counted in an image scaled by the zoom, as the editor draws them).
// With TOLVANE_SNAPSHOT_DIR set the drawings are written there, enlarged, for a look by eye.
#include "SnapshotWriter.h"
#include "core/framework/KST_ParameterDefinitionRanges.h"
#include "core/framework/KST_ParameterDefinitionTexts.h"
#include "test_ui_sampler_fixture.h"
#include "test_ui_vis_fixture.h"
#include "ui/controls/KST_MeterValueDisplay.h"
#include "ui/controls/KST_ParameterFonts.h"
#include "ui/controls/KST_PitchSelector.h"
#include "ui/controls/KST_PopupDisplayComponent.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <iterator>
#include <limits>
#include <set>
#include <tuple>

namespace
{
    constexpr float zooms[] = { 0.7f, 1.0f, 1.3f };

    // What `draw` paints in a w x h design area, scaled by the zoom.
    juce::Image drawnAt (int w, int h, float zoom, const std::function<void (juce::Graphics&)>& draw)
    {
        juce::Image image (juce::Image::ARGB, (int) std::ceil ((float) w * zoom), (int) std::ceil ((float) h * zoom),
                           true);
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (zoom));
        draw (g);
        return image;
    }

    int channelDistance (juce::Colour a, juce::Colour b)
    {
        return juce::jmax (std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                           std::abs (a.getBlue() - b.getBlue()), std::abs (a.getAlpha() - b.getAlpha()));
    }

    // The smallest rectangle of the area that holds every pixel passing the test; empty when
    // none does.
    juce::Rectangle<int> boundsWhere (const juce::Image& image, juce::Rectangle<int> area,
                                      const std::function<bool (int, int)>& test)
    {
        area = area.getIntersection (image.getBounds());
        int left = std::numeric_limits<int>::max(), top = left, right = -1, bottom = -1;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (test (x, y))
                {
                    left = juce::jmin (left, x);
                    right = juce::jmax (right, x);
                    top = juce::jmin (top, y);
                    bottom = juce::jmax (bottom, y);
                }
        return right < 0 ? juce::Rectangle<int>()
                         : juce::Rectangle<int> (left, top, right - left + 1, bottom - top + 1);
    }

    // Where two drawings differ clearly: what one of them drew that the other did not.
    juce::Rectangle<int> changedArea (const juce::Image& a, const juce::Image& b)
    {
        return boundsWhere (a, a.getBounds(),
                            [&] (int x, int y)
                            { return channelDistance (a.getPixelAt (x, y), b.getPixelAt (x, y)) > 60; });
    }

    // Pixels that are drawn at all (the images start transparent).
    juce::Rectangle<int> inkArea (const juce::Image& image, juce::Rectangle<int> area)
    {
        return boundsWhere (image, area, [&] (int x, int y) { return image.getPixelAt (x, y).getAlpha() > 60; });
    }

    juce::Image enlarged (const juce::Image& image, int factor)
    {
        juce::Image big (juce::Image::ARGB, image.getWidth() * factor, image.getHeight() * factor, true);
        juce::Graphics g (big);
        g.fillAll (juce::Colour (0xff202123));
        g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
        g.drawImageTransformed (image, juce::AffineTransform::scale ((float) factor));
        return big;
    }

    class UiTextFit : public ui_vis_test::VisTest
    {
    };
}

TEST_F (UiTextFit, BubblesShowTheWholeUnitBesideTheValue)
{
    struct Case
    {
        juce::String unit, title, value;
    };
    std::vector<Case> cases;
    std::set<std::pair<juce::String, juce::String>> seen;
    for (int i = 0; i < KST_NumParameters; ++i)
    {
        const auto definition = getParameterDefinition (i);
        if (definition.unit.isEmpty())
            continue;
        const auto range = createParameterRange (definition);
        for (float v : { 0.0f, 0.5f, 1.0f })
        {
            juce::String valueText, unitText;
            formatValueWithUnit (definition, v, range.convertFrom0to1 (v), valueText, unitText);
            if (valueText.isNotEmpty() && seen.insert ({ definition.unit, valueText }).second)
                cases.push_back ({ definition.unit, getUnitCaption (definition), valueText });
        }
    }
    // The level bubbles of the master strip and the mixer.
    for (float db : { -59.9f, -12.0f, 3.0f })
        cases.push_back ({ "dB", "level", formatGain (db) });
    ASSERT_GT (cases.size(), 20u);

    int shown = 0;
    for (const auto& c : cases)
    {
        KST_PopupDisplayComponent withUnit (nullptr, c.unit), without (nullptr, {});
        for (auto* bubble : { &withUnit, &without })
        {
            bubble->title = c.title;
            bubble->setValueText (c.value);
        }
        int w = 0, h = 0;
        withUnit.getContentSize (w, h);
        const auto unitWidth = (float)
            KST_ParameterFonts::textWidth (KST_ParameterFonts::defaultFont().withHeight (12.0f), c.unit);
        for (float zoom : zooms)
        {
            const auto full = drawnAt (w, h, zoom, [&] (juce::Graphics& g) { withUnit.paintContent (g, w, h); });
            const auto bare = drawnAt (w, h, zoom, [&] (juce::Graphics& g) { without.paintContent (g, w, h); });
            const auto unitInk = changedArea (full, bare);
            const auto valueInk = inkArea (bare, bare.getBounds().withTrimmedTop ((int) ((float) (h / 2) * zoom)));
            const auto what = c.unit + " beside " + c.value + " at " + juce::String (zoom);

            EXPECT_GE ((float) unitInk.getWidth(), 0.85f * unitWidth * zoom) << what << ": cut short";
            EXPECT_GE ((float) unitInk.getX(), (float) valueInk.getRight() + 2.0f * zoom)
                << what << ": touches the value";
            EXPECT_LE (unitInk.getRight(), full.getWidth()) << what;
            if (c.unit == "semi tone" && shown == 0)
                tolvane_test::saveSnapshot (enlarged (full, 4), "bubble-semi-tone-" + juce::String (zoom, 1));
        }
        if (c.unit == "semi tone")
            ++shown;
    }
}

TEST_F (UiTextFit, TheOutputReadOutStandsOnItsBaselineClearOfItsUnit)
{
    KST_MeterValueDisplay display (&fake);
    display.setSize (120, 40);
    const auto unitLeft = 120.0f - (float) KST_ParameterFonts::textWidth (KST_ParameterFonts::defaultFont(), "dB");

    for (float zoom : zooms)
    {
        const auto draw = [&] (float linear)
        {
            display.levelValue = display.peakValue = linear;
            return drawnAt (120, 40, zoom, [&] (juce::Graphics& g) { display.paint (g); });
        };
        const auto silent = draw (0.0f); // "-" and the infinity sign, twice
        const auto playing = draw (0.5f); // -6.0
        const auto at = " at " + juce::String (zoom);

        // Both numbers stand on the same baseline as the digits they replace.
        const auto column = [zoom] (float from, float to)
        { return juce::Rectangle<int> ((int) (from * zoom), 0, (int) ((to - from) * zoom), (int) (40.0f * zoom)); };
        for (auto [from, to, name] :
             { std::tuple (60.0f, unitLeft - 2.0f, "level"), std::tuple (25.0f, 58.0f, "peak") })
        {
            const auto silentInk = inkArea (silent, column (from, to));
            const auto digitInk = inkArea (playing, column (from, to));
            ASSERT_FALSE (silentInk.isEmpty()) << name << at;
            EXPECT_NEAR (silentInk.getBottom(), digitInk.getBottom(), juce::jmax (1.0f, zoom)) << name << at;
            // The infinity sign reads as a number, not a dot: at least half the digits' height.
            EXPECT_GE ((float) silentInk.getHeight(), 0.5f * (float) digitInk.getHeight()) << name << at;
        }

        // Four design pixels of clear space before "dB", whatever the reading.
        for (const auto* image : { &silent, &playing })
            EXPECT_TRUE (inkArea (*image, column (unitLeft - 4.0f, unitLeft - 0.5f)).isEmpty())
                << (image == &silent ? "silent" : "playing") << at;

        tolvane_test::saveSnapshot (enlarged (silent, 4), "output-read-out-silent-" + juce::String (zoom, 1));
    }
}

TEST_F (UiTextFit, RootNoteLettersAndSharpsStayClearOfTheirRingsAndEachOther)
{
    // Unselected keys as the tuner shows them: grey rings with grey labels.
    const auto key = [this] (const juce::String& label, float zoom)
    {
        KST_PitchSelectorButton k (&fake, label);
        k.setSize (20, 20);
        k.setOffColour (juce::Colour (0xff838383));
        return drawnAt (20, 20, zoom, [&] (juce::Graphics& g) { k.paintButton (g, false, false); });
    };
    // Pixels that `a` draws clearly and `b` does not.
    const auto inkOf = [] (const juce::Image& a, const juce::Image& b)
    {
        std::vector<juce::Point<int>> ink;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (channelDistance (a.getPixelAt (x, y), b.getPixelAt (x, y)) > 60)
                    ink.push_back ({ x, y });
        return ink;
    };
    // True when some pixel of one set is the same as, or next to, a pixel of the other.
    const auto touch = [] (const std::vector<juce::Point<int>>& a, const std::vector<juce::Point<int>>& b)
    {
        for (auto p : a)
            for (auto q : b)
                if (std::abs (p.x - q.x) <= 1 && std::abs (p.y - q.y) <= 1)
                    return true;
        return false;
    };

    const char* labels[] = { "c",  "c#", "d", "d#", "e", "f", "f#", "g", "g#", "a",
                             "a#", "b",  "0", "1",  "2", "3", "4",  "5", "6" };
    for (float zoom : zooms)
    {
        const auto empty = key ({}, zoom);
        const auto blankCanvas = juce::Image (juce::Image::ARGB, empty.getWidth(), empty.getHeight(), true);
        const auto ring = inkOf (empty, blankCanvas);
        const auto sharpOnly = key ("#", zoom);

        // The sharp alone: five screen pixels high or more, also at 70 %.
        EXPECT_GE (changedArea (sharpOnly, empty).getHeight(), 5) << zoom;

        const int side = empty.getWidth();
        juce::Image row (juce::Image::ARGB, side * 12, side, true);
        for (int index = 0; index < (int) std::size (labels); ++index)
        {
            const juce::String label (labels[index]);
            const auto drawn = key (label, zoom);
            const auto labelInk = inkOf (drawn, empty);
            EXPECT_GT (labelInk.size(), 4u) << label << " at " << zoom;
            EXPECT_FALSE (touch (labelInk, ring)) << label << " touches its ring at " << zoom;
            // A sharp key's letter and sharp stand apart: an empty column between them (at 70 %
            // their edges' shading meets across the one-pixel space, as in any small text).
            if (label.contains ("#") && zoom >= 1.0f)
            {
                std::set<int> columns;
                for (auto p : labelInk)
                    columns.insert (p.x);
                EXPECT_LT (columns.size(), (size_t) (*columns.rbegin() - *columns.begin() + 1))
                    << label << ": letter and sharp touch at " << zoom;
            }
            if (index < 12)
                juce::Graphics (row).drawImageAt (drawn, index * side, 0);
        }
        tolvane_test::saveSnapshot (enlarged (row, 4), "root-note-keys-" + juce::String (zoom, 1));
    }
}

TEST_F (UiTextFit, TheEmptySampleBoxKeepsItsTextsInside)
{
    sampler_test::SamplerRig s;
    auto& view = s.view();
    ASSERT_FALSE (view.isSampleMissing());
    const int w = view.getWidth(), h = view.getHeight();

    for (float zoom : zooms)
    {
        const auto image = view.createComponentSnapshot (view.getLocalBounds(), true, zoom);
        const auto text = boundsWhere (image, image.getBounds(),
                                       [&] (int x, int y) {
            return channelDistance (image.getPixelAt (x, y), juce::Colour (0xff838383)) < 40;
        });
        ASSERT_FALSE (text.isEmpty()) << zoom;
        // Ten design pixels of the box on either side hold no text.
        EXPECT_GE ((float) text.getX(), 10.0f * zoom) << zoom;
        EXPECT_LE ((float) text.getRight(), ((float) w - 10.0f) * zoom) << zoom;
        EXPECT_GE (text.getY(), 0) << zoom;
        EXPECT_LE ((float) text.getBottom(), (float) h * zoom) << zoom;
        tolvane_test::saveSnapshot (image, "sample-drop-box-" + juce::String (zoom, 1));
    }
}
