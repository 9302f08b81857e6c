#pragma once

#include "KST_RecordingPlatform.h"
#include "core/framework/KST_ProcessorInterface.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

namespace tolvane_test
{
    // A bare juce::AudioProcessor behind the processor interface: it owns the parameters added
    // to it, as the real processor does, and has no managers. Test fakes derive from it and
    // answer the managers they provide.
    class FakeProcessorBase : public juce::AudioProcessor,
                              public KST_ProcessorInterface
    {
    public:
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
        KST_LevelManagerInterface* getLevelManager() override { return nullptr; }
        KST_SampleManager* getSampleManager() override { return nullptr; }
        KST_PresetManager* getPresetManager() override { return nullptr; }
        KST_BankExportManager* getBankExportManager() override { return nullptr; }
        KST_AudioFileRender* getAudioFileRender() override { return nullptr; }
        void addParameter (juce::AudioProcessorParameter* p) override { juce::AudioProcessor::addParameter (p); }
        juce::AudioProcessorParameter* getParameterAt (int index) override { return getParameters()[index]; }
        juce::Array<juce::AudioProcessorParameter*> getParameterList() override { return getParameters(); }
        drow::ScopeFeed* getScope() override { return nullptr; }
        // The framework's flag is a plain bool; this one may be read while the preset loader's
        // threads suspend and resume.
        bool isProcessingSuspended() override { return suspendedFlag.load(); }
        bool isSpectrumEnabled() override { return false; }
        void setProcessingSuspended (bool shouldBeSuspended) override
        {
            suspendProcessing (shouldBeSuspended);
            suspendedFlag.store (shouldBeSuspended);
        }
        KST_Platform* getPlatform() override { return &platform; }

        // Records what would have left the window.
        KST_RecordingPlatform platform;

    private:
        std::atomic<bool> suspendedFlag { false };
    };
}
