// The shared clock of the editors' polling timers: wake-ups shared across periods, and timers
// that stop or go away during a tick.
#include "TestHelpers.h"

#include "core/framework/KST_DisplayTimer.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <set>
#include <vector>

namespace
{
    // Counts its ticks, notes the clock's wake-up of the last one and runs what it is given.
    struct CountingDisplayTimer final : KST_DisplayTimer
    {
        int ticks = 0;
        juce::uint64 lastWakeUp = 0;
        std::function<void()> onTick;

        ~CountingDisplayTimer() override { stopTimer(); }

        void timerCallback() override
        {
            ++ticks;
            lastWakeUp = getClockWakeUps();
            if (onTick)
                onTick();
        }
    };
}

TEST (DisplayTimer, ASlowerTimerTicksOnTheWakeUpsOfAFasterOneAndTheClockStopsWithTheLastTimer)
{
    EXPECT_FALSE (KST_DisplayTimer::isClockRunning());

    CountingDisplayTimer fast, slow;
    std::set<juce::uint64> fastWakeUps;
    std::vector<juce::uint64> slowWakeUps;
    fast.onTick = [&] { fastWakeUps.insert (fast.lastWakeUp); };
    slow.onTick = [&] { slowWakeUps.push_back (slow.lastWakeUp); };

    fast.startTimer (10);
    // Out of phase with the fast timer's ticks: without sharing it would wake on its own.
    tolvane_test::runMessageLoopFor (5);
    slow.startTimer (50);
    EXPECT_TRUE (KST_DisplayTimer::isClockRunning());
    EXPECT_EQ (KST_DisplayTimer::getNumRunning(), 2);

    const auto wakeUpsBefore = KST_DisplayTimer::getClockWakeUps();
    const int fastBefore = fast.ticks;
    ASSERT_TRUE (tolvane_test::runMessageLoopUntil ([&] { return slow.ticks >= 6; }, 5000));
    ASSERT_TRUE (tolvane_test::runMessageLoopUntil ([&] { return fast.lastWakeUp > slow.lastWakeUp; }, 5000));

    // A timer may tick up to a quarter of its period early to share a wake-up: after a late
    // wake-up of the clock and a quick one to catch up, the slow one can be due one wake-up
    // before the fast one, never further from it.
    for (const auto wakeUp : slowWakeUps)
        EXPECT_TRUE (fastWakeUps.count (wakeUp) != 0 || fastWakeUps.count (wakeUp + 1) != 0)
            << "the slow timer ticked on wake-up " << wakeUp << " with no tick of the fast one on it or the next";
    // Both keep their own pace: the fast one ticks about five times for each tick of the slow
    // one (the bound leaves room for a message thread held up now and then).
    EXPECT_GE (fast.ticks - fastBefore, 3 * slow.ticks);
    EXPECT_GE (KST_DisplayTimer::getClockWakeUps() - wakeUpsBefore, (juce::uint64) slow.ticks);

    slow.stopTimer();
    EXPECT_TRUE (KST_DisplayTimer::isClockRunning());
    fast.stopTimer();
    EXPECT_FALSE (KST_DisplayTimer::isClockRunning());
    EXPECT_EQ (KST_DisplayTimer::getNumRunning(), 0);
    EXPECT_EQ (fast.getTimerInterval(), 0);

    // Stopped timers stay stopped.
    const int fastTicks = fast.ticks, slowTicks = slow.ticks;
    tolvane_test::runMessageLoopFor (60);
    EXPECT_EQ (fast.ticks, fastTicks);
    EXPECT_EQ (slow.ticks, slowTicks);
}

TEST (DisplayTimer, TimersStoppedDeletedOrRestartedDuringATickAreHandledSafely)
{
    // Three timers due on the same wake-up; the first deletes the second, stops the third and
    // restarts itself at a new period.
    CountingDisplayTimer first;
    auto second = std::make_unique<CountingDisplayTimer>();
    CountingDisplayTimer third;
    first.onTick = [&]
    {
        second.reset();
        third.stopTimer();
        first.startTimer (30);
    };

    first.startTimer (20);
    second->startTimer (20);
    third.startTimer (20);
    ASSERT_TRUE (tolvane_test::runMessageLoopUntil ([&] { return first.ticks >= 3; }));

    EXPECT_EQ (second, nullptr);
    EXPECT_EQ (third.ticks, 0);
    EXPECT_FALSE (third.isTimerRunning());
    EXPECT_EQ (first.getTimerInterval(), 30);
    EXPECT_EQ (KST_DisplayTimer::getNumRunning(), 1);

    // A timer stopped and started again within one tick keeps running, once.
    first.onTick = nullptr;
    third.onTick = [&]
    {
        third.stopTimer();
        third.startTimer (20);
    };
    third.startTimer (20);
    ASSERT_TRUE (tolvane_test::runMessageLoopUntil ([&] { return third.ticks >= 3; }));
    EXPECT_EQ (KST_DisplayTimer::getNumRunning(), 2);

    first.stopTimer();
    third.stopTimer();
    EXPECT_FALSE (KST_DisplayTimer::isClockRunning());
}

// A display in a window ticks on the window's frames, which wake the message thread anyway; the
// clock's own timer then only looks now and then whether the window is still there. Out of a
// window, and once its window has closed, the display keeps ticking on the clock's own timer.
TEST (DisplayTimer, ADisplayInAWindowTicksOnItsFramesAndOutOfItOnTheClocksOwnTimer)
{
    struct DisplayInAWindow final : juce::Component,
                                    KST_DisplayTimer
    {
        int ticks = 0;
        ~DisplayInAWindow() override { stopTimer(); }
        void timerCallback() override { ++ticks; }
    };

    DisplayInAWindow display;
    display.setBounds (0, 0, 40, 30);
    display.startTimer (20);
    const auto ticksOn = [&display] (int more)
    {
        const int target = display.ticks + more;
        return tolvane_test::runMessageLoopUntil ([&] { return display.ticks >= target; });
    };

    ASSERT_TRUE (ticksOn (3));
    EXPECT_FALSE (KST_DisplayTimer::isClockOnFrames());

    display.addToDesktop (0);
    display.setVisible (true);
    // The clock finds the window at its next tick.
    ASSERT_TRUE (tolvane_test::runMessageLoopUntil ([] { return KST_DisplayTimer::isClockOnFrames(); }));
    ASSERT_TRUE (ticksOn (5));
    EXPECT_TRUE (KST_DisplayTimer::isClockOnFrames());

    display.removeFromDesktop();
    ASSERT_TRUE (tolvane_test::runMessageLoopUntil ([] { return ! KST_DisplayTimer::isClockOnFrames(); }));
    ASSERT_TRUE (ticksOn (3));
    EXPECT_TRUE (KST_DisplayTimer::isClockRunning());

    display.stopTimer();
    EXPECT_FALSE (KST_DisplayTimer::isClockRunning());
}
