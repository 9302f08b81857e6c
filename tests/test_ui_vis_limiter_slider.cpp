/*
 * Tests the limiter strip: a vertical dB scale with a threshold triangle, an output-level handle,
 * reduction, level and peak bars, a persisted peak-metering switch, and host gesture reporting.
 * Each test first sets the threshold and level parameters, then builds a fresh 80 x 150 strip,
 * because the strip reads the parameters and the stored setting when it is constructed. The test
 * then checks the strip's scale mapping, renders it and compares sampled pixels against expected
 * colours, or drives it with synthetic mouse events while HostRecorder logs begin/value/end.
 */
#include "test_ui_controls_fixture.h"

#include "content/KST_ModelManager.h"
#include "core/framework/KST_ParameterDefinitionRanges.h"
#include "core/framework/KST_ParameterDefinitionTexts.h"
#include "ui/controls/KST_ParameterLimiterSlider.h"

using namespace ui_controls_test;

namespace
{
    constexpr int threshold = KST_ParameterLimiterSlider::thresholdIndex;
    constexpr int level = KST_ParameterLimiterSlider::levelIndex;
    // Strip height. The scale runs from y 5 at the top to H - 5 at the bottom, which is 140 usable
    // pixels.
    constexpr int H = 150;

    class LimiterSliderTest : public ControlsTest
    {
    protected:
        // The strip joins the main window because its value bubble is attached there during an
        // output drag.
        std::unique_ptr<KST_ParameterLimiterSlider> makeStrip()
        {
            auto s = std::make_unique<KST_ParameterLimiterSlider> (editor);
            s->setBounds (0, 0, 80, H);
            mainWindow()->addAndMakeVisible (*s);
            return s;
        }

        float normalised (float db) const { return range.convertTo0to1 (db); }
        void setDb (int index, float db) { setParameter (index, normalised (db)); }

        // Both normalised and setDb convert through the level parameter's range, whichever index
        // they are given.
        const juce::NormalisableRange<float> range = createParameterRange (getParameterDefinition (level));
    };
}

TEST_F (LimiterSliderTest, ScaleMapsPlusThreeToTheTopAndMinusSixtyToTheBottom)
{
    auto strip = makeStrip();
    // Pins the skew of the range: 0 dB sits near 0.78 and -20 dB near 0.10.
    EXPECT_NEAR (normalised (0.0f), 0.78f, 0.01f);
    EXPECT_NEAR (normalised (-20.0f), 0.10f, 0.01f);
    struct Case
    {
        float db;
        int y;
    };
    // Levels past +3 or below -60 clamp to the scale ends. -5 dB lands on the midpoint: (int) (0.5
    // * 140 + 5) = 75.
    const Case cases[] = {
        { 3.0f, 5 }, { 10.0f, 5 }, { -60.0f, H - 5 }, { -100.0f, H - 5 }, { -5.0f, (int) (0.5f * (H - 10) + 5) }
    };
    for (const auto& c : cases)
        EXPECT_EQ (strip->yForLevel (c.db), c.y) << c.db;
    // levelForY returns a normalised position. For example, y 75 gives (145 - 75) / 140 = 0.5, and
    // y 200, below the scale, clamps to 0.
    EXPECT_FLOAT_EQ (strip->levelForY (5.0f, 0.0f), 1.0f);
    EXPECT_FLOAT_EQ (strip->levelForY (75.0f, 0.0f), 0.5f);
    EXPECT_FLOAT_EQ (strip->levelForY (200.0f, 0.0f), 0.0f);
}

TEST_F (LimiterSliderTest, LimiterOffHidesReductionAndGreysTheTriangle)
{
    struct Case
    {
        float thresholdDb;
        bool hover;
        bool reductionShown;
        juce::uint32 triangle;
    };
    // A threshold at the +3 dB top means the limiter is off. The reduction bars disappear and the
    // triangle turns grey, a lighter grey on hover. Any lower threshold, even +2 dB, keeps the
    // white triangle, which turns yellow on hover.
    const Case cases[] = {
        { -6.0f, false, true, 0xffffffffu }, { -6.0f, true, true, 0xfffcc400u }, { 2.0f, false, true, 0xffffffffu },
        { 3.0f, false, false, 0xff646464u }, { 3.0f, true, false, 0xffacacacu },
    };
    for (const auto& c : cases)
    {
        setDb (threshold, c.thresholdDb);
        setDb (level, -60.0f);
        auto strip = makeStrip();
        ASSERT_NEAR (parameter (threshold)->getRealValue(), c.thresholdDb, 0.05f);
        // -10 dB of reduction on both channels, so a shown reduction bar covers the probe row 5
        // pixels below 0 dB.
        strip->setReductionMeters (-10.0f, -10.0f);
        strip->hoverHandle = c.hover ? KST_ParameterLimiterSlider::thresholdHandle
                                     : KST_ParameterLimiterSlider::noHandle;
        const auto image = render (*strip);
        const int yT = strip->yForLevel (parameter (threshold)->getRealValue());
        EXPECT_TRUE (coloursNear (image.getPixelAt (42, yT), juce::Colour (c.triangle))) << c.thresholdDb;
        const int below0 = strip->yForLevel (0.0f) + 5;
        for (int x : { 5, 38 })
            EXPECT_EQ (image.getPixelAt (x, below0).getAlpha() == 255, c.reductionShown) << c.thresholdDb << " x " << x;
    }
}

TEST_F (LimiterSliderTest, LevelBarsOverZeroTurnRedAndSilenceCollapsesThem)
{
    setDb (level, -60.0f);
    setDb (threshold, 3.0f);
    auto strip = makeStrip();
    // With peak bars off, only the level bars colour the probed pixels.
    strip->peakMetering = false;
    // Left channel is 1.5 dB over zero; right is silent at -100 dB.
    strip->setLevelMeters (1.5f, -100.0f);
    const auto image = render (*strip);
    const int y0 = strip->yForLevel (0.0f), yOver = strip->yForLevel (1.5f);
    // The part of the bar between 0 dB and +1.5 dB is red.
    EXPECT_TRUE (coloursNear (image.getPixelAt (15, (y0 + yOver) / 2), juce::Colour (0xffff5432u)));
    // At -30 dB the left bar has a red channel strictly between the two limits, below full red.
    const auto mid = image.getPixelAt (15, strip->yForLevel (-30.0f));
    EXPECT_GT (mid.getRed(), 0x70);
    EXPECT_LT (mid.getRed(), 0xfc);
    // The silent right bar collapses, so its column shows the unlit colours: grey at -30 dB and
    // dark just under 0 dB.
    EXPECT_TRUE (coloursNear (image.getPixelAt (30, strip->yForLevel (-30.0f)), juce::Colour (0xff686868u)));
    EXPECT_TRUE (coloursNear (image.getPixelAt (30, y0 + 1), juce::Colour (0xff232a2eu)));
}

TEST_F (LimiterSliderTest, PeakBarsShowOnlyWithPeakMeteringAndAboveTheLevel)
{
    setDb (level, -60.0f);
    setDb (threshold, 3.0f);
    auto strip = makeStrip();
    strip->setLevelMeters (-40.0f, -40.0f);
    strip->setPeakMeters (-3.0f, -3.0f);
    // -15 dB lies above the -40 dB level and below the -3 dB peak, so only a peak bar can light
    // this pixel.
    const int probe = strip->yForLevel (-15.0f);

    strip->peakMetering = false;
    EXPECT_TRUE (coloursNear (render (*strip).getPixelAt (15, probe), juce::Colour (0xff686868u)));

    strip->peakMetering = true;
    const auto peak = render (*strip).getPixelAt (15, probe);
    EXPECT_LE (peak.getRed(), 0x9d);
    EXPECT_GE (peak.getRed(), 0x46);
    EXPECT_GT (peak.getRed(), peak.getBlue());
}

TEST_F (LimiterSliderTest, HandlesDragWithinTheirLimitsEachInOneGesture)
{
    setDb (level, -20.0f);
    setDb (threshold, -6.0f);
    auto strip = makeStrip();
    HostRecorder host (*parameter (threshold)), levelHost (*parameter (level));

    // Threshold: cannot go below -20 dB nor above 5 pixels under the top of the scale.
    const float yT = (float) strip->yForLevel (-6.0f);
    // x 40 at the triangle's height selects the threshold handle. Unlike the output handle, it
    // attaches no bubble.
    press (*strip, { 40.0f, yT });
    EXPECT_EQ (strip->dragHandle, KST_ParameterLimiterSlider::thresholdHandle);
    EXPECT_EQ (strip->getBubble()->getParentComponent(), nullptr);
    // Dragging to the bottom edge stops at -20 dB.
    dragTo (*strip, { 40.0f, yT }, { 40.0f, (float) H });
    EXPECT_NEAR (parameter (threshold)->getValue(), normalised (-20.0f), 1.0e-3f);
    dragTo (*strip, { 40.0f, yT }, { 40.0f, 2.0f });
    // The top limit is y 10, 5 pixels under the scale top: 1 - 5 / 140 ≈ 0.964 normalised.
    EXPECT_NEAR (parameter (threshold)->getValue(), 1.0f - 5.0f / (H - 10), 1.0e-4f);
    release (*strip, { 40.0f, yT }, { 40.0f, 2.0f });
    // Both drags and the release form a single gesture: exactly one begin first and one end last.
    EXPECT_EQ (host.events[0], "begin");
    EXPECT_EQ (host.events[host.events.size() - 1], "end");
    EXPECT_EQ (host.count ("begin"), 1);
    EXPECT_EQ (host.count ("end"), 1);

    // Output level: the bar handle, with the "level" bubble.
    const float yL = (float) strip->yForLevel (-20.0f);
    // x 20 at the level's height selects the output handle, which shows a "level" bubble in the
    // main window.
    press (*strip, { 20.0f, yL });
    EXPECT_EQ (strip->dragHandle, KST_ParameterLimiterSlider::outputHandle);
    EXPECT_EQ (strip->getBubble()->getParentComponent(), mainWindow());
    EXPECT_EQ (strip->getBubble()->title, "level");
    // y 1 is above the scale top, so the level clamps to 1.
    dragTo (*strip, { 20.0f, yL }, { 20.0f, 1.0f });
    EXPECT_FLOAT_EQ (parameter (level)->getValue(), 1.0f);
    EXPECT_EQ (strip->getBubble()->getValueText(), formatGain (parameter (level)->getRealValue()));
    release (*strip, { 20.0f, yL }, { 20.0f, 1.0f });
    EXPECT_EQ (strip->getBubble()->getParentComponent(), nullptr);
    EXPECT_EQ (levelHost.events[0], "begin");
    EXPECT_EQ (levelHost.events[levelHost.events.size() - 1], "end");
    EXPECT_EQ (levelHost.count ("begin"), 1);
    EXPECT_EQ (host.count ("begin"), 1) << "the threshold was not touched";
}

TEST_F (LimiterSliderTest, PressOutsideTheHandlesShowsTheBubbleButDragsNothing)
{
    setDb (level, -60.0f);
    setDb (threshold, 3.0f);
    auto strip = makeStrip();
    const float before = parameter (level)->getValue();
    // y 40 is away from both handles, which sit at -60 dB and at the +3 dB top.
    press (*strip, { 20.0f, 40.0f });
    EXPECT_EQ (strip->dragHandle, KST_ParameterLimiterSlider::noHandle);
    EXPECT_TRUE (strip->getBubble()->isVisible());
    dragTo (*strip, { 20.0f, 40.0f }, { 20.0f, 10.0f });
    EXPECT_FLOAT_EQ (parameter (level)->getValue(), before);
    release (*strip, { 20.0f, 40.0f }, { 20.0f, 10.0f });
}

TEST_F (LimiterSliderTest, AutomatedThresholdBelowTheLimitIsGrabbedAtMinusTwenty)
{
    // -60 dB is below the drag limit. The strip keeps the real value but places the grab area at
    // the -20 dB height, so the handle's true position no longer hits.
    setDb (threshold, -60.0f);
    auto strip = makeStrip();
    EXPECT_NEAR (strip->thresholdValue, -60.0f, 0.01f);
    const float yGrab = (float) strip->yForLevel (-20.0f);
    EXPECT_TRUE (strip->hitsThresholdHandle (40.0f, yGrab + 2.0f));
    EXPECT_FALSE (strip->hitsThresholdHandle (40.0f, (float) strip->yForLevel (-60.0f)));
    // The threshold wins where both handles overlap.
    setDb (level, -20.0f);
    EXPECT_TRUE (strip->hitsOutputHandle (40.0f, yGrab + 1.0f));
    press (*strip, { 40.0f, yGrab + 1.0f });
    EXPECT_EQ (strip->dragHandle, KST_ParameterLimiterSlider::thresholdHandle);
    release (*strip, { 40.0f, yGrab + 1.0f }, { 40.0f, yGrab + 1.0f });
}

TEST_F (LimiterSliderTest, MenuNamesTheCurrentStateAndChoosingItTogglesTheStoredSetting)
{
    // "0" is stored before construction, so the strip starts with peak metering off.
    auto& settings = editor->getModelManager()->persistedSettings;
    settings.setValue (KST_ParameterLimiterSlider::peakMeteringKey, "0");
    auto strip = makeStrip();
    EXPECT_FALSE (strip->peakMetering);

    // The menu is rebuilt on each call, and its first item names the current state.
    const auto itemText = [&]
    {
        strip->prepareMenu();
        juce::PopupMenu::MenuItemIterator it (*strip->getMenu());
        return it.next() ? it.getItem().text : juce::String();
    };
    EXPECT_EQ (itemText(), "Peak Metering: OFF");
    // Choice 1 flips the flag and writes it to the persisted settings. Choice 0, a dismissed menu,
    // leaves both unchanged.
    strip->applyMenuChoice (1);
    EXPECT_TRUE (strip->peakMetering);
    EXPECT_NE (settings.getValue (KST_ParameterLimiterSlider::peakMeteringKey).getIntValue(), 0);
    EXPECT_EQ (itemText(), "Peak Metering: ON");
    strip->applyMenuChoice (0); // dismissed
    EXPECT_TRUE (strip->peakMetering);

    // A second strip picks the stored choice up at construction.
    auto other = makeStrip();
    EXPECT_TRUE (other->peakMetering);
}

TEST_F (LimiterSliderTest, DoubleClickRestoresBothDefaultsAndHoverPicksTheHelpTip)
{
    // Both parameters are moved off their defaults so the reset is visible.
    setParameter (threshold, 0.2f);
    setParameter (level, 0.2f);
    auto strip = makeStrip();
    HostRecorder thresholdHost (*parameter (threshold)), levelHost (*parameter (level));
    // A double click at (20, 20), on neither handle, resets both parameters.
    strip->mouseDoubleClick (mouseEvent (*strip, { 20.0f, 20.0f }, { 20.0f, 20.0f }, 2, false));
    EXPECT_FLOAT_EQ (parameter (threshold)->getValue(), parameter (threshold)->getDefaultValue());
    EXPECT_FLOAT_EQ (parameter (level)->getValue(), parameter (level)->getDefaultValue());
    // The host hears of both resets, each in a gesture of its own.
    EXPECT_EQ (thresholdHost.events, juce::StringArray ({ "begin", "value", "end" }));
    EXPECT_EQ (levelHost.events, juce::StringArray ({ "begin", "value", "end" }));

    const float yL = (float) strip->yForLevel (parameter (level)->getRealValue());
    strip->mouseMove (mouseEvent (*strip, { 20.0f, yL }, { 20.0f, yL }, 0, false));
    EXPECT_EQ (strip->hoverHandle, KST_ParameterLimiterSlider::outputHandle);
    // The bottom row is below every handle, so hovering there highlights nothing.
    strip->mouseMove (mouseEvent (*strip, { 20.0f, (float) H - 1.0f }, { 20.0f, (float) H - 1.0f }, 0, false));
    EXPECT_EQ (strip->hoverHandle, KST_ParameterLimiterSlider::noHandle);
    EXPECT_EQ (strip->getTimerInterval(), 25);
}
