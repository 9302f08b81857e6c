#pragma once

#include "core/KST_Connection.h"
#include "core/KST_Level.h"
#include "core/KST_Message.h"
#include "core/KST_Module.h"

#include <array>
#include <atomic>
#include <memory>

// The engine as the processor, the MIDI processor and the editor see it.
class KST_LevelManagerInterface
{
public:
    virtual ~KST_LevelManagerInterface() = default;

    virtual void noteOn (int channel, int note, float velocity, int sampleOffset) = 0;
    virtual void noteOff (int channel, int note, float velocity, int sampleOffset) = 0;
    virtual void pitchBend (int channel, int value) = 0;
    virtual void allNotesOff() = 0;
    virtual KST_AudioBuffer* getModuleOutputBuffer (int module, int output) = 0;
    virtual void setParameter (int level, int group, int module, int param, float realValue, float normalisedValue) = 0;
    virtual void renderBlock (KST_AudioBuffer& buffer) = 0;
    virtual KST_Module_DSP* getModule (int index) = 0;
    virtual void resetAllModules() = 0;
    virtual void prepare (float sampleRate, int blockSize) = 0;
    virtual void setVelocityEnabled (bool shouldBeEnabled) = 0;
    virtual bool isVelocityEnabled() = 0;
    virtual void setNoteRemapMode (bool shouldRemap) = 0;
    virtual bool isNoteRemapMode() = 0;
};

class KST_ADSR;
class KST_Sampler;

// The engine: the twenty-module graph (synth level with the voice, output level with the
// output module), its input connections and the fixed routing. The voice does not sound yet:
// renderBlock runs every module's idle step and leaves the block clear.
class KST_LevelManager_Mirel : public KST_LevelManagerInterface,
                               public KST_MessageBroadcaster,
                               public KST_MessageListener
{
public:
    static constexpr int numModules = 20;

    KST_LevelManager_Mirel();
    ~KST_LevelManager_Mirel() override;

    void noteOn (int channel, int note, float velocity, int sampleOffset) override;
    void noteOff (int channel, int note, float velocity, int sampleOffset) override;
    void pitchBend (int channel, int value) override;
    void allNotesOff() override;
    KST_AudioBuffer* getModuleOutputBuffer (int module, int output) override;
    void setParameter (int level, int group, int module, int param, float realValue, float normalisedValue) override;
    void renderBlock (KST_AudioBuffer& buffer) override;
    KST_Module_DSP* getModule (int index) override;
    void resetAllModules() override;
    void prepare (float sampleRate, int blockSize) override;
    void setVelocityEnabled (bool shouldBeEnabled) override { velocityEnabled = shouldBeEnabled; }
    bool isVelocityEnabled() override { return velocityEnabled; }
    void setNoteRemapMode (bool shouldRemap) override { noteRemapMode = shouldRemap; }
    bool isNoteRemapMode() override { return noteRemapMode; }

    void messageReceived (KST_Message* message) override;

    // Hands a connection to the module that owns the input.
    void connectInput (KST_Connection* connection);
    bool* getModuleFlagAddress (int module);
    float getModuleMeterValue (int module, int which);
    const void* getOscillatorScopeTables();
    void setSampleRate (float rate);

    // The module at the level, group and position its descriptor names; null outside 0 to 19.
    KST_Module_DSP* getModuleByIndex (int index) const noexcept;
    KST_Level* getLevel (int index) const noexcept { return levels[index]; }
    KST_ConnectionManager* getConnectionManager() const noexcept { return connectionManager.get(); }

    // What reached the voice, in order; kept until the voice is built so that the block loop's
    // MIDI timing can be observed. Written on the audio thread only.
    struct VoiceEvent
    {
        enum Kind { noteOnEvent, noteOffEvent, pitchBendEvent } kind;
        int channel, value, sampleOffset, block;
    };
    static constexpr int maxVoiceEvents = 256;
    int getNumVoiceEvents() const noexcept { return numVoiceEvents.load(); }
    const VoiceEvent& getVoiceEvent (int index) const noexcept { return voiceEvents[(size_t) index]; }
    int getNumRenderedBlocks() const noexcept { return renderedBlocks.load(); }

private:
    void recordVoiceEvent (VoiceEvent::Kind kind, int channel, int value, int sampleOffset) noexcept;
    void connectModules();

    juce::OwnedArray<KST_Level> levels;
    std::unique_ptr<KST_ConnectionManager> connectionManager;

    // Modules 0 to 19 resolved once through the descriptor table, so that the audio thread
    // walks plain pointers.
    std::array<KST_Module_DSP*, numModules> moduleTable {};

    KST_ADSR* samplerEnvelope = nullptr;
    KST_ADSR* ampEnvelope = nullptr;
    KST_Sampler* sampler = nullptr;
    bool velocityEnabled = false;
    bool noteRemapMode = false;

    std::array<VoiceEvent, maxVoiceEvents> voiceEvents {};
    std::atomic<int> numVoiceEvents { 0 };
    std::atomic<int> renderedBlocks { 0 };
};
