#pragma once

#include "dsp/blocks/KST_SampleCrossfade.h"
#include "dsp/modules/KST_ModulePorts.h"

#include <atomic>

class KST_ADSR;
class KST_SampleData;

// The sample player. It plays channel 0 of the assigned sample from the start to the end of
// its region, optionally looping, with a fade-in over the attack part and a fade-out over the
// decay part of the region. It starts on the keyboard follower's delayed gate; the rate
// follows the played pitch relative to the sample's frequency (key follow) or stays at the
// sample's own pitch. Restarts and loop seams are smoothed by crossfades written into the
// sample's audio. Inputs: 0 pitch value, 1 delayed gate code, 2 unused. Outputs 0 and 1
// carry the same signal.
//
// Threads: the sample is assigned and removed on the thread that loads it, while the audio
// thread plays it. Both sides touch the playback state and the sample's audio only while
// holding a small flag: the audio thread only ever tries it (and plays silence for a block in
// which an assignment holds it); the loading thread waits the rest of a block at most. When
// setSample or clearSample returns, the audio thread no longer reads the previous sample, so
// its owner may delete it. Loop-region changes made by parameter updates are applied by the
// audio thread at the start of its next block.
class KST_Sampler : public KST_ModulePorts<3, 2, 17>
{
public:
    // The parameters, in the order of the module's rows in the host parameter table.
    enum Parameter
    {
        loopOnParam,
        pitchParam,
        volParam,
        startParam,
        endParam,
        loopStartParam,
        loopEndParam,
        attackParam,
        decayParam,
        keyfollowParam,
        useDetectedPitchParam,
        sustainModeParam,
        crossFadeAmountParam,
        snapOnParam,
        loopForwardReverseParam,
        bypassParam,
        xfadeParam
    };

    enum Input
    {
        pitchInput = 0,
        delayedGateInput = 1
    };
    enum Output
    {
        signalOutput = 0,
        signalCopyOutput = 1
    };

    KST_Sampler();
    ~KST_Sampler() override;

    void setParameter (int index, float realValue, float normalisedValue) override;
    void reset() override;
    float getMeterValue (int which) override;
    void initialise() override;

    // Stops playback, writes any crossfade back into the sample it came from, and rebuilds
    // the loop region.
    void resetPlayback();

    // Assigns a sample (not owned) and starts it from silence; the previous one gets its
    // audio back unaltered. Not for the audio thread.
    void setSample (KST_SampleData* newSample);

    // Removes the sample after writing its crossfades back and stops playback. Not for the
    // audio thread.
    void clearSample();

    KST_SampleData* getSample() const noexcept { return sample.load(); }
    bool isSampleLoaded() const noexcept { return sampleLoaded.load(); }

    // For the editor; each is 0 when no sample is assigned. The play position is the one
    // published by the audio thread at the end of its last block.
    float getPlayPositionNormalised() const noexcept;
    float getStartPosition() const noexcept;
    float getEndPosition() const noexcept;
    float getLoopStartPosition() const noexcept;
    float getLoopEndPosition() const noexcept;
    float getAttackEnd() const noexcept;
    float getDecayStart() const noexcept;
    bool isLoopEnabled() const noexcept;

    // The envelope whose retrigger level starts a retrigger crossfade; set by the level
    // manager (envelope 5 or 2).
    std::atomic<KST_ADSR*> samplerEnvelope { nullptr };

    // Ignore the sample's own rate (play one frame per output sample at unity pitch); set by
    // the processor from the settings.
    std::atomic<bool> legacySampleRate { false };

    // Cleared by the level manager when the voice stops sounding (audio thread).
    bool playing = false;

    // Playback state, owned by the audio thread (readable in tests between blocks).
    double position = 0.0;
    float fadeGain = 0.0f;
    int fadeStage = 0;
    float smoothedGain = 0.0f;
    float lastFade = 0.0f;
    float loopStart = 0.0f;
    float loopEnd = 0.0f;
    bool looping = false;
    float triggerPosition = 0.0f;
    int retriggerLength = 0;
    SampleLoopBuffer loopBuffer;

protected:
    void processStep (int numSamples) override;

private:
    // The region in frames of a sample of `frames` frames: start S, end E, attack A, decay D.
    struct Region
    {
        float start, end, attack, decay;
        float attackEnd() const noexcept;
        float decayStart() const noexcept;
    };

    class PlaybackAccess;

    Region regionFor (float frames) const noexcept;
    float regionFade (int i, const Region& region) noexcept;
    // Returns false when the block ended early (the read reached the end of the audio).
    bool render (KST_SampleData& current, int numSamples);
    void updateLoopRegion();
    void resetPlaybackState();
    void updateMeter (int numSamples);
    void silence (int from, int numSamples);
    void swapSample (KST_SampleData* newSample, bool loaded);

    std::atomic<KST_SampleData*> sample { nullptr };
    std::atomic<bool> sampleLoaded { false };
    std::atomic<float> meter { 0.0f };
    std::atomic<float> playPosition { 0.0f };

    std::atomic<bool> busy { false };
    std::atomic<bool> loopRegionPending { false };
};
