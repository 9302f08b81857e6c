#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>
#include <juce_graphics/juce_graphics.h>

#include <atomic>
#include <memory>

// A spectrum analyser for the editor's spectrum display. The audio thread only copies
// samples into a lock-free FIFO; while an editor shows the spectrum, the process's display
// worker gives the analyser time slices in which it cuts the stream into half-overlapping
// windowed frames, transforms them and keeps the mean magnitude of the last four frames; the
// message thread draws that mean as a path on a logarithmic frequency axis. The analyser has no
// thread of its own: its owner adds it to the worker while an editor is open and removes it
// when the last one closes.
//
// Silence costs next to nothing: once the last four frames were all digital silence, frames of
// silence are skipped without a transform (they would leave every value as it is), and the
// analyser asks for its slices only once per frame of the display. A frame that leaves the
// drawn spectrum as it was (everything under the display's floor) raises no new-data flag, so
// the display does not repaint.
template <typename FloatType>
class Analyser : public juce::TimeSliceClient
{
public:
    // fftOrder 10, 11 or 13 gives frames of 1024, 2048 or 8192 samples.
    explicit Analyser (int fftOrder);
    ~Analyser() override;

    // Never while pushBlock runs, nor while the analyser is on a worker (its slices read the
    // buffers): sets the FIFO's size with nothing in it and clears the spectrum. FIFO memory of
    // that size is kept (and cleared); other memory is freed and none is made here: an instance
    // whose displays never open never touches two seconds of samples per analyser.
    void prepare (int fifoSize, float sampleRate);

    // Off the audio thread, while the analyser is on no worker: makes the prepared FIFO's memory
    // if it is not there, touching every page, so that neither the audio thread nor the worker
    // ever meets a page of it for the first time. Until then every block pushed is dropped.
    void makeFifo();

    // While the analyser is on no worker: drops the samples waiting in the FIFO (they were
    // pushed before the displays closed), so that a display that opens shows the sound from
    // then on. The audio thread may push meanwhile.
    void skipWaitingSamples() noexcept;

    // Audio thread: copies channel 0 of the block into the FIFO. Never waits or allocates; a
    // block that does not fit the FIFO's free space is dropped whole.
    void pushBlock (const juce::AudioBuffer<FloatType>& block) noexcept;

    // A slice on the display worker: analyses every whole frame waiting (at most a FIFO's
    // worth) and answers how long to wait for the next one: about half a hop while there is
    // sound, until the display's next frame while all is silent.
    int useTimeSlice() override;

    // Message thread: the averaged spectrum over ten octaves from minFrequency across the
    // bounds' width, -80 dB on the bottom edge and 0 dB on the top edge.
    void createPath (juce::Path& path, juce::Rectangle<float> bounds, float minFrequency);

    // True once for every stretch in which at least one new frame changed the drawn spectrum.
    bool takeNewDataFlag() noexcept { return hasNewData.exchange (false); }

    // Whether the spectrum is digital silence and so are the samples waiting: the slices then
    // come once per display frame. Worker side (or while the analyser is on no worker).
    bool isQuiet() noexcept;

    // The spectrum display's frame interval: how often a quiet analyser looks for sound.
    static constexpr int quietFrameMs = 50;
    // The display's floor: a mean magnitude at or under it is drawn on the bottom edge (-80 dB).
    static constexpr float floorMagnitude = 1.0e-4f;

    int getFftSize() const noexcept { return fftSize; }
    // Samples waiting in the FIFO.
    int getNumReady() const noexcept { return fifo.getNumReady(); }

private:
    static constexpr int maxWaitMs = 100;

    // Returns whether the frame changed what the display draws.
    bool analyseFrame();

    const int fftSize;
    juce::CriticalSection pathLock;
    float sampleRate = 0.0f; // guarded by pathLock
    std::unique_ptr<juce::dsp::FFT> fft;
    juce::dsp::WindowingFunction<FloatType> window;
    juce::AudioBuffer<FloatType> fftData;
    juce::AudioBuffer<FloatType> history;
    int historyIndex = 1;
    // How many of the four averaged frames in a row were all zeros (at most 4). Worker side.
    int silentFrames = 4;
    int pollIntervalMs = maxWaitMs; // written only while the analyser is on no worker
    juce::AbstractFifo fifo { 48000 };
    juce::HeapBlock<FloatType> fifoMemory;
    int fifoMemorySize = 0, preparedFifoSize = 0; // no FIFO before the first prepare
    // fifoMemory once made, for the audio thread and the worker: published after the memory is
    // written, taken back only while neither runs (prepare, destruction).
    std::atomic<FloatType*> fifoData { nullptr };
    std::atomic<bool> hasNewData { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Analyser)
};
