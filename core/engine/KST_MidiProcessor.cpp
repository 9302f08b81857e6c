/*
 * Decodes raw MIDI bytes into engine calls. handleMidiMessage maps one message, and
 * processMidiBuffer passes it each event in a block window, with the event's offset from the
 * window's start.
 */
#include "core/engine/KST_MidiProcessor.h"
#include "core/engine/KST_LevelManager_Mirel.h"
#include "core/framework/KST_ModuleDescriptors.h"
#include "dsp/modules/KST_Output.h"

KST_MidiProcessor::KST_MidiProcessor (KST_LevelManagerInterface* lm) : levelManager (lm) {}

void KST_MidiProcessor::handleMidiMessage (const juce::MidiMessage& message, int sampleOffset)
{
    const auto* data = message.getRawData();
    const int size = message.getRawDataSize();
    if (size < 1)
        return;

    const int status = data[0];
    const int data1 = size > 1 ? data[1] : 0;
    const int data2 = size > 2 ? data[2] : 0;

    // Channel messages give channels 1 to 16, and system messages (status 0xF0 and up) give 0.
    const int channel = status >= 0xF0 ? 0 : (status & 0x0F) + 1;

    int note = data1;
    // In remap mode notes shift down three octaves, and 35 or below pins to 0: note 60 becomes 24.
    if (levelManager->isNoteRemapMode())
        note = data1 <= 35 ? 0 : (data1 <= 168 ? data1 - 36 : 132);

    const float velocity = message.getFloatVelocity();
    // Pitch bend joins its two 7-bit data bytes, so 0x00 then 0x40 gives the centre value 64 * 128
    // = 8192.
    const int kind = status & 0xF0;

    // A note-on with velocity 0 falls through to the note-off branch below.
    if (kind == 0x90 && data2 > 0)
    {
        levelManager->noteOn (channel, note, velocity, sampleOffset);

        if (auto* output = dynamic_cast<KST_Output*> (levelManager->getModule (KST_ModuleIndex::output)))
            output->velocityGain = levelManager->isVelocityEnabled() ? velocity : 1.0f;
    }
    else if (kind == 0x80 || kind == 0x90)
        levelManager->noteOff (channel, note, velocity, sampleOffset);
    else if (kind == 0xE0)
        levelManager->pitchBend (channel, data2 * 128 + data1);
}

void KST_MidiProcessor::processMidiBuffer (const juce::MidiBuffer& buffer, int startSample, int numSamples)
{
    for (auto it = buffer.findNextSamplePosition (startSample); it != buffer.cend(); ++it)
    {
        const auto event = *it;
        // findNextSamplePosition already skipped events before the window, so this only stops at
        // the first one past its end.
        if (event.samplePosition >= startSample + numSamples)
            break;
        handleMidiMessage (event.getMessage(), event.samplePosition - startSample);
    }
}
