/*
 * Tests the path from audio samples to scope pixels. ScopeSampleFifo is a fixed-capacity queue
 * that must keep only the newest samples when overfilled and must honour clears, both alone and
 * with a producer thread racing its consumer. TriggeredScope draws from a ScopeFeed that the
 * fixture drives by calling useTimeSlice itself. A last test runs it with a display worker, an
 * audio thread and the message thread all at once. Samples are counting ramps or sines, so each
 * popped run can be checked value by value. Each snapshot is reduced to the span of rows holding
 * opaque pixels.
 */
#include <gtest/gtest.h>

#include "core/framework/KST_DisplayWorker.h"
#include "core/framework/KST_ScopeFeed.h"
#include "core/framework/ScopeSampleFifo.h"
#include "ui/controls/TriggeredScope.h"

#include <atomic>
#include <cmath>
#include <numeric>
#include <thread>
#include <vector>

namespace
{
    std::vector<float> ramp (int first, int count)
    {
        std::vector<float> values ((size_t) count);
        // The values are first, first+1 and so on, so any dropped, repeated or reordered sample
        // shows up as a break in the run.
        std::iota (values.begin(), values.end(), (float) first);
        return values;
    }

    std::vector<float> popAll (drow::ScopeSampleFifo& fifo)
    {
        // Twice the capacity asks for more than the queue can hold, so one pop drains it. The
        // vector is then cut down to the count that pop returned.
        std::vector<float> out ((size_t) fifo.getCapacity() * 2);
        out.resize ((size_t) fifo.pop (out.data(), (int) out.size()));
        return out;
    }

    // ---- ScopeSampleFifo --------------------------------------------------------------------

    struct OverfillCase
    {
        const char* name;
        int totalSamples;
        int blockSize;
    };

    class ScopeSampleFifoOverfill : public testing::TestWithParam<OverfillCase>
    {
    };

    TEST_P (ScopeSampleFifoOverfill, KeepsTheNewestSamplesInOrder)
    {
        const auto& c = GetParam();
        drow::ScopeSampleFifo fifo (16);
        ASSERT_EQ (fifo.getCapacity(), 16);

        const auto input = ramp (0, c.totalSamples);
        // Pushes in blocks of blockSize, with a shorter last block: 45 samples in blocks of 7 are
        // six blocks of 7 and one of 3.
        for (int start = 0; start < c.totalSamples; start += c.blockSize)
            fifo.push (input.data() + start, std::min (c.blockSize, c.totalSamples - start));

        // A capacity of 16 keeps the last 16 pushed. For 45 samples that is values 29 to 44.
        const int kept = std::min (c.totalSamples, 16);
        EXPECT_EQ (fifo.getNumReady(), kept);
        EXPECT_EQ (popAll (fifo), ramp (c.totalSamples - kept, kept));
        EXPECT_EQ (fifo.getNumReady(), 0);
    }

    // The lambda names each instance after its case's name field.
    INSTANTIATE_TEST_SUITE_P (Cases, ScopeSampleFifoOverfill,
                              testing::Values (OverfillCase { "underfilled", 10, 3 },
                                               OverfillCase { "exactlyFull", 16, 4 },
                                               OverfillCase { "overfilledInBlocks", 45, 7 },
                                               OverfillCase { "oneBlockLargerThanCapacity", 40, 40 },
                                               OverfillCase { "manyWraps", 1000, 64 }),
                              [] (const auto& testCase) { return std::string (testCase.param.name); });

    TEST (ScopeSampleFifo, OverfillAfterAPartialReadDropsOnlyTheOldest)
    {
        drow::ScopeSampleFifo fifo (16);
        const auto first = ramp (0, 10);
        fifo.push (first.data(), 10);

        float out[4];
        // Popping 4 of the 10 leaves values 4 to 9 queued.
        ASSERT_EQ (fifo.pop (out, 4), 4);
        EXPECT_EQ (out[3], 3.0f);

        const auto second = ramp (10, 20);
        fifo.push (second.data(), 20);
        // The 6 left plus 20 pushed make 26, ten over capacity. Values 4 to 13 go and 14 to 29
        // remain, so only the oldest are dropped.
        EXPECT_EQ (popAll (fifo), ramp (14, 16));
    }

    TEST (ScopeSampleFifo, ClearDiscardsOnlyWhatWasPushedBeforeIt)
    {
        drow::ScopeSampleFifo fifo (16);
        const auto before = ramp (0, 12);
        fifo.push (before.data(), 12);
        // A clear must read as empty at once, before any pop.
        fifo.requestClear();
        EXPECT_EQ (fifo.getNumReady(), 0);

        const auto after = ramp (100, 3);
        fifo.push (after.data(), 3);
        EXPECT_EQ (popAll (fifo), after);

        // A clear of an already drained queue leaves later samples alone, across a wrap.
        fifo.requestClear();
        const auto wrapped = ramp (200, 14);
        fifo.push (wrapped.data(), 14);
        EXPECT_EQ (popAll (fifo), wrapped);
    }

    TEST (ScopeSampleFifo, IgnoresEmptyAndNullBlocks)
    {
        drow::ScopeSampleFifo fifo (8);
        // A null pointer, a zero count and a negative count must each leave the queue empty, and a
        // pop into null must return 0.
        fifo.push (nullptr, 5);
        const float one = 1.0f;
        fifo.push (&one, 0);
        fifo.push (&one, -3);
        EXPECT_EQ (fifo.getNumReady(), 0);
        EXPECT_EQ (fifo.pop (nullptr, 4), 0);
    }

    // The producer writes a running count into a small queue while the consumer drains it in
    // uneven chunks and now and then stalls, so the producer keeps overwriting slots the consumer
    // is copying. Every pop must still be a run of consecutive values, later than everything
    // popped before.
    TEST (ScopeSampleFifoThreads, ConcurrentOverrunsNeverYieldStaleOrTornRuns)
    {
        drow::ScopeSampleFifo fifo (256);
        constexpr int limit = 1 << 24; // every count stays exactly representable as a float
        std::atomic<bool> consumerDone { false }, producerDone { false };

        std::thread producer (
            [&]
            {
            float block[64];
            // The producer stops at limit or once the consumer is done, whichever comes first.
            for (int next = 0; next + 64 <= limit && ! consumerDone.load(); next += 64)
            {
                for (int i = 0; i < 64; ++i)
                    block[i] = (float) (next + i);
                fifo.push (block, 64);

                // A clear every 997 blocks, starting with the first, discards queued samples. The
                // consumer may see that as a gap between pops but never inside one.
                if ((next / 64) % 997 == 0)
                    fifo.requestClear();
                std::this_thread::yield();
            }
            producerDone.store (true);
        });

        std::vector<float> out (300);
        float lastSeen = -1.0f;
        long long received = 0, gaps = 0;
        bool runsConsecutive = true, increasing = true;

        for (int chunk = 1, round = 0; received < (1 << 20); chunk = chunk % 300 + 7, ++round)
        {
            // producerDone is read before the pop. An empty pop after it was seen true therefore
            // means nothing more can arrive, and the loop may end.
            const bool finished = producerDone.load();
            const int n = fifo.pop (out.data(), chunk);

            for (int i = 1; i < n; ++i)
                runsConsecutive = runsConsecutive && out[(size_t) i] == out[(size_t) i - 1] + 1.0f;
            if (n > 0)
            {
                // A first value other than lastSeen + 1 means samples were overwritten or cleared
                // between pops. Such gaps are counted, not failed.
                gaps += out[0] != lastSeen + 1.0f ? 1 : 0;
                // Each pop must start past everything popped before. lastSeen starts at -1, so a
                // first value of 0 passes.
                increasing = increasing && out[0] > lastSeen;
                lastSeen = out[(size_t) n - 1];
                received += n;
            }

            if (finished && n == 0)
                break;

            // Every 64th round the consumer spins, letting the producer overrun it. The volatile
            // counter keeps the empty loop from being optimised away.
            if (round % 64 == 0)
                for (volatile int spin = 0; spin < 20000; spin = spin + 1)
                {
                }
        }

        consumerDone.store (true);
        producer.join();
        EXPECT_TRUE (runsConsecutive);
        EXPECT_TRUE (increasing);
        EXPECT_GT (received, 0);
        // The overrun count depends on scheduling, so it is recorded as a property instead of
        // being asserted.
        RecordProperty ("overruns", (int) gaps);
    }

    // ---- TriggeredScope -------------------------------------------------------------------------

    constexpr int scopeWidth = 200;
    constexpr int scopeHeight = 100;
    // Four samples per pixel: 400 samples are 100 columns, half the trace.
    constexpr int period = 400;

    // The sine has a period of 400 samples and starts at startPhase radians.
    std::vector<float> scopeSine (int count, float amplitude, double startPhase)
    {
        std::vector<float> values ((size_t) count);
        for (int i = 0; i < count; ++i)
            values[(size_t) i] = amplitude
                                 * (float) std::sin (startPhase + juce::MathConstants<double>::twoPi * i / period);
        return values;
    }

    struct RowRange
    {
        int top = -1, bottom = -1;
        bool empty() const { return top < 0; }
    };

    RowRange drawnRows (const juce::Image& image, int firstColumn, int lastColumn)
    {
        RowRange range;
        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = firstColumn; x <= lastColumn; ++x)
                if (pixels.getPixelColour (x, y).getAlpha() > 0x40)
                {
                    // top is set at the first hit only. Rows are scanned top down, so bottom ends
                    // at the lowest hit.
                    if (range.empty())
                        range.top = y;
                    range.bottom = y;
                }
        return range;
    }

    RowRange drawnRows (const juce::Image& image)
    {
        return drawnRows (image, 0, image.getWidth() - 1);
    }

    struct ScopeFixture : testing::Test
    {
        drow::ScopeFeed scopeFeed; // no render thread: the test plays it
        drow::TriggeredScope scope { scopeFeed };

        ScopeFixture()
        {
            scope.setBounds (0, 0, scopeWidth, scopeHeight);
            // The row expectations below assume a zoom of 1 unless a test sets another.
            scope.setVerticalZoomFactor (1.0f);
        }

        void feed (const std::vector<float>& samples)
        {
            // Samples go in 64 at a time, and the last block holds the remainder.
            for (size_t start = 0; start < samples.size(); start += 64)
                scopeFeed.addSamples (samples.data() + start, (int) std::min<size_t> (64, samples.size() - start));
        }

        juce::Image snapshot() { return scope.createComponentSnapshot (scope.getLocalBounds()); }
    };

    TEST_F (ScopeFixture, ResetEmptiesTheQueueAndFlattensTheTraceOnlyWhenTheRenderSideRuns)
    {
        // 2400 samples at 4 per pixel are three widths of the 200-column trace.
        feed (scopeSine (3 * period * 2, 0.8f, 0.0));
        scope.useTimeSlice();
        const auto drawn = drawnRows (snapshot());
        ASSERT_FALSE (drawn.empty());
        // With the middle at row 50, rows more than 30 away on both sides show that the 0.8 swing
        // was drawn.
        EXPECT_LT (drawn.top, scopeHeight / 2 - 30);
        EXPECT_GT (drawn.bottom, scopeHeight / 2 + 30);

        // Samples queued before the reset must never be drawn.
        feed (scopeSine (3 * period * 2, 0.5f, 1.0));
        scopeFeed.requestReset();
        // Until the render side runs, the snapshot still shows the old trace with the same rows.
        const auto beforeRender = drawnRows (snapshot());
        EXPECT_EQ (beforeRender.top, drawn.top);
        EXPECT_EQ (beforeRender.bottom, drawn.bottom);

        scope.useTimeSlice();
        const auto flat = drawnRows (snapshot());
        ASSERT_FALSE (flat.empty());
        // After rendering, the trace lies within 2 rows of the middle, so neither the old trace
        // nor the 0.5 sine queued before the reset is drawn.
        EXPECT_GE (flat.top, scopeHeight / 2 - 2);
        EXPECT_LE (flat.bottom, scopeHeight / 2 + 2);
    }

    TEST_F (ScopeFixture, VerticalZoomScalesTheAmplitude)
    {
        feed (scopeSine (3 * period * 2, 1.0f, 0.0));

        for (const float zoom : { 0.1f, 0.35f, 1.0f })
        {
            scope.setVerticalZoomFactor (zoom);
            scope.useTimeSlice();
            const auto drawn = drawnRows (snapshot());
            SCOPED_TRACE (zoom);
            ASSERT_FALSE (drawn.empty());
            // At zoom 0.35 a full-scale sine should span rows 32.5 to 66.5, that is (0.5 ∓ 0.175)
            // × 100 with 1 off the bottom, within 2 rows.
            EXPECT_NEAR (drawn.top, (0.5f - zoom / 2) * scopeHeight, 2.0f);
            EXPECT_NEAR (drawn.bottom, (0.5f + zoom / 2) * scopeHeight - 1, 2.0f);
        }
    }

    TEST_F (ScopeFixture, RisingTriggerStartsTheTraceAtAnUpwardZeroCrossing)
    {
        // Whatever the phase the signal starts at, the peak lands a quarter period in.
        for (const double startPhase : { 0.5 * juce::MathConstants<double>::pi, juce::MathConstants<double>::pi, 4.0 })
        {
            SCOPED_TRACE (startPhase);
            scope.setTriggerMode (drow::TriggeredScope::Up);
            // The reset before each phase makes the trace come from this phase's samples, not from
            // the previous iteration's.
            scopeFeed.requestReset();
            feed (scopeSine (period * 3, 1.0f, startPhase));
            scope.useTimeSlice();
            const auto image = snapshot();

            // The first column holds the first few samples above zero.
            const auto start = drawnRows (image, 0, 0);
            EXPECT_NEAR (start.bottom, scopeHeight / 2, 2);
            EXPECT_GE (start.top, scopeHeight / 2 - 6);
            // A quarter period is 100 samples, which is 25 columns at four samples per pixel. The
            // peak lies in column 25 and the trough in column 75.
            const int quarter = period / 4 / 4;
            const auto peak = drawnRows (image, quarter, quarter);
            EXPECT_LE (peak.top, 2);
            const auto trough = drawnRows (image, 3 * quarter, 3 * quarter);
            EXPECT_GE (trough.bottom, scopeHeight - 3);
        }
    }

    // Audio thread, display worker and message thread all at once, then the scope is destroyed
    // while the worker renders it.
    TEST (TriggeredScopeThreads, SurvivesConcurrentFeedingRenderingAndDestruction)
    {
        KST_DisplayWorker worker;
        // Unlike the fixture's feed, this one is given a worker, which the checks below expect the
        // scope to register on.
        drow::ScopeFeed scopeFeed (&worker);
        auto scope = std::make_unique<drow::TriggeredScope> (scopeFeed);
        scope->setBounds (0, 0, 290, 150);
        scope->setVerticalZoomFactor (0.1f);
        // The scope put itself on the worker, which started for it.
        EXPECT_TRUE (worker.isRunning());

        std::atomic<bool> stop { false };
        std::thread audio (
            [&]
            {
            std::vector<float> block (64);
            for (int i = 0; ! stop.load(); ++i)
            {
                for (int s = 0; s < 64; ++s)
                    block[(size_t) s] = std::sin ((float) (i * 64 + s) * 0.01f);
                scopeFeed.addSamples (block.data(), 64);
                // Resets every 50 blocks come from the audio thread while the worker renders and
                // the message thread takes snapshots.
                if (i % 50 == 0)
                    scopeFeed.requestReset();
                if (i % 8 == 0)
                    std::this_thread::yield();
            }
        });

        for (int i = 0; i < 300; ++i)
        {
            // Size, zoom and trigger mode change every round on the message thread while the other
            // two threads keep running.
            scope->setSize (200 + (i % 5) * 20, 100 + (i % 3) * 25);
            scope->setVerticalZoomFactor (i % 2 == 0 ? 0.35f : 1.0f);
            scope->setTriggerMode (i % 3 == 0 ? drow::TriggeredScope::None : drow::TriggeredScope::Up);
            const auto image = scope->createComponentSnapshot (scope->getLocalBounds());
            EXPECT_TRUE (image.isValid());
            // The 1 ms sleep leaves the worker time to render between changes, so the 300 rounds
            // last at least 0.3 s.
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }

        stop.store (true);
        // The audio thread is joined before the scope is destroyed. The feed it writes to lives
        // until the end of the test.
        audio.join();
        scope.reset();
        // Its last client gone, the worker stops.
        EXPECT_EQ (worker.getNumClients(), 0);
        EXPECT_FALSE (worker.isRunning());
    }
}
