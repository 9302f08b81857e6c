#pragma once

#include "core/framework/KST_AudioBuffer.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>

class KST_Connection;
class KST_MessageListener;
class KST_Module_DSP;
class KST_Sample;
class KST_SampleManager;
struct SampleRecord;

// What the editor shows of the voice besides the meters, as the audio thread published it at
// the end of its last step.
struct KST_VoiceDisplay
{
    bool gateHeld = false; // a key holds the gate
    int currentNote = 0; // the last note pressed, or the held note returned to
    float glideProgress = 1.0f; // 1 without a glide time, else the running glide's progress
    int umbraPitchClass = 0; // of the sub oscillator's note in its last step
};

// The engine as the processor, the MIDI processor, the content library and the editor see it.
// The sample operations join this interface with the sample library.
//
// The editor's displays read only getModuleMeterValue, getVoiceDisplay and
// getSamplePlayPosition, each safe from any thread: the modules publish what these read in
// atomics at the end of every step. Module objects (getModule) belong to the engine.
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
    virtual KST_VoiceDisplay getVoiceDisplay() { return {}; }
    // Restarts the output's held peak; safe from any thread.
    virtual void clearOutputPeakHold() {}
    virtual const void* getOscillatorScopeTables() = 0;
    virtual KST_Module_DSP* getModule (int index) = 0;
    virtual void resetAllModules() = 0;
    virtual void setSampleRate (float rate) = 0;
    virtual void prepare (float sampleRate, int blockSize) = 0;
    // Never on the audio thread: waits, for a bounded time, until what the current settings
    // read from disk is in memory, so that the next block does not start without it. Ends early
    // once cancelled answers true (asked every few milliseconds). True when it is ready; an
    // engine that reads nothing from disk is always ready.
    virtual bool waitForBackgroundData (const std::function<bool()>& /*cancelled*/) { return true; }
    virtual void addListener (KST_MessageListener* listener, bool onMessageThread) = 0;
    virtual void removeListener (KST_MessageListener* listener) = 0;
    virtual void setVelocityEnabled (bool shouldBeEnabled) = 0;
    virtual bool isVelocityEnabled() = 0;
    virtual void setNoteRemapMode (bool shouldRemap) = 0;
    virtual bool isNoteRemapMode() = 0;
    virtual void setSamplerBlueEnvelopeBypass (bool bypass) = 0;

    // The sample operations. An engine without a sample library (the test engines) keeps
    // these answers: nothing loaded, an empty library. The records are declared here only;
    // the sample library defines them.
    virtual bool loadSample (KST_Sample*, bool /*post*/) { return false; }
    virtual juce::Array<KST_Sample*> copySamplesToLibrary (const juce::StringArray&, bool /*selectFirst*/)
    {
        return {};
    }
    virtual juce::AudioFormatManager* getAudioFormatManager() { return nullptr; }
    virtual SampleRecord getSampleRecordByUuid (const juce::String& uuid) = 0;
    virtual KST_Sample* getLoadedSample (int /*voice*/) { return nullptr; }
    virtual int getNumSamples() { return 0; }
    virtual bool loadSampleByUuid (const juce::String&, int /*rootNote*/, bool /*post*/) { return false; }
    // New element, owned by the caller; null without a current sample.
    virtual juce::XmlElement* createSampleStateNode() { return nullptr; }
    virtual SampleRecord getSampleRecord (int index) = 0;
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
    // Stores the sample's record in the library (replacing the rows of its uuid, or added) and
    // announces it; false when the database refused it.
    virtual bool sampleChanged (KST_Sample*) { return false; }
    virtual KST_SampleManager* getSampleManager() { return nullptr; }
};
