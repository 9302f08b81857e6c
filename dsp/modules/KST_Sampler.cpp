/*
 * Plays a loaded sample with linear interpolation at a rate set by pitch or key follow, shaped by
 * a fade that rises over the attack part of the start–end region and falls over its decay part. An
 * optional loop wraps playback, and its crossfade is written into the sample's audio by
 * loopBuffer, which also restores that audio. The busy flag, held through PlaybackAccess, keeps
 * processStep apart from setSample, clearSample and resetPlayback. The audio thread only tries the
 * flag and outputs silence when it fails, while the other callers spin until the block ends. A
 * change to a loop-shaping parameter sets loopRegionPending, and the next block that holds the
 * flag rebuilds the loop. The meter and play position reach the editor through relaxed atomics.
 */
#include "dsp/modules/KST_Sampler.h"

#include "core/framework/KST_SampleData.h"
#include "dsp/blocks/KST_SignalConventions.h"
#include "dsp/modules/KST_ADSR.h"

#include <thread>

namespace
{
    // A switch parameter's real value: anything but 0 (NaN included) is on.
    bool isOn (float realValue) noexcept
    {
        return realValue != 0.0f;
    }

    // Playback smoothing per sample, and the meter's fall per block.
    constexpr float fadeGainSmoothing = 0.01f;
    constexpr float meterFall = 0.008f;
    // Playback frequencies are raised to at least this before the step is computed.
    constexpr float lowestTarget = 10.0f;
    // Fade values below this are treated as 0.
    constexpr float fadeFloor = 0.000001f;
}

// Holds the playback flag for one scope. The audio thread only tries it; everyone else waits
// until the audio thread has finished its current block.
class KST_Sampler::PlaybackAccess
{
public:
    enum Mode
    {
        tryOnly,
        wait
    };

    PlaybackAccess (std::atomic<bool>& flagToHold, Mode mode) : flag (flagToHold)
    {
        // The exchange returns the previous value, so the flag is held only when it was false
        // before.
        held = ! flag.exchange (true, std::memory_order_acquire);
        // Only wait mode keeps trying, yielding the thread between attempts.
        while (! held && mode == wait)
        {
            std::this_thread::yield();
            held = ! flag.exchange (true, std::memory_order_acquire);
        }
    }

    ~PlaybackAccess()
    {
        // Only the holder releases the flag, so a failed try never frees another holder's flag.
        if (held)
            flag.store (false, std::memory_order_release);
    }

    bool held = false;

private:
    std::atomic<bool>& flag;
};

KST_Sampler::KST_Sampler()
{
    initialise();
}

// The sample is not touched here: its owner may already have deleted it.
KST_Sampler::~KST_Sampler() = default;

void KST_Sampler::initialise()
{
    initialisePorts ("Sampler", 4, 3, 2);
    reset();
}

void KST_Sampler::setParameter (int index, float realValue, float normalisedValue)
{
    // The values are stored first, so the later rebuild reads the new ones.
    KST_ModulePorts::setParameter (index, realValue, normalisedValue);

    // Only these shape the loop region. Rebuilding rewrites the sample's audio, so it is left
    // to the audio thread's next block rather than done under its feet here.
    switch (index)
    {
        case loopOnParam:
        case startParam:
        case endParam:
        case loopStartParam:
        case loopEndParam:
        case crossFadeAmountParam: loopRegionPending.store (true, std::memory_order_release); break;
        default: break;
    }
}

void KST_Sampler::reset()
{
    resetPlayback();
}

void KST_Sampler::resetPlayback()
{
    // Waits until the audio thread is outside its block before the sample's audio is rewritten.
    PlaybackAccess access (busy, PlaybackAccess::wait);

    // Puts back the audio that the loop crossfades overwrote.
    if (auto* current = sample.load())
        loopBuffer.restoreAll (*current);

    resetPlaybackState();
}

void KST_Sampler::setSample (KST_SampleData* newSample)
{
    swapSample (newSample, true);
}

void KST_Sampler::clearSample()
{
    swapSample (nullptr, false);
}

void KST_Sampler::swapSample (KST_SampleData* newSample, bool loaded)
{
    // Room for the new sample's largest loop crossfade, allocated here rather than on the
    // audio thread; the buffer it replaces is freed on leaving, after the flag is released.
    std::unique_ptr<juce::AudioBuffer<float>> capacity;
    // Sized from the new sample's frame count.
    if (newSample != nullptr && newSample->audio != nullptr)
        capacity = SampleLoopBuffer::makeLoopCapacity (newSample->audio->getNumSamples());

    // Allocating before taking the flag shortens the time the audio thread renders silence.
    PlaybackAccess access (busy, PlaybackAccess::wait);

    // The crossfades go back into the sample they were written into before it is let go.
    if (auto* previous = sample.load())
        loopBuffer.restoreAll (*previous);
    // Saved audio of the previous sample must not be restored into the new one.
    loopBuffer.clearSaved();
    loopBuffer.installLoopCapacity (capacity);

    sample.store (newSample);
    sampleLoaded.store (loaded);
    // A newly loaded sample fades in through the gain smoothing; clearing a sample leaves the gain
    // as it is.
    if (loaded)
        smoothedGain = 0.0f;

    resetPlaybackState();
}

void KST_Sampler::resetPlaybackState()
{
    position = 0.0;
    playing = false;
    loopStart = 0.0f;
    loopEnd = 0.0f;
    looping = false;
    triggerPosition = 0.0f;
    loopBuffer.clearSaved();
    playPosition.store (0.0f);

    // Any pending rebuild is dropped because updateLoopRegion runs now with the current
    // parameters.
    loopRegionPending.store (false);
    updateLoopRegion();
}

void KST_Sampler::updateLoopRegion()
{
    auto* current = sample.load();
    // Without a sample the loop fields keep the values reset just gave them.
    if (current == nullptr)
        return;

    const float frames = (float) current->length;
    const float regionStart = getNormalised (startParam), regionEnd = getNormalised (endParam);
    const float loopFrom = getNormalised (loopStartParam), loopTo = getNormalised (loopEndParam);

    looping = isOn (getReal (loopOnParam));
    // The loop is kept inside the region, in whole frames: 1000 frames, region 0.1–0.8 and loop
    // 0.2–0.9 give loopStart 200 and loopEnd 800.
    loopStart = (float) juce::jmax ((int) (frames * loopFrom), (int) (frames * regionStart));
    loopEnd = (float) juce::jmin ((int) (frames * regionEnd), (int) (frames * loopTo));
    if (loopEnd < 10.0f)
        loopEnd = 10.0f;

    // Restoring before building keeps one crossfade from being written over another.
    loopBuffer.restoreAll (*current);

    const int loopStartFrame = (int) (frames * loopFrom);
    const int loopEndFrame = (int) (frames * loopTo);
    // The crossfade uses the loop parameters alone and never exceeds loopStartFrame. For 1000
    // frames, loop 0.2–0.9 and amount 0.5, the length is 700 and the crossfade is min (200, 350) =
    // 200.
    const float loopLength = juce::jmax (0.0f, std::trunc (frames * loopTo - frames * loopFrom));
    const int crossfade = juce::jmin (loopStartFrame, (int) (loopLength * getNormalised (crossFadeAmountParam)));

    if (looping && crossfade != 0)
    {
        loopBuffer.loopCount = crossfade;
        loopBuffer.buildLoop (*current, crossfade, loopStartFrame, loopEndFrame);
    }
}

KST_Sampler::Region KST_Sampler::regionFor (float frames) const noexcept
{
    // Start and end in frames; attack and decay stay normalised fractions.
    return { frames * getNormalised (startParam), frames * getNormalised (endParam), getNormalised (attackParam),
             getNormalised (decayParam) };
}

float KST_Sampler::Region::attackEnd() const noexcept
{
    // Start 100, end 900 and attack 0.25 give 300.
    return start + (end - start) * attack;
}

float KST_Sampler::Region::decayStart() const noexcept
{
    const float r = end - start;
    // The decay fraction places the decay within the part after the attack. With range 800, attack
    // 0.25 and decay 0.5, the rest is 600, so decay starts at 900 - 300 = 600; decay 1 starts it
    // at end, decay 0 at attackEnd.
    return end - (1.0f - decay) * (r - r * attack);
}

// fadeStage records the stage: 0 attack, 1 full level, 2 decay.
float KST_Sampler::regionFade (int i, const Region& region) noexcept
{
    const float at = (float) i;
    float u;

    if (region.attackEnd() > at)
    {
        // With no attack, the first attack sample sets the smoothed gain to 1 so playback does not
        // fade in.
        if (region.attack <= 0.0001f && fadeStage == 0)
            smoothedGain = 1.0f;
        // Rises linearly from 0 at start to 1 at attackEnd; frames before start give a negative
        // value.
        u = (at - region.start) / ((region.end - region.start) * region.attack);
        fadeStage = 0;
    }
    else
    {
        const float decayFrom = region.decayStart();
        if (at >= decayFrom)
        {
            fadeStage = 2;
            // Falls linearly from 1 at decayStart to 0 at end; the divisor of at least 1 avoids
            // dividing by zero.
            u = (region.end - at) / juce::jmax (1.0f, region.end - decayFrom);
        }
        else
        {
            u = 1.0f;
            fadeStage = 1;
        }
    }

    // A zero-length attack gives 0/0; the minimum taken this way round turns it into 1.
    u = std::min (1.0f, u);
    // Negative values, before start or past end, also become 0.
    return u < fadeFloor ? 0.0f : u;
}

void KST_Sampler::processStep (int numSamples)
{
    // Inputs are pulled before the flag is tried, so they are filled even on silent blocks.
    pullInputs (numSamples);
    loopBuffer.crossfadeOnRetrigger = isOn (getReal (xfadeParam));

    // The audio thread never blocks here.
    PlaybackAccess access (busy, PlaybackAccess::tryOnly);
    auto* current = access.held ? sample.load() : nullptr;

    // A busy flag, a missing sample or an unloaded one gives a silent block, and the meter falls.
    if (current == nullptr || ! sampleLoaded.load())
    {
        silence (0, numSamples);
        updateMeter (numSamples);
        return;
    }

    // The loop is rebuilt while the flag is held, so no other thread touches the sample's audio
    // meanwhile.
    if (loopRegionPending.exchange (false, std::memory_order_acquire))
        updateLoopRegion();

    if (current->audio == nullptr)
    {
        // Outputs are cleared, and the meter and play position are left unchanged.
        clearOutputs();
        return;
    }

    // A block cut short by running off the sample leaves the meter unchanged.
    if (render (*current, numSamples))
        updateMeter (numSamples);

    playPosition.store (current->length > 0 ? (float) (position / current->length) : 0.0f);
}

bool KST_Sampler::render (KST_SampleData& current, int numSamples)
{
    const auto& audio = *current.audio;
    const int frames = audio.getNumSamples();
    const float* x = audio.getReadPointer (0);

    // A missing pitch input counts as 0; a missing gate input never triggers.
    const float* pitchIn = inputs[pitchInput] != nullptr ? inputs[pitchInput]->buffer.getReadPointer (0) : nullptr;
    const float* gateIn = inputs[delayedGateInput] != nullptr ? inputs[delayedGateInput]->buffer.getReadPointer (0)
                                                              : nullptr;
    float* out0 = outputs[signalOutput].getWritePointer (0);
    float* out1 = outputs[signalCopyOutput].getWritePointer (0);

    const Region region = regionFor ((float) current.length);
    // Length 1000 with end 0.5 stops playback at 501.
    const float stopAt = (float) (current.length + 4) * getNormalised (endParam) - 1.0f;
    // Maps the normalised value 0–1 to -1–+1, used as an exponent of semitoneRatio.
    const float fineTune = 2.0f * getNormalised (pitchParam) - 1.0f;
    const bool followKey = isOn (getReal (keyfollowParam));
    const float sampleFrequency = (float) current.frequency;
    const int rootNote = current.getRootNoteForPlayback();

    // Without key follow, the root note's equal-tempered frequency with MIDI note 69 at 440 Hz, so
    // root 60 gives about 261.6.
    float reference = followKey ? sampleFrequency : 440.0f * std::pow (2.0f, (float) (rootNote - 69) / 12.0f);
    // A 44100 Hz sample in a 48000 Hz engine divides the reference by 0.91875, raising it and so
    // shrinking each step by that ratio.
    if (! legacySampleRate.load (std::memory_order_relaxed) && current.sampleRate > 0.0)
        reference /= (float) (current.sampleRate / (double) sampleRate);

    for (int i = 0; i < numSamples; ++i)
    {
        if (gateIn != nullptr && kst::gateCodeOf (gateIn[i]) == kst::gateStart)
        {
            // A retrigger during playback has loopBuffer build a transition from the current
            // position. It uses the envelope's retrigger level, or 1 without an envelope, and
            // returns its length.
            if (playing)
            {
                const auto* envelope = samplerEnvelope.load (std::memory_order_relaxed);
                retriggerLength = loopBuffer.build (current, (int) region.start, (int) position,
                                                    envelope != nullptr ? envelope->retriggerLevel : 1.0f);
            }

            position = region.start;
            triggerPosition = region.start;
            playing = true;
            fadeStage = 0;
        }

        // While stopped, the smoothed gain drifts towards the last fade and the outputs are
        // silent.
        if (! playing)
        {
            smoothedGain = kst::smoothTowards (smoothedGain, lastFade, fadeGainSmoothing);
            out0[i] = out1[i] = 0.0f;
            continue;
        }

        // Once playback passes the retrigger span, the overwritten audio is restored; past the
        // sample's end, the rest of the block is silent.
        if (loopBuffer.retriggerActive && position >= (float) retriggerLength + triggerPosition)
        {
            if (position >= frames)
            {
                silence (i, numSamples);
                return false;
            }
            loopBuffer.restoreRetrigger (current, loopBuffer.retriggerCount);
        }

        const int k = (int) position;
        // Interpolation needs frames k and k + 1; outside them the rest of the block is silent.
        if (k < 0 || k + 1 >= frames)
        {
            silence (i, numSamples);
            return false;
        }

        const float t = (float) (position - k);
        // Position 10.25 gives 0.75 * x[10] + 0.25 * x[11].
        const float value = (1.0f - t) * x[k] + t * x[k + 1];

        const float u = regionFade (k, region);
        fadeGain = u;
        // Smoothing each sample towards the fade keeps steps in the fade from clicking.
        smoothedGain = kst::smoothTowards (smoothedGain, u, fadeGainSmoothing);
        out0[i] = out1[i] = smoothedGain * value;

        if (fadeGain >= 1.0f)
            fadeGain = 1.0f;
        else if (fadeGain <= fadeFloor)
            fadeGain = 0.0f;

        // With key follow, the pitch input moves the exponent by 48 times its value from middle C;
        // without it, only fine tune shifts the sample's frequency.
        const float target = followKey ? kst::middleCFrequency
                                             * std::pow (kst::semitoneRatio,
                                                         48.0f * (pitchIn != nullptr ? pitchIn[i] : 0.0f) + fineTune)
                                       : sampleFrequency * std::pow (kst::semitoneRatio, fineTune);
        // With key follow, pitch 0, fine tune 0 and a reference of middle C, the step is 1 frame
        // per sample.
        const float step = std::max (lowestTarget, target) / reference;
        // A sample without a usable frequency does not move rather than jumping to infinity.
        if (std::isfinite (step))
            position += step;

        // The second wrap covers a step that overshoots by more than one loop length: loop 200–800
        // and position 805 give 205.
        if (looping && position >= loopEnd)
        {
            position = position - loopEnd + loopStart;
            if (position >= loopEnd)
                position = position - loopEnd + loopStart;
        }

        // Past stopAt, playback stops and rewinds to the region start.
        if (position >= stopAt)
        {
            position = region.start;
            playing = false;
        }

        // Kept for the stopped branch's smoothing.
        lastFade = fadeGain;
    }

    return true;
}

void KST_Sampler::silence (int from, int numSamples)
{
    // Clears every output from frame from to the end of the block.
    for (auto& output : outputs)
        output.clear (0, from, numSamples - from);
}

void KST_Sampler::updateMeter (int numSamples)
{
    // The mean of the two outputs' RMS levels.
    const float level = 0.5f
                        * (outputs[signalCopyOutput].getRMSLevel (0, 0, numSamples)
                           + outputs[signalOutput].getRMSLevel (0, 0, numSamples));
    float value = meter.load (std::memory_order_relaxed);
    // A louder level takes the meter at once; a quieter one lets it fall by meterFall per block.
    if (level > value)
        value = level;
    meter.store (kst::smoothTowards (value, level, meterFall), std::memory_order_relaxed);
}

float KST_Sampler::getMeterValue (int)
{
    // Every meter id reads the same value.
    return meter.load (std::memory_order_relaxed);
}

float KST_Sampler::getPlayPositionNormalised() const noexcept
{
    // Reads 0 while no sample is set.
    return sample.load() != nullptr ? playPosition.load (std::memory_order_relaxed) : 0.0f;
}

namespace
{
    float framesOf (const KST_SampleData* s) noexcept
    {
        return s != nullptr ? (float) s->length : 0.0f;
    }
}

float KST_Sampler::getStartPosition() const noexcept
{
    // Each position is the sample's frame count times the normalised parameter, and 0 without a
    // sample.
    return framesOf (sample.load()) * getNormalised (startParam);
}
float KST_Sampler::getEndPosition() const noexcept
{
    return framesOf (sample.load()) * getNormalised (endParam);
}
float KST_Sampler::getLoopStartPosition() const noexcept
{
    return framesOf (sample.load()) * getNormalised (loopStartParam);
}
float KST_Sampler::getLoopEndPosition() const noexcept
{
    return framesOf (sample.load()) * getNormalised (loopEndParam);
}

float KST_Sampler::getAttackEnd() const noexcept
{
    auto* current = sample.load();
    // The fade points in frames, from the same region the playback uses.
    return current != nullptr ? regionFor (framesOf (current)).attackEnd() : 0.0f;
}

float KST_Sampler::getDecayStart() const noexcept
{
    auto* current = sample.load();
    return current != nullptr ? regionFor (framesOf (current)).decayStart() : 0.0f;
}

bool KST_Sampler::isLoopEnabled() const noexcept
{
    // Off while no sample is set, whatever the switch says.
    return sample.load() != nullptr && isOn (getReal (loopOnParam));
}
