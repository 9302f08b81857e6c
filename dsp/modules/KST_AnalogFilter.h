#pragma once

#include "dsp/modules/KST_ModulePorts.h"

#include <array>
#include <atomic>
#include <limits>

// The ladder filter that processes the sampler path (channel 0) and the oscillator path
// (channel 1) side by side: a four-stage ladder at twice the host rate with a saturating first
// stage and feedback, tapped as a two-pole low-pass, band-pass or high-pass. It declares three
// outputs but has buffers for outputs 0 and 1 only, and does not keep input 2.
class KST_AnalogFilter : public KST_ModulePorts<8, 2, 9>
{
public:
    // The parameters, in the order of the module's rows in the host parameter table.
    enum Parameter
    {
        cutoffParameter,
        resonanceParameter,
        typeParameter,
        keyFollowParameter,
        bypassCh0Parameter,
        bypassCh1Parameter,
        dryWetCh0Parameter,
        dryWetCh1Parameter,
        bypassSamplerEnvParameter
    };

    // The spare input is wired in the graph but not kept; the two companions are pulled but
    // not read.
    enum Input
    {
        samplerPathInput = 0,
        oscillatorPathInput = 1,
        spareInput = 2,
        filterEnvelopeInput = 3,
        pitchInput = 4,
        amplitudeEnvelopeInput = 5,
        amplitudeCompanionInput = 6,
        samplerCompanionInput = 7
    };

    // The spare output is declared but has no buffer.
    enum Output
    {
        samplerPathOutput = 0,
        oscillatorPathOutput = 1,
        spareOutput = 2
    };

    KST_AnalogFilter();
    ~KST_AnalogFilter() override;

    void connectInput (KST_Connection* connection) override;

    // The parts of a step that rest on their own (planRestingParts).
    enum Part
    {
        meterWork = 0 // the input meter while no display shows it
    };
    juce::uint32 planRestingParts (int numSamples) noexcept override;
    void processIdle (int numSamples) override;
    // Whether an idle step would change nothing: the glide has arrived where the cutoff and the
    // rate put it.
    bool isIdleSettled() const noexcept;
    void reset() override;
    float getMeterValue (int which) override;
    void initialise() override;

    // The highest cutoff the ladder runs at, whatever the modulation asks for.
    static constexpr float maximumCutoffHz = 12428.848f;

    // Set by the level manager with the sampler's envelope choice; the filter only keeps it.
    std::atomic<bool> samplerEnvelopeBypass { false };

protected:
    // Both paths fully dry and the ladder forgets within its history: see recordSkippedBlock.
    bool isAtRest (int numSamples) noexcept override;
    void rest (int numSamples) override;
    void catchUp() override;
    void processStep (int numSamples) override;

private:
    struct Ladder
    {
        double u = 0.0, fb = 0.0, y1 = 0.0, y2 = 0.0, y3 = 0.0, y4 = 0.0, previousY4 = 0.0;
    };

    // One path's block: its input, output, cutoff glide per ladder step and mix.
    struct ChannelRun
    {
        const float* in;
        float* out;
        const double* glide;
        float wet, dry;
        bool applyEnvelope;
    };

    // What one step's samples share, worked out from its inputs and parameters.
    struct Block
    {
        int numSamples = 0;
        float dryWetTargets[2] {}, wet[2] {}, dry[2] {};
        double g = 0.0, feedbackGain = 0.0;
        int type = 0;
        const float* in[2] {};
        const KST_AudioBuffer* amplitudeEnvelope = nullptr;
        bool bothDry = false;
    };

    // Pulls the inputs and fills current.
    void onBeginStep (int numSamples) override;

    double cutoffCoefficient (float cutoffHz) const noexcept;
    void processChannels (const ChannelRun* runs, const float* envelope, int numSamples, const double* taps,
                          double feedbackGain) noexcept;

    // The ladder steps' coefficient glide over one block: 4 n steps from gs towards g, written
    // to glide (2 n per path); returns where it ends.
    static double fillGlide (double* glide, double from, double g, int numSamples) noexcept;

    // While both paths are fully dry the ladder's output is multiplied by 0 and not heard, so
    // outside the reference mode the ladder does not run. The filter records the blocks it
    // left out (inputs, coefficient glide, feedback) and, before its output is mixed in
    // again, runs the ladder over enough of the latest ones for the state to forget where it
    // stood: as many steps as make the slowest decay of the ladder reach e^-60 (while no more
    // than the history holds, the replay starts at the state the ladder was left in). Blocks
    // whose decay is too slow for the history (low cutoffs, resonance near self-oscillation)
    // keep the ladder running. The catch-up runs inside one sub-block, so the history bounds
    // it: 1024 samples cost a small part of a 64-sample block's time at 48 kHz, where 4096
    // made that block several times slower than the others.
    struct SkippedBlock
    {
        int start, numSamples;
        double glideStart, glideTarget, feedbackGain;
        double decay; // the ladder's slowest decay over the block, in e-folds
    };

    static constexpr int historyLength = 1024;
    static constexpr int maxSkippedBlocks = 256;
    static constexpr double forgottenAfter = 60.0;

    Block current;

    double decayPerSample (double g, double feedbackGain) const noexcept;
    void recordSkippedBlock (const float* in0, const float* in1, int numSamples, double g, double feedbackGain,
                             double decayPerSample) noexcept;
    void replaySkippedBlocks() noexcept;

    std::array<std::array<float, historyLength>, 2> history {};
    std::array<SkippedBlock, maxSkippedBlocks> skipped {};
    int firstSkipped = 0, numSkipped = 0, historyWrite = 0, historyUsed = 0;

    Ladder ladders[2];
    double gs = 0.0;
    // The idle glide's target for the last cutoff and rate it saw (NaN: none yet).
    float idleCutoff = std::numeric_limits<float>::quiet_NaN(), idleRate = 0.0f;
    double idleCoefficient = 0.0;
    float smoothedDryWet[2] = { 0.0f, 0.0f };
    std::atomic<float> meter { 0.0f };
};
