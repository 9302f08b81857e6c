/*
 * Tests drive the parameter slider with simulated presses, drags and double clicks on the
 * fixture's main window, then read back the parameter value, the host gesture notices, the
 * bubble's texts and parent, or rendered pixels. Slider sizes are chosen so that pixels map to
 * round values: 52 of 104 pixels is half the range. The last test builds a bubble on its own over
 * a plain target, to check its content size and placement.
 */
#include "test_ui_controls_fixture.h"

#include "core/framework/KST_ParameterDefinitionTexts.h"
#include "ui/controls/KST_ParameterSlider.h"
#include "ui/controls/KST_PopupDisplayComponent.h"

using namespace ui_controls_test;

namespace
{
    constexpr int cutoffIndex = KST_ParameterIndex::analogFilter1Cutoff;

    // Scans the definitions in index order and returns the first whose unit matches exactly. It
    // returns -1 when none matches, and the bubble test skips that unit.
    int firstParameterWithUnit (const juce::String& unit)
    {
        for (int i = 0; i < KST_NumParameters; ++i)
            if (getParameterDefinition (i).unit == unit)
                return i;
        return -1;
    }

    class SliderTest : public ControlsTest
    {
    protected:
        // The slider is added to the main window before it is returned, because a bubbling slider
        // shows its bubble as a child of that window. The caller keeps ownership. The default 104
        // by 10 size is what the drag and colour arithmetic below assumes.
        std::unique_ptr<KST_ParameterSlider> makeSlider (int index, bool bubble, int w = 104, int h = 10)
        {
            auto slider = std::make_unique<KST_ParameterSlider> (editor, index, bubble);
            slider->setBounds (0, 0, w, h);
            mainWindow()->addAndMakeVisible (*slider);
            return slider;
        }
    };
}

TEST_F (SliderTest, BubbleNamesTheKindOfValueAndShowsItWithTheParametersUnit)
{
    struct Case
    {
        const char* unit;
        const char* title;
    };
    const Case cases[] = {
        { "dB", "Level " },    { "sec.", "Time  " }, { "ms", "Time  " },
        { "cents", "Tune  " }, { " : 1", "Ratio" },  { "%", "Amount" },
    };
    // Counts only the units that some parameter actually uses. The closing check that at least
    // three were found keeps the test from passing with every case skipped.
    int tested = 0;
    for (const auto& c : cases)
    {
        const int index = firstParameterWithUnit (c.unit);
        if (index < 0)
            continue;
        ++tested;
        setParameter (index, 0.3f);
        auto slider = makeSlider (index, true);
        auto* bubble = slider->getBubble();
        ASSERT_NE (bubble, nullptr);

        // The press alone leaves the value at 0.3. So the expected text is formatted from 0.3 by
        // formatValueWithUnit, and the bubble is compared with that function's output, not with
        // fixed strings.
        press (*slider, { 20.0f, 5.0f });
        EXPECT_EQ (bubble->getParentComponent(), mainWindow()) << c.unit;
        EXPECT_TRUE (bubble->isVisible());
        EXPECT_EQ (bubble->title, c.title) << c.unit;
        juce::String value, unit;
        formatValueWithUnit (getParameterDefinition (index), 0.3f, parameter (index)->getRealValue(), value, unit);
        EXPECT_EQ (bubble->getValueText(), value) << c.unit;
        EXPECT_EQ (bubble->getUnitText(), c.unit);

        // Release takes the bubble out of the window while the slider still owns it, so the
        // pointer stays valid for the parent check.
        release (*slider, { 20.0f, 5.0f }, { 20.0f, 5.0f });
        EXPECT_EQ (bubble->getParentComponent(), nullptr) << c.unit;
    }
    EXPECT_GE (tested, 3);
}

TEST_F (SliderTest, BubbleFollowsTheDragWhileTheSliderIgnoresItsOwnEcho)
{
    setParameter (cutoffIndex, 0.0f);
    auto slider = makeSlider (cutoffIndex, true);
    // Records the begin and end notices that the parameter sends to the host, counted by name
    // after the release.
    HostRecorder host (*parameter (cutoffIndex));

    press (*slider, { 10.0f, 5.0f });
    // A 52 pixel drag from a value of 0 across 104 pixels should land at 0.5. The bubble text must
    // already match that value before the release.
    dragTo (*slider, { 10.0f, 5.0f }, { 62.0f, 5.0f });
    juce::String value, unit;
    formatValueWithUnit (getParameterDefinition (cutoffIndex), parameter (cutoffIndex)->getValue(),
                         parameter (cutoffIndex)->getRealValue(), value, unit);
    EXPECT_EQ (slider->getBubble()->getValueText(), value);
    release (*slider, { 10.0f, 5.0f }, { 62.0f, 5.0f });

    EXPECT_NEAR (parameter (cutoffIndex)->getValue(), 0.5f, 1.0e-4f); // 52 of 104 pixels
    // The whole press, drag and release must make exactly one gesture.
    EXPECT_EQ (host.count ("begin"), 1);
    EXPECT_EQ (host.count ("end"), 1);
}

TEST_F (SliderTest, HorizontalBarFollowsTheMouseOneToOne)
{
    setParameter (cutoffIndex, 0.0f);
    auto slider = makeSlider (cutoffIndex, false, 200, 10);
    // At 200 pixels wide, a 200 pixel drag spans the full range, one pixel for each 1/200 of it.
    drag (*slider, { 0.0f, 5.0f }, { 200.0f, 5.0f });
    EXPECT_NEAR (parameter (cutoffIndex)->getValue(), 1.0f, 1.0e-4f);

    slider->setSliderStyle (juce::Slider::LinearBarVertical);
    slider->setBounds (0, 0, 10, 80);
    // The first drag left the value at 1.0. A 20 pixel drag downward over an 80 pixel height takes
    // away a quarter, giving 0.75.
    drag (*slider, { 5.0f, 60.0f }, { 5.0f, 80.0f }); // down by a quarter of the height
    EXPECT_NEAR (parameter (cutoffIndex)->getValue(), 0.75f, 1.0e-4f);
}

TEST_F (SliderTest, WithoutABubbleTheMainWindowIsNeverTouched)
{
    auto slider = makeSlider (cutoffIndex, false);
    EXPECT_EQ (slider->getBubble(), nullptr);
    const int children = mainWindow()->getNumChildComponents();
    press (*slider, { 10.0f, 5.0f });
    EXPECT_EQ (mainWindow()->getNumChildComponents(), children);
    release (*slider, { 10.0f, 5.0f }, { 10.0f, 5.0f });
    EXPECT_EQ (mainWindow()->getNumChildComponents(), children);
}

TEST_F (SliderTest, DoubleClickWritesTheDefault)
{
    const float defaultValue = getParameterDefinition (cutoffIndex).defaultValue;
    // The start value lies on the far side of 0.5 from the default, so the double click makes a
    // visible change.
    setParameter (cutoffIndex, defaultValue > 0.5f ? 0.1f : 0.9f);
    auto slider = makeSlider (cutoffIndex, true);
    slider->mouseDoubleClick (mouseEvent (*slider, { 5.0f, 5.0f }, { 5.0f, 5.0f }, 2, false));
    // The message loop runs until the default arrives, so the write may come after the click call
    // returns.
    dispatchUntil ([&] { return parameter (cutoffIndex)->getValue() == defaultValue; });
    EXPECT_FLOAT_EQ (parameter (cutoffIndex)->getValue(), defaultValue);
}

TEST_F (SliderTest, BarThumbAndTrackColoursFadeAndBipolarBarsStartAtTheCentre)
{
    // 104 wide: the bar ends at e = 100 v + 4 with the thumb in its last 4 pixels.
    const juce::Colour track (0xff575757), bar (0xfffcc400), thumb (0xfffffae2);
    const juce::Colour dimTrack (0xff343434), dimBar (0xff303030);
    const auto dimThumb = juce::Colour (0xff3c3c3c).withBrightness (0.3f);
    struct Case
    {
        bool bipolar;
        float value, fade;
        int x;
        juce::Colour expected;
    };
    const Case cases[] = {
        { false, 0.5f, 0.0f, 20, bar },
        { false, 0.5f, 0.0f, 51, thumb },
        { false, 0.5f, 0.0f, 80, track },
        { false, 0.5f, 1.0f, 20, dimBar },
        { false, 0.5f, 1.0f, 51, dimThumb },
        { false, 0.5f, 1.0f, 80, dimTrack },
        { false, 0.0f, 0.0f, 1, thumb },
        { false, 0.0f, 0.0f, 5, track },
        // bipolar: centre 52; at 0.5 no bar, thumb at 50..53
        { true, 0.5f, 0.0f, 40, track },
        { true, 0.5f, 0.0f, 51, thumb },
        { true, 0.5f, 0.0f, 60, track },
        // at 0.75 the bar runs from 52 to 77, the thumb at 75..78
        { true, 0.75f, 0.0f, 45, track },
        { true, 0.75f, 0.0f, 60, bar },
        { true, 0.75f, 0.0f, 76, thumb },
        { true, 0.75f, 0.0f, 85, track },
        // at 0.25 it runs from 27 to 52, the thumb at 25..28
        { true, 0.25f, 0.0f, 40, bar },
        { true, 0.25f, 0.0f, 60, track },
        { true, 0.25f, 0.0f, 26, thumb },
    };
    // One slider serves every case. Each case therefore resets bipolar, value and fade before it
    // renders, with fadeChanged called after the fade is written.
    auto slider = makeSlider (cutoffIndex, false);
    for (const auto& c : cases)
    {
        slider->bipolar = c.bipolar;
        setParameter (cutoffIndex, c.value);
        slider->fadeAmount = c.fade;
        slider->fadeChanged();
        // Row 5 is the middle row of the 10 pixel high slider. coloursNear accepts a near match
        // rather than exact equality.
        EXPECT_TRUE (coloursNear (render (*slider).getPixelAt (c.x, 5), c.expected))
            << "bipolar " << c.bipolar << " value " << c.value << " fade " << c.fade << " x " << c.x;
    }
}

TEST_F (SliderTest, VerticalBarAtFullValueReachesFourPixelsFromTheTop)
{
    setParameter (cutoffIndex, 1.0f);
    auto slider = makeSlider (cutoffIndex, false, 10, 50);
    slider->setSliderStyle (juce::Slider::LinearBarVertical);
    // Rows 5 to 49 are expected in valueColour, while the thumb in the top 4 pixels keeps its own
    // pale colour.
    slider->valueColour = juce::Colour (0xffff8a00);
    const auto image = render (*slider);
    EXPECT_TRUE (coloursNear (image.getPixelAt (5, 1), juce::Colour (0xfffffae2)));
    EXPECT_TRUE (coloursNear (image.getPixelAt (5, 5), juce::Colour (0xffff8a00)));
    EXPECT_TRUE (coloursNear (image.getPixelAt (5, 49), juce::Colour (0xffff8a00)));

    slider->setSliderStyle (juce::Slider::LinearVertical); // not a bar: draws nothing
    EXPECT_EQ (render (*slider).getPixelAt (5, 5).getAlpha(), 0);
}

TEST (PopupDisplay, ContentIsEmptyUntilBothLinesAreSetThenFortyFivePixelsHigh)
{
    juce::Component window, target;
    window.setBounds (0, 0, 400, 300);
    target.setBounds (200, 100, 60, 10);
    window.addAndMakeVisible (target);
    KST_PopupDisplayComponent bubble (&target, "dB");
    window.addAndMakeVisible (bubble); // placed inside the window, as in the editor
    int w = -1, h = -1;
    // Width and height stay 0 until both the title and the value text are set; the title alone is
    // not enough.
    bubble.getContentSize (w, h);
    EXPECT_EQ (w, 0);
    EXPECT_EQ (h, 0);

    bubble.title = "Level ";
    bubble.getContentSize (w, h);
    EXPECT_EQ (w, 0);

    bubble.setValueText ("-12.0");
    bubble.getContentSize (w, h);
    EXPECT_EQ (h, 45);
    EXPECT_GT (w, 30);

    // Only the left side is allowed. After the next value text, the bubble's centre must lie left
    // of the target's left edge at 200.
    bubble.setAllowedPlacement (juce::BubbleComponent::left);
    bubble.setValueText ("-12.0 and a much longer value line");
    int wider = 0;
    bubble.getContentSize (wider, h);
    EXPECT_GT (wider, w);

    bubble.setValueText ("-12.0");
    EXPECT_LT (bubble.getBounds().getCentreX(), target.getX()); // the only allowed side
    const int pointedAt = bubble.getX();
    // setValueTextBeside moves the bubble 16 pixels further left than plain setValueText placed
    // it.
    bubble.setValueTextBeside ("-12.0");
    EXPECT_EQ (bubble.getX(), pointedAt - 16);
}
