/*
 * Gives tests a base engine that keeps no state: each override here drops its command, pointer
 * queries give nullptr, numeric queries 0.0f, flags false and sample lookups a default-constructed
 * SampleRecord.
 */
#pragma once

#include "content/KST_SampleRecord.h"
#include "core/framework/KST_LevelManagerInterface.h"

namespace tolvane_test
{
    // An engine that does nothing and answers every question with "nothing there"; test fakes
    // derive from it and override what they observe.
    class NullEngine : public KST_LevelManagerInterface
    {
    public:
        void noteOn (int, int, float, int) override {}
        void noteOff (int, int, float, int) override {}
        void pitchBend (int, int) override {}
        void allNotesOff() override {}
        KST_AudioBuffer* getModuleOutputBuffer (int, int) override { return nullptr; }
        void setParameter (int, int, int, int, float, float) override {}
        void renderBlock (KST_AudioBuffer&) override {}
        KST_Module_DSP* getModule (int) override { return nullptr; }
        void resetAllModules() override {}
        void prepare (float, int) override {}
        // The setters store nothing, so setVelocityEnabled (true) followed by isVelocityEnabled()
        // still gives false; a fake that needs either flag to stick overrides both of its methods.
        void setVelocityEnabled (bool) override {}
        bool isVelocityEnabled() override { return false; }
        void setNoteRemapMode (bool) override {}
        bool isNoteRemapMode() override { return false; }
        void connectInput (KST_Connection*) override {}
        // A caller that writes through the returned flag address has to check for nullptr first.
        bool* getModuleFlagAddress (int) override { return nullptr; }
        float getModuleMeterValue (int, int) override { return 0.0f; }
        float getSamplePlayPosition() override { return 0.0f; }
        const void* getOscillatorScopeTables() override { return nullptr; }
        void setSampleRate (float) override {}
        void addListener (KST_MessageListener*, bool) override {}
        void removeListener (KST_MessageListener*) override {}
        void setSamplerBlueEnvelopeBypass (bool) override {}
        // Both lookups ignore their key and give the same default-constructed record.
        SampleRecord getSampleRecordByUuid (const juce::String&) override { return {}; }
        SampleRecord getSampleRecord (int) override { return {}; }
    };
}
