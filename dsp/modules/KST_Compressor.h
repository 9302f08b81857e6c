#pragma once

#include "dsp/blocks/KST_CompressorCore.h"
#include "dsp/blocks/KST_SmoothedGain.h"
#include "dsp/modules/KST_ModulePorts.h"

#include <atomic>

// The compressor of the two paths: one gain from a common detector (both paths, or the
// sampler path alone with the side-chain switch), each path crossfaded against its input by
// its own dry/wet amount.
class KST_Compressor : public KST_ModulePorts<4, 3, 13>
{
public:
    // The parameters, in the order of the module's rows in the host parameter table.
    enum Parameter
    {
        sidechainOnParameter,
        thresholdParameter,
        kneeParameter,
        attackParameter,
        releaseParameter,
        ratioParameter,
        outGainParameter,
        bypassParameter,
        dryWetParameter,
        bypassCh0Parameter,
        bypassCh1Parameter,
        dryWetCh0Parameter,
        dryWetCh1Parameter
    };

    // The copy of the sampler path and the spare input are kept but not read; the spare
    // output is never written.
    enum Input
    {
        samplerPathInput = 0,
        oscillatorPathInput = 1,
        samplerPathCopyInput = 2,
        spareInput = 3
    };
    enum Output
    {
        samplerPathOutput = 0,
        oscillatorPathOutput = 1,
        spareOutput = 2
    };

    KST_Compressor();
    ~KST_Compressor() override;

    // The parts of a step that rest on their own (planRestingParts).
    enum Part
    {
        meterWork = 0 // the input and reduction meters while no display shows them
    };
    juce::uint32 planRestingParts (int numSamples) noexcept override;
    void reset() override;
    float getMeterValue (int which) override;
    void initialise() override;

    CompressorCore core;
    KST_AudioBuffer detector;
    KST_AudioBuffer gainOut;
    KST_AudioBuffer reductionOut;
    KST_SmoothedGain dryWetRamp0, dryWetRamp1;
    KST_SmoothedGain reductionMeter, inputMeter;

protected:
    // Pulls the inputs, follows the input meter and fills the detector.
    void onBeginStep (int numSamples) override;
    // Both paths settled fully dry: the outputs are the inputs, and of the gain computation
    // only the detector's reductions are kept going, for when a path is mixed in again.
    bool isAtRest (int numSamples) noexcept override;
    void rest (int numSamples) override;
    void processStep (int numSamples) override;

private:
    void publishReduction (float reduction) noexcept;

    int blockSamples = 0;
    float dryWetTargets[2] {};

    std::atomic<float> publishedReduction { 0.0f };
    std::atomic<float> publishedInputLevel { 0.0f };
};
