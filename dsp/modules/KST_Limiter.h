#pragma once

#include "dsp/blocks/KST_LimiterCore.h"
#include "dsp/blocks/KST_Widener.h"
#include "dsp/modules/KST_ModulePorts.h"

#include <atomic>

// Look-ahead limiter of the sum of inputs 0 to 2, with a stereo widener after it. A threshold
// at or above 2.1 dB fades the module to its delayed, unlimited sum.
class KST_Limiter : public KST_ModulePorts<5, 4, 7>
{
public:
    // The parameters, in the order of the module's rows in the host parameter table.
    enum Parameter
    {
        thresholdParameter,
        bypassParameter,
        widthParameter,
        bypassCh0Parameter,
        bypassCh1Parameter,
        dryWetCh0Parameter,
        dryWetCh1Parameter
    };

    // The first three inputs are summed: the oscillator path, the sub channel and the sampler
    // path, as the final limiter has them (the sampler-path limiter feeds only the last). The
    // sampler path's copy is kept but not read.
    enum Input
    {
        oscillatorPathInput = 0,
        subInput = 1,
        samplerPathInput = 2,
        samplerPathCopyInput = 3,
        spareInput = 4
    };
    enum Output
    {
        leftOutput = 0,
        rightOutput = 1
    };

    KST_Limiter();
    ~KST_Limiter() override;

    // The parts of a step that rest on their own (planRestingParts).
    enum Part
    {
        widening = 0 // the widener's right side and band mix, while it passes its input through
    };
    juce::uint32 planRestingParts (int numSamples) noexcept override;

    void reset() override;
    float getMeterValue (int which) override;
    void initialise() override;

    // When false the widener is skipped; the level manager clears it on the sampler-path limiter.
    bool widenerEnabled = true;

    LimiterCore core;
    KST_AudioBuffer sumBuffer;
    KST_AudioBuffer limitedBuffer;
    KST_SmoothedGain bypassRamp;
    KST_AudioBuffer widenerInputs[2];
    KST_AudioBuffer widenerOutputs[2];
    Widener widener;

protected:
    // Pulls the inputs, sums them into sumBuffer and moves the smoothed threshold on by the
    // block's step, which sets the bypass target of the block.
    void onBeginStep (int numSamples) override;
    // At rest a step changes nothing but the meter: a silent input, delay lines that hold only
    // zeros (silence since a full ring with no reduction), a bypass ramp settled at the block's
    // target and no widener give silent outputs, so the step only clears them.
    bool isAtRest (int numSamples) noexcept override;
    void rest (int numSamples) override;
    void processStep (int numSamples) override;

private:
    int blockSamples = 0;
    bool inputSilent = false;
    float bypassTarget = 1.0f;

    // Samples in a row that entered silent with no reduction running.
    int silentRun = 0;

    std::atomic<float> publishedReduction { 0.0f };
};
