#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>
#include <juce_graphics/juce_graphics.h>

#include <atomic>
#include <memory>

// A spectrum analyser for the editor's spectrum display. The audio thread only copies
// samples into a lock-free FIFO; the analyser's own thread cuts the stream into
// half-overlapping windowed frames, transforms them and keeps the mean magnitude of the last
// four frames; the message thread draws that mean as a path on a logarithmic frequency axis.
template <typename FloatType>
class Analyser : public juce::Thread,
                 private juce::Thread::Listener
{
public:
    // fftOrder 10, 11 or 13 gives frames of 1024, 2048 or 8192 samples. The thread is not
    // started here.
    explicit Analyser (int fftOrder);
    ~Analyser() override;

    // Message thread, never while pushBlock runs. Stops the thread while the buffers change
    // (it reads them), clears the FIFO and the spectrum, then starts the thread again.
    void prepare (int fifoSize, float sampleRate);

    // Audio thread: copies channel 0 of the block into the FIFO. Never waits or allocates; a
    // block that does not fit the FIFO's free space is dropped whole.
    void pushBlock (const juce::AudioBuffer<FloatType>& block) noexcept;

    void run() override;

    // Message thread: the averaged spectrum over ten octaves from minFrequency across the
    // bounds' width, -80 dB on the bottom edge and 0 dB on the top edge.
    void createPath (juce::Path& path, juce::Rectangle<float> bounds, float minFrequency);

    // True once for every stretch in which at least one new frame was analysed.
    bool takeNewDataFlag() noexcept { return hasNewData.exchange (false); }

    int getFftSize() const noexcept { return fftSize; }
    // Samples waiting in the FIFO.
    int getNumReady() const noexcept { return fifo.getNumReady(); }

private:
    static constexpr int maxWaitMs = 100;

    void exitSignalSent() override { dataReady.signal(); }
    void analyseFrame();

    const int fftSize;
    juce::WaitableEvent dataReady;
    juce::CriticalSection pathLock;
    float sampleRate = 0.0f; // guarded by pathLock
    std::unique_ptr<juce::dsp::FFT> fft;
    juce::dsp::WindowingFunction<FloatType> window;
    juce::AudioBuffer<FloatType> fftData;
    juce::AudioBuffer<FloatType> history;
    int historyIndex = 1;
    int pollIntervalMs = maxWaitMs; // written only while the thread is stopped
    juce::AbstractFifo fifo { 48000 };
    juce::AudioBuffer<FloatType> fifoBuffer;
    FloatType* fifoData = nullptr; // fifoBuffer's channel 0 once prepared
    std::atomic<bool> hasNewData { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Analyser)
};
