/*
 * Mixes three sources into separate channels. The sampler is multiplied by its own envelope, the
 * oscillator by the amplitude envelope, and the sub by that envelope and then a Butterworth
 * low-pass. Level and mute gains glide per sample toward targets that are read once per block.
 * Each channel's RMS drives a meter, published through relaxed atomics for getMeterValue. reset,
 * run by initialise and onPrepare, snaps the gains to their targets and clears the filter, the
 * meters and the envelope buffer.
 */
#include "dsp/KST_Mixer.h"

#include "dsp/KST_SignalConventions.h"
#include "dsp/KST_SourceInputs.h"

#include <cmath>

namespace
{
    constexpr float gainSmoothing = 0.008f;
    constexpr float gainSnap = 1e-30f;
    constexpr float meterRelease = 0.001f;
    constexpr float idleMeterRelease = 0.009f;

    // Output index of each channel and the meter id that reads it.
    constexpr int samplerChannel = 0, oscillatorChannel = 1, subChannel = 2;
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
    // At DC the numerator and the denominator both sum to 4w²/q, so the filter passes DC at
    // exactly unity gain.
    const double a = w * 1.41421356237;
    const double b = w * w;
    const double q = 1.0 + a + b;
    b0 = b / q;
    b1 = 2.0 * w * w / q;
    b2 = b0;
    a1 = 2.0 * (b - 1.0) / q;
    a2 = (1.0 - a + b) / q;
}

void KST_Mixer::process (int numSamples)
{
    juce::ScopedNoDenormals noDenormals;
    // A negative count becomes 0: nothing is mixed, but the gains still snap and the meters are
    // still published.
    const int n = juce::jlimit (0, KST_AudioBuffer::defaultBlockSize, numSamples);

    pullInputs (n);

    std::array<float, 3> levelTarget {};
    std::array<float, 3> muteTarget {};
    for (int c = 0; c < 3; ++c)
    {
        const float g = kst::decibelsToGain (getReal (levelCh1 + c));
        // Levels at or below silentGain target exactly 0, so the channel can fade to true silence.
        levelTarget[(size_t) c] = g <= silentGain ? 0.0f : g;
        muteTarget[(size_t) c] = getReal (muteCh1 + c);
    }

    computeLowPass();

    const float* sampler = kst::sources::inputSamples (*this, 0);
    const float* oscillator = kst::sources::inputSamples (*this, 1);
    const float* sub = kst::sources::inputSamples (*this, 2);
    const float* ampEnvelope = kst::sources::inputSamples (*this, 3);
    // The flag is read once per block, so a switch between inputs 9 and 8 takes effect at the next
    // block.
    const float* samplerEnvelope = kst::sources::inputSamples (*this, useSamplerEnvelope.load (std::memory_order_relaxed) ? 9 : 8);

    auto* env = envelopeBuffer.getWritePointer (0);
    std::copy (samplerEnvelope, samplerEnvelope + n, env);

    std::array<float*, 8> out {};
    for (int o = 0; o < 6; ++o)
        out[(size_t) o] = outputs[(size_t) o].getWritePointer (0);

    std::array<float*, 3> meterOut {};
    for (int c = 0; c < 3; ++c)
        meterOut[(size_t) c] = channelBuffers[(size_t) c].getWritePointer (0);

    for (int i = 0; i < n; ++i)
    {
        for (int c = 0; c < 3; ++c)
        {
            channelGain[(size_t) c] = kst::smoothTowards (channelGain[(size_t) c], levelTarget[(size_t) c], gainSmoothing);
            muteGain[(size_t) c] = kst::smoothTowards (muteGain[(size_t) c], muteTarget[(size_t) c], gainSmoothing);
        }

        float a = channelGain[0] * sampler[i];
        float b = channelGain[1] * oscillator[i];
        const float c = channelGain[2] * sub[i];
        const float e = ampEnvelope[i];

        if (std::isnan (a))
            a = 0.0f;
        if (std::isnan (b))
            b = 0.0f;

        // The sub is enveloped before the low-pass, in double precision; x1, x2, y1 and y2 carry
        // the filter state across blocks.
        const double x = (double) (e * c);
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;

        const float ch1 = a * env[i];
        const float ch2 = e * b;
        const float ch3 = (float) y;

        out[0][i] = muteGain[0] * ch1;
        out[1][i] = ch2 * muteGain[1];
        out[2][i] = ch3 * muteGain[2];
        // Outputs 3 to 5 carry the channels before mute, and output 3 is also taken before the
        // sampler envelope.
        out[3][i] = a;
        out[4][i] = ch2;
        out[5][i] = ch3;

        // The meters read the unmuted channels, so a muted channel still shows its level.
        meterOut[0][i] = ch1;
        meterOut[1][i] = ch2;
        meterOut[2][i] = ch3;
    }

    // Under flush-to-zero a gain fading to 0 stalls near 1e-36, where its step falls below
    // the smallest normal number: within 1e-30 of its target it is put there, so a faded
    // channel carries exact zeros.
    for (size_t c = 0; c < 3; ++c)
    {
        if (std::abs (channelGain[c] - levelTarget[c]) < gainSnap)
            channelGain[c] = levelTarget[c];
        if (std::abs (muteGain[c] - muteTarget[c]) < gainSnap)
            muteGain[c] = muteTarget[c];
    }

    if (n > 0)
    {
        for (size_t c = 0; c < 3; ++c)
        {
            const float r = channelBuffers[c].getRMSLevel (0, 0, n);
            // A louder block lifts the meter at once; otherwise the meter eases toward the block's
            // RMS with the slow release.
            if (r > meters[c])
                meters[c] = r;
            meters[c] = kst::smoothTowards (meters[c], r, meterRelease);
        }
    }
    publishMeters();
}

void KST_Mixer::processIdle (int numSamples)
{
    const int n = juce::jlimit (0, KST_AudioBuffer::defaultBlockSize, numSamples);

    if (n <= 0)
        return;

    for (size_t c = 0; c < 3; ++c)
        meters[c] = kst::smoothTowards (meters[c], outputs[c].getRMSLevel (0, 0, n), idleMeterRelease);

    outputs[oscillatorChannel].clear();
    publishMeters();
}

void KST_Mixer::reset()
{
    clearOutputs();
    x1 = x2 = y1 = y2 = 0.0;
    b0 = b1 = b2 = a1 = a2 = 0.0;

    for (int c = 0; c < 3; ++c)
    {
        // The gains jump straight to their targets here, so the first block after a reset does not
        // fade in.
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
        // Meter id 9 reads the sub and id 10 the oscillator; any other id reads 0.
        case 8:  return publishedMeters[samplerChannel].load (std::memory_order_relaxed);
        case 9:  return publishedMeters[subChannel].load (std::memory_order_relaxed);
        case 10: return publishedMeters[oscillatorChannel].load (std::memory_order_relaxed);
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
