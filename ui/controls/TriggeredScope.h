#pragma once

#include "core/framework/KST_DisplayTimer.h"
#include <juce_gui_basics/juce_gui_basics.h>

class KST_DisplayWorker;

#include <atomic>
#include <cstdint>

namespace drow
{
    class ScopeFeed;

    // The oscillator page's triggered oscilloscope. The audio thread feeds it through the
    // processor's scope feed, a lock-free FIFO that drops its oldest samples when full; while the
    // scope exists, the feed's display worker turns the samples into min/max columns and a
    // message-thread timer repaints. The audio thread never touches the render thread's buffers:
    // a reset is a request that the render thread carries out. A trace equal to the one on show
    // is not drawn again, and while silence is on show and coming in, the scope looks for sound
    // only once per redraw of its frame.
    class TriggeredScope : public juce::Component,
                           public juce::TimeSliceClient,
                           private KST_DisplayTimer
    {
    public:
        enum TriggerMode
        {
            None = 0, // free running: a new trace starts as soon as the previous one is full
            Up = 1 // a trace starts at a rising zero crossing
        };

        // The feed must outlive the scope. Without a display worker in the feed nothing renders
        // until useTimeSlice is called by hand.
        explicit TriggeredScope (ScopeFeed& feed);
        ~TriggeredScope() override;

        // Message thread. A sample s is drawn at y = (1 - (zoom * s / 2 + 1/2)) * height.
        void setVerticalZoomFactor (float newVerticalZoomFactor);
        float getVerticalZoomFactor() const noexcept { return verticalZoomFactor.load(); }

        void setTriggerMode (TriggerMode newMode);
        void setTraceColour (juce::Colour newColour);
        // Kept for the frame's configuration; the scope draws only its trace and leaves the rest
        // transparent so the page behind it shows through.
        void setBackgroundColour (juce::Colour newColour);

        // The redraw timer is driven by whoever shows the scope.
        using KST_DisplayTimer::getTimerInterval;
        using KST_DisplayTimer::isTimerRunning;
        using KST_DisplayTimer::startTimer;
        using KST_DisplayTimer::stopTimer;

        void paint (juce::Graphics& g) override;
        void resized() override;
        int useTimeSlice() override;

    private:
        void timerCallback() override;

        struct Impl;
        std::unique_ptr<Impl> impl;
        ScopeFeed& feed;
        KST_DisplayWorker* worker;
        std::atomic<float> verticalZoomFactor { 1.0f };
        std::atomic<int> triggerMode { Up };
        std::atomic<std::uint32_t> traceColour { 0xff05ba6e };
        std::atomic<std::uint32_t> backgroundColour { 0xff2e3134 };
        std::atomic<int> renderWidth { 0 }, renderHeight { 0 };

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TriggeredScope)
    };
}
