#pragma once

#include "content/KST_SampleRecord.h"
#include "core/framework/KST_SampleData.h"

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
class KST_Sample : public KST_SampleData
{
public:
    // Decodes up to maxSeconds of the reader's audio; the reader stays the caller's.
    KST_Sample (const juce::String& name, juce::AudioFormatReader& reader, double maxSeconds, const juce::String& path);
    ~KST_Sample() override;

    // The record's MIDI note; read by the player on the audio thread (no allocation).
    int getRootNoteForPlayback() const noexcept override { return record.midiNote.getIntValue(); }

    SampleRecord record;
    juce::OwnedArray<ZeroCrossing> zeroCrossings;
    std::vector<float> zeroCrossingPositions;
    juce::String fileName;

    // Set by the sample manager.
    int rootNote = 0;
    bool pitchNotFound = false;

    // The audio as it was loaded, shared with the editor's displays and never written. The
    // sample manager makes it when the sample becomes current, before the sample player can
    // write a crossfade into `audio`.
    std::shared_ptr<const juce::AudioBuffer<float>> loadedAudio;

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
