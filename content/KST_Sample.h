#pragma once

#include "content/KST_SampleRecord.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <vector>

// A place where channel 0 of a sample changes sign, between frame `position` and the next.
struct ZeroCrossing
{
    float position = 0.0f;
    // position / the audio's frame count, in single precision.
    float relativePosition = 0.0f;
    // 1: from negative to zero or positive; 0: from zero or positive to negative.
    int rising = 0;
};

// One sample held in memory: the first 20 seconds (at most two channels) of an audio file,
// its library record, root note, frequency and the zero crossings of its first channel. The
// sample player writes its crossfades into `audio` and restores them afterwards.
class KST_Sample
{
public:
    // Decodes up to maxSeconds of the reader's audio; the reader stays the caller's.
    KST_Sample (const juce::String& name, juce::AudioFormatReader& reader, double maxSeconds, const juce::String& path);
    virtual ~KST_Sample();

    SampleRecord record;
    juce::OwnedArray<ZeroCrossing> zeroCrossings;
    std::vector<float> zeroCrossingPositions;
    juce::String fileName;

    // min(file channels, 2) channels of length + 4 frames; none when the file has no audio.
    std::unique_ptr<juce::AudioBuffer<float>> audio;

    double sampleRate = 0.0;
    // Frames in use (at most maxSeconds of the file); the four frames after them are read too.
    int length = 0;
    // Set by the sample manager.
    int rootNote = 0;
    double frequency = 0.0;
    bool pitchNotFound = false;

    JUCE_DECLARE_NON_COPYABLE (KST_Sample)
};

// Lists the zero crossings of a sample's first channel.
class KST_AudioAnalyzer
{
public:
    virtual ~KST_AudioAnalyzer() = default;

    // Appends one full scan to the sample's crossing lists (they are not emptied first).
    void findZeroCrossings (KST_Sample& sample);
};
