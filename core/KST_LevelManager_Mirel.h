#pragma once

#include "content/KST_SampleManager.h"
#include "core/KST_Connection.h"
#include "core/KST_Level.h"
#include "core/KST_Message.h"
#include "core/KST_Module.h"

#include <array>
#include <atomic>
#include <memory>

// The engine as the processor, the MIDI processor, the content library and the editor see it.
// The sample operations join this interface with the sample library.
class KST_LevelManagerInterface
{
public:
    virtual ~KST_LevelManagerInterface() = default;

    virtual void noteOn (int channel, int note, float velocity, int sampleOffset) = 0;
    virtual void noteOff (int channel, int note, float velocity, int sampleOffset) = 0;
    virtual void pitchBend (int channel, int value) = 0;
    virtual void allNotesOff() = 0;
    virtual void connectInput (KST_Connection* connection) = 0;
    virtual KST_AudioBuffer* getModuleOutputBuffer (int module, int output) = 0;
    virtual bool* getModuleFlagAddress (int module) = 0;
    virtual void setParameter (int level, int group, int module, int param, float realValue, float normalisedValue) = 0;
    virtual void renderBlock (KST_AudioBuffer& buffer) = 0;
    virtual float getSamplePlayPosition() = 0;
    virtual float getModuleMeterValue (int module, int which) = 0;
    virtual const void* getOscillatorScopeTables() = 0;
    virtual KST_Module_DSP* getModule (int index) = 0;
    virtual void resetAllModules() = 0;
    virtual void setSampleRate (float rate) = 0;
    virtual void prepare (float sampleRate, int blockSize) = 0;
    virtual void addListener (KST_MessageListener* listener, bool onMessageThread) = 0;
    virtual void removeListener (KST_MessageListener* listener) = 0;
    virtual void setVelocityEnabled (bool shouldBeEnabled) = 0;
    virtual bool isVelocityEnabled() = 0;
    virtual void setNoteRemapMode (bool shouldRemap) = 0;
    virtual bool isNoteRemapMode() = 0;
    virtual void setSamplerBlueEnvelopeBypass (bool bypass) = 0;

    // The sample operations. An engine without a sample library (the test engines) keeps
    // these answers: nothing loaded, an empty library.
    virtual bool loadSample (KST_Sample*, bool /*post*/) { return false; }
    virtual juce::Array<KST_Sample*> copySamplesToLibrary (const juce::StringArray&, bool /*selectFirst*/) { return {}; }
    virtual juce::AudioFormatManager* getAudioFormatManager() { return nullptr; }
    virtual SampleRecord getSampleRecordByUuid (const juce::String&) { return {}; }
    virtual KST_Sample* getLoadedSample (int /*voice*/) { return nullptr; }
    virtual int getNumSamples() { return 0; }
    virtual bool loadSampleByUuid (const juce::String&, int /*rootNote*/, bool /*post*/) { return false; }
    // New element, owned by the caller; null without a current sample.
    virtual juce::XmlElement* createSampleStateNode() { return nullptr; }
    virtual SampleRecord getSampleRecord (int) { return {}; }
    virtual juce::StringArray getTagNames() { return {}; }
    virtual bool loadSampleAtIndex (int) { return false; }
    virtual void unloadSample (bool /*notify*/) {}
    virtual bool isSampleLoaded (int /*voice*/) { return false; }
    virtual void setSampleRootNote (int /*pitchClass*/, int /*octave*/) {}
    virtual void saveSampleRootNote (int /*pitchClass*/, int /*octave*/) {}
    virtual int getSampleRootPitchClass (int) { return 1; }
    virtual int getSampleRootOctave (int) { return 1; }
    virtual float getSampleDetectedPitch (int) { return 1.0f; }
    virtual int getSampleRootNote (int) { return 1; }
    virtual KST_Sample* getLoadedSampleAlias() { return getLoadedSample (0); }
    virtual bool copySampleFile (const juce::File&, const juce::File&) { return false; }
    virtual void sampleChanged (KST_Sample*) {}
    virtual KST_SampleManager* getSampleManager() { return nullptr; }
};

class KST_ADSR;
class KST_AnalogFilter;
class KST_AnalogOscillator;
class KST_KeyboardFollow;
class KST_Mixer;
class KST_Sampler;
class KST_UmbraOscillator;

// The engine: the twenty-module graph (synth level with the voice, output level with the
// output module), its input connections, the fixed routing and the one monophonic voice.
//
// Threads: notes, pitch bend and renderBlock run on the audio thread. allNotesOff and
// setNoteRemapMode change the held notes from other threads too; they do so under the
// processor's callback lock (setCallbackLock), so that they never overlap a block.
class KST_LevelManager_Mirel : public KST_LevelManagerInterface,
                               public KST_MessageBroadcaster,
                               public KST_MessageListener
{
public:
    static constexpr int numModules = 20;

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
    const void* getOscillatorScopeTables() override;
    KST_Module_DSP* getModule (int index) override;
    void resetAllModules() override;
    void setSampleRate (float rate) override;
    void prepare (float sampleRate, int blockSize) override;
    void addListener (KST_MessageListener* listener, bool onMessageThread) override;
    void removeListener (KST_MessageListener* listener) override;
    void setVelocityEnabled (bool shouldBeEnabled) override { velocityEnabled.store (shouldBeEnabled); }
    bool isVelocityEnabled() override { return velocityEnabled.load(); }
    void setNoteRemapMode (bool shouldRemap) override;
    bool isNoteRemapMode() override { return noteRemapMode.load(); }
    void setSamplerBlueEnvelopeBypass (bool bypass) override;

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
    void sampleChanged (KST_Sample* sample) override;
    KST_SampleManager* getSampleManager() override { return &sampleManager; }

    void messageReceived (KST_Message* message) override;

    // The lock the host holds around every block (the processor's callback lock). Changes of
    // the held notes from outside the audio thread take it; without one they run unguarded,
    // which is only right where nothing renders concurrently (tests, tools).
    void setCallbackLock (const juce::CriticalSection* newLock) noexcept { callbackLock = newLock; }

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

    const juce::CriticalSection* callbackLock = nullptr;

    // One slot each for the start and the stop message.
    struct alignas (VoiceMessage) VoiceMessageSlot { unsigned char bytes[sizeof (VoiceMessage)]; };
    VoiceMessageSlot voiceMessageSlots[2] {};
};
