/*
 * Limits the sum of inputs 0 to 2 and sends it through a stereo widener. onBeginStep builds
 * sumBuffer and advances the threshold smoother, which sets the block's bypass target. processStep
 * runs LimiterCore into limitedBuffer, crossfades it with the sum by the bypass ramp, then either
 * widens it or copies it to both outputs. The reduction is published through an atomic for the
 * meters. silentRun counts silent input samples, so the step becomes a plain clear only once both
 * delay rings can hold nothing but zeros.
 */
#include "dsp/modules/KST_Limiter.h"

#include "core/framework/KST_ModuleDescriptors.h"
#include "dsp/blocks/KST_DynamicsHelpers.h"
#include "dsp/blocks/KST_SignalConventions.h"

namespace
{
    // The 5 ms look-ahead goes to setLookahead before prepare receives the spec.
    constexpr float lookaheadSeconds = 0.005f;
    // The prepared spec is mono with this maximum block size.
    constexpr juce::uint32 preparedBlockSize = 1024;

    // At or above this threshold the module passes its input.
    constexpr float bypassThresholdDb = 2.1f;
}

KST_Limiter::KST_Limiter()
{
    // The ramp's per-sample coefficient.
    bypassRamp.rampCoefficient = 0.005f;
    initialise();
}

KST_Limiter::~KST_Limiter() = default;

void KST_Limiter::initialise()
{
    initialisePorts ("Limiter", 14, 5, 4);
    // Inputs 3 and 4 are marked unread and are never summed.
    markInputUnread (samplerPathCopyInput);
    markInputUnread (spareInput);
    reset();
}

void KST_Limiter::reset()
{
    core.gainBuffer.clear();
    core.audioDelay.reset();
    core.gainRing.buffer.clear();
    core.thresholdSmoother.coefficient = 0.005f;
    core.thresholdSmoother.value = 0.0f;
    core.meterSmoother.value = 0.0f;
    core.meterSmoother.coefficient = 0.005f;
    core.setLookahead (lookaheadSeconds);

    const juce::dsp::ProcessSpec spec { (double) sampleRate, preparedBlockSize, 1 };
    core.prepare (spec);
    widener.prepare (spec);
    widener.reset();

    // The smoother starts at the current threshold, so the limiter does not ramp in after a reset.
    core.thresholdSmoother.value = getReal (thresholdParameter);
    outputs[leftOutput].clear();
    outputs[rightOutput].clear();
    // The ramp restarts at 0 and moves toward the target that onBeginStep sets.
    bypassRamp.value = 0.0f;
    // After a reset, rest waits for a full ring's worth of silence.
    silentRun = 0;
    kst::publish (publishedReduction, 0.0f);
}

void KST_Limiter::onBeginStep (int numSamples)
{
    const int n = juce::jmin (numSamples, KST_AudioBuffer::defaultBlockSize);
    // rest and processStep ignore their argument and use this clamped count instead.
    blockSamples = n;

    if (n <= 0)
        return;

    pullInputs (n);

    // Input 0 is copied, or zeroed if missing, and inputs 1 and 2 are added when present.
    kst::copyOrClear (sumBuffer, getInputBuffer (oscillatorPathInput), n);
    for (int input : { subInput, samplerPathInput })
        if (auto* in = getInputBuffer (input))
            sumBuffer.addFrom (0, 0, *in, 0, 0, n);

    // Silence also needs the reduction at zero, so a decaying gain is not cut off.
    inputSilent = kst::isSilent (sumBuffer, n) && core.reduction == 0.0f;

    core.beginBlock (getReal (thresholdParameter));
    // For example, a smoothed threshold of 3 dB gives a target of 0, and 0 dB gives 1.
    bypassTarget = core.thresholdSmoother.value >= bypassThresholdDb ? 0.0f : 1.0f;
}

juce::uint32 KST_Limiter::planRestingParts (int numSamples) noexcept
{
    juce::ignoreUnused (numSamples);
    // The part is offered whenever the widener is enabled; processStep still requires
    // passesThrough.
    return widenerEnabled ? 1u << widening : 0u;
}

bool KST_Limiter::isAtRest (int numSamples) noexcept
{
    juce::ignoreUnused (numSamples);
    const int longestRing = juce::jmax (core.audioDelay.ring.getNumSamples(), core.gainRing.buffer.getNumSamples());
    // The ring length is the longer of the audio and gain rings; silentRun must cover it.
    return blockSamples > 0 && inputSilent && silentRun >= longestRing && ! widenerEnabled
           && kst::stepsNoFurther (bypassRamp.value, bypassTarget, bypassRamp.rampCoefficient);
}

void KST_Limiter::rest (int numSamples)
{
    juce::ignoreUnused (numSamples);
    // The core still steps, so the meter decays while at rest.
    core.limitAtRest();
    kst::publish (publishedReduction, core.meterSmoother.value);

    // Resting blocks keep counting the silent run.
    silentRun += blockSamples;
    for (auto& output : outputs)
        output.clear();
}

void KST_Limiter::processStep (int numSamples)
{
    juce::ignoreUnused (numSamples);
    const int n = blockSamples;
    if (n <= 0)
        return;

    // Width at full normalised value gives an amount of 0; width 0 gives 0.9.
    const float amount = 0.9f - 0.9f * getNormalised (widthParameter);

    // Any block that is not silent restarts the count.
    silentRun = inputSilent ? silentRun + n : 0;

    core.limit (sumBuffer, limitedBuffer, n);
    kst::publish (publishedReduction, core.meterSmoother.value);

    // renderRamp moves bypassRamp over n samples toward the block's target.
    crossfadeDryWet (limitedBuffer, sumBuffer, bypassRamp.renderRamp (bypassTarget, n), n);

    // At width 100 % the widener passes its (mono) input: it only records it, to rebuild its
    // bands and delays when the width moves.
    if (isResting (widening) && widener.passesThrough (amount))
    {
        widener.passThrough (limitedBuffer.getReadPointer (0), n);
        kst::copyChannel (outputs[leftOutput], limitedBuffer, n);
        kst::copyChannel (outputs[rightOutput], limitedBuffer, n);
        return;
    }

    // Both widener inputs get the same mono limited signal.
    for (auto& input : widenerInputs)
        input.copyFrom (0, 0, limitedBuffer, 0, 0, n);

    if (widenerEnabled)
    {
        widener.process (widenerInputs[0], widenerInputs[1], widenerOutputs[0], widenerOutputs[1], amount, n);
        outputs[leftOutput].copyFrom (0, 0, widenerOutputs[0], 0, 0, n);
        outputs[rightOutput].copyFrom (0, 0, widenerOutputs[1], 0, 0, n);
    }
    else
    {
        // With the widener disabled, both outputs carry the limited signal unchanged.
        outputs[leftOutput].copyFrom (0, 0, widenerInputs[0], 0, 0, n);
        outputs[rightOutput].copyFrom (0, 0, widenerInputs[1], 0, 0, n);
    }
}

// Any other meter id reads 0.
float KST_Limiter::getMeterValue (int which)
{
    // One reduction for both sides of the display.
    return which == KST_MeterId::limiterReductionLeft || which == KST_MeterId::limiterReductionRight
               ? kst::readMeter (publishedReduction)
               : 0.0f;
}
