#include "core/framework/KST_DisplayTimer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cmath>

// While one of its timers is a component in a window, the clock ticks on that window's frames,
// which wake the message thread anyway: it then needs no timer of its own, and the framework's
// timer thread no wake-ups for it. Without such a component (no window, or none on screen) a
// juce::Timer drives it.
class KST_DisplayTimer::Clock final : private juce::Timer,
                                      private juce::ComponentListener,
                                      private juce::ComponentPeer::VBlankListener
{
public:
    ~Clock() override
    {
        detachFrames();
        stopTimer();
    }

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
        // Its component may be on its way out.
        if (timer == frameTimer)
            detachFrames();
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

    bool isRunning() const noexcept { return isTimerRunning() || framePeer != nullptr; }
    bool isOnFrames() const noexcept { return framePeer != nullptr; }
    juce::uint64 getWakeUps() const noexcept { return wakeUps; }

private:
    // A timer may tick this much before its due time to share a wake-up.
    static double earlinessMs (const KST_DisplayTimer& timer) noexcept { return 0.25 * timer.intervalMs; }

    void timerCallback() override
    {
        if (framePeer == nullptr)
        {
            tick (true);
            return;
        }
        // While frames drive the clock, its timer only looks now and then for a window that
        // closed under the component: the frames then stop without a word.
        ++wakeUps;
        if (! juce::ComponentPeer::isValidPeer (framePeer) || frameComponent->getPeer() != framePeer)
            frameSourceChanged();
    }

    void onVBlank() override { tick (false); }

    void componentParentHierarchyChanged (juce::Component&) override { frameSourceChanged(); }
    void componentBeingDeleted (juce::Component&) override { frameSourceChanged(); }

    void frameSourceChanged()
    {
        detachFrames();
        updatePeriod();
    }

    // Frames come whether or not a timer is due; only one that ticks a timer counts as a wake-up.
    void tick (bool woken)
    {
        const auto now = juce::Time::getMillisecondCounterHiRes();
        if (! woken
            && std::none_of (timers.begin(), timers.end(),
                             [now] (auto* t) { return t != nullptr && t->dueMs - earlinessMs (*t) <= now; }))
            return;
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

    // The clock ticks on a window's frames, or else at the shortest period of the running
    // timers, and stops when none runs. Its timer is restarted only when its period changes: a
    // restart wakes the framework's timer thread.
    void updatePeriod()
    {
        if (ticking)
            return;

        int shortest = 0;
        for (auto* timer : timers)
            shortest = shortest == 0 ? timer->intervalMs : juce::jmin (shortest, timer->intervalMs);

        if (shortest == 0)
        {
            detachFrames();
            stopTimer();
            return;
        }

        if (framePeer == nullptr)
            attachFrames();
        const int period = framePeer != nullptr ? frameCheckMs : shortest;
        if (! isTimerRunning() || getTimerInterval() != period)
            startTimer (period);
    }

    static constexpr int frameCheckMs = 1000;

    // The first running timer that is a component in a window lends the clock its window's
    // frames.
    void attachFrames()
    {
        for (auto* timer : timers)
        {
            auto* component = dynamic_cast<juce::Component*> (timer);
            auto* peer = component != nullptr ? component->getPeer() : nullptr;
            if (peer == nullptr)
                continue;
            frameTimer = timer;
            frameComponent = component;
            framePeer = peer;
            component->addComponentListener (this);
            peer->addVBlankListener (this);
            return;
        }
    }

    void detachFrames() noexcept
    {
        // A window that has closed took its listeners with it.
        if (framePeer != nullptr && juce::ComponentPeer::isValidPeer (framePeer))
            framePeer->removeVBlankListener (this);
        if (frameComponent != nullptr)
            frameComponent->removeComponentListener (this);
        frameTimer = nullptr;
        frameComponent = nullptr;
        framePeer = nullptr;
    }

    std::vector<KST_DisplayTimer*> timers;
    KST_DisplayTimer* frameTimer = nullptr;
    juce::Component* frameComponent = nullptr;
    juce::ComponentPeer* framePeer = nullptr;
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

bool KST_DisplayTimer::isClockOnFrames()
{
    return juce::SharedResourcePointer<Clock>()->isOnFrames();
}

juce::uint64 KST_DisplayTimer::getClockWakeUps()
{
    return juce::SharedResourcePointer<Clock>()->getWakeUps();
}
