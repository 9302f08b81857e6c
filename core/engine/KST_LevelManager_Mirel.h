#pragma once

#include "content/KST_SampleManager.h"
#include "core/framework/KST_Connection.h"
#include "core/framework/KST_Level.h"
#include "core/framework/KST_LevelManagerInterface.h"
#include "core/framework/KST_Message.h"
#include "core/framework/KST_Module.h"
#include "core/framework/KST_ModuleDescriptors.h"
#include "core/framework/KST_WaitLimit.h"

#include <array>
#include <atomic>
#include <memory>

class KST_ADSR;
class KST_AnalogFilter;
class KST_AnalogOscillator;
class KST_KeyboardFollow;
class KST_Mixer;
class KST_Output;
class KST_Sampler;
class KST_UmbraOscillator;

// The engine: the twenty-module graph (synth level with the voice, output level with the
// output module), its input connections, the fixed routing and the one monophonic voice.
//
// Threads: notes, pitch bend and renderBlock run on the audio thread. allNotesOff and
// setNoteRemapMode change the held notes from other threads too; they do so under the
// processor's callback lock (setCallbackLock), so that they never overlap a block.
//
// What the voice reads from disk (the "Tube" model, the pages of the "Grunge" tables) is made
// ready off the audio thread: at construction and at every reset it is started in the
// background; prepare and every preset or state load wait for it, once prepared, through
// waitForBackgroundData (within a limit that its caller or cancelBackgroundWaits ends). A
// prepare also starts loading the "Tube" model whatever the type (generating its files first
// where they are missing), so automation may switch to it from then on; nothing has to watch
// the type for that. A block of a non-real-time render that needs the model waits for it
// (waitForOfflineBlockData); a real-time block never waits.
class KST_LevelManager_Mirel : public KST_LevelManagerInterface,
                               public KST_MessageBroadcaster,
                               public KST_MessageListener
{
public:
    static constexpr int numModules = numEngineModules;

    // The one voice. Its module pointers are resolved once and never change.
    struct VoiceRecord
    {
        bool sampleMode = false;
        int note = -1;
        KST_KeyboardFollow* keyboardFollow = nullptr;
        KST_ADSR* envelope2 = nullptr;
        KST_ADSR* envelope4 = nullptr;
        KST_ADSR* envelope3 = nullptr;
        KST_Level* synthLevel = nullptr;
        KST_Sampler* sampler = nullptr;
    };

    KST_LevelManager_Mirel();
    ~KST_LevelManager_Mirel() override;

    void noteOn (int channel, int note, float velocity, int sampleOffset) override;
    void noteOff (int channel, int note, float velocity, int sampleOffset) override;
    void pitchBend (int channel, int value) override;
    void allNotesOff() override;
    void connectInput (KST_Connection* connection) override;
    KST_AudioBuffer* getModuleOutputBuffer (int module, int output) override;
    bool* getModuleFlagAddress (int module) override;
    void setParameter (int level, int group, int module, int param, float realValue, float normalisedValue) override;
    void renderBlock (KST_AudioBuffer& buffer) override;
    float getSamplePlayPosition() override;
    float getModuleMeterValue (int module, int which) override;
    KST_VoiceDisplay getVoiceDisplay() override;
    void clearOutputPeakHold() override;
    const void* getOscillatorScopeTables() override;
    KST_Module_DSP* getModule (int index) override;
    // Resets every module and starts getting the background data ready (it does not wait).
    void resetAllModules() override;
    void setSampleRate (float rate) override;
    // prepareModules, then waitForBackgroundData with every type.
    void prepare (float sampleRate, int blockSize) override;
    // Prepares and resets every module; from then on the engine counts as prepared. Waits for
    // nothing.
    void prepareModules (float sampleRate, int blockSize);
    bool waitForBackgroundData (const std::function<bool()>& cancelled) override;
    // With everyType, the data that other settings would read is got ready too (as
    // prepareBackgroundData). Before the first prepare it only starts it and answers at once.
    bool waitForBackgroundData (const std::function<bool()>& cancelled, bool everyType);
    void addListener (KST_MessageListener* listener, bool onMessageThread) override;
    void removeListener (KST_MessageListener* listener) override;
    void setVelocityEnabled (bool shouldBeEnabled) override { velocityEnabled.store (shouldBeEnabled); }
    bool isVelocityEnabled() override { return velocityEnabled.load(); }
    void setNoteRemapMode (bool shouldRemap) override;
    bool isNoteRemapMode() override { return noteRemapMode.load(); }
    void setSamplerBlueEnvelopeBypass (bool bypass) override;

    // Settings pushed into the modules; safe from any thread, in effect from the next step.
    void setUmbraMode (int mode) noexcept;
    void setLegacySampleRate (bool ignoreSampleRate) noexcept;
    void setUseBpmParameter (bool useParameter) noexcept;

    // Sample operations (KST_LevelManager_Samples.cpp). The sampler plays the sample without
    // owning it; the library deletes a replaced sample once the sampler has let go of it.
    bool loadSample (KST_Sample* sample, bool post) override;
    juce::Array<KST_Sample*> copySamplesToLibrary (const juce::StringArray& paths, bool selectFirst) override;
    juce::AudioFormatManager* getAudioFormatManager() override;
    SampleRecord getSampleRecordByUuid (const juce::String& uuid) override;
    KST_Sample* getLoadedSample (int voice) override;
    int getNumSamples() override;
    bool loadSampleByUuid (const juce::String& uuid, int rootNote, bool post) override;
    juce::XmlElement* createSampleStateNode() override;
    SampleRecord getSampleRecord (int index) override;
    juce::StringArray getTagNames() override;
    bool loadSampleAtIndex (int index) override;
    void unloadSample (bool notify) override;
    bool isSampleLoaded (int voice) override;
    void setSampleRootNote (int pitchClass, int octave) override;
    void saveSampleRootNote (int pitchClass, int octave) override;
    int getSampleRootPitchClass (int voice) override;
    int getSampleRootOctave (int voice) override;
    float getSampleDetectedPitch (int voice) override;
    int getSampleRootNote (int voice) override;
    KST_Sample* getLoadedSampleAlias() override;
    bool copySampleFile (const juce::File& source, const juce::File& destination) override;
    bool sampleChanged (KST_Sample* sample) override;
    KST_SampleManager* getSampleManager() override { return &sampleManager; }

    void messageReceived (KST_Message* message) override;

    // The lock the host holds around every block (the processor's callback lock). Changes of
    // the held notes from outside the audio thread take it; without one they run unguarded,
    // which is only right where nothing renders concurrently (tests, tools).
    void setCallbackLock (const juce::CriticalSection* newLock) noexcept { callbackLock = newLock; }

    // The reference mode (off by default; tests use it): every module runs every step of its
    // process in every block. Otherwise the engine leaves out work that nothing can tell
    // apart: modules whose outputs reach no other module, and the shortcuts of each module
    // (referenceMode in KST_Module_DSP). Set between blocks, never while one renders.
    void setReferenceMode (bool shouldUseReference) noexcept;
    bool isReferenceMode() const noexcept { return referenceMode; }

    // A display reads this module output besides the cables (the processor's taps), so it is
    // written in every block.
    void markOutputRead (int module, int output) noexcept;

    // Whether a display reads the meters from the next block on (the processor tells it for
    // every block); meter-only work pauses while none does.
    void setMetersShown (bool shown) noexcept;

    // Never on a real-time thread: gets what the current settings read from disk ready off
    // the audio thread (see KST_TubeDistortion::prepareTypeData). Unless the limit has already
    // ended it returns once that is ready (true) or the limit ends the wait; with everyType it
    // also gets what other settings would read ready, in the background.
    bool prepareBackgroundData (const KST_WaitLimit& limit, bool everyType = false);
    // With a wait of at most that long (none at 0), ended early by cancelBackgroundWaits.
    bool prepareBackgroundData (int waitMilliseconds, bool everyType = false);

    // The longest prepare, preset or state load and offline block wait for background data,
    // and how often the wait of a load asks whether it is cancelled.
    static constexpr int backgroundDataWaitMilliseconds = 20000;
    static constexpr int backgroundDataCancelCheckMilliseconds = 40;

    // Any thread: ends every wait for background data at once (in prepare, in a preset or
    // state load on whatever thread, in an offline block) and makes later ones return without
    // waiting, until resumeBackgroundWaits. Whoever stops a thread that may be in such a wait
    // cancels first, so that the stop never has to give up on the thread.
    void cancelBackgroundWaits() { backgroundWaits.cancel(); }
    void resumeBackgroundWaits() noexcept { backgroundWaits.reset(); }
    // A wait of at most the given time that cancelBackgroundWaits ends.
    KST_WaitLimit backgroundWaitLimit (int milliseconds = backgroundDataWaitMilliseconds) const
    {
        return KST_WaitLimit::within (std::chrono::milliseconds (milliseconds), &backgroundWaits);
    }

    // Never in a real-time render (the processor calls it for blocks of a non-real-time one):
    // when the selected sound plays from data that is not in memory yet (the "Tube" model
    // while it loads or is generated), waits for it within backgroundWaitLimit, so that an
    // export sounds as a real-time pass after the load would. Once such a wait has ended
    // without the data, later blocks do not wait again until the next prepare.
    void waitForOfflineBlockData();

    // A block with no event in it, where it would render silence and change nothing: no note
    // is held, no envelope runs, the voice has been told that it stopped, and every module with
    // idle work has settled (its idle step would change nothing). The block's sub-blocks may
    // then be left out, all of them, the longest of which is given. Never in the reference
    // mode, which renders every sub-block. Audio thread.
    bool isAtRest (int longestSubBlock) noexcept;

    // True while a note is active in the keyboard follower or envelope 2, 3 or 4 runs.
    bool isSounding() const noexcept;
    void updateOscillatorGates() noexcept;
    void notifyVoiceStarted();
    void notifyVoiceStopped();

    // The module at the level, group and position its descriptor names; null outside 0 to 19.
    KST_Module_DSP* getModuleByIndex (int index) const noexcept;
    KST_Level* getLevel (int index) const noexcept { return levels[index]; }
    KST_ConnectionManager* getConnectionManager() const noexcept { return connectionManager.get(); }
    const VoiceRecord& getVoice() const noexcept { return *voices.getUnchecked (0); }

private:
    void connectModules();
    // Before a sub-block outside the reference mode: tells every module of the voice level,
    // from its last module to its first, which of its outputs are heard this block (a display
    // taps them or a reader plans to read them), so that the level's step can rest the others,
    // and has each, and the output module, plan which parts of its own work rest.
    void planBlock (int numSamples) noexcept;

    // The voice messages are built in storage kept here: the broadcaster deletes what it is
    // handed, and deleting this class only runs its destructor, so announcing a voice start
    // or stop on the audio thread allocates nothing.
    class VoiceMessage final : public KST_Message
    {
    public:
        using KST_Message::KST_Message;
        static void* operator new (std::size_t, void* storage) noexcept { return storage; }
        static void operator delete (void*) noexcept {}
        static void operator delete (void*, void*) noexcept {}
    };

    void sendVoiceMessage (int type, int note);

    // First, so that it is built before the graph (its list loading opens the sample
    // database) and outlives the sampler, which may still hold its current sample.
    KST_SampleManager sampleManager;
    juce::OwnedArray<KST_Level> levels;
    std::unique_ptr<KST_ConnectionManager> connectionManager;
    juce::OwnedArray<VoiceRecord> voices;
    // Written by the audio thread; the editor reads it for the play position.
    std::atomic<bool> sounding { false };
    std::atomic<bool> velocityEnabled { false };
    std::atomic<bool> noteRemapMode { false };
    KST_ADSR* samplerEnvelope = nullptr;
    KST_ADSR* ampEnvelope = nullptr;
    KST_Sampler* sampler = nullptr;

    // Modules 0 to 19 resolved once through the descriptor table, so that the audio thread
    // walks plain pointers.
    std::array<KST_Module_DSP*, numModules> moduleTable {};
    KST_AnalogOscillator* oscillator = nullptr;
    KST_UmbraOscillator* umbra = nullptr;
    KST_Mixer* mixer = nullptr;
    KST_AnalogFilter* filter = nullptr;
    KST_Module_DSP* outputModule = nullptr;
    KST_Output* outputStage = nullptr;
    KST_KeyboardFollow* keyboardFollow = nullptr;

    const juce::CriticalSection* callbackLock = nullptr;

    bool referenceMode = false;
    bool metersShown = true;
    // Set by the first prepare: from then on preset and state loads wait for background data.
    std::atomic<bool> prepared { false };
    // Ends the waits for background data (cancelBackgroundWaits).
    KST_Cancellation backgroundWaits;
    // Set when an offline block's wait ended without its data; cleared by prepare.
    std::atomic<bool> offlineWaitGaveUp { false };
    // Envelopes 2 to 5.
    std::array<KST_ADSR*, 4> voiceEnvelopes {};

    // The cables, ordered by the module index they lead to, and each module's range of them.
    struct Cable
    {
        int fromModule, fromOutput, toModule, toInput;
    };
    std::vector<Cable> cables;
    std::array<int, numModules> firstCable {}, endCable {};
    // Outputs read whatever the voice level plans: display taps, cables to the output level.
    std::array<juce::uint32, numModules> fixedReaders {};
    // The voice level's module indices in the level's own order.
    std::vector<int> levelOrder;

    // One slot each for the start and the stop message.
    struct alignas (VoiceMessage) VoiceMessageSlot
    {
        unsigned char bytes[sizeof (VoiceMessage)];
    };
    VoiceMessageSlot voiceMessageSlots[2] {};
};
