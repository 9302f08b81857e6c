#include "core/engine/KST_Analyser.h"

#include "core/framework/KST_DisplayWorker.h"

#include <cmath>

namespace
{
    template <typename FloatType>
    bool analyserSamplesAreZero (const FloatType* samples, int count) noexcept
    {
        for (int i = 0; i < count; ++i)
            if (samples[i] != (FloatType) 0)
                return false;
        return true;
    }
}

template <typename FloatType>
Analyser<FloatType>::Analyser (int fftOrder)
    : fftSize (1 << fftOrder),
      fft (std::make_unique<juce::dsp::FFT> (fftOrder)),
      // Normalised so that the window's values add up to N: a full-scale sine on a bin's
      // centre then reads 0 dB.
      window ((size_t) fftSize, juce::dsp::WindowingFunction<FloatType>::hamming, true),
      fftData (1, 2 * fftSize),
      history (5, fftSize / 2)
{
    fftData.clear();
    history.clear();
}

template <typename FloatType>
Analyser<FloatType>::~Analyser() = default;

template <typename FloatType>
void Analyser<FloatType>::prepare (int fifoSize, float newSampleRate)
{
    fifoSize = juce::jmax (1, fifoSize);
    if (fifoMemorySize == fifoSize)
    {
        juce::FloatVectorOperations::clear (fifoMemory.get(), fifoSize);
    }
    else
    {
        fifoData.store (nullptr, std::memory_order_relaxed);
        fifoMemory.free();
        fifoMemorySize = 0;
    }
    fifo.setTotalSize (fifoSize); // both positions back to 0
    preparedFifoSize = fifoSize;

    // A slice about twice per hop of N/2 samples, so that a frame waits at most half a hop.
    pollIntervalMs = newSampleRate > 0.0f
                         ? juce::jlimit (1, maxWaitMs, (int) ((float) fftSize * 250.0f / newSampleRate))
                         : maxWaitMs;

    {
        const juce::ScopedLock lock (pathLock);
        sampleRate = newSampleRate;
        fftData.clear();
        history.clear();
        silentFrames = 4;
    }
}

template <typename FloatType>
void Analyser<FloatType>::makeFifo()
{
    if (fifoMemorySize != 0 || preparedFifoSize == 0)
        return;
    const int size = preparedFifoSize;
    fifoMemory.malloc ((size_t) size);
    // Every page is written here, even where fresh memory would read as zero untouched.
    juce::FloatVectorOperations::clear (fifoMemory.get(), size);
    fifoMemorySize = size;
    fifoData.store (fifoMemory.get(), std::memory_order_release);
}

template <typename FloatType>
void Analyser<FloatType>::skipWaitingSamples() noexcept
{
    // The reader's side of the FIFO: nothing else reads while the analyser is on no worker.
    fifo.finishedRead (fifo.getNumReady());
}

template <typename FloatType>
void Analyser<FloatType>::pushBlock (const juce::AudioBuffer<FloatType>& block) noexcept
{
    const int n = block.getNumSamples();
    auto* const data = fifoData.load (std::memory_order_acquire);
    if (data == nullptr || block.getNumChannels() < 1 || n <= 0 || n > fifo.getFreeSpace())
        return;

    int start1, size1, start2, size2;
    fifo.prepareToWrite (n, start1, size1, start2, size2);
    const auto* source = block.getReadPointer (0);
    juce::FloatVectorOperations::copy (data + start1, source, size1);
    if (size2 > 0)
        juce::FloatVectorOperations::copy (data + start2, source + size1, size2);
    fifo.finishedWrite (size1 + size2);
    // Nothing is woken here (that takes a mutex): the worker comes back on its own (see prepare).
}

template <typename FloatType>
int Analyser<FloatType>::useTimeSlice()
{
    bool changed = false;
    // Bounded: an audio thread that outruns the worker cannot keep one slice going for ever.
    for (int frames = fifo.getTotalSize() / juce::jmax (1, fftSize / 2); frames > 0 && fifo.getNumReady() >= fftSize;
         --frames)
        changed = analyseFrame() || changed;

    if (changed)
        hasNewData = true;

    return isQuiet() ? KST_DisplayWorker::quietWaitMs (quietFrameMs) : pollIntervalMs;
}

template <typename FloatType>
bool Analyser<FloatType>::isQuiet() noexcept
{
    auto* const data = fifoData.load (std::memory_order_acquire);
    if (silentFrames < 4 || data == nullptr)
        return false;

    // Less than a frame waits; sound among it brings the next slice back soon.
    int start1, size1, start2, size2;
    fifo.prepareToRead (fifo.getNumReady(), start1, size1, start2, size2);
    return analyserSamplesAreZero (data + start1, size1) && analyserSamplesAreZero (data + start2, size2);
}

template <typename FloatType>
bool Analyser<FloatType>::analyseFrame()
{
    const int n = fftSize;
    const int bins = n / 2;
    auto* frame = fftData.getWritePointer (0);

    juce::FloatVectorOperations::clear (frame, 2 * n);
    int start1, size1, start2, size2;
    fifo.prepareToRead (n, start1, size1, start2, size2);
    // Samples are ready only once the memory was published.
    const auto* data = fifoData.load (std::memory_order_acquire);
    juce::FloatVectorOperations::copy (frame, data + start1, size1);
    if (size2 > 0)
        juce::FloatVectorOperations::copy (frame + size1, data + start2, size2);
    // Half the frame stays for the next one: consecutive frames overlap by half.
    fifo.finishedRead (bins);

    // A silent frame into an all-silent history changes nothing (every slot and the mean stay
    // zero): it needs no transform.
    const bool silentFrame = analyserSamplesAreZero (frame, n);
    if (silentFrame && silentFrames >= 4)
        return false;
    silentFrames = silentFrame ? silentFrames + 1 : 0;

    window.multiplyWithWindowingTable (frame, (size_t) n);
    fft->performFrequencyOnlyForwardTransform (frame);

    // Channel 0 keeps the sum of the four slots, so the mean costs one subtraction and one
    // addition per bin.
    const auto scale = (FloatType) 1 / ((FloatType) bins * (FloatType) 4);
    const auto floor = (FloatType) floorMagnitude;
    bool changed = false;
    {
        const juce::ScopedLock lock (pathLock);
        auto* mean = history.getWritePointer (0);
        auto* slot = history.getWritePointer (historyIndex);
        for (int i = 0; i < bins; ++i)
        {
            const auto before = mean[i];
            const auto value = frame[i] * scale;
            mean[i] = (before - slot[i]) + value;
            slot[i] = value;
            // Under the floor every value is drawn on the bottom edge.
            changed = changed || juce::jmax (before, floor) != juce::jmax (mean[i], floor);
        }
        historyIndex = historyIndex % 4 + 1;

        // Four silent frames in a row: every slot is zero, and so is their sum, without the
        // rounding left over from the subtractions.
        if (silentFrames >= 4)
            juce::FloatVectorOperations::clear (mean, bins);
    }
    return changed;
}

template <typename FloatType>
void Analyser<FloatType>::createPath (juce::Path& path, juce::Rectangle<float> bounds, float minFrequency)
{
    const int bins = fftSize / 2;
    path.clear();
    path.preallocateSpace (3 * bins + 8);

    const float octaveWidth = bounds.getWidth() / 10.0f;
    const float left = bounds.getX();
    const float top = bounds.getY();
    const float bottom = bounds.getBottom();

    const juce::ScopedLock lock (pathLock);
    const auto* mean = history.getReadPointer (0);
    const float binWidth = sampleRate / (float) fftSize;

    auto pointAt = [&] (int i)
    {
        const float frequency = (float) i * binWidth;
        // A non-positive minimum frequency would make every x a NaN; such bins go to the left edge.
        const float x = frequency > 0.01f && minFrequency > 0.0f
                            ? left + octaveWidth * std::log2 (frequency / minFrequency)
                            : left;
        const auto magnitude = (float) mean[i];
        const float db = magnitude > 0.0f ? juce::jmax (-80.0f, 20.0f * std::log10 (magnitude)) : -80.0f;
        return juce::Point<float> (x, bottom + (top - bottom) * (db + 80.0f) / 80.0f);
    };

    path.startNewSubPath (pointAt (0));
    for (int i = 0; i < bins; ++i)
        path.lineTo (pointAt (i));
}

template class Analyser<float>;
