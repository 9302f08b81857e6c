#pragma once

#include <juce_events/juce_events.h>

#include <vector>

// A message-thread timer for what an open editor polls (its displays, the parameters' changes
// from other threads), with juce::Timer's interface. Every such timer of the process runs on
// one shared clock: a single juce::Timer that ticks at the shortest period of the running
// timers and, on each wake-up, ticks every timer that is due or due within a quarter of its own
// period. Displays with different periods so share the message thread's wake-ups instead of
// each waking it at times of its own. While one of the timers is a component in a window, the
// window's frames (which wake the message thread anyway) drive the clock in place of its own
// juce::Timer. Each timer keeps its period on average: a tick taken a little early or late does
// not move its schedule.
//
// Message thread only, like the components that use it. A timer may start, stop or delete any
// timer (itself included) from its callback.
class KST_DisplayTimer
{
public:
    KST_DisplayTimer();
    virtual ~KST_DisplayTimer();

    virtual void timerCallback() = 0;

    // Starts (or restarts) the timer: the first tick comes one period from now.
    void startTimer (int intervalMs);
    void stopTimer() noexcept;
    bool isTimerRunning() const noexcept { return intervalMs > 0; }
    // The period while running, 0 while stopped.
    int getTimerInterval() const noexcept { return intervalMs; }

    // How many of these timers run, and whether the shared clock runs (it runs only while one
    // does).
    static int getNumRunning();
    static bool isClockRunning();
    // Whether a window's frames drive the shared clock.
    static bool isClockOnFrames();
    // How many times the shared clock has woken the message thread so far.
    static juce::uint64 getClockWakeUps();

private:
    class Clock;

    int intervalMs = 0;
    double dueMs = 0.0;
    juce::SharedResourcePointer<Clock> clock;

    JUCE_DECLARE_NON_COPYABLE (KST_DisplayTimer)
};
