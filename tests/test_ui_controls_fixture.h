/*
 * Shared fixture for control tests: ControlsTest builds a processor and its editor for each test,
 * and reaches the parameter manager and main window through the editor's KST_EditorInterface view.
 * Mouse helpers build left-button events aimed at one component and call its handlers directly, so
 * a gesture is made by press, then dragTo, then release, all measured from the press point.
 * HostRecorder listens to one parameter and logs gesture begins, ends and values. dispatchUntil
 * and dispatchFor pump the message loop so posted updates can land before assertions. coloursNear
 * compares colours per channel within a tolerance.
 */
#pragma once

// A real processor with its editor, so controls bind to real parameters and show their
// bubbles in the real main window; synthetic mouse events drive the controls.
#include "TestHelpers.h"
#include "core/engine/MirelAudioProcessor.h"
#include "core/framework/KST_ParameterManager.h"
#include "ui/controls/KST_EditorInterface.h"
#include "ui/editor/MRMainWindow.h"
#include "ui/editor/MirelAudioProcessorEditor.h"

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace ui_controls_test
{
    // Host-side view of one parameter: "begin", "end" and "value" in the order the host sees them.
    struct HostRecorder : juce::AudioProcessorParameter::Listener
    {
        // Registers on construction and unregisters in the destructor, so the parameter must
        // outlive the recorder.
        explicit HostRecorder (juce::AudioProcessorParameter& p) : parameter (p) { parameter.addListener (this); }
        ~HostRecorder() override { parameter.removeListener (this); }

        // Each value change appends "value" to events and the new value to values, so the two
        // arrays are not index-aligned.
        void parameterValueChanged (int, float newValue) override
        {
            events.add ("value");
            values.add (newValue);
        }
        void parameterGestureChanged (int, bool starting) override { events.add (starting ? "begin" : "end"); }

        // Counts the events of one kind; returns 0 if none occurred.
        int count (const juce::String& kind) const
        {
            int n = 0;
            for (auto& e : events)
                n += e == kind ? 1 : 0;
            return n;
        }

        juce::AudioProcessorParameter& parameter;
        juce::StringArray events;
        juce::Array<float> values;
    };

    class ControlsTest : public ::testing::Test
    {
    protected:
        KST_Parameter* parameter (int index) { return editor->getParameterManager()->getParameter (index); }

        // A change made on the message thread, as another control would make it.
        void setParameter (int index, float value) { parameter (index)->setValueNotifyingHostAndListeners (value); }

        juce::Component* mainWindow() { return editor->getMainWindow(); }

        // Polls done and runs the loop in 5 ms slices until it holds or the deadline passes (2000
        // ms by default). It never fails by itself, so callers assert afterwards.
        static void dispatchUntil (const std::function<bool()>& done, int timeoutMs = 2000)
        {
            const auto end = tolvane_test::deadlineIn (timeoutMs);
            while (! done() && juce::Time::getMillisecondCounter() < end)
                tolvane_test::runMessageLoopFor (5);
        }

        static void dispatchFor (int ms) { tolvane_test::runMessageLoopFor (ms); }

        // Builds a left-button event whose target and originator are both c, with event and down
        // times both set to now. Clicks and the dragged flag are passed through as given.
        static juce::MouseEvent mouseEvent (juce::Component& c, juce::Point<float> position,
                                            juce::Point<float> downPosition, int clicks, bool dragged)
        {
            const auto now = juce::Time::getCurrentTime();
            return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position,
                                     juce::ModifierKeys::leftButtonModifier, juce::MouseInputSource::defaultPressure,
                                     juce::MouseInputSource::defaultOrientation,
                                     juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                                     juce::MouseInputSource::defaultTiltY, &c, &c, now, downPosition, now, clicks,
                                     dragged);
        }

        // Calls mouseDown directly, so there is no hit testing or desktop dispatch.
        static void press (juce::Component& c, juce::Point<float> at, int clicks = 1)
        {
            c.mouseDown (mouseEvent (c, at, at, clicks, false));
        }

        // The down position stays at from, so a control reading the offset sees the total distance
        // from the press rather than a step from the previous drag.
        static void dragTo (juce::Component& c, juce::Point<float> from, juce::Point<float> to)
        {
            c.mouseDrag (mouseEvent (c, to, from, 1, true));
        }

        // The event counts as dragged only when the release point differs from the press point.
        static void release (juce::Component& c, juce::Point<float> from, juce::Point<float> to)
        {
            c.mouseUp (mouseEvent (c, to, from, 1, from != to));
        }

        // Press at `from`, drag to `to`, release there.
        static void drag (juce::Component& c, juce::Point<float> from, juce::Point<float> to)
        {
            press (c, from);
            dragTo (c, from, to);
            release (c, from, to);
        }

        static juce::Image render (juce::Component& c)
        {
            // Clipped to the component at scale 1, so image pixels match component coordinates.
            return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
        }

        // Declared before the editor that is built on it, so the processor is constructed first
        // and destroyed last.
        MirelAudioProcessor processor;
        std::unique_ptr<juce::AudioProcessorEditor> editorWindow { new MirelAudioProcessorEditor (processor) };
        // Views the same object that editorWindow owns; it is not owned here.
        KST_EditorInterface* editor = dynamic_cast<KST_EditorInterface*> (editorWindow.get());
    };

    // Colours equal within the rounding of blending and premultiplied storage.
    inline ::testing::AssertionResult coloursNear (juce::Colour actual, juce::Colour expected, int tolerance = 2)
    {
        // Per-channel absolute difference, alpha included. For example, 0x80 against 0x82 passes
        // at the default tolerance of 2.
        const auto near = [tolerance] (int a, int b) { return std::abs (a - b) <= tolerance; };
        if (near (actual.getAlpha(), expected.getAlpha()) && near (actual.getRed(), expected.getRed())
            && near (actual.getGreen(), expected.getGreen()) && near (actual.getBlue(), expected.getBlue()))
            return ::testing::AssertionSuccess();
        // The failure message shows both colours, alpha included.
        return ::testing::AssertionFailure()
               << "colour " << actual.toDisplayString (true) << " expected " << expected.toDisplayString (true);
    }
}
