#include <gtest/gtest.h>

#include "TestHelpers.h"

#include "core/engine/KST_Analyser.h"
#include "core/framework/KST_DisplayWorker.h"

#include <cmath>
#include <functional>
#include <vector>

namespace
{
    using SpectrumAnalyser = Analyser<float>;

    const juce::Rectangle<float> bounds { 10.0f, 20.0f, 1000.0f, 300.0f };
    constexpr float minFrequency = 20.0f;

    bool waitFor (const std::function<bool()>& condition, int timeoutMs = 5000)
    {
        const auto end = tolvane_test::deadlineIn (timeoutMs);
        while (! condition())
        {
            if (juce::Time::getMillisecondCounter() > end)
                return false;
            juce::Thread::sleep (1);
        }
        return true;
    }

    std::vector<float> sine (int count, double frequency, double sampleRate, float amplitude = 1.0f)
    {
        std::vector<float> samples ((size_t) count);
        for (int i = 0; i < count; ++i)
            samples[(size_t) i] = amplitude
                                  * (float) std::sin (2.0 * juce::MathConstants<double>::pi * frequency * i
                                                      / sampleRate);
        return samples;
    }

    void push (SpectrumAnalyser& analyser, const float* samples, int count)
    {
        juce::AudioBuffer<float> block (1, count);
        block.copyFrom (0, 0, samples, count);
        analyser.pushBlock (block);
    }

    // Gives the analyser slices by hand, as the display worker does, until it has analysed
    // every complete frame; the spectrum then holds still.
    void settle (SpectrumAnalyser& analyser)
    {
        for (int slices = 0; analyser.getNumReady() >= analyser.getFftSize(); ++slices)
        {
            ASSERT_LT (slices, 1000) << "the slices analyse nothing";
            analyser.useTimeSlice();
        }
    }

    // Pushes the samples in blocks, giving the analyser a slice whenever the FIFO is too full to
    // take the next block, so that nothing is dropped.
    void feed (SpectrumAnalyser& analyser, const std::vector<float>& samples, int fifoSize, int blockSize = 500)
    {
        for (int start = 0; start < (int) samples.size(); start += blockSize)
        {
            const int n = juce::jmin (blockSize, (int) samples.size() - start);
            if (analyser.getNumReady() + n > fifoSize - 1)
                settle (analyser);
            ASSERT_LE (analyser.getNumReady() + n, fifoSize - 1);
            push (analyser, samples.data() + start, n);
        }
    }

    std::vector<juce::Point<float>> pathPoints (const juce::Path& path, int* numSubPaths = nullptr)
    {
        std::vector<juce::Point<float>> points;
        int subPaths = 0;
        for (juce::Path::Iterator it (path); it.next();)
        {
            if (it.elementType == juce::Path::Iterator::startNewSubPath)
                ++subPaths;
            points.emplace_back (it.x1, it.y1);
        }
        if (numSubPaths != nullptr)
            *numSubPaths = subPaths;
        return points;
    }

    // The path's points for bins 0 .. N/2 - 1 (the path repeats bin 0 at its start).
    std::vector<juce::Point<float>> binPoints (SpectrumAnalyser& analyser)
    {
        juce::Path path;
        analyser.createPath (path, bounds, minFrequency);
        auto points = pathPoints (path);
        points.erase (points.begin());
        return points;
    }

    float levelDb (juce::Point<float> point)
    {
        return (bounds.getBottom() - point.y) / bounds.getHeight() * 80.0f - 80.0f;
    }

    float xForFrequency (double frequency)
    {
        return bounds.getX() + bounds.getWidth() / 10.0f * (float) std::log2 (frequency / minFrequency);
    }

    bool isFlatAtBottom (SpectrumAnalyser& analyser)
    {
        for (const auto& point : binPoints (analyser))
            if (point.y != bounds.getBottom())
                return false;
        return true;
    }

    // ---- Construction and the empty path ----------------------------------------------------

    TEST (Analyser, EmptyPathHasOneSubPathOfHalfFramePlusOnePointsAtTheBottomLeft)
    {
        for (int order : { 10, 11, 13 })
        {
            SCOPED_TRACE (order);
            SpectrumAnalyser analyser (order);
            const int n = 1 << order;
            EXPECT_EQ (analyser.getFftSize(), n);
            EXPECT_FALSE (analyser.takeNewDataFlag());

            juce::Path path;
            path.addRectangle (0.0f, 0.0f, 5.0f, 5.0f); // replaced, not appended to
            analyser.createPath (path, bounds, minFrequency);

            int subPaths = 0;
            const auto points = pathPoints (path, &subPaths);
            EXPECT_EQ (subPaths, 1);
            ASSERT_EQ ((int) points.size(), n / 2 + 1);
            // Before prepare the sample rate is 0, so every bin has frequency 0: left edge.
            for (const auto& point : points)
            {
                EXPECT_EQ (point.x, bounds.getX());
                EXPECT_EQ (point.y, bounds.getBottom());
            }
        }
    }

    // ---- Peak position for each FFT order ----------------------------------------------------

    struct PeakCase
    {
        int order;
        double sampleRate;
        int bin; // the sine sits on this bin's centre
    };

    class AnalyserPeak : public testing::TestWithParam<PeakCase>
    {
    };

    TEST_P (AnalyserPeak, FullScaleSineShowsZeroDbAtItsFrequency)
    {
        const auto& c = GetParam();
        const int n = 1 << c.order;
        const double frequency = c.bin * c.sampleRate / n;

        SpectrumAnalyser analyser (c.order);
        // A FIFO that is not a multiple of the hop makes reads and writes wrap at varying places.
        const int fifoSize = n + n / 2 + 37;
        analyser.prepare (fifoSize, (float) c.sampleRate);
        analyser.makeFifo();
        feed (analyser, sine (3 * n, frequency, c.sampleRate), fifoSize, 317);
        settle (analyser);

        const auto points = binPoints (analyser);
        ASSERT_EQ ((int) points.size(), n / 2);

        int peak = 1;
        for (int i = 1; i < n / 2; ++i)
            if (points[(size_t) i].y < points[(size_t) peak].y)
                peak = i;

        EXPECT_EQ (peak, c.bin);
        EXPECT_NEAR (points[(size_t) peak].x, xForFrequency (frequency), 1e-3f);
        EXPECT_NEAR (levelDb (points[(size_t) peak]), 0.0f, 0.05f);
        // The Hamming window spreads a centred sine to its neighbours at 0.23 / 0.54 of the peak
        // (a rectangular window would leave them empty) and keeps the leakage low further out.
        EXPECT_NEAR (levelDb (points[(size_t) c.bin + 1]), -7.39f, 0.1f);
        EXPECT_NEAR (levelDb (points[(size_t) c.bin - 1]), -7.39f, 0.1f);
        EXPECT_LT (levelDb (points[(size_t) c.bin + 4]), -40.0f);
        EXPECT_LT (levelDb (points[(size_t) c.bin - 4]), -40.0f);
    }

    INSTANTIATE_TEST_SUITE_P (Orders, AnalyserPeak,
                              testing::Values (PeakCase { 10, 48000.0, 32 }, // 1500 Hz
                                               PeakCase { 11, 44100.0, 100 }, // 2153.3 Hz
                                               PeakCase { 13, 96000.0, 700 }), // 8203.1 Hz
                              [] (const auto& testInfo) { return "order" + std::to_string (testInfo.param.order); });

    // ---- Averaging ---------------------------------------------------------------------------

    struct AveragingCase
    {
        int halfFrames; // samples pushed, in units of N/2
        float expectedDb; // the peak: mean of the last four frames, missing frames counting as 0
    };

    class AnalyserAveraging : public testing::TestWithParam<AveragingCase>
    {
    };

    TEST_P (AnalyserAveraging, PeakIsTheMeanOfTheLastFourFrames)
    {
        constexpr int order = 10, n = 1 << order, bin = 32;
        constexpr double sampleRate = 48000.0;
        SpectrumAnalyser analyser (order);
        analyser.prepare ((int) (2 * sampleRate), (float) sampleRate);
        analyser.makeFifo();

        feed (analyser, sine (GetParam().halfFrames * n / 2, bin * sampleRate / n, sampleRate), (int) (2 * sampleRate));
        settle (analyser);

        EXPECT_NEAR (levelDb (binPoints (analyser)[(size_t) bin]), GetParam().expectedDb, 0.05f);
    }

    // Frames overlap by half: 2 + k half frames make 1 + k frames.
    INSTANTIATE_TEST_SUITE_P (Frames, AnalyserAveraging,
                              testing::Values (AveragingCase { 2, -12.04f }, // 1 frame: 1/4
                                               AveragingCase { 3, -6.02f }, // 2 frames: 2/4
                                               AveragingCase { 4, -2.50f }, // 3 frames: 3/4
                                               AveragingCase { 5, 0.0f }, // 4 frames
                                               AveragingCase { 9, 0.0f })); // 8 frames: still the mean

    TEST (Analyser, FramesOlderThanTheLastFourAreForgotten)
    {
        constexpr int order = 10, n = 1 << order, bin = 32;
        constexpr double sampleRate = 48000.0;
        const int fifoSize = (int) (2 * sampleRate);
        SpectrumAnalyser analyser (order);
        analyser.prepare (fifoSize, (float) sampleRate);
        analyser.makeFifo();

        // Half frames 0-4 carry the sine (frames 0-3 pure, frame 4 half), the rest is silence.
        auto samples = sine (5 * n / 2, bin * sampleRate / n, sampleRate);
        samples.resize ((size_t) (9 * n / 2), 0.0f);
        feed (analyser, samples, fifoSize); // frames 0-7: frame 4 is still in the mean
        settle (analyser);
        EXPECT_GT (levelDb (binPoints (analyser)[(size_t) bin]), -40.0f);

        feed (analyser, std::vector<float> ((size_t) n / 2, 0.0f), fifoSize); // frame 8: four silent frames
        settle (analyser);
        EXPECT_TRUE (isFlatAtBottom (analyser));
    }

    // ---- FIFO --------------------------------------------------------------------------------

    // The FIFO's memory exists only once asked for after a prepare (the processor asks when the
    // displays open), and a prepare keeps it only at its size; without it every block is dropped.
    TEST (Analyser, FifoTakesBlocksOnlyOnceItsMemoryWasMadeForThePreparedSize)
    {
        SpectrumAnalyser analyser (10);
        const std::vector<float> samples (10, 0.5f);
        enum Action
        {
            none,
            make,
            prepareSmall,
            prepareLarge
        };
        struct Step
        {
            Action action;
            bool takesBlocks;
        };
        const Step steps[] = {
            { none, false },         { make, false },         { prepareSmall, false }, { make, true },
            { prepareSmall, true },  { prepareLarge, false }, { make, true },          { prepareLarge, true },
            { prepareSmall, false }, { make, true },
        };
        int index = 0;
        for (const auto step : steps)
        {
            SCOPED_TRACE (index++);
            if (step.action == make)
                analyser.makeFifo();
            else if (step.action != none)
                analyser.prepare (step.action == prepareSmall ? 1000 : 2000, 48000.0f);
            const int before = analyser.getNumReady();
            push (analyser, samples.data(), (int) samples.size());
            EXPECT_EQ (analyser.getNumReady() - before, step.takesBlocks ? 10 : 0);
        }
    }

    TEST (Analyser, PushBlockDropsABlockThatDoesNotFitWhole)
    {
        SpectrumAnalyser analyser (10);
        const std::vector<float> samples (100, 0.5f);

        push (analyser, samples.data(), 10); // before prepare there is no FIFO buffer
        EXPECT_EQ (analyser.getNumReady(), 0);

        // 100 samples hold 99 (one place stays free); fewer than N, so a slice takes nothing.
        analyser.prepare (100, 48000.0f);
        analyser.makeFifo();

        struct Step
        {
            int blockSize, readyAfter;
        };
        for (const auto step : { Step { 60, 60 }, Step { 40, 60 }, Step { 39, 99 }, Step { 1, 99 } })
        {
            SCOPED_TRACE (step.blockSize);
            push (analyser, samples.data(), step.blockSize);
            EXPECT_EQ (analyser.getNumReady(), step.readyAfter);
        }

        juce::AudioBuffer<float> noChannels (0, 10);
        analyser.prepare (100, 48000.0f);
        analyser.makeFifo();
        analyser.pushBlock (noChannels);
        EXPECT_EQ (analyser.getNumReady(), 0);
    }

    TEST (Analyser, OnlyChannelZeroIsAnalysed)
    {
        constexpr int order = 10, n = 1 << order, bin = 32;
        constexpr double sampleRate = 48000.0;
        const auto tone = sine (3 * n, bin * sampleRate / n, sampleRate);

        for (int toneChannel : { 0, 1 })
        {
            SCOPED_TRACE (toneChannel);
            SpectrumAnalyser analyser (order);
            analyser.prepare ((int) (2 * sampleRate), (float) sampleRate);
            analyser.makeFifo();

            juce::AudioBuffer<float> block (2, (int) tone.size());
            block.clear();
            block.copyFrom (toneChannel, 0, tone.data(), (int) tone.size());
            analyser.pushBlock (block);
            settle (analyser);

            // Silence on channel 0 leaves the drawn spectrum as it was: no new data.
            EXPECT_EQ (analyser.takeNewDataFlag(), toneChannel == 0);
            EXPECT_EQ (isFlatAtBottom (analyser), toneChannel == 1);
        }
    }

    // ---- Silence -----------------------------------------------------------------------------

    TEST (Analyser, SilenceAndSoundUnderTheFloorChangeNothingAndAskOnlyForTheNextDisplayFrame)
    {
        constexpr int order = 10, n = 1 << order, bin = 32;
        constexpr double sampleRate = 48000.0;
        const int fifoSize = (int) (2 * sampleRate);
        SpectrumAnalyser analyser (order);
        analyser.prepare (fifoSize, (float) sampleRate);
        analyser.makeFifo();
        constexpr int soundPollMs = 5; // two slices per hop of 512 samples at 48 kHz

        // Fresh and silent: nothing to draw, and the next look comes with the display's frame.
        feed (analyser, std::vector<float> ((size_t) (4 * n), 0.0f), fifoSize);
        const int silentWait = analyser.useTimeSlice();
        const auto due = juce::Time::getMillisecondCounter() + (juce::uint32) silentWait;
        EXPECT_TRUE (analyser.isQuiet());
        EXPECT_GE (silentWait, 1);
        EXPECT_LE (silentWait, SpectrumAnalyser::quietFrameMs);
        // On the frame clock that every silent client shares, so that they wake together.
        const auto offGrid = due % (juce::uint32) SpectrumAnalyser::quietFrameMs;
        EXPECT_LE (juce::jmin (offGrid, (juce::uint32) SpectrumAnalyser::quietFrameMs - offGrid), 1u);
        EXPECT_FALSE (analyser.takeNewDataFlag());

        // Sound: polled at the hop's pace, and the spectrum moves.
        feed (analyser, sine (4 * n, bin * sampleRate / n, sampleRate), fifoSize);
        EXPECT_EQ (analyser.useTimeSlice(), soundPollMs);
        EXPECT_FALSE (analyser.isQuiet());
        EXPECT_TRUE (analyser.takeNewDataFlag());

        // Silence again: the four averaged frames fall to the floor (that is drawn), then rest.
        feed (analyser, std::vector<float> ((size_t) (4 * n), 0.0f), fifoSize);
        settle (analyser);
        EXPECT_TRUE (analyser.takeNewDataFlag());
        EXPECT_TRUE (isFlatAtBottom (analyser));
        EXPECT_TRUE (analyser.isQuiet());

        // A hiss far under the floor (-120 dB) is analysed but draws nothing new.
        feed (analyser, sine (4 * n, bin * sampleRate / n, sampleRate, 1.0e-6f), fifoSize);
        EXPECT_EQ (analyser.useTimeSlice(), soundPollMs);
        EXPECT_FALSE (analyser.takeNewDataFlag());
        EXPECT_TRUE (isFlatAtBottom (analyser));
    }

    // ---- On the display worker ----------------------------------------------------------------

    TEST (AnalyserThreads, NewDataFlagIsSetPerAnalysedStretchAndClearedByTaking)
    {
        constexpr int n = 1024;
        SpectrumAnalyser analyser (10);
        analyser.prepare (48000, 48000.0f);
        analyser.makeFifo();
        const std::vector<float> samples ((size_t) (3 * n / 2), 0.25f); // the longest push below
        KST_DisplayWorker worker;
        worker.addClient (&analyser);

        push (analyser, samples.data(), n - 1);
        juce::Thread::sleep (50);
        EXPECT_FALSE (analyser.takeNewDataFlag()) << "no complete frame yet";

        push (analyser, samples.data(), 1);
        EXPECT_TRUE (waitFor ([&] { return analyser.takeNewDataFlag(); }));
        EXPECT_FALSE (analyser.takeNewDataFlag()) << "taking clears it";

        // Three more frames before anyone looks: one set flag, taken once.
        push (analyser, samples.data(), 3 * n / 2);
        ASSERT_TRUE (waitFor ([&] { return analyser.getNumReady() < n; }));
        worker.removeClient (&analyser);
        EXPECT_TRUE (analyser.takeNewDataFlag());
        EXPECT_FALSE (analyser.takeNewDataFlag());
    }

    // ---- Off the worker, prepared, back on it ----------------------------------------------------

    TEST (AnalyserThreads, LeavingTheWorkerMidStreamThenPreparingStartsClean)
    {
        constexpr int order = 13, n = 1 << order, bin = 100;
        constexpr double sampleRate = 48000.0;
        const auto tone = sine (2 * (int) sampleRate - n, bin * sampleRate / n, sampleRate);

        SpectrumAnalyser analyser (order);
        KST_DisplayWorker worker;
        for (int round = 0; round < 20; ++round)
        {
            SCOPED_TRACE (round);
            // Alternate sizes so that the FIFO buffer is reallocated between visits.
            const int fifoSize = round % 2 == 0 ? 2 * (int) sampleRate : 2 * (int) sampleRate + 4096;
            analyser.prepare (fifoSize, (float) sampleRate);
            analyser.makeFifo();
            worker.addClient (&analyser);
            EXPECT_TRUE (worker.isRunning());
            push (analyser, tone.data(), (int) tone.size());
            ASSERT_TRUE (waitFor ([&] { return analyser.takeNewDataFlag(); })); // the worker is mid-stream

            // Leaving waits for the slice in progress: nothing lands after it.
            worker.removeClient (&analyser);
            EXPECT_FALSE (worker.isRunning());
            analyser.prepare (fifoSize + 1000, (float) sampleRate);
            analyser.makeFifo();
            EXPECT_EQ (analyser.getNumReady(), 0);
            juce::Thread::sleep (5);
            EXPECT_TRUE (isFlatAtBottom (analyser));
        }

        // Samples that waited while it was off the worker are dropped before it comes back.
        push (analyser, tone.data(), 3 * n);
        analyser.skipWaitingSamples();
        EXPECT_EQ (analyser.getNumReady(), 0);

        // Back on the worker it analyses again.
        worker.addClient (&analyser);
        push (analyser, sine (3 * n, bin * sampleRate / n, sampleRate).data(), 3 * n);
        ASSERT_TRUE (waitFor ([&] { return analyser.getNumReady() < n; }));
        worker.removeClient (&analyser);
        EXPECT_NEAR (levelDb (binPoints (analyser)[(size_t) bin]), 0.0f, 0.05f);
    }
}
