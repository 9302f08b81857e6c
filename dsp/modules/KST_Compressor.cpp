/*
 * Compresses two signal paths with one shared gain. onBeginStep runs first in each block: it
 * stores the block length, follows the input meter, sets the dry/wet targets and builds the
 * detector signal that rest and processStep read. When both paths have settled fully dry, rest
 * passes the inputs through and only advances the core's reductions. Otherwise processStep applies
 * the core's gain and crossfades each path against its input. Meter values cross to getMeterValue
 * through atomics.
 */
#include "dsp/modules/KST_Compressor.h"

#include "core/framework/KST_ModuleDescriptors.h"
#include "dsp/blocks/KST_DynamicsHelpers.h"
#include "dsp/blocks/KST_SignalConventions.h"

namespace
{
    // The attack is fixed; the attack parameter is only stored.
    constexpr double attackCoefficient = 0.5;
}

KST_Compressor::KST_Compressor()
{
    // The core's own attack coefficient is set here, but every processing call passes the fixed
    // 0.5 above.
    core.attackCoefficient = 1.0;
    inputMeter.coefficient = 0.01f;
    initialise();
}

KST_Compressor::~KST_Compressor() = default;

void KST_Compressor::initialise()
{
    initialisePorts ("Compressor", 13, 4, 3);
    markInputUnread (samplerPathCopyInput);
    markInputUnread (spareInput);
    reset();
}

void KST_Compressor::reset()
{
    core.gainRing.delaySeconds = 0.005f;
    core.prepare ({ (double) sampleRate, 1024, 1 });
    // Both ramps start fully dry, so the module can rest from its first block until a target
    // becomes non-zero.
    dryWetRamp0.value = 0.0f;
    dryWetRamp1.value = 0.0f;
    reductionMeter.value = 0.0f;
    inputMeter.value = 0.0f;
    reductionMeter.coefficient = 0.1f;
    // Publishing zero keeps the display from showing levels from before the reset.
    kst::publish (publishedReduction, 0.0f);
    kst::publish (publishedInputLevel, 0.0f);
}

juce::uint32 KST_Compressor::planRestingParts (int numSamples) noexcept
{
    juce::ignoreUnused (numSamples);
    return metersShown ? 0u : 1u << meterWork;
}

void KST_Compressor::onBeginStep (int numSamples)
{
    const int n = juce::jmin (numSamples, KST_AudioBuffer::defaultBlockSize);
    // rest and processStep use this stored count, not their own argument; a non-positive count
    // keeps isAtRest false and makes processStep return.
    blockSamples = n;

    if (n <= 0)
        return;

    pullInputs (n);

    const auto* in0 = getInputBuffer (samplerPathInput);
    const auto* in1 = getInputBuffer (oscillatorPathInput);

    if (! isResting (meterWork))
    {
        // The meter follows the sum of the two paths' RMS levels.
        kst::followMeter (inputMeter, kst::rmsOf (in1, n) + kst::rmsOf (in0, n));
        kst::publish (publishedInputLevel, inputMeter.value);
    }

    // A bypass value of 0 means bypassed, which drives both targets fully dry.
    const bool bypassed = getReal (bypassParameter) == 0.0f;
    dryWetTargets[0] = bypassed ? 0.0f : getNormalised (dryWetCh0Parameter);
    dryWetTargets[1] = bypassed ? 0.0f : getNormalised (dryWetCh1Parameter);

    // The detector starts as the sampler path (cleared when that input is absent), and the
    // oscillator path is added unless the side-chain switch is on.
    kst::copyOrClear (detector, in0, n);
    if (getReal (sidechainOnParameter) == 0.0f && in1 != nullptr)
        detector.addFrom (0, 0, *in1, 0, 0, n);
}

// Towards less reduction at once, towards more by 10 % of the distance per block.
void KST_Compressor::publishReduction (float reduction) noexcept
{
    if (! isResting (meterWork))
    {
        kst::followMeter (reductionMeter, reduction);
        kst::publish (publishedReduction, reductionMeter.value);
    }
}

bool KST_Compressor::isAtRest (int numSamples) noexcept
{
    juce::ignoreUnused (numSamples);
    return blockSamples > 0 && kst::isSettled (dryWetRamp0.value, 0.0f) && dryWetTargets[0] == 0.0f
           && kst::isSettled (dryWetRamp1.value, 0.0f) && dryWetTargets[1] == 0.0f;
}

void KST_Compressor::rest (int numSamples)
{
    juce::ignoreUnused (numSamples);
    const int n = blockSamples;

    // Keeps the reductions following the detector, so a path mixed back in does not start from a
    // stale gain.
    core.updateReductions (detector, n, getReal (thresholdParameter), attackCoefficient, getReal (releaseParameter),
                           getReal (ratioParameter));
    KST_SmoothedGain* ramps[2] = { &dryWetRamp0, &dryWetRamp1 };
    for (int ch = 0; ch < 2; ++ch)
    {
        // Advances the ramp at 0, so it stays in step while at rest.
        ramps[ch]->renderRamp (0.0f, n);
        if (const auto* in = getInputBuffer (ch == 0 ? samplerPathInput : oscillatorPathInput))
            kst::copyChannel (outputs[(size_t) ch], *in, n);
        else
            outputs[(size_t) ch].clear (0, 0, n);
    }

    // The first gain sample of the block stands for the whole block on the meter.
    publishReduction (core.gainBuffer.getSample (0, 0));
}

void KST_Compressor::processStep (int numSamples)
{
    juce::ignoreUnused (numSamples);
    const int n = blockSamples;
    if (n <= 0)
        return;

    const auto* in0 = getInputBuffer (samplerPathInput);
    const auto* in1 = getInputBuffer (oscillatorPathInput);
    KST_SmoothedGain* ramps[2] = { &dryWetRamp0, &dryWetRamp1 };

    core.process (detector, reductionOut, gainOut, n, getReal (thresholdParameter), attackCoefficient,
                  getReal (releaseParameter), getReal (ratioParameter), getReal (outGainParameter));

    for (int ch = 0; ch < 2; ++ch)
    {
        auto& out = outputs[(size_t) ch];
        const auto* in = ch == 0 ? in0 : in1;

        if (in == nullptr)
        {
            out.clear (0, 0, n);
            // With no input the output is silent, but the ramp still advances toward its target.
            ramps[ch]->renderRamp (dryWetTargets[ch], n);
            continue;
        }

        CompressorCore::copyChannel (out, *in, gainOut, n);
        crossfadeDryWet (out, *in, ramps[ch]->renderRamp (dryWetTargets[ch], n), n);
    }

    publishReduction (reductionOut.getSample (0, 0));
}

float KST_Compressor::getMeterValue (int which)
{
    if (which == KST_MeterId::compressorReduction)
        return kst::readMeter (publishedReduction);

    if (which == KST_MeterId::compressorInputLevel)
    {
        const float level = kst::readMeter (publishedInputLevel);
        // Converts to decibels with a -100 floor: level 0.1 gives -20, and 1e-6 would give -120
        // and is clamped to -100.
        return level > 0.0f ? juce::jmax (-100.0f, 20.0f * std::log10 (level)) : -100.0f;
    }

    return 0.0f;
}
