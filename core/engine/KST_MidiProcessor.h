#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

class KST_LevelManagerInterface;

// Turns the host's MIDI events into note-on, note-off and pitch-bend calls on the engine.
class KST_MidiProcessor
{
public:
    explicit KST_MidiProcessor (KST_LevelManagerInterface* levelManager);
    virtual ~KST_MidiProcessor() = default;

    void handleMidiMessage (const juce::MidiMessage& message, int sampleOffset);

    // Every event at start <= position < start + numSamples, in buffer order.
    void processMidiBuffer (const juce::MidiBuffer& buffer, int startSample, int numSamples);

private:
    KST_LevelManagerInterface* levelManager;
};
