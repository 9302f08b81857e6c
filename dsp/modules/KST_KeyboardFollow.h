#pragma once

#include "dsp/blocks/KST_SmoothedGain.h"
#include "dsp/modules/KST_ModulePorts.h"

#include <atomic>

// Turns note events into the voice's control signals: output 0 the gate code, 1 the pitch
// value (glide, bend and global tuning), 3 the gate code delayed by the trigger delay, 4 the
// note number. Output 2 is never written. Events carry their sample offset in the coming
// sub-block and take effect on exactly that sample.
class KST_KeyboardFollow : public KST_ModulePorts<0, 5, 9>
{
public:
    // The parameters, in the order of the module's rows in the host parameter table.
    enum Parameter
    {
        velocityLevel,
        glide,
        curve,
        legatoOn,
        triggerDelayTime,
        retriggMode,
        globalTune,
        bpmParameter,
        bend
    };

    enum Output
    {
        gateOutput = 0,
        pitchOutput = 1,
        delayedGateOutput = 3,
        noteOutput = 4
    };

    struct HeldNote
    {
        int sampleOffset = 0;
        int note = 0;
        float pitch = 0.0f;
    };

    // Room for every key twice over; a list that is full forgets its oldest key rather than
    // allocating on the audio thread.
    static constexpr int heldNoteCapacity = 256;

    KST_KeyboardFollow();
    ~KST_KeyboardFollow() override;

    void noteOn (int note, float velocity, int sampleOffset);
    void noteOff (int note, float velocity, int sampleOffset);
    bool isNoteActive() const noexcept { return releasePending || held || gatePending; }
    float getGlideProgress() const noexcept;

    // What the editor shows, as the audio thread published it at the end of its last step.
    // Safe from any thread.
    bool isGateHeldForDisplay() const noexcept { return publishedHeld.load (std::memory_order_relaxed); }
    int getNoteForDisplay() const noexcept { return publishedNote.load (std::memory_order_relaxed); }
    float getGlideProgressForDisplay() const noexcept
    {
        return publishedGlideProgress.load (std::memory_order_relaxed);
    }

    // The parts of a step that rest on their own (planRestingParts).
    enum Part
    {
        // The gates' per-sample events, while no gate event is pending.
        gateSteps = 0,
        // Every sample's pitch but the first, once the glide has arrived and the bend no longer
        // moves.
        pitchSteps,
        // The glide's curve on all but the last sample, for a glide without distance.
        glideCurve
    };
    juce::uint32 planRestingParts (int numSamples) noexcept override;
    void reset() override;
    void initialise() override;

    // The note length in beats that a normalised value selects from one of the seven note
    // division tables; -1 for an unknown table.
    static float noteDivisionBeats (float normalisedValue, int table) noexcept;

    // The minimum size keeps a removal from shrinking the storage, which would reallocate.
    juce::Array<HeldNote, juce::DummyCriticalSection, heldNoteCapacity> heldNotes;
    float glideProgress = 0.0f;
    float glideShape = 0.0f;
    bool held = false;
    bool gatePending = false;
    int gateStartIndex = 0;
    bool delayedGatePending = false;
    bool releasePending = false;
    int releaseIndex = 0;
    float currentPitch = 0.0f;
    int currentNote = 0;
    float bendTarget = 0.0f;
    float bendPosition = 0.0f; // -1 .. just below +1, written by the level manager
    KST_SmoothedGain bendSmoother;
    // Set by the processor (standalone builds take the tempo from the bpm parameter).
    std::atomic<bool> useBpmParameter { false };
    float glideStart = 0.0f;
    float glideDistance = 0.0f;
    int delayCounter = 0;
    int delayTarget = 0;

protected:
    void processStep (int numSamples) override;

private:
    float glideLine() const noexcept { return currentPitch - bendSmoother.value; }
    void glideTowards (float pitch) noexcept;
    void armGate (int sampleOffset) noexcept;
    int delayTargetFor (int sampleOffset) const noexcept;
    float secondsPerBeat() noexcept;
    void publishDisplay() noexcept;

    std::atomic<bool> publishedHeld { false };
    std::atomic<int> publishedNote { 0 };
    std::atomic<float> publishedGlideProgress { 1.0f };
};
