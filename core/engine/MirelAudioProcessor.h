#pragma once

#include "core/engine/KST_Analyser.h"
#include "core/framework/KST_AudioBuffer.h"
#include "core/framework/KST_DisplayWorker.h"
#include "core/framework/KST_Platform.h"
#include "core/framework/KST_ProcessorInterface.h"
#include "core/framework/KST_ScopeFeed.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <memory>

class KST_LevelManager_Mirel;
class KST_MidiProcessor;
class KST_TubeModelNotices;

// The audio callback promises to block on nothing: clang checks the promise at compile time
// and RealtimeSanitizer at run time (-fsanitize=realtime). Other compilers see nothing.
#if defined(__has_cpp_attribute)
#if __has_cpp_attribute(clang::nonblocking)
#define TOLVANE_NONBLOCKING [[clang::nonblocking]]
#endif
#endif
#ifndef TOLVANE_NONBLOCKING
#define TOLVANE_NONBLOCKING
#endif

// The audio processor that the host creates. Owns every manager, the parameters, the
// module graph and the oscilloscope.
//
// An instance is made and destroyed on the message thread, or on another thread that holds the
// message manager's lock (juce::MessageManagerLock) for the whole construction or destruction:
// what an instance posts (parameter updates, notices, its managers' messages and timers) runs
// on the message thread and reaches its members, which must not be built or taken down beside
// it. The framework's plug-in wrappers destroy instances under that lock.
class MirelAudioProcessor : public juce::AudioProcessor,
                            public KST_ProcessorInterface,
                            public juce::VSTCallbackHandler
{
public:
    MirelAudioProcessor();
    ~MirelAudioProcessor() override;

    // juce::AudioProcessor
    const juce::String getName() const override;
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    double getTailLengthSeconds() const override { return 100.0; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    bool hasEditor() const override { return true; }
    // A new editor from the factory that the plug-in entry installs; null without one.
    juce::AudioProcessorEditor* createEditor() override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    // A sample rate outside 8 kHz to 1.536 MHz (NaN included), or a block size that is not
    // positive, is refused with a line on standard error: the last usable preparation stays.
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& audio, juce::MidiBuffer& midi) TOLVANE_NONBLOCKING override;
    using juce::AudioProcessor::processBlock;
    void getStateInformation (juce::MemoryBlock& destination) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    // KST_ProcessorInterface
    KST_ModelManager* getModelManager() override;
    KST_ParameterManager* getParameterManager() override;
    KST_LevelManagerInterface* getLevelManager() override;
    KST_SampleManager* getSampleManager() override;
    KST_PresetManager* getPresetManager() override;
    KST_BankExportManager* getBankExportManager() override;
    KST_AudioFileRender* getAudioFileRender() override;
    void addParameter (juce::AudioProcessorParameter* parameter) override;
    juce::AudioProcessorParameter* getParameterAt (int index) override;
    juce::Array<juce::AudioProcessorParameter*> getParameterList() override;
    drow::ScopeFeed* getScope() override;
    bool isProcessingSuspended() override;
    bool isSpectrumEnabled() override { return spectrumEnabled; }
    void setProcessingSuspended (bool shouldBeSuspended) override;
    KST_Platform* getPlatform() override { return platform.get(); }
    // Tests and tools put a recording platform in place of the desktop.
    void setPlatform (std::unique_ptr<KST_Platform> newPlatform);

    // juce::VSTCallbackHandler: the vendor-specific calls of NKS hosts.
    juce::pointer_sized_int handleVstManufacturerSpecific (juce::int32 index, juce::pointer_sized_int value, void* ptr,
                                                           float opt) override;

    // Used by the editor's spectrum display.
    bool checkAndClearSpectrumUpdate();
    void createSpectrumPath (juce::Path& path, juce::Rectangle<int> bounds, float minFrequency, int which);
    float getOutputLevel();

    KST_LevelManager_Mirel& getEngine() noexcept { return *levelManager; }

    // The engine knows no editor: the plug-in entry hands in how to make one.
    using EditorFactory = std::function<juce::AudioProcessorEditor*(MirelAudioProcessor&)>;
    void setEditorFactory (EditorFactory factory) { editorFactory = std::move (factory); }
    // The next processed block fades in (after construction and after a preset switch).
    // Audio thread, or any thread while no block runs.
    bool isFadeInPending() const noexcept { return fadeInPending; }
    // Whether an editor is open; safe from any thread. The block loop feeds the displays only
    // then. Every editor tells the processor when it opens and when it closes (message thread);
    // the spectrum analysers work on the process's display worker from the first opening to
    // the last closing, and not at all while no editor is open.
    bool isEditorShowing() const noexcept { return editorsShowing.load (std::memory_order_relaxed) > 0; }
    void editorOpened();
    void editorClosed();
    // Whether this instance's analysers are on the display worker.
    bool areAnalysersWorking() const;

private:
    int getSettingInt (juce::StringRef key) const;
    void createAnalysers (int spectrumSetting);
    // With displayLock held.
    void attachAnalysers();
    void detachAnalysers();
    void ensureBlockBuffers (int numChannels, int numSamples);
    // The block loop's two ways: every sub-block rendered, with its events and taps; or a block
    // of silence where the engine is at rest.
    void renderBlocks (juce::AudioBuffer<float>& audio, juce::MidiBuffer& midi, int numChannels, int numSamples,
                       bool displaysShown);
    void renderRestingBlock (juce::AudioBuffer<float>& audio, int numChannels, int numSamples);

    // First, so that every manager can use it from construction to destruction.
    std::unique_ptr<KST_Platform> platform;
    // "Oops!" boxes for damaged "Tube" model files, over an open editor.
    std::unique_ptr<KST_TubeModelNotices> tubeModelNotices;
    std::unique_ptr<KST_ModelManager> modelManager;
    std::unique_ptr<KST_ParameterManager> parameterManager;
    std::unique_ptr<KST_LevelManager_Mirel> levelManager;
    std::unique_ptr<KST_MidiProcessor> midiProcessor;
    std::unique_ptr<KST_PresetManager> presetManager;
    std::unique_ptr<KST_BankExportManager> bankExportManager;
    std::unique_ptr<KST_AudioFileRender> audioFileRender;
    // The process's display worker: the oscilloscope renders on it, and the analysers work on
    // it while an editor is open.
    juce::SharedResourcePointer<KST_DisplayWorker> displayWorker;
    std::unique_ptr<drow::ScopeFeed> scope;
    EditorFactory editorFactory;
    // One per spectrum layer: oscillator path, sub channel, sampler path. None while the
    // spectrum is switched off.
    std::unique_ptr<Analyser<float>> analysers[3];
    juce::AudioProcessorParameter* outputLevelParameter = nullptr;

    // Tells the block loop, without the framework's editor lock, when the editor goes.
    std::atomic<int> editorsShowing { 0 };
    // Serialises the analysers' coming and going on the worker (editors opening and closing,
    // prepareToPlay); never taken on the audio thread.
    mutable juce::CriticalSection displayLock;
    bool analysersAttached = false;
    // The framework's own flag is a plain bool: this one answers other threads.
    std::atomic<bool> processingSuspended { false };

    bool fadeInPending = true;
    float lastHostBpm = -1.0f;
    // The rate of the last usable preparation; 0 until there is one. Atomic: a host may prepare
    // again while a block runs, and the block then plays at either rate.
    std::atomic<double> preparedSampleRate { 0.0 };
    bool spectrumEnabled = true;

    // The block loop's tap and render buffers live here so that the audio thread does not
    // allocate. The taps hold one sub-block until prepareToPlay sizes them for the host's
    // blocks; the block loop renders a longer block in pieces of their size.
    static constexpr int numTaps = 3;
    static constexpr int maxOutputChannels = 2;
    juce::AudioBuffer<float> tapBuffers[numTaps] { { 1, KST_AudioBuffer::defaultBlockSize },
                                                   { 1, KST_AudioBuffer::defaultBlockSize },
                                                   { 1, KST_AudioBuffer::defaultBlockSize } };
    // Made a few samples longer than a sub-block: the framework's setSize counts the channel
    // list larger than its constructor does, and would reallocate a buffer made for exactly one
    // sub-block when a short sub-block's size goes back to a whole one.
    KST_AudioBuffer renderBuffer { maxOutputChannels, KST_AudioBuffer::defaultBlockSize + 4 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MirelAudioProcessor)
};
