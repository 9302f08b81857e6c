// The module base contract: buffers, prepare, base answers, parameter storage, the summing
// of input cables and the step that rests a module and catches it up.
#include <gtest/gtest.h>

#include "core/framework/KST_Connection.h"
#include "dsp/modules/KST_ModulePorts.h"
#include "dsp/modules/KST_SimpleFilter.h"

#include <string>
#include <vector>

namespace
{
    // Records what the base prepare hands on.
    class PrepareProbe : public KST_ModulePorts<1, 1, 2>
    {
    public:
        PrepareProbe() { initialise(); }
        void initialise() override { initialisePorts ("Probe", 99, 1, 1); }
        void onPrepare (float rate, float block) override
        {
            preparedRate = rate;
            preparedBlock = block;
        }
        float preparedRate = 0.0f, preparedBlock = 0.0f;
    };

    // Says it is at rest when told to and writes down which of its parts the base ran: B the
    // block's settings, b the step's start, r rest, c catch-up, p the process step. What it
    // answers for isAtRest is what its step's start saw.
    class StepProbe : public KST_ModulePorts<1, 1, 2>
    {
    public:
        StepProbe() { initialise(); }
        void initialise() override { initialisePorts ("Probe", 99, 1, 1); }
        void onPrepare (float, float) override {}
        bool restWanted = false;
        std::string calls;

    protected:
        void onBeginBlock (int) override { calls += "B"; }
        void onBeginStep (int) override
        {
            calls += "b";
            restSeen = restWanted;
        }
        bool isAtRest (int) noexcept override { return restSeen; }
        void rest (int) override { calls += "r"; }
        void catchUp() override { calls += "c"; }
        void processStep (int) override { calls += "p"; }

    private:
        bool restSeen = false;
    };

    // Declares the parts it is told to; leaves its input unread while part 1 rests; writes
    // down which of parts 0 and 1 rest when it processes.
    class PartsProbe : public StepProbe
    {
    public:
        juce::uint32 planRestingParts (int) noexcept override { return declared; }
        juce::uint32 planInputs (int) noexcept override { return isResting (1) ? 1u : 0u; }
        juce::uint32 declared = 0;

    protected:
        void processStep (int) override
        {
            calls = std::string (isResting (0) ? "0" : "-") + (isResting (1) ? "1" : "-");
        }
    };

    // Writes down whether its process step ran, and rests as the base decides by default.
    class DefaultRestProbe : public PrepareProbe
    {
    public:
        bool processed = false;

    protected:
        void processStep (int) override { processed = true; }
    };

    void fill (KST_AudioBuffer& buffer, float start, float step)
    {
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (0, i, start + step * (float) i);
    }

    ModuleDescriptor probeDescriptor()
    {
        ModuleDescriptor d;
        d.moduleIndex = 0;
        d.numInputs = 1;
        return d;
    }
}

TEST (ModuleFramework, DefaultBufferIsOneClearedChannelOf64Samples)
{
    KST_AudioBuffer buffer;
    EXPECT_EQ (buffer.getNumChannels(), 1);
    ASSERT_EQ (buffer.getNumSamples(), 64);
    EXPECT_TRUE (buffer.hasBeenCleared());
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ (buffer.getSample (0, i), 0.0f);

    KST_AudioBuffer sized (2, 17);
    EXPECT_EQ (sized.getNumChannels(), 2);
    EXPECT_EQ (sized.getNumSamples(), 17);
}

TEST (ModuleFramework, PrepareTruncatesTheBlockSizeAndPassesTheValuesOn)
{
    PrepareProbe probe;
    EXPECT_EQ (probe.sampleRate, 44100.0f);
    EXPECT_EQ (probe.blockSize, 64);
    EXPECT_EQ (probe.inverseSampleRate, 1.0f / 44100.0f);

    probe.prepare (48000.0f, 32.9f);
    EXPECT_EQ (probe.blockSize, 32);
    EXPECT_EQ (probe.sampleRate, 48000.0f);
    EXPECT_EQ (probe.inverseSampleRate, 1.0f / 48000.0f);
    EXPECT_EQ (probe.preparedRate, 48000.0f);
    EXPECT_FLOAT_EQ (probe.preparedBlock, 32.9f);
}

TEST (ModuleFramework, BaseMeterAndScopeAnswers)
{
    KST_SimpleFilter module;
    for (int which : { -1, 0, 1, 5, 11, 1000 })
    {
        EXPECT_EQ (module.getMeterValue (which), 0.0f);
        EXPECT_EQ (module.getScopeTables (which), nullptr);
    }
    EXPECT_EQ (module.getBpm(), 1.0f);
    module.setBpm (128.0f);
    EXPECT_EQ (module.getBpm(), 128.0f);
}

TEST (ModuleFramework, ParameterArrayHoldsNormalisedThenRealValues)
{
    PrepareProbe probe;
    const auto params = [&probe] (int slot) { return probe.getParameterSlot (slot); };
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (params (i), 0.0f);

    probe.setParameter (1, 440.0f, 0.25f);
    probe.setParameter (0, -6.0f, 0.75f);
    EXPECT_EQ (params (0), 0.75f);
    EXPECT_EQ (params (1), 0.25f);
    EXPECT_EQ (params (2), -6.0f);
    EXPECT_EQ (params (3), 440.0f);

    // Indices outside the module's list are ignored.
    probe.setParameter (2, 9.0f, 9.0f);
    probe.setParameter (-1, 9.0f, 9.0f);
    EXPECT_EQ (params (2), -6.0f);
    EXPECT_EQ (params (3), 440.0f);

    probe.initialise();
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (params (i), 0.0f);
}

TEST (ModuleFramework, PullInputSumsTheCablesOfAnInput)
{
    struct Case
    {
        const char* name;
        std::vector<float> gains; // one cable per gain; source k holds 1 + k, 2 + k, ...
        int numSamples;
    };

    const Case cases[] = {
        { "no cable", {}, 64 },
        { "one cable, gain 1", { 1.0f }, 64 },
        { "two cables, gain 1", { 1.0f, 1.0f }, 64 },
        { "three cables, partial block", { 1.0f, 1.0f, 1.0f }, 17 },
        { "gain 0.5 multiplies", { 0.5f }, 64 },
        { "gain 0 writes zeros", { 0.0f }, 64 },
        { "later cable at gain 0 adds nothing", { 1.0f, 0.0f }, 64 },
        { "mixed gains", { -1.0f, 0.25f }, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        KST_SimpleFilter module;
        KST_Connection input (probeDescriptor(), 0);
        fill (input.buffer, -100.0f, 1.0f); // left over from an earlier step

        std::vector<std::unique_ptr<KST_AudioBuffer>> sources;
        for (size_t k = 0; k < c.gains.size(); ++k)
        {
            sources.push_back (std::make_unique<KST_AudioBuffer>());
            fill (*sources.back(), 1.0f + (float) k * 1000.0f, 1.0f + (float) k);
            input.cables.add (new KST_Cable (c.gains[k], sources.back().get()));
        }

        module.pullInput (&input, c.numSamples);

        for (int i = 0; i < 64; ++i)
        {
            float expected = 0.0f;
            if (c.gains.empty())
                expected = 0.0f;
            else if (i >= c.numSamples)
                expected = -100.0f + (float) i;
            else
                for (size_t k = 0; k < c.gains.size(); ++k)
                    expected += c.gains[k] * sources[k]->getSample (0, i);

            ASSERT_EQ (input.buffer.getSample (0, i), expected) << "sample " << i;
        }
    }
}

TEST (ModuleFramework, PullInputFollowsTheClearFlag)
{
    KST_SimpleFilter module;
    KST_AudioBuffer silentSource; // cleared, flagged clear
    KST_AudioBuffer loudSource;
    fill (loudSource, 1.0f, 0.0f);

    // Without cables the whole buffer is cleared and flagged clear.
    {
        KST_Connection input (probeDescriptor(), 0);
        fill (input.buffer, 5.0f, 0.0f);
        module.pullInput (&input, 10);
        EXPECT_TRUE (input.buffer.hasBeenCleared());
        EXPECT_EQ (input.buffer.getSample (0, 63), 0.0f);
    }

    // A clear input fed from a clear source stays clear.
    {
        KST_Connection input (probeDescriptor(), 0);
        input.cables.add (new KST_Cable (1.0f, &silentSource));
        module.pullInput (&input, 64);
        EXPECT_TRUE (input.buffer.hasBeenCleared());
    }

    // A written input fed from a clear source reads zeros on the pulled samples only.
    {
        KST_Connection input (probeDescriptor(), 0);
        input.cables.add (new KST_Cable (1.0f, &loudSource));
        module.pullInput (&input, 64);
        EXPECT_FALSE (input.buffer.hasBeenCleared());
        input.cables[0]->source = &silentSource;
        module.pullInput (&input, 32);
        EXPECT_EQ (input.buffer.getSample (0, 31), 0.0f);
        EXPECT_EQ (input.buffer.getSample (0, 32), 1.0f);
    }

    // A clear input summing a clear source and a loud one takes the loud one.
    {
        KST_Connection input (probeDescriptor(), 0);
        input.cables.add (new KST_Cable (1.0f, &silentSource));
        input.cables.add (new KST_Cable (2.0f, &loudSource));
        module.pullInput (&input, 64);
        EXPECT_FALSE (input.buffer.hasBeenCleared());
        EXPECT_EQ (input.buffer.getSample (0, 0), 2.0f);
    }

    module.pullInput (nullptr, 64); // nothing to pull from: no crash
}

TEST (ModuleFramework, PortsAnswerOnlyForPortsTheModuleHas)
{
    KST_SimpleFilter module;
    KST_Connection input0 (probeDescriptor(), 0), input1 (probeDescriptor(), 1), input2 (probeDescriptor(), 2);

    EXPECT_EQ (module.getInputBuffer (0), nullptr); // nothing connected yet
    module.connectInput (&input1);
    module.connectInput (&input0);
    module.connectInput (&input2);
    module.connectInput (nullptr);

    EXPECT_EQ (module.getInputBuffer (0), &input0.buffer);
    EXPECT_EQ (module.getInputBuffer (1), &input1.buffer);
    EXPECT_EQ (module.getInputBuffer (2), nullptr);
    EXPECT_EQ (module.getInputBuffer (-1), nullptr);
    EXPECT_NE (module.getOutputBuffer (1), nullptr);
    EXPECT_EQ (module.getOutputBuffer (2), nullptr);
    EXPECT_EQ (module.getOutputBuffer (-1), nullptr);
}

// The base runs every step itself: the step's start once, before the decision, whether the
// block then rests, catches up and processes, or runs in full (the reference mode, or process
// called without step, which catches up after rests too); the block's settings once per block.
TEST (ModuleFramework, TheBaseBeginsEveryStepOnceAndRestsCatchesUpOrRunsInFull)
{
    struct Block
    {
        bool atRest, reference, direct; // direct: process called without step
        const char* calls;
    };
    const Block blocks[] = {
        { false, false, false, "Bbp" },  { true, false, false, "Bbr" },  { true, false, false, "Bbr" },
        { false, false, false, "Bbcp" }, { false, false, false, "Bbp" }, { true, false, false, "Bbr" },
        { true, true, false, "Bbcp" },   { true, true, false, "Bbp" },   { true, false, false, "Bbr" },
        { false, true, false, "Bbcp" },  { true, false, true, "Bbp" },   { true, false, false, "Bbr" },
        { true, false, true, "Bbcp" },   { false, false, false, "Bbp" },
    };

    StepProbe probe;
    for (size_t b = 0; b < std::size (blocks); ++b)
    {
        probe.restWanted = blocks[b].atRest;
        probe.referenceMode = blocks[b].reference;
        probe.calls.clear();
        if (blocks[b].direct)
            probe.process (64);
        else
            probe.step (64);
        EXPECT_EQ (probe.calls, blocks[b].calls) << "block " << b;
    }
}

// A plan begins its block: the settings are taken there, once, and the step of that block
// does not take them again; the next block unplanned takes them when its step begins.
TEST (ModuleFramework, APlanTakesTheBlocksSettingsForItsStep)
{
    StepProbe probe;
    probe.plan (64, 1u);
    EXPECT_EQ (probe.calls, "B");
    probe.step (64);
    EXPECT_EQ (probe.calls, "Bbp");

    probe.calls.clear();
    probe.step (64);
    EXPECT_EQ (probe.calls, "Bbp");

    probe.calls.clear();
    probe.plan (64, 1u);
    probe.process (64);
    EXPECT_EQ (probe.calls, "Bbp");
}

TEST (ModuleFramework, ByDefaultAModuleRestsOnlyWhileNothingHearsIt)
{
    DefaultRestProbe probe;
    probe.step (64);
    EXPECT_TRUE (probe.processed) << "heard outside a plan";

    probe.processed = false;
    EXPECT_EQ (probe.plan (64, 0u), 0u) << "reads every input";
    probe.step (64);
    EXPECT_FALSE (probe.processed) << "nothing hears it";

    probe.plan (64, 0u);
    probe.referenceMode = true;
    probe.step (64);
    EXPECT_TRUE (probe.processed) << "the reference mode runs it";
}

TEST (ModuleFramework, APartRestsWhereTheBlocksPlanRestsItAndNeverInTheReferenceMode)
{
    struct Block
    {
        bool planned, reference;
        juce::uint32 declared;
        const char* resting; // part 0, part 1 ('-' for a part at work)
    };
    const Block blocks[] = {
        { false, false, 3u, "--" }, // nothing planned yet: all the work
        { true, false, 1u, "0-" },  { true, false, 3u, "01" }, { true, false, 0u, "--" },
        { true, false, 2u, "-1" },  { false, true, 3u, "--" }, // the reference mode, which plans nothing
        { true, false, 3u, "01" },
    };

    PartsProbe probe;
    for (size_t b = 0; b < std::size (blocks); ++b)
    {
        probe.referenceMode = blocks[b].reference;
        probe.declared = blocks[b].declared;
        if (blocks[b].planned)
        {
            const auto unread = probe.plan (64, 1u);
            EXPECT_EQ (unread, (blocks[b].declared >> 1) & 1u) << "block " << b << ": planned after the parts";
            EXPECT_EQ (probe.heardOutputs, 1u);
        }
        probe.step (64);
        EXPECT_EQ (probe.calls, blocks[b].resting) << "block " << b;
    }
}
