/*
 * Tests the parameter knob bound to the first analog filter's cutoff inside a real editor.
 * KnobTest adds the knob to the main window and presets the cutoff to 0.2 before each test. The
 * tests cover drags written within one host gesture, a double-click reset that arrives
 * asynchronously in a gesture of its own, and changes from other threads through an asynchronous
 * update. They also cover automation during a drag, the value bubble, fade colours and arc
 * placement for other bounds.
 */
#include "test_ui_controls_fixture.h"

#include "ui/controls/KST_ParameterKnob.h"

#include <thread>

using namespace ui_controls_test;

namespace
{
    constexpr int cutoff = KST_ParameterIndex::analogFilter1Cutoff;
    // The press point; drags are measured from here.
    const juce::Point<float> centre { 30.0f, 30.0f };

    class KnobTest : public ControlsTest
    {
    protected:
        KnobTest()
        {
            // Parenting the knob to the main window gives it a real hierarchy. The preset fixes
            // the start value at 0.2.
            mainWindow()->addAndMakeVisible (knob);
            setParameter (cutoff, 0.2f);
        }

        // Built after the base fixture's members, so editor is already valid.
        KST_ParameterKnob knob { editor, cutoff };
    };
}

TEST_F (KnobTest, DragWritesItsParameterInsideOneGesture)
{
    // Attached after the preset, so only this test's events are recorded.
    HostRecorder host (*parameter (cutoff));

    press (knob, centre);
    // Offsets count right and up together, about 250 px for the full range. (25, 0) gives +0.1,
    // and (50, -25) gives 75 / 250 = +0.3 measured from the press, not added to the first drag, so
    // 0.2 ends at 0.5.
    dragTo (knob, centre, centre.translated (25.0f, 0.0f)); // +0.1
    dragTo (knob, centre, centre.translated (50.0f, -25.0f)); // +0.3
    EXPECT_TRUE (knob.dragging);
    release (knob, centre, centre.translated (50.0f, -25.0f));

    EXPECT_FALSE (knob.dragging);
    EXPECT_NEAR (parameter (cutoff)->getValue(), 0.5f, 1.0e-4f);
    EXPECT_NEAR (knob.getValue(), 0.5, 1.0e-4);
    // At least begin, one value and end.
    ASSERT_GE (host.events.size(), 3);
    EXPECT_EQ (host.events[0], "begin");
    EXPECT_EQ (host.events[host.events.size() - 1], "end");
    EXPECT_EQ (host.count ("begin"), 1);
    EXPECT_EQ (host.count ("end"), 1);
    EXPECT_GE (host.count ("value"), 1);
    EXPECT_NEAR (host.values.getLast(), 0.5f, 1.0e-4f);
}

TEST_F (KnobTest, DoubleClickResetsToTheDefaultAfterTheHandlerInAGestureOfItsOwn)
{
    const float defaultValue = getParameterDefinition (cutoff).defaultValue;
    // Starts on the far side of the default, so the reset is sure to change the value.
    setParameter (cutoff, defaultValue > 0.5f ? 0.1f : 0.9f);
    HostRecorder host (*parameter (cutoff));

    // The double-click sequence as JUCE delivers it: press and release, a second press with two
    // clicks, the double-click call, then release. Each press opens a gesture that its release
    // closes.
    press (knob, centre, 1);
    release (knob, centre, centre);
    press (knob, centre, 2);
    knob.mouseDoubleClick (mouseEvent (knob, centre, centre, 2, false));
    // Right after the handler the value is unchanged, because the reset is posted.
    EXPECT_NE (parameter (cutoff)->getValue(), defaultValue); // written asynchronously
    release (knob, centre, centre);
    // The two press gestures are closed by this point.
    const int eventsAtRelease = host.events.size();
    EXPECT_EQ (host.events[eventsAtRelease - 1], "end");

    // Waits for the posted reset to run.
    dispatchUntil ([&] { return parameter (cutoff)->getValue() == defaultValue; });
    EXPECT_FLOAT_EQ (parameter (cutoff)->getValue(), defaultValue);
    EXPECT_NEAR (knob.getValue(), defaultValue, 0.0005);
    // The reset arrives after both clicks' gestures have closed, so a host records it only in
    // a gesture of its own.
    EXPECT_EQ (host.count ("begin"), 3);
    EXPECT_EQ (host.count ("end"), 3);
    juce::StringArray afterRelease;
    for (int i = eventsAtRelease; i < host.events.size(); ++i)
        afterRelease.add (host.events[i]);
    // After the release only the reset's own gesture appears: begin, value, end. This makes three
    // gestures in total.
    EXPECT_EQ (afterRelease, juce::StringArray ({ "begin", "value", "end" }));
}

// The fixture again, for the suite of tests that run threads.
using KnobThreads = KnobTest;

TEST_F (KnobThreads, ChangeFromAnotherThreadReachesTheKnobThroughTheAsyncUpdate)
{
    // A write from another thread. join ensures it has finished before the knob is checked.
    std::thread automation ([this] { parameter (cutoff)->setValueNotifyingHostAndListeners (0.77f); });
    automation.join();
    EXPECT_NEAR (knob.getValue(), 0.2, 1.0e-4); // not yet: the update is posted

    // The knob follows only once the message loop runs the posted update.
    dispatchUntil ([&] { return std::abs (knob.getValue() - 0.77) < 1.0e-4; });
    EXPECT_NEAR (knob.getValue(), 0.77, 1.0e-4);
}

TEST_F (KnobTest, AutomationDuringADragDoesNotMoveTheKnobButUpdatesTheBubble)
{
    // The press opens a drag. Automation during it leaves the knob at 0.2, but the bubble shows
    // the new real value.
    press (knob, centre);
    setParameter (cutoff, 0.9f);
    EXPECT_NEAR (knob.getValue(), 0.2, 1.0e-4);
    EXPECT_EQ (knob.getBubble()->getValueText(), knob.getTextFromValue (parameter (cutoff)->getRealValue()));
    release (knob, centre, centre);

    // After release, automation moves the knob again.
    setParameter (cutoff, 0.6f);
    EXPECT_NEAR (knob.getValue(), 0.6, 1.0e-4);
}

TEST_F (KnobTest, BubbleShowsOnASingleClickOnlyAndLeavesAtEveryRelease)
{
    // The bubble exists from construction but has no parent until shown.
    auto* bubble = knob.getBubble();
    ASSERT_NE (bubble, nullptr);
    EXPECT_EQ (bubble->getParentComponent(), nullptr);

    // A single-click press parents the bubble to the main window with the title "Amount", the real
    // value to three decimals and the parameter's unit.
    press (knob, centre, 1);
    EXPECT_EQ (bubble->getParentComponent(), mainWindow());
    EXPECT_TRUE (bubble->isVisible());
    EXPECT_EQ (bubble->title, "Amount");
    EXPECT_EQ (bubble->getValueText(), juce::String (parameter (cutoff)->getRealValue(), 3));
    EXPECT_EQ (bubble->getUnitText(), getParameterDefinition (cutoff).unit);
    release (knob, centre, centre);
    EXPECT_EQ (bubble->getParentComponent(), nullptr);

    // A press with two clicks does not show the bubble.
    press (knob, centre, 2);
    EXPECT_EQ (bubble->getParentComponent(), nullptr);
    release (knob, centre, centre);
    EXPECT_EQ (bubble->getParentComponent(), nullptr);
}

TEST_F (KnobTest, ColoursBlendTowardTheirDimmedLooksByFadeAmount)
{
    // Track at twelve o'clock, pointer at the end angle (value 1, lower right).
    const juce::Point<int> top { 30, 5 }, pointerAtEnd { 44, 50 };
    // The expected dimmed pointer colour is a dark grey set to brightness 0.3.
    const auto dimPointer = juce::Colour (0xff3c3c3c).withBrightness (0.3f);
    struct Case
    {
        float value, fade;
        juce::Point<int> at;
        juce::Colour expected;
    };
    // At value 0 the top pixel is the empty track; at value 1 it is the filled arc. Fade 1 gives
    // the dimmed look, and fade 0.5 is the halfway linear blend. The last two cases sample the
    // pointer.
    const Case cases[] = {
        { 0.0f, 0.0f, top, juce::Colour (0xff575757) },
        { 0.0f, 1.0f, top, juce::Colour (0xff343434) },
        { 1.0f, 0.0f, top, juce::Colour (0xfffcc400) },
        { 1.0f, 1.0f, top, juce::Colour (0xff303030) },
        { 1.0f, 0.5f, top, juce::Colour (0xfffcc400).interpolatedWith (juce::Colour (0xff303030), 0.5f) },
        { 1.0f, 0.0f, pointerAtEnd, juce::Colour (0xfffffae2) },
        { 1.0f, 1.0f, pointerAtEnd, dimPointer },
    };
    for (const auto& c : cases)
    {
        setParameter (cutoff, c.value);
        // Each case writes fadeAmount and calls fadeChanged before rendering.
        knob.fadeAmount = c.fade;
        knob.fadeChanged();
        EXPECT_TRUE (coloursNear (render (knob).getPixelAt (c.at.x, c.at.y), c.expected))
            << "value " << c.value << " fade " << c.fade << " at " << c.at.toString();
    }
}

TEST_F (KnobTest, OtherBoundsDrawTheArcsAroundTheirOwnCentre)
{
    setParameter (cutoff, 1.0f);
    // The radius is half the smaller side, 30, around (50, 30). (50, 5) is 25 from the centre,
    // inside the band; the centre is inside the band's hole; and (5, 30) is 45 away, outside the
    // knob.
    knob.setBounds (0, 0, 100, 60); // radius 30 around (50, 30): band 20..30 from the centre
    const auto image = render (knob);
    EXPECT_TRUE (coloursNear (image.getPixelAt (50, 5), juce::Colour (0xfffcc400)));
    EXPECT_EQ (image.getPixelAt (50, 30).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (5, 30).getAlpha(), 0);
}

TEST_F (KnobTest, StaysBoundForItsLifeAndLetsGoWhenDeleted)
{
    // A second knob on the same parameter follows it while alive. After deletion, parameter writes
    // still succeed and reach the fixture knob.
    auto temporary = std::make_unique<KST_ParameterKnob> (editor, cutoff);
    setParameter (cutoff, 0.4f);
    EXPECT_NEAR (temporary->getValue(), 0.4, 1.0e-4);
    temporary.reset();
    setParameter (cutoff, 0.3f); // would reach a deleted listener
    EXPECT_NEAR (knob.getValue(), 0.3, 1.0e-4);
}
