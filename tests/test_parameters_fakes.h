#pragma once

#include "NullEngine.h"
#include "core/KST_LevelManager_Mirel.h"
#include "core/KST_Parameter.h"
#include "core/KST_ParameterManager.h"
#include "core/KST_ProcessorInterface.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

namespace params_test
{
    // Records what the parameters push into the modules.
    class FakeLevelManager final : public tolvane_test::NullEngine
    {
    public:
        struct Call { int level, group, module, param; float real, normalised; };
        std::vector<Call> calls;

        void setParameter (int level, int group, int module, int param, float realValue, float normalisedValue) override
        {
            calls.push_back ({ level, group, module, param, realValue, normalisedValue });
        }
    };

    // A bare juce::AudioProcessor that owns the parameters, as the real processor does.
    class FakeProcessor final : public juce::AudioProcessor,
                                public KST_ProcessorInterface
    {
    public:
        FakeLevelManager levelManager;

        const juce::String getName() const override { return "fake"; }
        void prepareToPlay (double, int) override {}
        void releaseResources() override {}
        void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
        using juce::AudioProcessor::processBlock;
        double getTailLengthSeconds() const override { return 0.0; }
        bool acceptsMidi() const override { return true; }
        bool producesMidi() const override { return false; }
        juce::AudioProcessorEditor* createEditor() override { return nullptr; }
        bool hasEditor() const override { return false; }
        int getNumPrograms() override { return 1; }
        int getCurrentProgram() override { return 0; }
        void setCurrentProgram (int) override {}
        const juce::String getProgramName (int) override { return {}; }
        void changeProgramName (int, const juce::String&) override {}
        void getStateInformation (juce::MemoryBlock&) override {}
        void setStateInformation (const void*, int) override {}

        KST_ModelManager* getModelManager() override { return nullptr; }
        KST_ParameterManager* getParameterManager() override { return nullptr; }
        KST_LevelManagerInterface* getLevelManager() override { return &levelManager; }
        KST_SampleManager* getSampleManager() override { return nullptr; }
        KST_PresetManager* getPresetManager() override { return nullptr; }
        KST_BankExportManager* getBankExportManager() override { return nullptr; }
        KST_AudioFileRender* getAudioFileRender() override { return nullptr; }
        void addParameter (juce::AudioProcessorParameter* p) override { juce::AudioProcessor::addParameter (p); }
        juce::AudioProcessorParameter* getParameterAt (int index) override { return getParameters()[index]; }
        juce::Array<juce::AudioProcessorParameter*> getParameterList() override { return getParameters(); }
        drow::TriggeredScope* getScope() override { return nullptr; }
        bool isProcessingSuspended() override { return false; }
        bool isSpectrumEnabled() override { return false; }
        void setProcessingSuspended (bool) override {}
    };

    // The 136 parameters on a fake processor, wired as the real processor wires them.
    struct ParameterRig
    {
        FakeProcessor processor;
        KST_ParameterManager manager { &processor };

        ParameterRig() { linkSampleRegionParameters (processor); }

        KST_Parameter& at (int index) { return *manager.getParameter (index); }
        FakeLevelManager& engine() { return processor.levelManager; }
    };

    // Remembers every notification.
    struct RecordingListener final : public KST_ParameterListener
    {
        struct Event { float value, real; int index; bool changed; };
        std::vector<Event> events;

        void parameterValueChanged (float value, float real, int index, bool changed) override
        {
            events.push_back ({ value, real, index, changed });
        }
    };

    // A parameter on its own, without a processor or a module.
    inline std::unique_ptr<KST_Parameter> makeStandalone (int index)
    {
        return createParameter (getParameterDefinition (index), nullptr);
    }
}
