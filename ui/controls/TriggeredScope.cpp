#include "ui/controls/TriggeredScope.h"

#include "core/framework/KST_DisplayWorker.h"
#include "core/framework/KST_ScopeFeed.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace drow
{
    namespace
    {
        constexpr int readChunk = 1024;
        // Four samples per pixel column put a full cycle of a 40 Hz bass on a 290-pixel trace.
        constexpr int samplesPerPixel = 4;
        constexpr int sliceIntervalMs = 10;
        // The frame's redraw interval: how often a silent scope looks for sound.
        constexpr int quietFrameMs = 25;
        constexpr float traceThickness = 1.5f;

        bool scopeSamplesAreZero (const float* samples, int count) noexcept
        {
            for (int i = 0; i < count; ++i)
                if (samples[i] != 0.0f)
                    return false;
            return true;
        }
    }

    // Everything here belongs to the render thread, except the front image, which the message
    // thread reads under `imageLock`.
    struct TriggeredScope::Impl
    {
        std::vector<float> readBuffer = std::vector<float> ((size_t) readChunk);

        // The published trace: one min/max pair per pixel column.
        std::vector<float> minBuffer, maxBuffer;
        // The trace being collected.
        std::vector<float> buildMin, buildMax;
        int numColumns = 0;
        int column = 0;
        int samplesInColumn = 0;
        bool collecting = false;
        int samplesWaited = 0;
        float previousSample = 0.0f;
        bool hasPreviousSample = false;
        // Whether the trace being collected holds anything but zeros.
        bool collectedSound = false;
        // Whether the published trace is the flat line of silence.
        bool publishedFlat = true;

        bool traceChanged = true;
        float renderedZoom = -1.0f;
        std::uint32_t renderedColour = 0;

        juce::Image backImage;
        juce::CriticalSection imageLock;
        juce::Image frontImage;
        std::atomic<bool> imageChanged { false };

        void restartTrace() noexcept
        {
            collecting = false;
            column = 0;
            samplesInColumn = 0;
            samplesWaited = 0;
            collectedSound = false;
        }

        void setNumColumns (int newNumColumns)
        {
            numColumns = newNumColumns;
            for (auto* buffer : { &minBuffer, &maxBuffer, &buildMin, &buildMax })
                buffer->assign ((size_t) numColumns, 0.0f);
            restartTrace();
            publishedFlat = true;
            traceChanged = true;
        }

        void clearTrace() noexcept
        {
            for (auto* buffer : { &minBuffer, &maxBuffer, &buildMin, &buildMax })
                std::fill (buffer->begin(), buffer->end(), 0.0f);
            restartTrace();
            hasPreviousSample = false;
            publishedFlat = true;
            traceChanged = true;
        }

        bool shouldStartTrace (float sample, int mode) noexcept
        {
            // The first sample after a reset has nothing to cross from.
            const bool risingZeroCrossing = hasPreviousSample && previousSample <= 0.0f && sample > 0.0f;
            previousSample = sample;
            hasPreviousSample = true;

            // Silence or DC never crosses zero; after a trace's worth of waiting the trace runs
            // anyway so the display does not freeze on an old waveform.
            return mode == None || risingZeroCrossing || ++samplesWaited >= numColumns * samplesPerPixel;
        }

        void consume (const float* samples, int numSamples, int mode) noexcept
        {
            if (numColumns <= 0)
                return;

            for (int i = 0; i < numSamples; ++i)
            {
                const float sample = samples[i];

                if (! collecting)
                {
                    if (! shouldStartTrace (sample, mode))
                        continue;

                    restartTrace();
                    collecting = true;
                }
                else
                {
                    previousSample = sample;
                    hasPreviousSample = true;
                }

                auto& lo = buildMin[(size_t) column];
                auto& hi = buildMax[(size_t) column];
                collectedSound = collectedSound || sample != 0.0f;

                if (samplesInColumn == 0)
                {
                    lo = sample;
                    hi = sample;
                }
                else
                {
                    lo = std::min (lo, sample);
                    hi = std::max (hi, sample);
                }

                if (++samplesInColumn < samplesPerPixel)
                    continue;

                samplesInColumn = 0;

                if (++column == numColumns)
                    publishTrace();
            }
        }

        // The collected trace becomes the published one; a trace equal to the one on show (the
        // flat line of silence, above all) is not drawn again.
        void publishTrace() noexcept
        {
            // Compared as bytes: the standard library's comparison of vectors does not build
            // with every compiler the project uses.
            auto sameFloats = [] (const std::vector<float>& a, const std::vector<float>& b)
            { return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0; };
            const bool same = sameFloats (buildMin, minBuffer) && sameFloats (buildMax, maxBuffer);
            std::swap (buildMin, minBuffer);
            std::swap (buildMax, maxBuffer);
            publishedFlat = ! collectedSound;
            restartTrace();
            traceChanged = traceChanged || ! same;
        }

        void render (int width, int height, float zoom, juce::Colour colour)
        {
            if (! backImage.isValid() || backImage.getWidth() != width || backImage.getHeight() != height)
                backImage = juce::Image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
            else
                backImage.clear (backImage.getBounds());

            {
                juce::Graphics g (backImage);
                g.setColour (colour);

                const auto h = (float) height;
                const auto toY = [h, zoom] (float sample) { return (1.0f - (zoom * sample * 0.5f + 0.5f)) * h; };
                float previousTop = 0.0f, previousBottom = 0.0f;

                for (int x = 0; x < std::min (width, numColumns); ++x)
                {
                    const float top = toY (maxBuffer[(size_t) x]);
                    const float bottom = toY (minBuffer[(size_t) x]);
                    float drawTop = top, drawBottom = bottom;

                    // Reach over to the previous column so steep edges stay one connected line.
                    if (x > 0)
                    {
                        drawTop = std::min (drawTop, previousBottom);
                        drawBottom = std::max (drawBottom, previousTop);
                    }

                    g.fillRect (juce::Rectangle<float> ((float) x, drawTop - traceThickness * 0.5f, 1.0f,
                                                        drawBottom - drawTop + traceThickness));
                    previousTop = top;
                    previousBottom = bottom;
                }
            }

            {
                const juce::ScopedLock sl (imageLock);
                std::swap (frontImage, backImage);
            }

            imageChanged.store (true);
        }
    };

    TriggeredScope::TriggeredScope (ScopeFeed& feedToRead)
        : impl (std::make_unique<Impl>()), feed (feedToRead), worker (feedToRead.getDisplayWorker())
    {
        if (worker != nullptr)
            worker->addClient (this);
    }

    TriggeredScope::~TriggeredScope()
    {
        // Waits for a slice in progress, so the worker never sees a dead scope.
        if (worker != nullptr)
            worker->removeClient (this);

        stopTimer();
    }

    void TriggeredScope::setVerticalZoomFactor (float newVerticalZoomFactor)
    {
        verticalZoomFactor.store (newVerticalZoomFactor);
    }

    void TriggeredScope::setTriggerMode (TriggerMode newMode)
    {
        triggerMode.store (newMode);
    }

    void TriggeredScope::setTraceColour (juce::Colour newColour)
    {
        traceColour.store (newColour.getARGB());
    }

    void TriggeredScope::setBackgroundColour (juce::Colour newColour)
    {
        backgroundColour.store (newColour.getARGB());
    }

    void TriggeredScope::paint (juce::Graphics& g)
    {
        const juce::ScopedLock sl (impl->imageLock);

        if (impl->frontImage.isValid())
            g.drawImageAt (impl->frontImage, 0, 0);
    }

    void TriggeredScope::resized()
    {
        renderWidth.store (getWidth());
        renderHeight.store (getHeight());
    }

    int TriggeredScope::useTimeSlice()
    {
        auto& d = *impl;
        const int width = renderWidth.load();
        const int height = renderHeight.load();

        if (width != d.numColumns)
            d.setNumColumns (width);

        if (feed.takeResetRequest())
            d.clearTrace();

        // Bounded so a producer that never pauses cannot keep the slice going forever.
        const int mode = triggerMode.load();
        bool heardSound = false;
        for (int budget = ScopeFeed::capacity; budget > 0;)
        {
            const int numRead = feed.read (d.readBuffer.data(), std::min (readChunk, budget));
            if (numRead == 0)
                break;

            heardSound = heardSound || ! scopeSamplesAreZero (d.readBuffer.data(), numRead);
            d.consume (d.readBuffer.data(), numRead, mode);
            budget -= numRead;
        }

        const float zoom = verticalZoomFactor.load();
        const auto colour = traceColour.load();

        if (width > 0 && height > 0 && (d.traceChanged || zoom != d.renderedZoom || colour != d.renderedColour))
        {
            d.render (width, height, zoom, juce::Colour (colour));
            d.traceChanged = false;
            d.renderedZoom = zoom;
            d.renderedColour = colour;
        }

        // Silence on show and silence coming in: nothing can change before the sound does, and
        // the frame shows no more than one trace per redraw.
        if (! heardSound && ! d.collectedSound && d.publishedFlat && ! d.traceChanged)
            return KST_DisplayWorker::quietWaitMs (quietFrameMs);
        return sliceIntervalMs;
    }

    void TriggeredScope::timerCallback()
    {
        if (impl->imageChanged.exchange (false))
            repaint();
    }
}
