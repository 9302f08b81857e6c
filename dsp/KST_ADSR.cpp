/*
 * Renders a gate-driven envelope one block at a time. Each sample's gate code starts, holds,
 * releases or stops it, and the attack, decay and release stages are one-pole steps toward a
 * target 0.02 beyond their end. Output 0 carries the smoothed level times the envelope. Output 1
 * carries a companion value that passes through a 5 ms delay and, in the sampler form, holds the
 * full level through the attack. After each block the stage and last envelope value are published
 * for getMeterValue, and reset snaps the smoothed level and sustain to their targets.
 */
#include "dsp/KST_ADSR.h"

#include "dsp/KST_SignalConventions.h"
#include "dsp/KST_SourceInputs.h"

#include <cmath>
#include <type_traits>

namespace
{
    // Each segment aims 0.02 beyond its end, so that it crosses the end in finite time.
    constexpr double overshoot = (double) 0.02f;
    // Times below 0.1 ms are raised to it, so a zero time still takes a few samples, about 4.8 at
    // 48 kHz.
    constexpr float shortestTime = 0.0001f;
    // The smoothed sustain and level move this share of their remaining distance each sample, a
    // time constant of about 500 samples.
    constexpr double parameterSmoothing = 0.002;
    // This is ln 51. Over N = seconds * rate samples the remaining distance shrinks by exp(-ln 51)
    // = 1/51, so an attack from 0 toward 1.02 ends at 1.02 * 50/51 = 1.0, and a release from 1
    // toward -0.02 ends at 0, each after exactly the set time.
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

// The factor each sample's remaining distance to the target is multiplied by. For example, 10 ms
// at 48 kHz is 480 samples, giving exp(-3.93 / 480), about 0.9918.
float KST_ADSR::segmentCoefficient (float seconds, float rate) noexcept
{
    return (float) std::exp (-logRatio / (double) (seconds * rate));
}

void KST_ADSR::process (int numSamples)
{
    juce::ScopedNoDenormals noDenormals;
    // Longer blocks are cut to the module's buffer size, and a negative count becomes zero.
    const int n = juce::jlimit (0, KST_AudioBuffer::defaultBlockSize, numSamples);

    pullInputs (n);
    // Input 0 holds one gate code per sample.
    const float* gate = kst::sources::inputSamples (*this, 0);

    // The times only change between steps, so the coefficients are formed once per step.
    const double kAttack = segmentCoefficient (segmentTime (getReal (attack)), sampleRate);
    const double kDecay = segmentCoefficient (segmentTime (getReal (decay)), sampleRate);
    const double kRelease = segmentCoefficient (segmentTime (getReal (release)), sampleRate);

    const float sustainTarget = getNormalised (sustain);
    const float levelTarget = getNormalised (level);
    const float zeroResetValue = getNormalised (zeroReset);
    // This is read once per block, so a change by the level manager takes effect at the next
    // block.
    const bool samplerForm = isSamplerEnvelope.load (std::memory_order_relaxed);

    auto* out = outputs[0].getWritePointer (0);
    // The companion goes into the work buffer first, because it must still pass through the delay
    // before it reaches output 1.
    auto* companion = work.getWritePointer (0);

    // The per-sample loop; with smoothing off it leaves out the two parameter chains, which
    // change nothing once the smoothed values equal their targets.
    auto render = [&] (auto smoothing)
    {
        for (int i = 0; i < n; ++i)
        {
            if constexpr (decltype (smoothing)::value)
            {
                smoothedSustain = (float) (smoothedSustain - (smoothedSustain - (double) sustainTarget) * parameterSmoothing);
                smoothedLevel = (float) (smoothedLevel - (smoothedLevel - (double) levelTarget) * parameterSmoothing);
            }

            switch (kst::gateCodeOf (gate[i]))
            {
                case kst::gateStart:
                    retriggerLevel = samplerForm ? lastCompanionValue : 1.0f;
                    stage = attackStage;
                    // A nonzero zero-reset restarts the attack from silence; otherwise the attack
                    // continues from the current level, so a retrigger during release rises from
                    // where it is. A level at or above 1 is pulled just below it.
                    if (zeroResetValue != 0.0f || envelope < 0.0f)
                        envelope = 0.0f;
                    else if (envelope >= 1.0f)
                        envelope = 0.9999f;
                    meterValue = 0.0f;
                    break;

                case kst::gateHeld:
                    if (stage == attackStage)
                    {
                        // Moves the envelope a share 1 - kAttack of the way toward 1.02; once it
                        // reaches 1 it is pinned there and decay begins.
                        envelope = (float) ((1.0 - kAttack) * (1.0 + overshoot) + kAttack * envelope);
                        if (envelope >= 1.0f)
                        {
                            stage = decayStage;
                            envelope = 1.0f;
                        }
                    }
                    else if (stage == decayStage)
                    {
                        // Decay heads for the smoothed sustain minus 0.02, so it crosses the
                        // sustain in finite time. The crossing is checked against the unsmoothed
                        // target, and the smoothed sustain is set to that target before sustain
                        // holds the envelope there.
                        envelope = (float) (((double) smoothedSustain - overshoot) * (1.0 - kDecay) + kDecay * envelope);
                        if (sustainTarget >= envelope)
                        {
                            smoothedSustain = sustainTarget;
                            stage = sustainStage;
                        }
                    }
                    else if (stage == sustainStage)
                    {
                        envelope = smoothedSustain;
                    }
                    break;

                case kst::gateRelease:
                    // Only the stage changes here; the envelope falls on the gateOff samples that
                    // follow.
                    stage = releaseStage;
                    break;

                case kst::gateOff:
                    // Release steps toward -0.02 whatever the stage, so gateOff on a silent
                    // envelope ends at once as finished; below 0.00001 the envelope is set to 0.
                    envelope = (float) ((1.0 - kRelease) * -overshoot + kRelease * envelope);
                    if (envelope < 0.00001f)
                    {
                        stage = finished;
                        envelope = 0.0f;
                    }
                    break;

                default:
                    break;
            }

            // Scaling by the smoothed level makes level changes glide instead of step.
            out[i] = smoothedLevel * envelope;

            // In the sampler form the companion holds the target level through the attack and then
            // follows level times sustain times envelope; otherwise it equals output 0.
            if (samplerForm)
                lastCompanionValue = stage == attackStage ? levelTarget : levelTarget * smoothedSustain * envelope;
            else
                lastCompanionValue = envelope * smoothedLevel;

            // lastCompanionValue outlives the block and is what the next gateStart records.
            companion[i] = lastCompanionValue;
        }
    };

    if (kst::isSettled (smoothedSustain, sustainTarget) && kst::isSettled (smoothedLevel, levelTarget))
        render (std::false_type {});
    else
        render (std::true_type {});

    if (n > 0)
    {
        juce::dsp::AudioBlock<float> block (work);
        auto section = block.getSubBlock (0, (size_t) n);
        // The 5 ms delay runs in place on the first n samples of the work buffer, and the delayed
        // companion is then copied to output 1.
        delay.process (juce::dsp::ProcessContextReplacing<float> (section));
        outputs[1].copyFrom (0, 0, work, 0, 0, n);
    }

    // The meter shows the envelope as it stands after the block's last sample.
    meterValue = envelope;
    publishMeters();
}

void KST_ADSR::onPrepare (float newSampleRate, float newBlockSize)
{
    juce::ignoreUnused (newBlockSize);
    delay.delaySeconds = 0.005f;
    delay.bypassed = false;
    // The delay is prepared for one channel and blocks of up to 128 samples; the block size passed
    // in is not used.
    delay.prepare ({ (double) newSampleRate, 128, 1 });
    work.clear();
}

void KST_ADSR::reset()
{
    stage = idle;
    envelope = 0.0f;
    meterValue = 0.0f;
    publishMeters();
    // The smoothed values jump straight to their targets, so nothing glides right after a reset.
    smoothedLevel = getNormalised (level);
    smoothedSustain = getNormalised (sustain);
    outputs[0].clear();
    // Runs onPrepare again with the stored rate and block size, which resets the delay settings
    // and clears the work buffer.
    onPrepare (sampleRate, (float) blockSize);
}

float KST_ADSR::getMeterValue (int which)
{
    // Meter 6 is the stage as a number and meter 7 the last published envelope; every other index
    // reads 0.
    if (which == 6)
        return (float) publishedStage.load (std::memory_order_relaxed);

    if (which == 7)
        return publishedLevel.load (std::memory_order_relaxed);

    return 0.0f;
}

void KST_ADSR::publishMeters() noexcept
{
    // These are relaxed stores: a meter reader on another thread sees recent values, with no
    // ordering against the audio.
    publishedStage.store (stage, std::memory_order_relaxed);
    publishedLevel.store (meterValue, std::memory_order_relaxed);
}

void KST_ADSR::initialise()
{
    // initialise ends with reset, so a new module starts idle at zero.
    initialisePorts ("ADSR", 1, 1, 2);
    reset();
}
