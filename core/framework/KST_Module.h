#pragma once

#include "core/framework/KST_AudioBuffer.h"

#include <utility>

class KST_Connection;

// Root of the engine's modules and module groups.
class KST_Module
{
public:
    virtual ~KST_Module() = default;
    virtual void setParameter (int index, float realValue, float normalisedValue) = 0;
    virtual void process (int numSamples) = 0;
    virtual void processIdle (int numSamples) { juce::ignoreUnused (numSamples); }
    // One block of a running level; modules with a cheaper way through a block they are not
    // needed in take it here.
    virtual void step (int numSamples) { process (numSamples); }

    float sampleRate = 44100.0f;
    float inverseSampleRate = 1.0f / 44100.0f;
    int blockSize = KST_AudioBuffer::defaultBlockSize;
    bool enabled = true;
};

// Base of the signal-processing modules of the voice.
//
// Calling contract: construction ends with initialise (name, type, port counts, cleared
// parameters); the graph then hands every input connection over through connectInput;
// prepare and reset run whenever playback is prepared; each sub-block of 1 to 64 samples
// runs either step (the engine's: the whole work or a rest, see below), process (the whole
// work, as the reference mode runs it) or processIdle. A module reads an input only after
// pulling it.
//
// This base runs every step, and a module only fills in its parts: onBeginBlock (the block's
// settings), onBeginStep (what the step starts with), isAtRest (whether it may rest), rest,
// catchUp and processStep (the work). No caller and no module calls them in any order of its
// own.
class KST_Module_DSP : public KST_Module
{
public:
    ~KST_Module_DSP() override = default;

    // The whole work of a block: the block's settings and the step's start, the catch-up after
    // rest steps, then processStep.
    void process (int numSamples) final { runStep (numSamples, false); }

    // The engine's step of a running level. In the reference mode it is process. Otherwise the
    // engine has first planned the block from the last module to the first (plan): heardOutputs
    // got the outputs that a display or a module's planned reads take this block,
    // planRestingParts the parts of the module's work that rest, and planInputs then answered
    // which inputs it leaves unread. The step then either processes, leaving out the resting
    // parts, or, in a block the module is at rest in (isAtRest), takes its rest step, which
    // keeps whatever the module needs to catch up when it is heard again.
    void step (int numSamples) final { runStep (numSamples, ! referenceMode); }

    void processIdle (int numSamples) override { juce::ignoreUnused (numSamples); }
    virtual void reset() {}

    virtual void prepare (float newSampleRate, float newBlockSize)
    {
        blockSize = (int) newBlockSize;
        sampleRate = newSampleRate;
        inverseSampleRate = 1.0f / newSampleRate;
        onPrepare (newSampleRate, newBlockSize);
    }

    virtual void onPrepare (float newSampleRate, float newBlockSize) = 0;

    // Sums the cables of one input into the connection's buffer (first numSamples samples).
    virtual void pullInput (KST_Connection* input, int numSamples);

    // Keeps the connection under its input number; the module does not own it.
    virtual void connectInput (KST_Connection* connection) = 0;

    virtual KST_AudioBuffer* getOutputBuffer (int output) = 0;
    virtual KST_AudioBuffer* getInputBuffer (int input) = 0;

    // The stored parameter values: slot p is parameter p's normalised value, slot
    // numParameters + p its real value; 0 outside. Safe from any thread.
    virtual float getParameterSlot (int slot) const = 0;

    virtual void renderOutput (KST_AudioBuffer& destination, int numSamples)
    {
        juce::ignoreUnused (destination, numSamples);
    }
    virtual float getMeterValue (int which)
    {
        juce::ignoreUnused (which);
        return 0.0f;
    }
    virtual const void* getScopeTables (int which)
    {
        juce::ignoreUnused (which);
        return nullptr;
    }
    virtual float getBpm() { return bpm; }
    virtual void setBpm (float newBpm) { bpm = newBpm; }
    virtual void initialise() = 0;

    void setName (const juce::String& newName) { name = newName; }

    juce::String name;

    // Set by the engine. In the reference mode every module does all the work of its process
    // step in every block. Otherwise a module may leave out work that nothing can tell apart:
    // work whose result no output carries, or that a later block can rebuild before it is
    // heard. The whole step rests through isAtRest, a part of it through planRestingParts; only
    // this base reads the flag.
    bool referenceMode = false;

    // Set by the engine for every block: whether a display reads the meters this block. Work
    // that only feeds a meter may rest while none does; the meter then resumes from where it
    // stopped.
    bool metersShown = true;

    // Set by the engine once the graph is wired: bit o tells whether another module or a
    // display reads output o.
    juce::uint32 readOutputs = ~0u;
    bool hasReader (int output) const noexcept { return ((readOutputs >> output) & 1u) != 0; }

    // Bit o: output o is heard this block (set by the engine's plan; all bits outside it).
    juce::uint32 heardOutputs = ~0u;

    // Plans one block outside the reference mode, before any module of the level steps: begins
    // the block (onBeginBlock), keeps the outputs heard, asks the module which parts of its
    // work rest and returns the inputs it leaves unread (planInputs). The engine plans every
    // module it runs, from the last to the first; the module's next step or process is the
    // block's.
    juce::uint32 plan (int numSamples, juce::uint32 heard) noexcept
    {
        beginBlock (numSamples);
        heardOutputs = heard;
        restingParts = planRestingParts (numSamples);
        return planInputs (numSamples);
    }

    // Bit p: part p of the process step (numbered by the module) rests this block. A module
    // declares here every part of its work it leaves out while the rest of the step runs: from
    // the readers of its outputs (hasReader, heardOutputs), metersShown, its own state as the
    // block begins and the settings it has taken for the block (onBeginBlock), never from a
    // parameter it reads here. Conditions on what only the step brings (its input samples)
    // stay with the work, which takes its shortcut where the part rests and they hold.
    virtual juce::uint32 planRestingParts (int numSamples) noexcept
    {
        juce::ignoreUnused (numSamples);
        return 0;
    }

    // Bit i: input i is not read this block although a cable feeds it. Asked once per block,
    // outside the reference mode, after heardOutputs and the resting parts are set.
    virtual juce::uint32 planInputs (int numSamples) noexcept
    {
        juce::ignoreUnused (numSamples);
        return 0;
    }

    int typeId = 0;
    int numInputs = 0;
    int numOutputs = 0;
    float bpm = 1.0f;

protected:
    // The work of a block that is not at rest, after onBeginStep (and catchUp after rests).
    virtual void processStep (int numSamples) { juce::ignoreUnused (numSamples); }

    // Takes the settings of a block that a plan decides on (the parameter values of the
    // block), once per block: at the block's plan, or where nothing plans it when the step
    // begins. The plan and the work read the values taken here, so they cannot disagree.
    virtual void onBeginBlock (int numSamples) { juce::ignoreUnused (numSamples); }

    // What every step starts with, at rest or not: pulling the inputs and what the block's
    // samples share. Runs once per step, before isAtRest, rest, catchUp and processStep, which
    // read what it has prepared.
    virtual void onBeginStep (int numSamples) { juce::ignoreUnused (numSamples); }

    // Whether this block can leave out the work, decided from what onBeginStep has prepared
    // and the module's state: by default while nothing hears it. The same values drive the
    // rest step, so the decision is stated once, next to the work it leaves out.
    virtual bool isAtRest (int numSamples) noexcept
    {
        juce::ignoreUnused (numSamples);
        return heardOutputs == 0;
    }

    // The step of a block at rest: by default nothing, for modules whose unheard state no
    // later block can tell.
    virtual void rest (int numSamples) { juce::ignoreUnused (numSamples); }

    // Before the first process step after one or more rest steps: rebuilds what the rests left
    // out and the coming output depends on.
    virtual void catchUp() {}

    // Whether part p rests this block: never in the reference mode, nor before a plan.
    bool isResting (int part) const noexcept { return ! referenceMode && ((restingParts >> part) & 1u) != 0; }

    // Whether an input is summed in this step: outside the reference mode not one that the
    // module never reads (neverReadInputs).
    bool isInputPulled (int input) const noexcept { return referenceMode || ((neverReadInputs >> input) & 1u) == 0; }

    // Bit i: input i is wired (or kept) but the process step never reads it.
    juce::uint32 neverReadInputs = 0;

private:
    void beginBlock (int numSamples)
    {
        onBeginBlock (numSamples);
        blockBegun = true;
    }

    void runStep (int numSamples, bool mayRest)
    {
        if (! std::exchange (blockBegun, false))
            onBeginBlock (numSamples);
        onBeginStep (numSamples);

        if (mayRest && isAtRest (numSamples))
        {
            rest (numSamples);
            resting = true;
            return;
        }

        if (std::exchange (resting, false))
            catchUp();
        processStep (numSamples);
    }

    // Whether the last step was a rest step.
    bool resting = false;
    // Whether a plan has begun the coming block.
    bool blockBegun = false;
    // The parts the last plan rests.
    juce::uint32 restingParts = 0;
};
