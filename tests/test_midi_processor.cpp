// MIDI events into note and bend calls on the engine, with the remap and velocity modes.
#include "core/engine/KST_LevelManager_Mirel.h"
#include "core/engine/KST_MidiProcessor.h"
#include "dsp/modules/KST_Output.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
    // Records the calls that reach the engine; module 19 is a real output stage.
    class RecordingEngine final : public KST_LevelManagerInterface
    {
    public:
        // One engine call as the test sees it. A bend stores 0 for velocity and offset because the
        // interface passes neither.
        struct Call
        {
            std::string kind;
            int channel, value;
            float velocity;
            int offset;
            bool operator== (const Call& o) const
            {
                // Floats are compared exactly; expected velocities are computed the same way, for
                // example 100.0f / 127.0f.
                return kind == o.kind && channel == o.channel && value == o.value && velocity == o.velocity
                       && offset == o.offset;
            }
        };

        std::vector<Call> calls;
        bool remap = false, velocityMode = false;
        KST_Output output;

        void noteOn (int c, int n, float v, int o) override { calls.push_back ({ "on", c, n, v, o }); }
        void noteOff (int c, int n, float v, int o) override { calls.push_back ({ "off", c, n, v, o }); }
        void pitchBend (int c, int v) override { calls.push_back ({ "bend", c, v, 0.0f, 0 }); }
        // Only the output index yields a real module. Any write the processor makes to the output
        // stage's velocity gain lands in `output`, where the test reads it back.
        KST_Module_DSP* getModule (int index) override { return index == KST_ModuleIndex::output ? &output : nullptr; }
        // The processor asks these two queries to decide remapping and velocity handling, and the
        // tests set them per case.
        bool isNoteRemapMode() override { return remap; }
        bool isVelocityEnabled() override { return velocityMode; }

        void allNotesOff() override {}
        void connectInput (KST_Connection*) override {}
        KST_AudioBuffer* getModuleOutputBuffer (int, int) override { return nullptr; }
        bool* getModuleFlagAddress (int) override { return nullptr; }
        void setParameter (int, int, int, int, float, float) override {}
        void renderBlock (KST_AudioBuffer&) override {}
        float getModuleMeterValue (int, int) override { return 0.0f; }
        float getSamplePlayPosition() override { return 0.0f; }
        const void* getOscillatorScopeTables() override { return nullptr; }
        void resetAllModules() override {}
        void setSampleRate (float) override {}
        void prepare (float, int) override {}
        void addListener (KST_MessageListener*, bool) override {}
        void removeListener (KST_MessageListener*) override {}
        void setVelocityEnabled (bool) override {}
        void setNoteRemapMode (bool) override {}
        void setSamplerBlueEnvelopeBypass (bool) override {}
        SampleRecord getSampleRecordByUuid (const juce::String&) override { return {}; }
        SampleRecord getSampleRecord (int) override { return {}; }
    };

    using Call = RecordingEngine::Call;

    // The low nibble of the status byte is the channel minus one, so 0x9F arrives as channel 16
    // and 0xE2 as channel 3.
    juce::MidiMessage raw (int status, int data1, int data2)
    {
        return juce::MidiMessage (status, data1, data2);
    }
}

TEST (MidiProcessorTest, MapsEachMessageAsTheModesSay)
{
    struct Case
    {
        const char* name;
        bool remap, velocityMode;
        juce::MidiMessage message;
        std::vector<Call> expected;
        // Remap subtracts 36 and clamps at 0: 60 plays as 24, 127 as 91, and 35 as 0. Velocity is
        // data2 / 127, so 100 gives about 0.787. A bend joins LSB + 128 × MSB: (0, 64) gives 8192
        // and (127, 127) gives 16383. In velocity mode a note-on sets the output gain to its
        // velocity; otherwise a note-on sets it to 1.
        float velocityGain; // the output stage's gain afterwards; -1 where no note-on sets it
    };
    const float v100 = 100.0f / 127.0f;
    const Case cases[] = {
        { "note-on, channel 1", false, false, raw (0x90, 60, 100), { { "on", 1, 60, v100, 5 } }, 1.0f },
        { "note-on, channel 16", false, false, raw (0x9F, 61, 100), { { "on", 16, 61, v100, 5 } }, 1.0f },
        { "velocity mode puts the velocity on the output",
          false,
          true,
          raw (0x90, 60, 64),
          { { "on", 1, 60, 64.0f / 127.0f, 5 } },
          64.0f / 127.0f },
        { "remap: 36 plays as 0", true, false, raw (0x90, 36, 100), { { "on", 1, 0, v100, 5 } }, 1.0f },
        { "remap: 60 plays as 24", true, false, raw (0x90, 60, 100), { { "on", 1, 24, v100, 5 } }, 1.0f },
        { "remap: 0 to 35 all play as 0", true, false, raw (0x90, 35, 100), { { "on", 1, 0, v100, 5 } }, 1.0f },
        { "remap: 127 plays as 91", true, false, raw (0x90, 127, 100), { { "on", 1, 91, v100, 5 } }, 1.0f },
        { "remap applies to note-offs", true, false, raw (0x80, 60, 0), { { "off", 1, 24, 0.0f, 5 } }, -1.0f },
        { "note-off keeps its velocity", false, false, raw (0x83, 50, 127), { { "off", 4, 50, 1.0f, 5 } }, -1.0f },
        { "note-on with velocity 0 is a note-off",
          false,
          true,
          raw (0x90, 50, 0),
          { { "off", 1, 50, 0.0f, 5 } },
          -1.0f },
        { "bend centre", false, false, raw (0xE0, 0, 64), { { "bend", 1, 8192, 0.0f, 0 } }, -1.0f },
        { "bend bottom", false, false, raw (0xE2, 0, 0), { { "bend", 3, 0, 0.0f, 0 } }, -1.0f },
        { "bend top", false, false, raw (0xE0, 127, 127), { { "bend", 1, 16383, 0.0f, 0 } }, -1.0f },
        { "control change ignored", false, true, raw (0xB0, 7, 100), {}, -1.0f },
        { "channel pressure ignored", false, true, juce::MidiMessage::channelPressureChange (1, 90), {}, -1.0f },
        { "poly aftertouch ignored", false, true, raw (0xA0, 60, 90), {}, -1.0f },
        { "program change ignored", false, true, juce::MidiMessage::programChange (1, 5), {}, -1.0f },
        { "system messages ignored", true, true, juce::MidiMessage::midiClock(), {}, -1.0f },
        { "system exclusive ignored",
          true,
          true,
          juce::MidiMessage::createSysExMessage ("\x01\x02\x03\x04", 4),
          {},
          -1.0f },
    };

    for (const auto& c : cases)
    {
        RecordingEngine engine;
        engine.remap = c.remap;
        engine.velocityMode = c.velocityMode;
        engine.output.velocityGain = -1.0f; // a marker that only a note-on replaces
        KST_MidiProcessor midi (&engine);

        // The offset 5 reaches the note calls unchanged.
        midi.handleMidiMessage (c.message, 5);

        EXPECT_EQ (engine.calls, c.expected) << c.name;
        EXPECT_EQ (engine.output.velocityGain, c.velocityGain) << c.name;
    }
}

TEST (MidiProcessorTest, BufferEventsInsideTheRangeArriveInOrderWithTheirOffsets)
{
    RecordingEngine engine;
    KST_MidiProcessor midi (&engine);

    juce::MidiBuffer buffer;
    buffer.addEvent (raw (0x90, 40, 100), 10);
    buffer.addEvent (raw (0x90, 41, 100), 64);
    buffer.addEvent (raw (0x80, 41, 0), 64);
    buffer.addEvent (raw (0x90, 42, 100), 127);
    buffer.addEvent (raw (0x90, 43, 100), 128);

    // Only events in [64, 128) arrive, with offsets measured from 64: 64 gives 0 and 127 gives 63.
    // Events at 10 and 128 fall outside. The two events at 64 keep the order they were added in.
    midi.processMidiBuffer (buffer, 64, 64);

    const float v = 100.0f / 127.0f;
    const std::vector<Call> expected { { "on", 1, 41, v, 0 }, { "off", 1, 41, 0.0f, 0 }, { "on", 1, 42, v, 63 } };
    EXPECT_EQ (engine.calls, expected);
}
