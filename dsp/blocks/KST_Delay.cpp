/*
 * Runs fixed-time delay rings on JUCE buffers. kst::Delay writes each block into its ring and then
 * reads the samples one delay behind in place. RingBuffer splits writing and reading into separate
 * calls. Its read finds the block just written, one delay back, through lastWriteCount. Both size
 * the ring to the delay plus one maximum block with prepareRing. Both therefore need prepare
 * before use and blocks no longer than the prepared maximum.
 */
#include "dsp/blocks/KST_Delay.h"

namespace kst
{
    namespace
    {
        // Copies numSamples from source into the ring at index, wrapping to index 0 once.
        void writeWrapped (float* ring, int length, int index, const float* source, int numSamples) noexcept
        {
            // The samples up to the ring's end go first, and the rest restart at index 0.
            // numSamples must not exceed length, or the second copy overruns.
            const int first = juce::jmin (numSamples, length - index);
            std::copy (source, source + first, ring + index);
            std::copy (source + first, source + numSamples, ring);
        }

        void readWrapped (const float* ring, int length, int index, float* destination, int numSamples) noexcept
        {
            const int first = juce::jmin (numSamples, length - index);
            std::copy (ring + index, ring + index + first, destination);
            std::copy (ring, ring + (numSamples - first), destination + first);
        }
    }

    int prepareRing (juce::AudioBuffer<float>& ring, const juce::dsp::ProcessSpec& spec, float delaySeconds)
    {
        // The delay is truncated to whole samples. For example, 5 ms at 48 kHz gives 240, and with
        // 512-sample blocks the ring is 752 long.
        const int delay = (int) ((double) delaySeconds * spec.sampleRate);
        const int length = delay + (int) spec.maximumBlockSize;
        const int channels = (int) spec.numChannels;

        if (length != ring.getNumSamples() || channels != ring.getNumChannels())
            ring.setSize (channels, length);

        // The ring is cleared even when kept, so a new prepare never replays old audio.
        ring.clear();
        return delay;
    }

    void Delay::prepare (const juce::dsp::ProcessSpec& newSpec)
    {
        spec = newSpec;
        delaySamples = prepareRing (ring, spec, delaySeconds);
        writePosition = 0;
    }

    void Delay::process (const juce::dsp::ProcessContextReplacing<float>& context)
    {
        juce::ScopedNoDenormals noDenormals;

        // A bypassed delay leaves the block untouched and does not advance its position.
        if (bypassed)
            return;

        auto& block = context.getOutputBlock();
        const int n = (int) block.getNumSamples();
        const int length = ring.getNumSamples();

        if (n <= 0 || length <= 0)
            return;

        const int channels = juce::jmin ((int) block.getNumChannels(), (int) spec.numChannels, ring.getNumChannels());
        const int count = juce::jmin (n, length);
        const int w = wrapIndex (writePosition, length);
        // The ring holds the delay plus a maximum block. Writing up to that block at w therefore
        // never overwrites the older samples about to be read from p. With delay 0, the block
        // reads back unchanged.
        const int p = wrapIndex (writePosition - delaySamples, length);

        for (int ch = 0; ch < channels; ++ch)
        {
            auto* samples = block.getChannelPointer ((size_t) ch);
            writeWrapped (ring.getWritePointer (ch), length, w, samples, count);
            readWrapped (ring.getReadPointer (ch), length, p, samples, count);
        }

        // The position advances by the full n even when count was clamped.
        writePosition = wrapIndex (writePosition + n, length);
    }

    void Delay::write (const float* samples, int numSamples) noexcept
    {
        const int length = ring.getNumSamples();

        if (bypassed || numSamples <= 0 || length <= 0)
            return;

        // Only channel 0 is written, but the position advances as process would.
        if (spec.numChannels >= 1 && ring.getNumChannels() >= 1)
            writeWrapped (ring.getWritePointer (0), length, wrapIndex (writePosition, length), samples,
                          juce::jmin (numSamples, length));

        writePosition = wrapIndex (writePosition + numSamples, length);
    }

    void Delay::reset()
    {
        ring.clear();
    }
}

void RingBuffer::prepare (juce::dsp::ProcessSpec newSpec)
{
    spec = newSpec;
    // The ring is rebuilt for the stored delay and writing restarts at 0.
    delaySamples = kst::prepareRing (buffer, spec, delaySeconds);
    writeIndex = 0;
}

void RingBuffer::write (const float* source, int numSamples)
{
    const int length = buffer.getNumSamples();

    if (numSamples > 0 && length > 0 && buffer.getNumChannels() > 0)
        kst::writeWrapped (buffer.getWritePointer (0), length, kst::wrapIndex (writeIndex, length), source,
                           juce::jmin (numSamples, length));

    // The count is kept so read can find where this block began.
    lastWriteCount = numSamples;
    writeIndex = kst::wrapIndex (writeIndex + numSamples, length);
}

void RingBuffer::read (float* destination, int numSamples)
{
    const int length = buffer.getNumSamples();

    if (numSamples <= 0 || length <= 0 || buffer.getNumChannels() == 0)
        return;

    // The read starts one delay before the start of the last write. With a 752-sample ring, 256
    // samples written at 0 and a delay of 240, it starts at wrap(-240) = 512.
    const int p = kst::wrapIndex (writeIndex - lastWriteCount - delaySamples, length);
    kst::readWrapped (buffer.getReadPointer (0), length, p, destination, juce::jmin (numSamples, length));
}
