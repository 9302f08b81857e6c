#include "dsp/KST_ADSR.h"

#include "dsp/KST_SignalConventions.h"
#include "dsp/KST_SourceInputs.h"

#include <cmath>

namespace
{
    // Each segment aims 0.02 beyond its end, so that it crosses the end in finite time.
    constexpr double overshoot = (double) 0.02f;
    constexpr float shortestTime = 0.0001f;
    constexpr double parameterSmoothing = 0.002;
    const double logRatio = std::log (1.02 / overshoot);

    float segmentTime (float seconds) noexcept
    {
        return seconds < shortestTime ? shortestTime : seconds;
    }
}

KST_ADSR::KST_ADSR()
{
    initialise();
}

KST_ADSR::~KST_ADSR() = default;

float KST_ADSR::segmentCoefficient (float seconds, float rate) noexcept
{
    return (float) std::exp (-logRatio / (double) (seconds * rate));
}

forcedinline void KST_ADSR::renderSample (int i) noexcept
{
    const auto& b = block;

    if (! b.settled)
    {
        smoothedSustain = (float) (smoothedSustain - (smoothedSustain - (double) b.sustainTarget) * parameterSmoothing);
        smoothedLevel = (float) (smoothedLevel - (smoothedLevel - (double) b.levelTarget) * parameterSmoothing);
    }

    switch (kst::gateCodeOf (b.gate[i]))
    {
        case kst::gateStart:
            retriggerLevel = b.samplerForm ? lastCompanionValue : 1.0f;
            stage = attackStage;
            if (b.zeroResetValue != 0.0f || envelope < 0.0f)
                envelope = 0.0f;
            else if (envelope >= 1.0f)
                envelope = 0.9999f;
            meterValue = 0.0f;
            break;

        case kst::gateHeld:
            if (stage == attackStage)
            {
                envelope = (float) ((1.0 - b.kAttack) * (1.0 + overshoot) + b.kAttack * envelope);
                if (envelope >= 1.0f)
                {
                    stage = decayStage;
                    envelope = 1.0f;
                }
            }
            else if (stage == decayStage)
            {
                envelope = (float) (((double) smoothedSustain - overshoot) * (1.0 - b.kDecay) + b.kDecay * envelope);
                if (b.sustainTarget >= envelope)
                {
                    smoothedSustain = b.sustainTarget;
                    stage = sustainStage;
                }
            }
            else if (stage == sustainStage)
            {
                envelope = smoothedSustain;
            }
            break;

        case kst::gateRelease:
            stage = releaseStage;
            break;

        case kst::gateOff:
            envelope = (float) ((1.0 - b.kRelease) * -overshoot + b.kRelease * envelope);
            if (envelope < 0.00001f)
            {
                stage = finished;
                envelope = 0.0f;
            }
            break;

        default:
            break;
    }

    b.out[i] = smoothedLevel * envelope;

    if (b.samplerForm)
        lastCompanionValue = stage == attackStage ? b.levelTarget : b.levelTarget * smoothedSustain * envelope;
    else
        lastCompanionValue = envelope * smoothedLevel;

    b.companion[i] = lastCompanionValue;
}

void KST_ADSR::process (int numSamples)
{
    juce::ScopedNoDenormals noDenormals;
    beginBlock (numSamples);
    for (int i = block.from; i < block.numSamples; ++i)
        renderSample (i);
    endBlock();
}

void KST_ADSR::processTogether (KST_ADSR* const* envelopes, int count, int numSamples)
{
    juce::ScopedNoDenormals noDenormals;
    for (int e = 0; e < count; ++e)
        envelopes[e]->beginBlock (numSamples);

    // Sample by sample across the envelopes, so that their serial chains overlap.
    const int n = envelopes[0]->block.numSamples;
    for (int i = 0; i < n; ++i)
        for (int e = 0; e < count; ++e)
            if (i >= envelopes[e]->block.from)
                envelopes[e]->renderSample (i);

    for (int e = 0; e < count; ++e)
        envelopes[e]->endBlock();
}

void KST_ADSR::beginBlock (int numSamples)
{
    const int n = juce::jlimit (0, KST_AudioBuffer::defaultBlockSize, numSamples);

    pullInputs (n);

    auto& b = block;
    b.numSamples = n;
    b.from = 0;
    b.gate = kst::sources::inputSamples (*this, 0);

    // The times only change between steps, so the coefficients are formed once per step, and
    // again only when a time or the rate has changed.
    const float times[3] = { segmentTime (getReal (attack)), segmentTime (getReal (decay)), segmentTime (getReal (release)) };
    for (size_t t = 0; t < 3; ++t)
    {
        if (times[t] != coefficientCache.times[t] || sampleRate != coefficientCache.rate)
        {
            coefficientCache.times[t] = times[t];
            coefficientCache.coefficients[t] = segmentCoefficient (times[t], sampleRate);
        }
    }
    coefficientCache.rate = sampleRate;
    b.kAttack = coefficientCache.coefficients[0];
    b.kDecay = coefficientCache.coefficients[1];
    b.kRelease = coefficientCache.coefficients[2];

    b.sustainTarget = getNormalised (sustain);
    b.levelTarget = getNormalised (level);
    b.zeroResetValue = getNormalised (zeroReset);
    b.samplerForm = isSamplerEnvelope.load (std::memory_order_relaxed);

    b.out = outputs[0].getWritePointer (0);
    b.companion = work.getWritePointer (0);

    // The smoothers have arrived once a step gives their value back; the samples then leave
    // out the two parameter chains.
    auto arrived = [] (float value, float target)
    {
        return (float) (value - (value - (double) target) * parameterSmoothing) == value && std::isfinite (value);
    };
    b.settled = arrived (smoothedSustain, b.sustainTarget) && arrived (smoothedLevel, b.levelTarget);

    // A block with one gate code throughout that leaves the envelope where one sample put it
    // (a held note in its sustain stage, or the gate off once the envelope has finished)
    // repeats its first sample.
    if (b.settled && n > 0 && ! referenceMode)
    {
        int differs = 0;
        for (int i = 1; i < n; ++i)
            differs |= b.gate[i] != b.gate[0] ? 1 : 0;

        if (differs == 0)
        {
            renderSample (0);
            b.from = 1;
            const int code = kst::gateCodeOf (b.gate[0]);
            if ((code == kst::gateHeld && stage == sustainStage) || (code == kst::gateOff && stage == finished && envelope == 0.0f))
            {
                std::fill (b.out + 1, b.out + n, b.out[0]);
                std::fill (b.companion + 1, b.companion + n, b.companion[0]);
                b.from = n;
            }
        }
    }
}

void KST_ADSR::endBlock()
{
    const int n = block.numSamples;

    // Output 1, the delayed companion, feeds the mixer and the filter from envelopes 2 and 5
    // only.
    if (n > 0 && isOutputRead (1))
    {
        juce::dsp::AudioBlock<float> samples (work);
        auto section = samples.getSubBlock (0, (size_t) n);
        delay.process (juce::dsp::ProcessContextReplacing<float> (section));
        outputs[1].copyFrom (0, 0, work, 0, 0, n);
    }

    meterValue = envelope;
    publishMeters();
}

void KST_ADSR::onPrepare (float newSampleRate, float newBlockSize)
{
    juce::ignoreUnused (newBlockSize);
    delay.delaySeconds = 0.005f;
    delay.bypassed = false;
    delay.prepare ({ (double) newSampleRate, 128, 1 });
    work.clear();
}

void KST_ADSR::reset()
{
    stage = idle;
    envelope = 0.0f;
    meterValue = 0.0f;
    publishMeters();
    smoothedLevel = getNormalised (level);
    smoothedSustain = getNormalised (sustain);
    outputs[0].clear();
    onPrepare (sampleRate, (float) blockSize);
}

float KST_ADSR::getMeterValue (int which)
{
    if (which == 6)
        return (float) publishedStage.load (std::memory_order_relaxed);

    if (which == 7)
        return publishedLevel.load (std::memory_order_relaxed);

    return 0.0f;
}

void KST_ADSR::publishMeters() noexcept
{
    publishedStage.store (stage, std::memory_order_relaxed);
    publishedLevel.store (meterValue, std::memory_order_relaxed);
}

void KST_ADSR::initialise()
{
    initialisePorts ("ADSR", 1, 1, 2);
    reset();
}
