#pragma once

#include "FakeProcessor.h"
#include "NullEngine.h"
#include "core/engine/KST_LevelManager_Mirel.h"
#include "core/framework/KST_Parameter.h"
#include "core/framework/KST_ParameterManager.h"
#include "core/framework/KST_ProcessorInterface.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

namespace params_test
{
    // Records what the parameters push into the modules.
    class FakeLevelManager final : public tolvane_test::NullEngine
    {
    public:
        struct Call
        {
            int level, group, module, param;
            float real, normalised;
        };
        std::vector<Call> calls;

        void setParameter (int level, int group, int module, int param, float realValue, float normalisedValue) override
        {
            calls.push_back ({ level, group, module, param, realValue, normalisedValue });
        }
    };

    // A bare juce::AudioProcessor that owns the parameters, as the real processor does.
    class FakeProcessor final : public tolvane_test::FakeProcessorBase
    {
    public:
        FakeLevelManager levelManager;

        KST_LevelManagerInterface* getLevelManager() override { return &levelManager; }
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
        struct Event
        {
            float value, real;
            int index;
            bool changed;
        };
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
