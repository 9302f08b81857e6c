#include "core/framework/KST_DisplayTimer.h"

#include <algorithm>
#include <cmath>

class KST_DisplayTimer::Clock final : private juce::Timer
{
public:
    ~Clock() override { stopTimer(); }

    void add (KST_DisplayTimer* timer)
    {
        if (std::find (timers.begin(), timers.end(), timer) == timers.end())
            timers.push_back (timer);
        updatePeriod();
    }

    void remove (KST_DisplayTimer* timer) noexcept
    {
        const auto found = std::find (timers.begin(), timers.end(), timer);
        if (found == timers.end())
            return;
        // During a tick the list keeps its length: the tick is walking it.
        if (ticking)
            *found = nullptr;
        else
            timers.erase (found);
        updatePeriod();
    }

    int getNumRunning() const noexcept
    {
        return (int) std::count_if (timers.begin(), timers.end(), [] (auto* t) { return t != nullptr; });
    }

    bool isRunning() const noexcept { return isTimerRunning(); }
    juce::uint64 getWakeUps() const noexcept { return wakeUps; }

private:
    // A timer may tick this much before its due time to share a wake-up.
    static double earlinessMs (const KST_DisplayTimer& timer) noexcept { return 0.25 * timer.intervalMs; }

    void timerCallback() override
    {
        const auto now = juce::Time::getMillisecondCounterHiRes();
        ++wakeUps;
        ticking = true;
        // Timers started during the tick are appended and wait for their first period.
        const auto count = timers.size();
        for (size_t i = 0; i < count; ++i)
        {
            auto* timer = timers[i];
            if (timer == nullptr || timer->dueMs - earlinessMs (*timer) > now)
                continue;

            // On schedule: a tick taken early or late keeps the next one where it was, so the
            // period holds on average. One that fell more than a period behind (a busy message
            // thread) starts over from now.
            timer->dueMs += timer->intervalMs;
            if (timer->dueMs <= now)
                timer->dueMs = now + timer->intervalMs;
            timer->timerCallback();
        }
        ticking = false;

        timers.erase (std::remove (timers.begin(), timers.end(), nullptr), timers.end());
        updatePeriod();
    }

    // The clock ticks at the shortest period of the running timers and stops when none runs.
    // It is restarted only when that period changes: a restart wakes the framework's timer
    // thread.
    void updatePeriod()
    {
        if (ticking)
            return;

        int shortest = 0;
        for (auto* timer : timers)
            shortest = shortest == 0 ? timer->intervalMs : juce::jmin (shortest, timer->intervalMs);

        if (shortest == 0)
            stopTimer();
        else if (! isTimerRunning() || getTimerInterval() != shortest)
            startTimer (shortest);
    }

    std::vector<KST_DisplayTimer*> timers;
    bool ticking = false;
    juce::uint64 wakeUps = 0;
};

KST_DisplayTimer::KST_DisplayTimer() = default;

KST_DisplayTimer::~KST_DisplayTimer()
{
    stopTimer();
}

void KST_DisplayTimer::startTimer (int newIntervalMs)
{
    intervalMs = juce::jmax (1, newIntervalMs);
    dueMs = juce::Time::getMillisecondCounterHiRes() + intervalMs;
    clock->add (this);
}

void KST_DisplayTimer::stopTimer() noexcept
{
    if (intervalMs == 0)
        return;
    intervalMs = 0;
    clock->remove (this);
}

int KST_DisplayTimer::getNumRunning()
{
    return juce::SharedResourcePointer<Clock>()->getNumRunning();
}

bool KST_DisplayTimer::isClockRunning()
{
    return juce::SharedResourcePointer<Clock>()->isRunning();
}

juce::uint64 KST_DisplayTimer::getClockWakeUps()
{
    return juce::SharedResourcePointer<Clock>()->getWakeUps();
}
