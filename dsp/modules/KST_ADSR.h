#pragma once

#include "dsp/blocks/KST_Delay.h"
#include "dsp/modules/KST_ModulePorts.h"

#include <array>
#include <atomic>
#include <cstring>

// Envelope generator driven by the gate code on input 0. Output 0 is the envelope times the
// smoothed level; output 1 a companion signal delayed by 5 ms, which lines the sampler's
// envelope up with the look-ahead of the limiter on the sampler path.
class KST_ADSR : public KST_ModulePorts<1, 2, 6>
{
public:
    // The parameters, in the order of the module's rows in the host parameter table.
    enum Parameter
    {
        attack,
        decay,
        sustain,
        release,
        level,
        zeroReset
    };

    enum Input
    {
        gateInput = 0
    };
    enum Output
    {
        envelopeOutput = 0,
        companionOutput = 1
    };

    enum Stage
    {
        finished = 0,
        attackStage = 1,
        decayStage = 2,
        sustainStage = 3,
        releaseStage = 5,
        idle = 6
    };

    KST_ADSR();
    ~KST_ADSR() override;

    bool isActive() const noexcept { return stage != finished && stage != idle; }

    // The process step of four envelopes over the same block, sample by sample across them
    // (each computes exactly what its own process would).
    static void processTogether (const std::array<KST_ADSR*, 4>& envelopes, int numSamples);

    // Outside the reference mode this envelope's process step runs the four given ones (itself
    // among them) side by side; each of the others then rests in its own step of that block.
    // Set by the level manager, which runs them after this one.
    void leadTogether (const std::array<KST_ADSR*, 4>& envelopes) noexcept { ledEnvelopes = envelopes; }

    // The parts of a step that rest on their own (planRestingParts).
    enum Part
    {
        soloLoop = 0, // its own sample loop, while it runs the envelopes it leads side by side
        repeatedSamples, // the samples of a block that repeat the state one sample leaves (beginBlock)
        companionDelay // output 1 while nothing reads it
    };
    juce::uint32 planRestingParts (int numSamples) noexcept override;

    void reset() override;
    void onPrepare (float newSampleRate, float newBlockSize) override;
    // The stage and the level (KST_MeterId::envelopeStage and envelopeLevel), as the audio
    // thread last published them. Safe from any thread.
    float getMeterValue (int which) override;
    void initialise() override;

    // The per-sample coefficient of a one-pole segment that crosses its end after t seconds.
    static float segmentCoefficient (float seconds, float rate) noexcept;

    int stage = idle;
    float envelope = 0.00001f;
    float meterValue = 0.0f;
    float smoothedSustain = 0.0f;
    float smoothedLevel = 0.0f;
    kst::Delay delay;
    KST_AudioBuffer work;

    // Selects the sampler-envelope form of the companion signal; set by the level manager.
    std::atomic<bool> isSamplerEnvelope { false };

    float lastCompanionValue = 0.0f;

    // The starting gain of the sample player's retrigger crossfade, set on every gate start.
    float retriggerLevel = 0.0f;

protected:
    // A led envelope rests in a block its leader has run it in.
    bool isAtRest (int numSamples) noexcept override;
    void rest (int numSamples) override;
    void processStep (int numSamples) override;

private:
    std::array<KST_ADSR*, 4> ledEnvelopes {};
    // Set while a leading envelope has run this one's step of the current block.
    bool ranWithLeader = false;

    // What the samples of the current step share.
    struct Block
    {
        const float* gate = nullptr;
        float* out = nullptr;
        float* companion = nullptr;
        double kAttack = 0.0, kDecay = 0.0, kRelease = 0.0;
        float sustainTarget = 0.0f, levelTarget = 0.0f, zeroResetValue = 0.0f;
        bool samplerForm = false, settled = false;
        int numSamples = 0;
        int from = 0; // the first sample still to render
    };

    // What one sample changes.
    struct State
    {
        int stage;
        float envelope, meterValue, smoothedSustain, smoothedLevel, lastCompanionValue, retriggerLevel;

        // Bit for bit: a state equal to another gives the same next sample.
        bool operator== (const State& other) const noexcept { return std::memcmp (this, &other, sizeof (State)) == 0; }
    };
    static_assert (sizeof (State) == sizeof (int) + 6 * sizeof (float), "State has no padding");

    void beginBlock (int numSamples);
    static void renderSample (const Block& b, State& s, int i) noexcept;
    State loadState() const noexcept;
    void storeState (const State& s) noexcept;
    void endBlock();

    Block block;

    // The segment coefficients of the last times and rate (NaN: none yet).
    struct CoefficientCache
    {
        float times[3] { NAN, NAN, NAN };
        float rate = 0.0f;
        double coefficients[3] {};
    };
    CoefficientCache coefficientCache;

    void publishMeters() noexcept;

    std::atomic<int> publishedStage { idle };
    std::atomic<float> publishedLevel { 0.0f };
};
