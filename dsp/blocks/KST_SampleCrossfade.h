#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>

class KST_SampleData;

// The sample player's two crossfades, written straight into the sample's audio so that the
// play loop stays a plain interpolated read. The frames a region overwrites are saved first
// and written back when the region is dropped, so the audio outside live regions always
// equals what was loaded. Every operation works on each channel of the sample.
class SampleLoopBuffer
{
public:
    // Longest retrigger crossfade, in frames.
    static constexpr int maxRetriggerFrames = 256;

    SampleLoopBuffer();
    ~SampleLoopBuffer();

    // Retrigger crossfade: the frames at startFrame become the new start plus the continuation
    // from currentFrame fading out from startGain. Returns its length (0 when none was written).
    // Runs on the audio thread: it allocates nothing.
    int build (KST_SampleData& sample, int startFrame, int currentFrame, float startGain);

    // Loop crossfade of count frames: the frames before loopEndFrame fade out while the frames
    // before loopStartFrame fade in. Allocates only when count exceeds the reserved capacity.
    void buildLoop (KST_SampleData& sample, int count, int loopStartFrame, int loopEndFrame);

    // Write a live region's saved frames back (count frames) and drop the region.
    void restoreRetrigger (KST_SampleData& sample, int count);
    void restoreLoop (KST_SampleData& sample, int count);

    // Writes back whatever region is live in the sample.
    void restoreAll (KST_SampleData& sample);

    // Forgets both regions without writing anything back.
    void clearSaved();

    // A loop-save buffer big enough for any loop crossfade of a sample of sampleFrames frames
    // (the crossfade never exceeds half the sample). Made off the audio thread so that building
    // a loop there never allocates.
    static std::unique_ptr<juce::AudioBuffer<float>> makeLoopCapacity (int sampleFrames);

    // Swaps that buffer in while no loop region is live; the old one comes back in
    // `replacement`, for the caller to free off the audio thread.
    void installLoopCapacity (std::unique_ptr<juce::AudioBuffer<float>>& replacement);

    juce::AudioBuffer<float> retriggerSaved;
    juce::AudioBuffer<float> loopSaved;

    bool retriggerActive = false;
    int retriggerPosition = 0;
    int retriggerCount = 0;

    bool loopActive = false;
    int loopPosition = 0;
    int loopCount = 0;

    // Whether the old playback is heard in the retrigger crossfade; the player writes its
    // xfade switch here at the start of each process step.
    bool crossfadeOnRetrigger = true;

private:
    // Scratch for the retrigger crossfade, sized once here and reused on the audio thread.
    juce::AudioBuffer<float> fadeOut, fadeIn;
};
