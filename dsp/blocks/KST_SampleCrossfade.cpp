#include "dsp/blocks/KST_SampleCrossfade.h"

#include "core/framework/KST_SampleData.h"

namespace
{
    constexpr int initialSavedFrames = 44100;

    // Copies a saved region back over the sample's channels (zeros when the saved buffer is
    // marked clear), then clears the saved buffer. Out-of-range regions are left alone.
    void writeBack (juce::AudioBuffer<float>& audio, juce::AudioBuffer<float>& saved, int position, int count)
    {
        if (count > 0 && position >= 0 && position + count <= audio.getNumSamples() && count <= saved.getNumSamples())
            for (int c = 0; c < audio.getNumChannels(); ++c)
                audio.copyFrom (c, position, saved, c, 0, count);

        saved.clear();
    }

    // Keeps the allocation when the new size fits in it.
    void resizeCleared (juce::AudioBuffer<float>& buffer, int frames)
    {
        buffer.setSize (2, frames, false, false, true);
        buffer.clear();
    }
}

// A retrigger saves at most maxRetriggerFrames (see build), so that is all its buffer needs:
// every instance makes one, and zeroing room it never uses only costs its creation. The loop's
// buffer starts empty: a sample to loop arrives with its own (makeLoopCapacity), made and
// installed off the audio thread, so none of the 44100 frames made here would ever be used.
SampleLoopBuffer::SampleLoopBuffer()
    : retriggerSaved (2, maxRetriggerFrames),
      loopSaved (2, 0),
      fadeOut (2, maxRetriggerFrames),
      fadeIn (2, maxRetriggerFrames)
{
    retriggerSaved.clear();
    loopSaved.clear();
    fadeOut.clear();
    fadeIn.clear();
}

SampleLoopBuffer::~SampleLoopBuffer() = default;

int SampleLoopBuffer::build (KST_SampleData& sample, int startFrame, int currentFrame, float startGain)
{
    if (retriggerActive)
        restoreRetrigger (sample, retriggerCount);

    if (sample.audio == nullptr)
        return 0;

    auto& audio = *sample.audio;

    int count = juce::jlimit (0, maxRetriggerFrames, sample.length - currentFrame - maxRetriggerFrames);
    // A start this close to the end of the audio would write past it.
    count = juce::jlimit (0, count, audio.getNumSamples() - startFrame);
    if (startFrame < 0 || currentFrame < 0)
        count = 0;

    retriggerCount = count;
    resizeCleared (retriggerSaved, count);

    if (count <= 0)
        return count;

    for (int c = 0; c < audio.getNumChannels(); ++c)
    {
        // The continuation of the old playback, fading out from the start gain.
        fadeOut.copyFrom (c, 0, audio, c, currentFrame, count);
        if (crossfadeOnRetrigger)
            fadeOut.applyGainRamp (c, 0, count, startGain, 0.0f);
        else
            fadeOut.clear (c, 0, count);

        // The new start, saved before it is overwritten.
        fadeIn.copyFrom (c, 0, audio, c, startFrame, count);
        retriggerSaved.copyFrom (c, 0, fadeIn, c, 0, count);

        fadeOut.addFrom (c, 0, fadeIn, c, 0, count);
        audio.copyFrom (c, startFrame, fadeOut, c, 0, count);

        retriggerActive = true;
        retriggerPosition = startFrame;
    }

    return count;
}

void SampleLoopBuffer::buildLoop (KST_SampleData& sample, int count, int loopStartFrame, int loopEndFrame)
{
    if (sample.audio == nullptr)
        return;

    auto& audio = *sample.audio;

    // The frames before the loop start and before the loop end must lie inside the audio and
    // must not overlap, since the end frames are rewritten from the start frames in place.
    const int a = juce::jmin (count, loopStartFrame, loopEndFrame - loopStartFrame);
    if (a <= 0 || loopEndFrame > audio.getNumSamples())
        return;

    resizeCleared (loopSaved, a);

    const int from = loopStartFrame - a;
    const int to = loopEndFrame - a;
    const float rise = 1.0f / (float) a;
    const float fall = (0.0f - 1.0f) / (float) a;

    for (int c = 0; c < audio.getNumChannels(); ++c)
    {
        loopSaved.copyFrom (c, 0, audio, c, to, a);

        const float* before = audio.getReadPointer (c, from);
        float* end = audio.getWritePointer (c, to);
        float fadeInGain = 0.0f, fadeOutGain = 1.0f;

        for (int j = 0; j < a; ++j)
        {
            const float in = before[j] * fadeInGain;
            const float out = end[j] * fadeOutGain;
            end[j] = in + out;
            fadeInGain += rise;
            fadeOutGain += fall;
        }

        loopPosition = to;
    }

    loopActive = true;
}

void SampleLoopBuffer::restoreRetrigger (KST_SampleData& sample, int count)
{
    if (sample.audio != nullptr)
        writeBack (*sample.audio, retriggerSaved, retriggerPosition, count);
    else
        retriggerSaved.clear();

    retriggerActive = false;
    retriggerPosition = -1;
}

void SampleLoopBuffer::restoreLoop (KST_SampleData& sample, int count)
{
    if (sample.audio != nullptr)
        writeBack (*sample.audio, loopSaved, loopPosition, count);
    else
        loopSaved.clear();

    loopActive = false;
}

void SampleLoopBuffer::restoreAll (KST_SampleData& sample)
{
    // Newest region first, so overlapping regions unwind to the loaded audio.
    if (retriggerActive)
        restoreRetrigger (sample, retriggerCount);
    if (loopActive)
        restoreLoop (sample, loopCount);
}

void SampleLoopBuffer::clearSaved()
{
    retriggerSaved.clear();
    loopSaved.clear();
    retriggerActive = false;
    loopActive = false;
}

std::unique_ptr<juce::AudioBuffer<float>> SampleLoopBuffer::makeLoopCapacity (int sampleFrames)
{
    auto buffer = std::make_unique<juce::AudioBuffer<float>> (2, juce::jmax (initialSavedFrames, sampleFrames / 2 + 1));
    buffer->clear();
    return buffer;
}

void SampleLoopBuffer::installLoopCapacity (std::unique_ptr<juce::AudioBuffer<float>>& replacement)
{
    if (replacement == nullptr || loopActive)
        return;

    std::swap (loopSaved, *replacement);
}
