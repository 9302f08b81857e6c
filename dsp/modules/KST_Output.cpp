/*
 * Renders the voice's two inputs into the processor's buffer under a smoothed gain ramp, then
 * measures the result for the output meters. The ramp moves towards the level parameter's decibel
 * value, converted to a gain and multiplied by the velocity gain. The audio thread owns the RMS
 * and peak followers and the peak hold, and after each rendered or idle step publishMeters copies
 * them into atomics that getMeterValue reads from any thread. clearPeakHold zeroes the published
 * hold and raises a flag, which takePeakHoldClear consumes at the start of the next step. Idle
 * steps let the followers fall towards 0 until isIdleSettled finds none can move further.
 */
#include "dsp/modules/KST_Output.h"

#include "core/framework/KST_ModuleDescriptors.h"
#include "dsp/blocks/KST_DynamicsHelpers.h"
#include "dsp/blocks/KST_SignalConventions.h"

namespace
{
    // Indices into publishedMeters; getMeterValue maps the output meter ids onto them.
    enum PublishedSlot
    {
        slotRmsLeft,
        slotRmsRight,
        slotPeakHold,
        slotPeakLeft,
        slotPeakRight
    };
}

KST_Output::KST_Output()
{
    initialise();
}

KST_Output::~KST_Output() = default;

void KST_Output::initialise()
{
    initialisePorts ("Output", 11, 2, 0);
    reset();
}

void KST_Output::reset()
{
    // Every reset fades the output in from silence over about 1000 samples.
    gainRamp.rampCoefficient = 0.001f;
    gainRamp.value = 0.0f;
    peakHold = 0.0f;
    rmsLeft.coefficient = rmsRight.coefficient = 0.0006f;
    peakLeft.coefficient = peakRight.coefficient = 0.0009f;
    // A reset voice plays at unit velocity gain until the next note-on sets it again.
    velocityGain = 1.0f;
    // Readers see the zeroed meters at once rather than after the next step.
    publishMeters();
}

juce::uint32 KST_Output::planRestingParts (int numSamples) noexcept
{
    juce::ignoreUnused (numSamples);
    // A bit mask of resting parts: bit meterWork is set while no display shows the meters, which
    // makes isResting (meterWork) skip the RMS work below.
    return metersShown ? 0u : 1u << meterWork;
}

void KST_Output::renderOutput (KST_AudioBuffer& destination, int numSamples)
{
    // The step length is the smallest of the requested count, the destination's length and the
    // default block size.
    const int n = juce::jmin (numSamples, destination.getNumSamples(), KST_AudioBuffer::defaultBlockSize);

    if (n <= 0)
        return;

    // Taken before this block's peaks are folded in, so a clear drops only the peaks of earlier
    // blocks.
    takePeakHoldClear();
    // The inputs are pulled even when the channel check below ends the step.
    pullInputs (n);

    const int channels = destination.getNumChannels();

    // Any other channel count leaves the destination, meters and published values untouched.
    if (channels != 1 && channels != 2)
        return;

    const float target = kst::decibelsToGain (getReal (levelParameter)) * velocityGain;
    const auto& ramp = gainRamp.renderRamp (target, n);

    float rms[2] = { 0.0f, 0.0f };
    float peaks[2] = { 0.0f, 0.0f };

    // Destination channel ch takes input ch.
    for (int ch = 0; ch < channels; ++ch)
    {
        auto* input = getInputBuffer (leftInput + ch);

        // The ramp is applied in place to the connection's own buffer; a cleared buffer is silent,
        // so it is skipped.
        if (input != nullptr && ! input->hasBeenCleared())
            juce::FloatVectorOperations::multiply (input->getWritePointer (0), ramp.getReadPointer (0), n);

        // A missing input writes silence rather than leaving the channel's previous contents.
        if (input != nullptr)
            destination.copyFrom (ch, 0, *input, 0, 0, n);
        else
            destination.clear (ch, 0, n);

        // The level meters only while a display shows them; the peaks always, since the
        // peak hold keeps the highest one until it is cleared.
        if (! isResting (meterWork))
            rms[ch] = kst::rmsOf (input, n);
        peaks[ch] = kst::peakOf (input, n);
    }

    // A mono block feeds both sides of the meters.
    if (channels == 1)
    {
        rms[1] = rms[0];
        peaks[1] = peaks[0];
    }

    if (! isResting (meterWork))
    {
        kst::followMeter (rmsLeft, rms[0]);
        kst::followMeter (rmsRight, rms[1]);
    }
    // The hold only grows across steps until a clear resets it to 0.
    peakHold = juce::jmax (peakHold, peaks[0], peaks[1]);
    kst::followMeter (peakLeft, peaks[0]);
    kst::followMeter (peakRight, peaks[1]);
    publishMeters();
}

void KST_Output::processIdle (int numSamples)
{
    juce::ignoreUnused (numSamples);
    takePeakHoldClear();

    // Only the followers fall; the peak hold keeps its value while idle.
    for (auto* meter : { &rmsLeft, &rmsRight, &peakLeft, &peakRight })
        meter->value = kst::smoothTowards (meter->value, 0.0f, meter->coefficient);

    publishMeters();
}

bool KST_Output::isIdleSettled() const noexcept
{
    // A waiting clear is still work an idle step would do.
    if (peakHoldClearRequested.load (std::memory_order_relaxed))
        return false;

    for (const auto* meter : { &rmsLeft, &rmsRight, &peakLeft, &peakRight })
        if (! kst::stepsNoFurther (meter->value, 0.0f, meter->coefficient))
            return false;
    return true;
}

float KST_Output::getMeterValue (int which)
{
    switch (which)
    {
        case KST_MeterId::outputRmsLeft: return kst::readMeter (publishedMeters[slotRmsLeft]);
        case KST_MeterId::outputRmsRight: return kst::readMeter (publishedMeters[slotRmsRight]);
        case KST_MeterId::outputPeakHold: return kst::readMeter (publishedMeters[slotPeakHold]);
        case KST_MeterId::outputPeakLeft: return kst::readMeter (publishedMeters[slotPeakLeft]);
        case KST_MeterId::outputPeakRight: return kst::readMeter (publishedMeters[slotPeakRight]);
        // Unknown meter ids read as 0.
        default: return 0.0f;
    }
}

void KST_Output::clearPeakHold() noexcept
{
    kst::publish (publishedMeters[slotPeakHold], 0.0f);
    // The release store pairs with the acquire exchange in takePeakHoldClear.
    peakHoldClearRequested.store (true, std::memory_order_release);
}

void KST_Output::takePeakHoldClear() noexcept
{
    // The relaxed load skips the exchange in the common case; the exchange makes sure each request
    // is consumed by exactly one step.
    if (peakHoldClearRequested.load (std::memory_order_relaxed)
        && peakHoldClearRequested.exchange (false, std::memory_order_acquire))
        peakHold = 0.0f;
}

void KST_Output::publishMeters() noexcept
{
    kst::publish (publishedMeters[slotRmsLeft], rmsLeft.value);
    kst::publish (publishedMeters[slotRmsRight], rmsRight.value);
    kst::publish (publishedMeters[slotPeakHold], peakHold);
    kst::publish (publishedMeters[slotPeakLeft], peakLeft.value);
    kst::publish (publishedMeters[slotPeakRight], peakRight.value);
}
