/*
 * Turns note-on and note-off events into the gate, delayed gate, pitch and note outputs. noteOn
 * and noteOff arrive before a step with their sample offsets. They set pending flags, the sample
 * indices for the gate start and release, the delay target, and the glide's start and distance.
 * processStep then uses these one sample at a time: it advances the glide along a curve shape,
 * smooths the bend, and publishes the display state through atomics. heldNotes is a fixed-capacity
 * list of keys in press order, and the last of them becomes the glide target when a key is
 * released. planRestingParts tells the step which of its parts it can skip.
 */
#include "dsp/modules/KST_KeyboardFollow.h"

#include "dsp/blocks/KST_SignalConventions.h"

#include <cmath>
#include <iterator>
#include <limits>

namespace
{
    // globalTune is scaled by this factor, and bendTarget in processStep uses the same factor
    // written out in double.
    constexpr float pitchPerSemitone = 0.020833334f; // 1 / 48

    // size counts the used entries of beats; the entries after them stay zero.
    struct DivisionTable
    {
        int size;
        float beats[27];
    };

    constexpr float third = 1.0f / 3.0f;

    // noteDivisionBeats picks by index, so each table's order is the order across the normalised
    // range, whatever the values.
    const DivisionTable divisionTables[] = {
        { 13, { 1.0f / 64, 1.0f / 32, 1.0f / 16, 1.0f / 8, 1.0f / 4, 1.0f / 2, 1, 2, 4, 8, 16, 32, 64 } },
        { 13,
          { 1.0f / 96, 1.0f / 48, 1.0f / 24, 1.0f / 12, 1.0f / 6, third, 2 * third, 4 * third, 8 * third, 16 * third,
            32 * third, 64 * third, 128 * third } },
        { 9, { 3.0f / 128, 3.0f / 64, 3.0f / 32, 3.0f / 16, 3.0f / 8, 3.0f / 4, 3.0f / 2, 3, 96 } },
        { 27, { 1.0f / 64, 1.0f / 48, 1.0f / 32, 1.0f / 24, 1.0f / 16, 1.0f / 12, 1.0f / 8, 1.0f / 7, 1.0f / 6,
                1.0f / 5,  1.0f / 4,  third,     1.0f / 2,  1,         2,         3,        4,        5,
                6,         7,         8,         12,        16,        24,        32,       48,       64 } },
        { 22, { 1.0f / 24, 1.0f / 16, 1.0f / 12, 3.0f / 32, 1.0f / 8, 1.0f / 6, 3.0f / 16, 1.0f / 4,
                third,     3.0f / 8,  1.0f / 2,  2 * third, 3.0f / 4, 1,        4 * third, 3.0f / 2,
                2,         3,         4,         8,         16,       32 } },
        { 18,
          { 1.0f / 24, 1.0f / 16, 1.0f / 12, 3.0f / 32, 1.0f / 8, 1.0f / 6, 3.0f / 16, 1.0f / 4, third, 3.0f / 8,
            1.0f / 2, 2 * third, 3.0f / 4, 1, 4 * third, 3.0f / 2, 2, 3 } },
        { 18,
          { 3.0f / 32, 3.0f / 16, 3.0f / 8, 3.0f / 4, 3.0f / 2, 3, 1.0f / 24, 1.0f / 12, 1.0f / 6, third, 2 * third,
            4 * third, 1.0f / 16, 1.0f / 8, 1.0f / 4, 1.0f / 2, 1, 2 } },
    };

    // The index of the table that turns the glide parameter into beats.
    constexpr int glideTable = 4;
    constexpr float fallbackBpm = 120.0f;
}

KST_KeyboardFollow::KST_KeyboardFollow()
{
    // The reserve comes out larger than asked, and the first removal trims it to the minimum
    // size, below which it never shrinks: that trim (a reallocation) happens here, not on the
    // audio thread.
    heldNotes.ensureStorageAllocated (heldNoteCapacity);
    heldNotes.add ({});
    heldNotes.remove (0);
    initialise();
}

KST_KeyboardFollow::~KST_KeyboardFollow() = default;

float KST_KeyboardFollow::noteDivisionBeats (float normalisedValue, int table) noexcept
{
    // A table index outside the seven tables gives -1.
    if (! juce::isPositiveAndBelow (table, (int) std::size (divisionTables)))
        return -1.0f;

    const auto& t = divisionTables[table];

    // This picks the largest k with value >= k / size. For table 4 (size 22), a value of 0.5 gives
    // k = 11, so 2/3 beat. Values below 1/22 fall through to beats[0], and values from 21/22 up
    // give 32.
    for (int k = t.size - 1; k > 0; --k)
        if (normalisedValue >= (float) k / (float) t.size)
            return t.beats[k];

    return t.beats[0];
}

float KST_KeyboardFollow::getGlideProgress() const noexcept
{
    // With a glide of zero, the glide reports itself as finished.
    return getNormalised (glide) == 0.0f ? 1.0f : glideShape;
}

int KST_KeyboardFollow::delayTargetFor (int sampleOffset) const noexcept
{
    // The trigger delay in samples plus the offset, truncated. For example, 0.01 s at 48000 Hz
    // with offset 5 gives roughly 485.
    return (int) (getReal (triggerDelayTime) / (1.0f / sampleRate) + (float) sampleOffset);
}

void KST_KeyboardFollow::glideTowards (float pitch) noexcept
{
    // The bend is taken off the sounding pitch, so a new glide starts from wherever the last one
    // had reached.
    glideStart = glideLine();
    glideDistance = pitch - glideStart;
}

void KST_KeyboardFollow::armGate (int sampleOffset) noexcept
{
    // The delayed gate starts once delayCounter, restarted here, reaches delayTarget.
    gatePending = true;
    delayCounter = 0;
    delayTarget = delayTargetFor (sampleOffset);
}

void KST_KeyboardFollow::noteOn (int note, float velocity, int sampleOffset)
{
    juce::ignoreUnused (velocity);
    const float pitch = kst::pitchOfNote (note);

    // A full list drops its oldest key instead of growing.
    if (heldNotes.size() >= heldNoteCapacity)
        heldNotes.remove (0);

    heldNotes.add ({ sampleOffset, note, pitch });
    // Every note-on restarts the glide from 0.
    glideProgress = 0.0f;

    // Another note is already sounding, so the pitch glides from the current position.
    if (held)
    {
        glideTowards (pitch);

        // Legato is taken only when no release is pending this sub-block; otherwise the gate is
        // retriggered.
        if ((int) getReal (legatoOn) != 0 && ! releasePending)
        {
            // A legato change: the pitch glides, no new gate.
            gatePending = false;
            currentNote = note;
            return;
        }

        // A retrigger cancels any pending release and schedules the delayed gate afresh.
        releasePending = false;
        gateStartIndex = sampleOffset;
        delayedGatePending = true;
    }
    else
    {
        // From silence the pitch jumps straight to the note: the start is the note's pitch and the
        // distance is zero.
        glideStart = pitch;
        glideDistance = 0.0f;
        gateStartIndex = sampleOffset;
        delayedGatePending = true;
        releasePending = false;
    }

    armGate (sampleOffset);
    currentNote = note;
}

void KST_KeyboardFollow::noteOff (int note, float velocity, int sampleOffset)
{
    juce::ignoreUnused (velocity);
    // Every entry with this note number is removed, so a duplicate press needs only one release.
    heldNotes.removeIf ([note] (const HeldNote& entry) { return entry.note == note; });

    // Releasing the last key schedules the release and cancels any pending gate starts.
    if (heldNotes.isEmpty())
    {
        releasePending = true;
        releaseIndex = sampleOffset;
        delayedGatePending = false;
        gatePending = false;
        // The released note stays on the note output through the release.
        currentNote = note;
        return;
    }

    // The most recently added remaining key becomes the glide target.
    const auto last = heldNotes.getLast();
    glideTowards (last.pitch);

    // When retrigger mode is 1 and legato is off, the gate is released at the offset and restarted
    // one sample later. The delayed gate is restarted as well.
    if ((int) getReal (legatoOn) == 0 && (int) getReal (retriggMode) == 1)
    {
        gatePending = true;
        releasePending = true;
        delayedGatePending = true;
        currentNote = last.note;
        delayCounter = 0;
        releaseIndex = sampleOffset;
        gateStartIndex = sampleOffset + 1;
        delayTarget = delayTargetFor (sampleOffset + 1);

        // Offsets past 31 pin the pair to samples 30 and 31, which keeps them one sample apart.
        if (sampleOffset + 1 > 31)
        {
            releaseIndex = 30;
            gateStartIndex = 31;
        }
    }

    // The glide restarts even when there is no retrigger.
    glideProgress = 0.0f;
}

float KST_KeyboardFollow::secondsPerBeat() noexcept
{
    const float tempo = useBpmParameter.load (std::memory_order_relaxed) ? getReal (bpmParameter) : getBpm();

    // A missing or broken tempo would make the glide endless or undefined.
    if (! (tempo > 0.0f) || ! std::isfinite (tempo))
        return 60.0f / fallbackBpm;

    // For example, 120 bpm gives 0.5 s per beat.
    return 60.0f / tempo;
}

juce::uint32 KST_KeyboardFollow::planRestingParts (int numSamples) noexcept
{
    juce::ignoreUnused (numSamples);
    juce::uint32 parts = 0;
    // The gate part rests only with no start, release or delayed start pending.
    if (! delayedGatePending && ! gatePending && ! releasePending)
        parts |= 1u << gateSteps;
    // This exact comparison works because processStep clamps glideProgress to 1.
    if (glideProgress == 1.0f)
        parts |= 1u << pitchSteps;
    if (glideDistance == 0.0f)
        parts |= 1u << glideCurve;
    return parts;
}

void KST_KeyboardFollow::processStep (int numSamples)
{
    // The step is clamped to 0 through defaultBlockSize.
    const int n = juce::jlimit (0, KST_AudioBuffer::defaultBlockSize, numSamples);

    // For example, bendPosition 0.5 with bend 2 gives 1/48, the same as one unit of globalTune.
    bendTarget = (float) ((double) bendPosition * 0.020833333333333 * (double) getReal (bend));

    // For example, a normalised glide of 0.5 selects 2/3 beat from table 4, which is about 0.333 s
    // at 120 bpm.
    const float glideSeconds = noteDivisionBeats (getNormalised (glide), glideTable) * secondsPerBeat();
    const float curveValue = getReal (curve);
    // c sets the mix between the cubic curve and a straight line: a curve of 0.5 gives c = 0
    // (linear), and 0 or 1 gives a fully cubic shape.
    const float c = std::abs (2.0f * curveValue - 1.0f);
    const float tune = getReal (globalTune) * pitchPerSemitone;

    const float d = 1.0f / sampleRate;
    // The increment is d / max(d, glideSeconds). A glide shorter than one sample gives 1 and
    // arrives on the first sample; 0.333 s at 48000 Hz gives about 1/16000.
    const float increment = 1.0f / (juce::jmax (d, glideSeconds) / d);

    auto* gateOut = outputs[gateOutput].getWritePointer (0);
    auto* pitchOut = outputs[pitchOutput].getWritePointer (0);
    auto* delayedOut = outputs[delayedGateOutput].getWritePointer (0);
    auto* noteOut = outputs[noteOutput].getWritePointer (0);

    // With no gate event pending both gates only hold their state, and the delayed gate turns
    // from off to held once its counter passes the target.
    if (isResting (gateSteps))
    {
        std::fill (gateOut, gateOut + n, (float) (held ? kst::gateHeld : kst::gateOff));
        // The 64-bit sum keeps counter + i from overflowing before it is capped at the int
        // maximum.
        const auto counterLimit = (juce::int64) std::numeric_limits<int>::max();
        for (int i = 0; i < n; ++i)
            delayedOut[i] = (float) (juce::jmin ((juce::int64) delayCounter + i, counterLimit) > delayTarget
                                         ? kst::gateHeld
                                         : kst::gateOff);
        delayCounter = (int) juce::jmin ((juce::int64) delayCounter + n, counterLimit);
    }
    else
    {
        for (int i = 0; i < n; ++i)
        {
            if (delayedGatePending)
            {
                // A pending delayed gate starts on the sample where the counter equals the target.
                if (delayCounter == delayTarget)
                {
                    delayedOut[i] = (float) kst::gateStart;
                    delayedGatePending = false;
                }
                else
                {
                    delayedOut[i] = (float) kst::gateOff;
                }
            }
            else
            {
                // Once the delayed gate is no longer pending, it reads held while the counter is
                // past the target.
                delayedOut[i] = (float) (delayCounter > delayTarget ? kst::gateHeld : kst::gateOff);
            }

            // Saturates instead of overflowing after hours of a held note.
            if (delayCounter < std::numeric_limits<int>::max())
                ++delayCounter;

            // A start wins over a release at the same index; the retrigger path puts them on
            // consecutive samples.
            if (gatePending && i == gateStartIndex)
            {
                gateOut[i] = (float) kst::gateStart;
                held = true;
                gatePending = false;
            }
            else if (releasePending && i == releaseIndex)
            {
                gateOut[i] = (float) kst::gateRelease;
                // A release also forces the delayed gate to its release code on that sample.
                delayedOut[i] = (float) kst::gateRelease;
                releasePending = false;
                held = false;
            }
            else
            {
                gateOut[i] = (float) (held ? kst::gateHeld : kst::gateOff);
            }
        }
    }

    // Once the glide has arrived and the bend no longer moves, every sample has the pitch of
    // the first.
    const bool pitchSteady = isResting (pitchSteps)
                             && kst::stepsNoFurther (bendSmoother.value, bendTarget, bendSmoother.rampCoefficient);

    // A glide without a distance (a note that did not slide from another) changes no pitch:
    // s x 0 is the same zero for every shape s, so the shape is needed only for the last
    // sample, where the display reads it.
    const bool flatGlide = isResting (glideCurve);

    for (int i = 0; i < n; ++i)
    {
        // On a steady pitch every later sample copies sample 0.
        if (pitchSteady && i > 0)
        {
            pitchOut[i] = pitchOut[0];
            noteOut[i] = noteOut[0];
            continue;
        }

        glideProgress = juce::jmin (1.0f, glideProgress + increment);

        float s = 0.0f;
        // On a flat glide the shape is computed only for the last sample.
        if (! flatGlide || i == n - 1)
        {
            const float q = glideProgress;
            float f;
            // Below a curve of 0.5 the cubic eases in (q cubed); otherwise it eases out.
            if (curveValue < 0.5f)
                f = (float) ((double) q * (double) q * (double) q);
            else
                f = 1.0f - std::pow (1.0f - q, 3.0f);

            // For example, q = 0.5 with c = 1 and a curve below 0.5 gives s = 0.125.
            s = c * f + (1.0f - c) * q;
            glideShape = s;
        }

        bendSmoother.value = kst::smoothTowards (bendSmoother.value, bendTarget, bendSmoother.rampCoefficient);

        // For example, a start of 0.5, a distance of 0.25 and s = 0.125 give 0.53125 plus the
        // bend.
        currentPitch = s * glideDistance + glideStart + bendSmoother.value;
        pitchOut[i] = currentPitch + tune;
        noteOut[i] = (float) currentNote;
    }

    // A start or release scheduled beyond this sub-block (a retrigger one sample after an
    // event at the last sample of a short block) fires in the next one instead of never.
    if (gatePending && gateStartIndex >= n)
        gateStartIndex -= n;

    if (releasePending && releaseIndex >= n)
        releaseIndex -= n;

    // Publishing after all the gate and note changes lets the display see this step's final state.
    publishDisplay();
}

void KST_KeyboardFollow::publishDisplay() noexcept
{
    // The stores are relaxed and independent, so a reader may see the values from different steps.
    publishedHeld.store (held, std::memory_order_relaxed);
    publishedNote.store (currentNote, std::memory_order_relaxed);
    publishedGlideProgress.store (getGlideProgress(), std::memory_order_relaxed);
}

void KST_KeyboardFollow::reset()
{
    // The gate flags, held notes and glide are left as they are; initialise clears the gate flags.
    delayCounter = 0;
    delayTarget = 0;
    bendTarget = 0.0f;
    bendSmoother.value = 0.0f;
    publishDisplay();
}

void KST_KeyboardFollow::initialise()
{
    // The module has no inputs and five outputs.
    initialisePorts ("KeyboardFollow", 0, 0, 5);
    releasePending = false;
    held = false;
    gatePending = false;
    currentNote = 0;
}
