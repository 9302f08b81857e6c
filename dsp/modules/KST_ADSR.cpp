#include "dsp/modules/KST_ADSR.h"

#include "core/framework/KST_ModuleDescriptors.h"
#include "dsp/blocks/KST_SignalConventions.h"
#include "dsp/modules/KST_SourceInputs.h"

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

    // One step of the sustain and level smoothers.
    float smoothParameter (float value, float target) noexcept
    {
        return (float) (value - (value - (double) target) * parameterSmoothing);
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

forcedinline void KST_ADSR::renderSample (const Block& b, State& s, int i) noexcept
{
    if (! b.settled)
    {
        s.smoothedSustain = smoothParameter (s.smoothedSustain, b.sustainTarget);
        s.smoothedLevel = smoothParameter (s.smoothedLevel, b.levelTarget);
    }

    switch (kst::gateCodeOf (b.gate[i]))
    {
        case kst::gateStart:
            s.retriggerLevel = b.samplerForm ? s.lastCompanionValue : 1.0f;
            s.stage = attackStage;
            if (b.zeroResetValue != 0.0f || s.envelope < 0.0f)
                s.envelope = 0.0f;
            else if (s.envelope >= 1.0f)
                s.envelope = 0.9999f;
            s.meterValue = 0.0f;
            break;

        case kst::gateHeld:
            if (s.stage == attackStage)
            {
                s.envelope = (float) ((1.0 - b.kAttack) * (1.0 + overshoot) + b.kAttack * s.envelope);
                if (s.envelope >= 1.0f)
                {
                    s.stage = decayStage;
                    s.envelope = 1.0f;
                }
            }
            else if (s.stage == decayStage)
            {
                s.envelope = (float) (((double) s.smoothedSustain - overshoot) * (1.0 - b.kDecay)
                                      + b.kDecay * s.envelope);
                if (b.sustainTarget >= s.envelope)
                {
                    s.smoothedSustain = b.sustainTarget;
                    s.stage = sustainStage;
                }
            }
            else if (s.stage == sustainStage)
            {
                s.envelope = s.smoothedSustain;
            }
            break;

        case kst::gateRelease: s.stage = releaseStage; break;

        case kst::gateOff:
            s.envelope = (float) ((1.0 - b.kRelease) * -overshoot + b.kRelease * s.envelope);
            if (s.envelope < 0.00001f)
            {
                s.stage = finished;
                s.envelope = 0.0f;
            }
            break;

        default: break;
    }

    b.out[i] = s.smoothedLevel * s.envelope;

    if (b.samplerForm)
        s.lastCompanionValue = s.stage == attackStage ? b.levelTarget : b.levelTarget * s.smoothedSustain * s.envelope;
    else
        s.lastCompanionValue = s.envelope * s.smoothedLevel;

    b.companion[i] = s.lastCompanionValue;
}

void KST_ADSR::processStep (int numSamples)
{
    ranWithLeader = false;

    if (isResting (soloLoop))
    {
        processTogether (ledEnvelopes, numSamples);
        for (auto* e : ledEnvelopes)
            e->ranWithLeader = e != this;
        return;
    }

    juce::ScopedNoDenormals noDenormals;
    beginBlock (numSamples);

    // The state and the block's constants in locals: the output stores could otherwise alias
    // them and send them to memory and back on every sample.
    const Block b = block;
    State state = loadState();
    for (int i = b.from; i < b.numSamples; ++i)
        renderSample (b, state, i);
    storeState (state);

    endBlock();
}

juce::uint32 KST_ADSR::planRestingParts (int numSamples) noexcept
{
    juce::ignoreUnused (numSamples);
    juce::uint32 parts = 1u << repeatedSamples;
    if (ledEnvelopes[0] != nullptr)
        parts |= 1u << soloLoop;
    // Output 1, the delayed companion, feeds the mixer and the filter from envelopes 2 and 5
    // only.
    if (! hasReader (companionOutput))
        parts |= 1u << companionDelay;
    return parts;
}

bool KST_ADSR::isAtRest (int numSamples) noexcept
{
    return ranWithLeader || KST_Module_DSP::isAtRest (numSamples);
}

void KST_ADSR::rest (int numSamples)
{
    juce::ignoreUnused (numSamples);
    ranWithLeader = false;
}

void KST_ADSR::processTogether (const std::array<KST_ADSR*, 4>& envelopes, int numSamples)
{
    juce::ScopedNoDenormals noDenormals;
    std::array<Block, 4> blocks;
    std::array<State, 4> states;
    for (size_t e = 0; e < 4; ++e)
    {
        envelopes[e]->beginBlock (numSamples);
        blocks[e] = envelopes[e]->block;
        states[e] = envelopes[e]->loadState();
    }

    // Sample by sample across the envelopes, so that their serial chains overlap.
    const int n = blocks[0].numSamples;
    for (int i = 0; i < n; ++i)
        for (size_t e = 0; e < 4; ++e)
            if (i >= blocks[e].from)
                renderSample (blocks[e], states[e], i);

    for (size_t e = 0; e < 4; ++e)
    {
        envelopes[e]->storeState (states[e]);
        envelopes[e]->endBlock();
    }
}

KST_ADSR::State KST_ADSR::loadState() const noexcept
{
    return { stage, envelope, meterValue, smoothedSustain, smoothedLevel, lastCompanionValue, retriggerLevel };
}

void KST_ADSR::storeState (const State& s) noexcept
{
    stage = s.stage;
    envelope = s.envelope;
    meterValue = s.meterValue;
    smoothedSustain = s.smoothedSustain;
    smoothedLevel = s.smoothedLevel;
    lastCompanionValue = s.lastCompanionValue;
    retriggerLevel = s.retriggerLevel;
}

void KST_ADSR::beginBlock (int numSamples)
{
    const int n = juce::jlimit (0, KST_AudioBuffer::defaultBlockSize, numSamples);

    pullInputs (n);

    auto& b = block;
    b.numSamples = n;
    b.from = 0;
    b.gate = kst::sources::inputSamples (*this, gateInput);

    // The times only change between steps, so the coefficients are formed once per step, and
    // again only when a time or the rate has changed.
    const float times[3] = { segmentTime (getReal (attack)), segmentTime (getReal (decay)),
                             segmentTime (getReal (release)) };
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

    b.out = outputs[envelopeOutput].getWritePointer (0);
    b.companion = work.getWritePointer (0);

    // The smoothers have arrived once a step gives their value back; the samples then leave
    // out the two parameter chains.
    auto arrived = [] (float value, float target)
    { return smoothParameter (value, target) == value && std::isfinite (value); };
    b.settled = arrived (smoothedSustain, b.sustainTarget) && arrived (smoothedLevel, b.levelTarget);

    // A block with one gate code throughout whose second sample leaves the state as the first
    // left it (a held note in its sustain stage, the gate off once the envelope has finished)
    // repeats that sample: each sample is the same function of the state and the gate code.
    // The first sample may still change the state (the stage it enters), so the test is on the
    // second.
    if (b.settled && n > 1 && isResting (repeatedSamples))
    {
        int differs = 0;
        for (int i = 1; i < n; ++i)
            differs |= b.gate[i] != b.gate[0] ? 1 : 0;

        if (differs == 0)
        {
            State state = loadState();
            renderSample (b, state, 0);
            const State first = state;
            renderSample (b, state, 1);
            storeState (state);
            b.from = 2;
            if (first == state)
            {
                std::fill (b.out + 2, b.out + n, b.out[1]);
                std::fill (b.companion + 2, b.companion + n, b.companion[1]);
                b.from = n;
            }
        }
    }
}

void KST_ADSR::endBlock()
{
    const int n = block.numSamples;

    if (n > 0 && ! isResting (companionDelay))
    {
        juce::dsp::AudioBlock<float> samples (work);
        auto section = samples.getSubBlock (0, (size_t) n);
        delay.process (juce::dsp::ProcessContextReplacing<float> (section));
        outputs[companionOutput].copyFrom (0, 0, work, 0, 0, n);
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
    outputs[envelopeOutput].clear();
    onPrepare (sampleRate, (float) blockSize);
}

float KST_ADSR::getMeterValue (int which)
{
    if (which == KST_MeterId::envelopeStage)
        return (float) publishedStage.load (std::memory_order_relaxed);

    if (which == KST_MeterId::envelopeLevel)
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
