#pragma once

// The performance both real-time checks render (the allocation test of the gtest suite and
// the RealtimeSanitizer render check): every MIDI buffer is built up front, so that playing
// it allocates nothing of its own.
#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <vector>

struct VoicePerformance
{
    explicit VoicePerformance (int hostBlock) : midi ((size_t) numBlocks)
    {
        // A note, a second note over it, bends, releases, silence, a last loud note.
        midi[1].addEvent (juce::MidiMessage::noteOn (1, 36, (juce::uint8) 100), 3);
        midi[6].addEvent (juce::MidiMessage::pitchWheel (1, 12000), 1);
        midi[8].addEvent (juce::MidiMessage::noteOn (1, 43, (juce::uint8) 80), hostBlock / 2);
        midi[12].addEvent (juce::MidiMessage::noteOff (1, 43), 0);
        midi[14].addEvent (juce::MidiMessage::pitchWheel (1, 0), 7);
        midi[16].addEvent (juce::MidiMessage::noteOff (1, 36), 5);
        midi[30].addEvent (juce::MidiMessage::noteOn (1, 40, (juce::uint8) 127), 0);
        midi[34].addEvent (juce::MidiMessage::noteOff (1, 40), 0);
        // Pressed and released in one block; the voice stops when its envelopes have finished.
        noteOn.addEvent (juce::MidiMessage::noteOn (1, 38, (juce::uint8) 90), 1);
        noteOn.addEvent (juce::MidiMessage::noteOff (1, 38), hostBlock - 1);
    }

    // The host's automation before block `block`: every automatable parameter on its own path.
    template <typename Parameters>
    static void automate (const Parameters& parameters, int block)
    {
        for (size_t k = 0; k < parameters.size(); ++k)
            parameters[k]->setValue ((float) std::fmod (0.013 * block + 0.29 * (double) k, 1.0));
    }

    static constexpr int numBlocks = 48;
    // The held note of midi[16]: it releases whatever the performance may still hold.
    static constexpr int releaseBlock = 16;
    std::vector<juce::MidiBuffer> midi;
    juce::MidiBuffer noteOn, none;
};
