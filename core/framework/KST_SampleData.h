#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>

// What the sample player reads of a sample held in memory. The library's sample derives from
// it and adds its record and analysis; the player writes its crossfades into `audio` and
// restores them afterwards.
class KST_SampleData
{
public:
    KST_SampleData() = default;
    virtual ~KST_SampleData() = default;

    // The root note that playback transposes from (the library record's MIDI note).
    virtual int getRootNoteForPlayback() const noexcept = 0;

    // min(file channels, 2) channels of length + 4 frames; none when the file has no audio.
    std::unique_ptr<juce::AudioBuffer<float>> audio;

    double sampleRate = 0.0;
    // Frames in use; the four frames after them are read too.
    int length = 0;
    double frequency = 0.0;

    JUCE_DECLARE_NON_COPYABLE (KST_SampleData)
};
