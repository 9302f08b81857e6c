#include "dsp/modules/KST_Mixer.h"

#include "core/framework/KST_ModuleDescriptors.h"
#include "dsp/blocks/KST_SignalConventions.h"
#include "dsp/modules/KST_SourceInputs.h"

#include <cmath>

namespace
{
    constexpr float gainSmoothing = 0.008f;
    constexpr float gainSnap = 1e-30f;
    constexpr float meterRelease = 0.001f;
    constexpr float idleMeterRelease = 0.009f;

    // The channels' places in the gain and meter arrays (the sub channel's is the class's).
    constexpr int samplerChannel = 0, oscillatorChannel = 1;
}

KST_Mixer::KST_Mixer()
{
    initialise();
}

KST_Mixer::~KST_Mixer() = default;

void KST_Mixer::computeLowPass() noexcept
{
    // Second-order Butterworth low-pass at 280 Hz by the bilinear transform.
    const double w = std::tan ((double) inverseSampleRate * 879.6452);
    const double a = w * 1.41421356237;
    const double b = w * w;
    const double q = 1.0 + a + b;
    b0 = b / q;
    b1 = 2.0 * w * w / q;
    b2 = b0;
    a1 = 2.0 * (b - 1.0) / q;
    a2 = (1.0 - a + b) / q;
}

void KST_Mixer::onBeginBlock (int numSamples)
{
    juce::ignoreUnused (numSamples);
    // A step writes the outputs and the meters.
    idleSettledLength = 0;
    for (size_t c = 0; c < 3; ++c)
    {
        const float g = kst::decibelsToGain (getReal (levelCh1 + (int) c));
        levelTargets[c] = g <= silentGain ? 0.0f : g;
        muteTargets[c] = getReal (muteCh1 + (int) c);
    }
}

juce::uint32 KST_Mixer::planRestingParts (int numSamples) noexcept
{
    juce::ignoreUnused (numSamples);
    juce::uint32 parts = 0;
    if (channelGain[subChannel] == 0.0f && levelTargets[subChannel] == 0.0f)
        parts |= 1u << subChannelWork;

    // These outputs feed no module in the voice.
    const std::pair<int, Part> copies[] = { { samplerLevelOutput, samplerLevelCopy },
                                            { oscillatorUnmutedOutput, oscillatorUnmutedCopy },
                                            { subUnmutedOutput, subUnmutedCopy } };
    for (const auto& [output, part] : copies)
        if (! hasReader (output))
            parts |= 1u << part;

    if (! metersShown)
        parts |= 1u << meterWork;
    return parts;
}

juce::uint32 KST_Mixer::planInputs (int numSamples) noexcept
{
    juce::ignoreUnused (numSamples);
    return isResting (subChannelWork) ? 1u << subInput : 0u;
}

void KST_Mixer::processStep (int numSamples)
{
    juce::ScopedNoDenormals noDenormals;
    const int n = juce::jlimit (0, KST_AudioBuffer::defaultBlockSize, numSamples);

    pullInputs (n);

    // The sub input is not read this step (planInputs): its level is and stays at 0.
    const bool subSkipped = isResting (subChannelWork);

    computeLowPass();

    const float* sampler = kst::sources::inputSamples (*this, samplerInput);
    const float* oscillator = kst::sources::inputSamples (*this, oscillatorInput);
    const float* sub = kst::sources::inputSamples (*this, subInput);
    const float* ampEnvelope = kst::sources::inputSamples (*this, amplitudeEnvelopeInput);
    const float* samplerEnvelope = kst::sources::inputSamples (
        *this, useSamplerEnvelope.load (std::memory_order_relaxed) ? samplerCompanionInput : amplitudeCompanionInput);

    auto* env = envelopeBuffer.getWritePointer (0);
    std::copy (samplerEnvelope, samplerEnvelope + n, env);

    // The six smoothed gains of every sample: levels of channels 1 to 3, then their mutes.
    // A gain that no longer moves stays where it is.
    float gains[6][KST_AudioBuffer::defaultBlockSize];
    for (int k = 0; k < 6; ++k)
    {
        const auto c = (size_t) (k % 3);
        float& value = k < 3 ? channelGain[c] : muteGain[c];
        const float target = k < 3 ? levelTargets[c] : muteTargets[c];

        if (kst::stepsNoFurther (value, target, gainSmoothing))
        {
            std::fill (gains[k], gains[k] + n, value);
            continue;
        }

        for (int i = 0; i < n; ++i)
        {
            value = kst::smoothTowards (value, target, gainSmoothing);
            gains[k][i] = value;
        }
    }

    const auto* level1 = gains[0];
    const auto* level2 = gains[1];
    const auto* level3 = gains[2];
    const auto* mute1 = gains[3];
    const auto* mute2 = gains[4];
    const auto* mute3 = gains[5];

    // Channels 1 and 2, and the sub low-pass's input.
    float ch1[KST_AudioBuffer::defaultBlockSize], ch2[KST_AudioBuffer::defaultBlockSize];
    float samplerLevel[KST_AudioBuffer::defaultBlockSize];
    double lowPassInput[KST_AudioBuffer::defaultBlockSize];
    for (int i = 0; i < n; ++i)
    {
        float a = level1[i] * sampler[i];
        float b = level2[i] * oscillator[i];
        const float e = ampEnvelope[i];
        a = std::isnan (a) ? 0.0f : a;
        b = std::isnan (b) ? 0.0f : b;
        samplerLevel[i] = a;
        ch1[i] = a * env[i];
        ch2[i] = e * b;
        lowPassInput[i] = (double) (e * (level3[i] * sub[i]));
    }

    // The sub channel: the 280 Hz low-pass. At rest, fed zeros, it gives zeros. Under
    // flush-to-zero its decay does not reach 0 but circles just above the smallest normal
    // double, where it rounds to a float 0 and is far too small to change any later sum with
    // a real input: a state below 1e-250 counts as rest and is put at 0.
    float ch3[KST_AudioBuffer::defaultBlockSize];
    constexpr double restLevel = 1e-250;
    const bool lowPassAtRest = subSkipped && std::abs (x1) < restLevel && std::abs (x2) < restLevel
                               && std::abs (y1) < restLevel && std::abs (y2) < restLevel;
    if (lowPassAtRest)
    {
        x1 = x2 = y1 = y2 = 0.0;
        std::fill (ch3, ch3 + n, 0.0f);
    }
    else
    {
        for (int i = 0; i < n; ++i)
        {
            const double x = lowPassInput[i];
            const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
            ch3[i] = (float) y;
        }
    }

    auto* out0 = outputs[samplerOutput].getWritePointer (0);
    auto* out1 = outputs[oscillatorOutput].getWritePointer (0);
    auto* out2 = outputs[subOutput].getWritePointer (0);
    for (int i = 0; i < n; ++i)
    {
        out0[i] = mute1[i] * ch1[i];
        out1[i] = ch2[i] * mute2[i];
        out2[i] = ch3[i] * mute3[i];
    }

    if (! isResting (samplerLevelCopy))
        std::copy (samplerLevel, samplerLevel + n, outputs[samplerLevelOutput].getWritePointer (0));
    if (! isResting (oscillatorUnmutedCopy))
        std::copy (ch2, ch2 + n, outputs[oscillatorUnmutedOutput].getWritePointer (0));
    if (! isResting (subUnmutedCopy))
        std::copy (ch3, ch3 + n, outputs[subUnmutedOutput].getWritePointer (0));

    // Under flush-to-zero a gain fading to 0 stalls near 1e-36, where its step falls below
    // the smallest normal number: within 1e-30 of its target it is put there, so a faded
    // channel carries exact zeros.
    for (size_t c = 0; c < 3; ++c)
    {
        if (std::abs (channelGain[c] - levelTargets[c]) < gainSnap)
            channelGain[c] = levelTargets[c];
        if (std::abs (muteGain[c] - muteTargets[c]) < gainSnap)
            muteGain[c] = muteTargets[c];
    }

    if (n > 0 && ! isResting (meterWork))
    {
        const float* measured[3] = { ch1, ch2, ch3 };
        for (size_t c = 0; c < 3; ++c)
        {
            auto& buffer = channelBuffers[c];
            std::copy (measured[c], measured[c] + n, buffer.getWritePointer (0));
            const float r = buffer.getRMSLevel (0, 0, n);
            if (r > meters[c])
                meters[c] = r;
            meters[c] = kst::smoothTowards (meters[c], r, meterRelease);
        }
        publishMeters();
    }
}

void KST_Mixer::processIdle (int numSamples)
{
    const int n = juce::jlimit (0, KST_AudioBuffer::defaultBlockSize, numSamples);

    if (n <= 0)
        return;

    // Each channel's meter follows its output (outputs 0 to 2 in channel order).
    bool settled = true;
    for (size_t c = 0; c < 3; ++c)
    {
        const float level = outputs[c].getRMSLevel (0, 0, n);
        meters[c] = kst::smoothTowards (meters[c], level, idleMeterRelease);
        settled = settled && level == 0.0f && kst::stepsNoFurther (meters[c], 0.0f, idleMeterRelease);
    }

    outputs[oscillatorOutput].clear();
    publishMeters();
    // Outputs found silent over a longer step before are silent over this one's first part too,
    // and only a step or a reset writes them.
    idleSettledLength = settled ? juce::jmax (idleSettledLength, n) : 0;
}

void KST_Mixer::reset()
{
    idleSettledLength = 0;
    clearOutputs();
    x1 = x2 = y1 = y2 = 0.0;
    b0 = b1 = b2 = a1 = a2 = 0.0;

    for (int c = 0; c < 3; ++c)
    {
        channelGain[(size_t) c] = kst::decibelsToGain (getReal (levelCh1 + c));
        muteGain[(size_t) c] = getReal (muteCh1 + c);
    }

    meters.fill (0.0f);
    publishMeters();
    envelopeBuffer.clear();
}

void KST_Mixer::onPrepare (float newSampleRate, float newBlockSize)
{
    juce::ignoreUnused (newSampleRate, newBlockSize);
    reset();
}

float KST_Mixer::getMeterValue (int which)
{
    switch (which)
    {
        case KST_MeterId::mixerSampler: return publishedMeters[samplerChannel].load (std::memory_order_relaxed);
        case KST_MeterId::mixerSub: return publishedMeters[subChannel].load (std::memory_order_relaxed);
        case KST_MeterId::mixerOscillator: return publishedMeters[oscillatorChannel].load (std::memory_order_relaxed);
        default: return 0.0f;
    }
}

void KST_Mixer::publishMeters() noexcept
{
    for (size_t c = 0; c < meters.size(); ++c)
        publishedMeters[c].store (meters[c], std::memory_order_relaxed);
}

void KST_Mixer::initialise()
{
    initialisePorts ("Mixer", 15, 10, 8);
    reset();
}
