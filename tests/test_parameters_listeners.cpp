// How parameter changes reach the controls (listeners) and the host.
#include "TestHelpers.h"
#include "test_parameters_fakes.h"

#include "core/framework/KST_DisplayTimer.h"

#include <gtest/gtest.h>

#include <thread>

using namespace KST_ParameterIndex;

using params_test::ParameterRig;
using params_test::RecordingListener;

namespace
{
    // Sees what the host would see of the processor's parameters.
    struct HostListener final : public juce::AudioProcessorListener
    {
        // Each entry is one short string such as "begin 5", "value 5 0.5" or "end 5", kept in
        // arrival order. A test can then compare the whole sequence with one joined string instead
        // of checking each field.
        juce::StringArray events;

        // Records the parameter's index and the normalised value as the host receives it.
        // juce::String turns 0.5f into "0.5", which is the text the expected string below is built
        // from.
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
        {
            events.add ("value " + juce::String (index) + " " + juce::String (value));
        }
        // Left empty: the tests here only look at parameter values and change gestures, never at
        // changes to the processor as a whole.
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
        {
            events.add ("begin " + juce::String (index));
        }
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
        {
            events.add ("end " + juce::String (index));
        }
    };
}

// Shows three things on the message thread. A listener is told synchronously inside setValue.
// notifyAllParameters repeats the current value with changed false. No second, deferred copy of
// either ever arrives.
TEST (ParameterListeners, MessageThreadChangesArriveAtOnce)
{
    ParameterRig rig;
    RecordingListener listener;
    auto& p = rig.at (output1Level);
    p.addListener (&listener);
    // Adding the same pointer a second time adds nothing. The size check of 1 after a single
    // setValue below proves it.
    p.addListener (&listener); // registered once only

    p.setValue (0.5f);
    ASSERT_EQ (listener.events.size(), 1u);
    EXPECT_EQ (listener.events[0].value, 0.5f);
    // For output1Level a normalised 0.5 maps to a real value of -5 dB. This matches the manager
    // test, where the same write reaches the engine as -5.
    EXPECT_NEAR (listener.events[0].real, -5.0f, 1.0e-4f);
    EXPECT_EQ (listener.events[0].index, output1Level);
    EXPECT_TRUE (listener.events[0].changed);

    // Sends the value each parameter already holds, with changed false. A control can then redraw
    // from it without treating it as a new edit.
    rig.manager.notifyAllParameters();
    ASSERT_EQ (listener.events.size(), 2u);
    EXPECT_FALSE (listener.events[1].changed);
    EXPECT_EQ (listener.events[1].value, 0.5f);

    // Nothing more arrives later through the message loop.
    tolvane_test::runMessageLoopFor (30);
    // The count stays at 2 after the message loop has run. The synchronous delivery was therefore
    // not also queued for later.
    EXPECT_EQ (listener.events.size(), 2u);

    // After removal the 0.6 write reaches nobody, so the count must still be 2.
    p.removeListener (&listener);
    p.setValue (0.6f);
    EXPECT_EQ (listener.events.size(), 2u);
}

// Four writes from one other thread are folded into a single message-thread notification. It
// carries only the last value: 0.45, which sustain shows as real 45.
TEST (ParameterListenersThreads, ChangesFromAnotherThreadArriveOnceWithTheLastValue)
{
    ParameterRig rig;
    RecordingListener listener;
    auto& p = rig.at (adsr1Sustain);
    p.addListener (&listener);

    std::thread automation (
        [&p]
        {
        for (float v : { 0.1f, 0.2f, 0.3f, 0.45f })
            p.setValue (v);
    });
    automation.join();

    // At this point the thread has been joined and the message loop has not run. An empty list
    // shows the listener was never called on the writing thread.
    EXPECT_TRUE (listener.events.empty()); // never on the automation thread

    // Waits for the first event, then keeps the loop running 30 more so that any second
    // notification for the earlier values would have time to show up.
    ASSERT_TRUE (tolvane_test::runMessageLoopUntil ([&] { return ! listener.events.empty(); }));
    tolvane_test::runMessageLoopFor (30);

    ASSERT_EQ (listener.events.size(), 1u);
    EXPECT_EQ (listener.events[0].value, 0.45f);
    EXPECT_EQ (listener.events[0].real, 45.0f);
    EXPECT_EQ (listener.events[0].index, adsr1Sustain);
    EXPECT_TRUE (listener.events[0].changed);
}

// Changes made elsewhere are looked for only while a control listens: without an editor there
// is nobody to tell, and nothing wakes for them. A change made elsewhere while nobody listened
// still reaches a listener that comes later.
TEST (ParameterListenersThreads, ChangesAreLookedForOnlyWhileSomeParameterHasAListener)
{
    // The watch and its clock are static across all parameters. Indexes 7 and 114 are two separate
    // parameters, so one listener on either keeps the watch on.
    ParameterRig rig;
    RecordingListener first, second;
    auto& a = rig.at (7);
    auto& b = rig.at (114);
    EXPECT_FALSE (KST_Parameter::areChangesWatched());

    // A write from another thread with no listener anywhere neither turns the watch on nor starts
    // the clock. The value is still held, and the listener added later at 190 receives 0.3.
    std::thread ([&a] { a.setValue (0.3f); }).join();
    tolvane_test::runMessageLoopFor (30);
    EXPECT_FALSE (KST_Parameter::areChangesWatched());
    EXPECT_FALSE (KST_Parameter::isChangeClockRunning());

    a.addListener (&first);
    b.addListener (&second);
    // The first listener on any parameter turns the watch on. After that, the earlier 0.3 write is
    // delivered through the message loop.
    EXPECT_TRUE (KST_Parameter::areChangesWatched());
    ASSERT_TRUE (tolvane_test::runMessageLoopUntil ([&] { return ! first.events.empty(); }));
    EXPECT_EQ (first.events.back().value, 0.3f);
    std::thread ([&b] { b.setValue (0.25f); }).join();
    ASSERT_TRUE (tolvane_test::runMessageLoopUntil ([&] { return ! second.events.empty(); }));
    EXPECT_EQ (second.events.back().value, 0.25f);

    // One listener left still needs the watch; none does not.
    b.removeListener (&second);
    // Removing b's listener leaves a's in place, so the watch must stay on.
    EXPECT_TRUE (KST_Parameter::areChangesWatched());
    a.removeListener (&first);
    EXPECT_FALSE (KST_Parameter::areChangesWatched());
    // With no listener anywhere, the watch is off and the clock has stopped.
    EXPECT_FALSE (KST_Parameter::isChangeClockRunning());

    first.events.clear();
    // Written while unwatched, then the listener is added. The wait below shows the 0.9 still
    // arrives.
    std::thread ([&a] { a.setValue (0.9f); }).join();
    a.addListener (&first);
    ASSERT_TRUE (tolvane_test::runMessageLoopUntil ([&] { return ! first.events.empty(); }));
    EXPECT_EQ (first.events.back().value, 0.9f);
    a.removeListener (&first);
    // Removing the last listener leaves the static watch off again.
    EXPECT_FALSE (KST_Parameter::areChangesWatched());
}

// A listening control costs no tick while nothing changes: a change from another thread (the
// host's automation) wakes the message thread's clock, which tells the listener and then stops
// again, as often as changes come.
TEST (ParameterListenersThreads, AChangeFromAnotherThreadWakesTheClockThatStopsOnceAllIsQuiet)
{
    ParameterRig rig;
    RecordingListener listener;
    auto& p = rig.at (adsr1Sustain);
    p.addListener (&listener);

    // A listener with nothing changed: neither the parameter change clock nor the display timer's
    // clock runs.
    tolvane_test::runMessageLoopFor (50);
    EXPECT_TRUE (listener.events.empty());
    EXPECT_FALSE (KST_Parameter::isChangeClockRunning());
    EXPECT_FALSE (KST_DisplayTimer::isClockRunning());

    for (const float moved : { 0.3f, 0.6f })
    {
        // Each round writes from another thread, waits for the listener to receive exactly that
        // value, then checks the clock has stopped again.
        std::thread ([&p, moved] { p.setValue (moved); }).join();
        ASSERT_TRUE (tolvane_test::runMessageLoopUntil (
            [&] { return ! listener.events.empty() && listener.events.back().value == moved; }));

        ASSERT_TRUE (tolvane_test::runMessageLoopUntil ([] { return ! KST_Parameter::isChangeClockRunning(); }));
        EXPECT_FALSE (KST_DisplayTimer::isClockRunning());
        // The wake-up count taken after the clock stopped must not grow during the next 100 of
        // idle looping. Any tick there would be a tick with nothing to tell.
        const auto wakeUps = KST_DisplayTimer::getClockWakeUps();
        tolvane_test::runMessageLoopFor (100);
        EXPECT_EQ (KST_DisplayTimer::getClockWakeUps(), wakeUps) << "ticked with nothing to tell";
    }

    ASSERT_EQ (listener.events.size(), 2u);
    // The sustain's 0.3 arrives as real 30, the same 0-to-1 to 0-to-100 mapping as 0.45 to 45
    // above.
    EXPECT_EQ (listener.events[0].real, 30.0f);
    EXPECT_TRUE (listener.events[1].changed);
    p.removeListener (&listener);
}

// A 0.2 written from another thread is still pending when the message thread writes 0.7. Only the
// 0.7 reaches the listener; the stale 0.2 is dropped instead of arriving afterwards.
TEST (ParameterListenersThreads, MessageThreadChangeCancelsAPendingUpdate)
{
    ParameterRig rig;
    RecordingListener listener;
    auto& p = rig.at (adsr1Sustain);
    p.addListener (&listener);

    std::thread ([&p] { p.setValue (0.2f); }).join();
    p.setValue (0.7f);
    tolvane_test::runMessageLoopFor (30);

    ASSERT_EQ (listener.events.size(), 1u);
    EXPECT_EQ (listener.events[0].value, 0.7f);
}

TEST (ParameterListeners, HostHearsControlWritesButNotItsOwnValues)
{
    ParameterRig rig;
    HostListener host;
    rig.processor.addListener (&host);
    auto& p = rig.at (vca1Level);

    // setValue is the host's own path into the parameter, so the host is not told of it.
    p.setValue (0.25f); // from the host: not echoed back
    EXPECT_TRUE (host.events.isEmpty());

    // A control's write.
    p.beginChangeGesture();
    // A control's write between beginChangeGesture and endChangeGesture reaches the host as three
    // callbacks in this order.
    p.setValueNotifyingHostAndListeners (0.5f);
    p.endChangeGesture();

    // With vca1Level's index as N this reads "begin N|value N 0.5|end N". The earlier 0.25 does
    // not appear.
    EXPECT_EQ (host.events.joinIntoString ("|"), "begin " + juce::String (vca1Level) + "|value "
                                                     + juce::String (vca1Level) + " 0.5|end "
                                                     + juce::String (vca1Level));
    rig.processor.removeListener (&host);
}
