// The engine's module graph: factory, groups and levels, descriptors, connections, routing
// and the level manager's access to modules and parameters.
#include <gtest/gtest.h>

#include <cmath>

#include "core/engine/KST_LevelManager_Mirel.h"
#include "core/engine/KST_ModuleFactory.h"
#include "core/framework/KST_ModuleDescriptors.h"
#include "core/framework/KST_ParameterDefinition.h"
#include "dsp/modules/KST_ADSR.h"
#include "dsp/modules/KST_AnalogFilter.h"
#include "dsp/modules/KST_AnalogOscillator.h"
#include "dsp/modules/KST_KeyboardFollow.h"
#include "dsp/modules/KST_Limiter.h"
#include "dsp/modules/KST_Sampler.h"
#include "dsp/modules/KST_Sidechain.h"
#include "dsp/modules/KST_TubeDistortion.h"
#include "dsp/modules/KST_UmbraOscillator.h"

#include <map>
#include <memory>
#include <set>

namespace
{
    // Names one port as a (module index, port number) pair, used as the key of the routing map and
    // the element of the port sets below.
    struct Port
    {
        int module, port;
        bool operator<(const Port& other) const
        {
            // Orders by module first, then port, so {6, 3} sorts before {7, 0}; std::map and
            // std::set need this strict ordering.
            return std::tie (module, port) < std::tie (other.module, other.port);
        }
        // Comparing two std::set<Port> with == compares their elements with this operator, as the
        // unfed-port check does.
        bool operator== (const Port& other) const { return module == other.module && port == other.port; }
    };

    // Counts the calls it receives so that level and group dispatch can be observed.
    class CountingModule : public KST_Module
    {
    public:
        // Parameters are ignored because only the dispatch counts are observed.
        void setParameter (int, float, float) override {}
        void process (int) override { ++processed; }
        void processIdle (int) override { ++idled; }
        // Both counters start at zero and each call adds one, whatever sample count is passed.
        int processed = 0, idled = 0;
    };

    // Lets a test fill a level's groups with counting modules directly, without going through the
    // factory.
    class CountingGroup : public KST_ModuleGroup
    {
    public:
        // The pointer handed to add is a new CountingModule, so casting the returned pointer back
        // gives access to its counters.
        CountingModule* add() { return static_cast<CountingModule*> (modules.add (new CountingModule())); }
    };

    // Each test gets a freshly built engine, so cables or parameters set by one test never leak
    // into another.
    class GraphTest : public ::testing::Test
    {
    protected:
        KST_LevelManager_Mirel engine;
        // Members initialise in declaration order, so engine is fully built before this reference
        // is bound to its connection manager.
        KST_ConnectionManager& connections = *engine.getConnectionManager();
    };
}

// Factory is one shared instance, and each type number from 0 to 15 builds a module whose name,
// typeId and port counts match the row for that number. Any other number yields null.
TEST (ModuleFactory, MakesEveryTypeByNumber)
{
    struct Case
    {
        int type;
        const char* name;
        int inputs, outputs;
    };
    // Each row gives type number, expected name, input count and output count; for example type 8,
    // AnalogFilter, has 8 inputs and 3 outputs.
    const Case cases[] = {
        { 0, "KeyboardFollow", 0, 5 },  { 1, "ADSR", 1, 2 },        { 2, "SineOscillator", 2, 2 },
        { 3, "UmbraOscillator", 4, 4 }, { 4, "Sampler", 3, 2 },     { 5, "AnalogOscillator", 3, 2 },
        { 6, "SimpleFilter", 2, 2 },    { 7, "Eq", 2, 2 },          { 8, "AnalogFilter", 8, 3 },
        { 9, "TubeDistortion", 3, 3 },  { 10, "Vca", 3, 2 },        { 11, "Output", 2, 0 },
        { 12, "Sidechain", 3, 2 },      { 13, "Compressor", 4, 3 }, { 14, "Limiter", 5, 4 },
        { 15, "Mixer", 10, 8 },
    };

    auto* factory = KST_ModuleFactory::getInstance();
    ASSERT_NE (factory, nullptr);
    // A second call must hand back the same pointer, which is how the single shared factory shows.
    EXPECT_EQ (KST_ModuleFactory::getInstance(), factory);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The unique_ptr owns each created module, so it is deleted when the loop iteration ends.
        std::unique_ptr<KST_Module_DSP> module (factory->createModule (c.type));
        ASSERT_NE (module, nullptr);
        EXPECT_EQ (module->name, c.name);
        EXPECT_EQ (module->typeId, c.type);
        EXPECT_EQ (module->numInputs, c.inputs);
        EXPECT_EQ (module->numOutputs, c.outputs);
    }

    // Probes below the range, one past the last type (15) and far outside it.
    for (int unknown : { -1, 16, 1000 })
        EXPECT_EQ (factory->createModule (unknown), nullptr) << unknown;
}

TEST (ModuleLevels, GroupsHoldTheVoiceAndTheOutput)
{
    KST_LevelSynth synth (*KST_ModuleFactory::getInstance());
    KST_LevelOut out (*KST_ModuleFactory::getInstance());
    ASSERT_EQ (synth.getNumGroups(), 1);
    ASSERT_EQ (out.getNumGroups(), 1);

    // Type numbers by position in the voice group: KeyboardFollow (0), five ADSRs (1),
    // UmbraOscillator (3), AnalogOscillator (5), Sampler (4), Limiter (14), two Eqs (7), Mixer
    // (15), AnalogFilter (8), Sidechain (12), TubeDistortion (9), Vca (10), Compressor (13),
    // Limiter (14).
    const int voiceTypes[] = { 0, 1, 1, 1, 1, 1, 3, 5, 4, 14, 7, 7, 15, 8, 12, 9, 10, 13, 14 };
    ASSERT_EQ (synth.getGroup (0)->getNumModules(), 19);
    for (int position = 0; position < 19; ++position)
        EXPECT_EQ (dynamic_cast<KST_Module_DSP*> (synth.getModule (0, position))->typeId, voiceTypes[position]);

    ASSERT_EQ (out.getGroup (0)->getNumModules(), 1);
    EXPECT_EQ (dynamic_cast<KST_Module_DSP*> (out.getModule (0, 0))->typeId, 11);

    // Position 19 is one past the 19 voice modules, group 1 does not exist, and the out group has
    // only position 0.
    EXPECT_EQ (synth.getModule (0, 19), nullptr);
    EXPECT_EQ (synth.getModule (1, 0), nullptr);
    EXPECT_EQ (out.getModule (0, 1), nullptr);
    // The voice level starts inactive until something switches it on.
    EXPECT_FALSE (synth.active);
}

// A bare level hands process to every module of every group only while active, and processIdle
// every time.
TEST (ModuleLevels, ProcessRunsOnlyWhileActiveIdleAlways)
{
    KST_Level level;
    auto* first = new CountingGroup();
    auto* second = new CountingGroup();
    level.groups.add (first);
    level.groups.add (second);
    // Two modules in one group and one in another show that dispatch reaches past the first group
    // and past the first module.
    CountingModule* modules[] = { first->add(), first->add(), second->add() };

    // While inactive, process adds nothing and processIdle adds one to each module.
    level.process (64);
    level.processIdle (64);
    for (auto* m : modules)
    {
        EXPECT_EQ (m->processed, 0);
        EXPECT_EQ (m->idled, 1);
    }

    // After activation the same pair of calls raises each module to one process and two idle calls
    // in total.
    level.active = true;
    level.process (64);
    level.processIdle (64);
    for (auto* m : modules)
    {
        EXPECT_EQ (m->processed, 1);
        EXPECT_EQ (m->idled, 2);
    }
}

// Each descriptor row is resolved through its level, group and position, and the module found
// there must agree with the row and with engine.getModule for the same index.
TEST (ModuleDescriptors, RowsMatchTheModulesTheGroupsCreate)
{
    KST_LevelManager_Mirel engine;
    // Running sums, compared afterwards with the total number of inputs and of parameters.
    int inputs = 0, params = 0;

    for (int i = 0; i < numEngineModules; ++i)
    {
        SCOPED_TRACE (i);
        const auto d = getModuleDescriptor (i);
        auto* level = engine.getLevel (d.level);
        ASSERT_NE (level, nullptr);
        auto* module = dynamic_cast<KST_Module_DSP*> (level->getModule (d.group, d.position));
        ASSERT_NE (module, nullptr);

        EXPECT_EQ (engine.getModule (i), module);
        EXPECT_EQ (d.moduleIndex, i);
        EXPECT_EQ (d.group, 0);
        EXPECT_EQ (d.voice, 0);
        EXPECT_EQ (d.typeId, module->typeId);
        EXPECT_EQ (d.typeName, module->name);
        EXPECT_EQ (d.numInputs, module->numInputs);
        EXPECT_EQ (d.numOutputs, module->numOutputs);
        EXPECT_EQ (d.levelName, d.level == 0 ? "Synth" : "Out");
        EXPECT_EQ (d.groupName, d.level == 0 ? "voice_0" : "out_0");
        // Level and group names are joined without a separator, so the prefix reads, for example,
        // "kModule_Synthvoice_0_ADSR", and the instance number follows it.
        EXPECT_TRUE (d.id.startsWith ("kModule_" + d.levelName + d.groupName + "_" + d.typeName));

        inputs += d.numInputs;
        params += d.numParams;
    }

    // 62 is the sum of all inputs: 0 + 5×1 + 4 + 3 + 3 + 5 + 2×2 + 10 + 8 + 3 + 3 + 3 + 4 + 5 + 2.
    EXPECT_EQ (inputs, 62);
    // The parameter counts of all modules add up to the whole parameter table, so no parameter
    // lies outside a module.
    EXPECT_EQ (params, KST_NumParameters);

    // Instance numbers do not follow index order: index 9 is Limiter2 while index 18 is Limiter1.
    // The out group's "out_0" gives the doubled "Outout_0".
    const std::pair<int, const char*> ids[] = {
        { 0, "kModule_Synthvoice_0_KeyboardFollow1" }, { 5, "kModule_Synthvoice_0_ADSR5" },
        { 9, "kModule_Synthvoice_0_Limiter2" },        { 11, "kModule_Synthvoice_0_Eq2" },
        { 18, "kModule_Synthvoice_0_Limiter1" },       { 19, "kModule_Outout_0_Output1" },
    };
    for (const auto& [index, id] : ids)
        EXPECT_EQ (getModuleDescriptor (index).id, id);

    // Index 19 is the last module, so -1 and 20 fall just outside. The descriptor then reports
    // moduleIndex -1 with no inputs, and the engine returns null.
    for (int outside : { -1, 20 })
    {
        const auto d = getModuleDescriptor (outside);
        EXPECT_EQ (d.moduleIndex, -1);
        EXPECT_EQ (d.numInputs, 0);
        EXPECT_EQ (engine.getModule (outside), nullptr);
    }
}

// Each named index must carry its type and instance suffix, and the list must cover all
// numEngineModules indices without repeats.
TEST (ModuleDescriptors, EachModuleNameIsTheModuleItSays)
{
    // The instance decides between modules of one type: the sampler-path limiter is Limiter2.
    struct Case
    {
        int index;
        const char* typeName;
        int instance;
    };
    const Case cases[] = {
        { KST_ModuleIndex::keyboardFollow, "KeyboardFollow", 1 },
        { KST_ModuleIndex::envelope1, "ADSR", 1 },
        { KST_ModuleIndex::envelope2, "ADSR", 2 },
        { KST_ModuleIndex::envelope3, "ADSR", 3 },
        { KST_ModuleIndex::envelope4, "ADSR", 4 },
        { KST_ModuleIndex::envelope5, "ADSR", 5 },
        { KST_ModuleIndex::umbraOscillator, "UmbraOscillator", 1 },
        { KST_ModuleIndex::analogOscillator, "AnalogOscillator", 1 },
        { KST_ModuleIndex::sampler, "Sampler", 1 },
        { KST_ModuleIndex::samplerLimiter, "Limiter", 2 },
        { KST_ModuleIndex::eq1, "Eq", 1 },
        { KST_ModuleIndex::eq2, "Eq", 2 },
        { KST_ModuleIndex::mixer, "Mixer", 1 },
        { KST_ModuleIndex::analogFilter, "AnalogFilter", 1 },
        { KST_ModuleIndex::sidechain, "Sidechain", 1 },
        { KST_ModuleIndex::tubeDistortion, "TubeDistortion", 1 },
        { KST_ModuleIndex::vca, "Vca", 1 },
        { KST_ModuleIndex::compressor, "Compressor", 1 },
        { KST_ModuleIndex::finalLimiter, "Limiter", 1 },
        { KST_ModuleIndex::output, "Output", 1 },
    };

    std::set<int> named;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.index);
        const auto d = getModuleDescriptor (c.index);
        EXPECT_EQ (d.typeName, c.typeName);
        // The suffix is "_" plus type plus instance, such as "_Limiter2" for the sampler-path
        // limiter.
        EXPECT_TRUE (d.id.endsWith ("_" + juce::String (c.typeName) + juce::String (c.instance))) << d.id;
        // insert reports false for an index already seen, which would mean a repeated case.
        EXPECT_TRUE (named.insert (c.index).second);
    }
    EXPECT_EQ ((int) named.size(), numEngineModules);
}

// Every parameter row must point at the same level, group and position as its module's descriptor,
// use an index below that module's parameter count, and carry an identifier built from the module
// name. No (module, parameter) pair may appear twice.
TEST (ModuleDescriptors, AgreeWithTheParameterDefinitionTable)
{
    std::set<std::pair<int, int>> covered;

    for (int row = 0; row < KST_NumParameters; ++row)
    {
        SCOPED_TRACE (row);
        const auto p = getParameterDefinition (row);
        const auto d = getModuleDescriptor (p.moduleIndex);
        EXPECT_EQ (p.level, d.level);
        EXPECT_EQ (p.group, d.group);
        EXPECT_EQ (p.module, d.position);
        // Accepts 0 <= parameter < numParams.
        EXPECT_TRUE (juce::isPositiveAndBelow (p.parameter, d.numParams));
        // The part of the id after its last underscore is the module name; for
        // "kModule_Synthvoice_0_ADSR5" this gives "ADSR5", so identifiers must start
        // "Synth_voice_0_ADSR5_".
        EXPECT_TRUE (p.identifier.startsWith (d.levelName + "_" + d.groupName + "_"
                                              + d.id.fromLastOccurrenceOf ("_", false, false) + "_"))
            << p.identifier;
        EXPECT_TRUE (covered.insert ({ p.moduleIndex, p.parameter }).second);
    }

    // With unique inserts, a set as large as the table means every row names a distinct parameter.
    EXPECT_EQ ((int) covered.size(), KST_NumParameters);
}

// The connection manager holds exactly one connection per module input (62, matching the
// descriptor sum). Connections are sorted by module, numbered from zero within each module, and
// each can be found again by module and input.
TEST_F (GraphTest, OneConnectionPerModuleInput)
{
    ASSERT_EQ (connections.getNumConnections(), 62);

    int previous = -1;
    std::map<int, int> perModule;
    for (int i = 0; i < connections.getNumConnections(); ++i)
    {
        auto* c = connections.getConnection (i);
        const int module = c->descriptor.moduleIndex;
        EXPECT_GE (module, previous);
        // perModule[module]++ expects 0, 1, 2… for each module, so a module's inputs must be
        // contiguous and ascending.
        EXPECT_EQ (c->inputNumber, perModule[module]++);
        previous = module;
        EXPECT_EQ (connections.findConnection (module, c->inputNumber), c);
    }

    // The keyboard follow has no inputs and so no connections. The mixer's ten inputs are 0 to 9,
    // so input 10 is not found.
    EXPECT_EQ (perModule.count (KST_ModuleIndex::keyboardFollow), 0u);
    EXPECT_EQ (perModule[KST_ModuleIndex::mixer], 10);
    EXPECT_EQ (connections.findConnection (KST_ModuleIndex::keyboardFollow, 0), nullptr);
    EXPECT_EQ (connections.findConnection (KST_ModuleIndex::mixer, 10), nullptr);

    // Every module got the connections it keeps; the analog filter and the tube distortion
    // leave their spare input aside.
    for (int m = 0; m < numEngineModules; ++m)
        for (int j = 0; j < engine.getModule (m)->numInputs; ++j)
        {
            // A module's kept input reads straight from its connection's own buffer. The spare
            // inputs of these two modules must instead report no buffer.
            const bool notKept = (m == KST_ModuleIndex::analogFilter && j == KST_AnalogFilter::spareInput)
                                 || (m == KST_ModuleIndex::tubeDistortion && j == KST_TubeDistortion::spareInput);
            auto* expected = notKept ? nullptr : &connections.findConnection (m, j)->buffer;
            EXPECT_EQ (engine.getModule (m)->getInputBuffer (j), expected) << m << "." << j;
        }
}

// After construction each connection carries either exactly one cable at gain 1, from the output
// the routing table names, or none at all.
TEST_F (GraphTest, RoutingLaysTheVoiceCables)
{
    // Target input -> source output, as the voice's signal graph wires them.
    const std::map<Port, Port> routes = {
        { { 6, 2 }, { 0, 4 } },   { { 6, 0 }, { 0, 1 } },   { { 8, 0 }, { 0, 1 } },   { { 7, 1 }, { 0, 1 } },
        { { 13, 4 }, { 0, 1 } },  { { 6, 3 }, { 0, 0 } },   { { 7, 2 }, { 0, 0 } },   { { 8, 1 }, { 0, 3 } },
        { { 1, 0 }, { 0, 0 } },   { { 2, 0 }, { 0, 0 } },   { { 3, 0 }, { 0, 0 } },   { { 4, 0 }, { 0, 0 } },
        { { 5, 0 }, { 0, 0 } },   { { 7, 0 }, { 3, 0 } },   { { 13, 3 }, { 4, 0 } },  { { 12, 3 }, { 2, 0 } },
        { { 13, 5 }, { 2, 0 } },  { { 12, 8 }, { 2, 1 } },  { { 13, 6 }, { 2, 1 } },  { { 12, 9 }, { 5, 1 } },
        { { 13, 7 }, { 5, 1 } },  { { 9, 2 }, { 8, 0 } },   { { 9, 3 }, { 8, 1 } },   { { 10, 0 }, { 9, 0 } },
        { { 10, 1 }, { 9, 1 } },  { { 12, 0 }, { 10, 0 } }, { { 12, 7 }, { 10, 1 } }, { { 12, 1 }, { 7, 0 } },
        { { 12, 2 }, { 6, 0 } },  { { 13, 0 }, { 12, 0 } }, { { 13, 1 }, { 12, 1 } }, { { 13, 2 }, { 12, 6 } },
        { { 15, 0 }, { 13, 0 } }, { { 15, 1 }, { 13, 1 } }, { { 15, 2 }, { 13, 2 } }, { { 17, 0 }, { 15, 0 } },
        { { 17, 1 }, { 15, 1 } }, { { 17, 2 }, { 15, 0 } }, { { 18, 0 }, { 17, 1 } }, { { 18, 1 }, { 12, 2 } },
        { { 18, 2 }, { 17, 0 } }, { { 18, 3 }, { 17, 2 } }, { { 19, 0 }, { 18, 0 } }, { { 19, 1 }, { 18, 1 } },
    };
    // 44 routes but 43 cables, because the row into {15, 2} names output 2 of module 13.
    ASSERT_EQ (routes.size(), 44u);

    // The analog filter has no buffer behind output 2, so that row lays no cable.
    EXPECT_EQ (engine.getModuleOutputBuffer (13, 2), nullptr);

    // Collects every target input that ended up with no cable.
    std::set<Port> unfed;
    int cables = 0;
    for (int i = 0; i < connections.getNumConnections(); ++i)
    {
        auto* c = connections.getConnection (i);
        const Port target { c->descriptor.moduleIndex, c->inputNumber };
        SCOPED_TRACE (juce::String (target.module) + "." + juce::String (target.port));
        cables += c->cables.size();

        if (c->cables.isEmpty())
        {
            unfed.insert (target);
            continue;
        }

        ASSERT_EQ (c->cables.size(), 1);
        ASSERT_EQ (routes.count (target), 1u);
        const auto source = routes.at (target);
        // Every source has a lower index than its target, so running modules in index order
        // computes each source before it is read.
        EXPECT_LT (source.module, target.module);
        EXPECT_EQ (c->cables[0]->gain, 1.0f);
        // The cable holds the source module's own output buffer, not a copy.
        EXPECT_EQ (c->cables[0]->source, engine.getModuleOutputBuffer (source.module, source.port));
        EXPECT_NE (c->cables[0]->source, nullptr);
    }

    // 44 table rows minus the one whose source has no buffer.
    EXPECT_EQ (cables, 43);

    // 62 inputs minus 43 cables leaves these 19 unfed ports.
    const std::set<Port>
        expectedUnfed = {
            { 6, 1 },  { 8, 2 },  { 9, 0 },  { 9, 1 },  { 9, 4 },  { 11, 0 }, { 11, 1 },
            { 12, 4 }, { 12, 5 }, { 12, 6 }, { 14, 0 }, { 14, 1 }, { 14, 2 }, { 16, 0 },
            { 16, 1 }, { 16, 2 }, { 17, 3 }, { 18, 4 }, { 15, 2 }, // the skipped row
        };
    EXPECT_EQ (unfed, expectedUnfed);
}

// connect appends cables in call order and pullInput sums them. Calls naming a port or module that
// does not exist add nothing.
TEST_F (GraphTest, ConnectAppendsCablesInCallOrderAndSkipsMissingPorts)
{
    namespace Module = KST_ModuleIndex;
    constexpr int audio0 = KST_Sidechain::audio0Input, audio1 = KST_Sidechain::audio1Input;
    constexpr int pitch = KST_KeyboardFollow::pitchOutput, note = KST_KeyboardFollow::noteOutput;
    // The side-chain's inputs start unfed, so after the two connects this input holds exactly
    // those two cables.
    auto* sidechainInput = connections.findConnection (Module::sidechain, audio0);
    ASSERT_NE (sidechainInput, nullptr);

    connections.connect (Module::keyboardFollow, pitch, Module::sidechain, audio0, 1.0f);
    connections.connect (Module::keyboardFollow, note, Module::sidechain, audio0, 1.0f);
    ASSERT_EQ (sidechainInput->cables.size(), 2);
    EXPECT_EQ (sidechainInput->cables[0]->source, engine.getModuleOutputBuffer (Module::keyboardFollow, pitch));
    EXPECT_EQ (sidechainInput->cables[1]->source, engine.getModuleOutputBuffer (Module::keyboardFollow, note));

    // Sample 3 of the two sources is 0.25 and 60, so a summed pull at gain 1 gives 60.25 there.
    engine.getModuleOutputBuffer (Module::keyboardFollow, pitch)->setSample (0, 3, 0.25f);
    engine.getModuleOutputBuffer (Module::keyboardFollow, note)->setSample (0, 3, 60.0f);
    engine.getModule (Module::sidechain)->pullInput (sidechainInput, 64);
    EXPECT_EQ (sidechainInput->buffer.getSample (0, 3), 60.25f);

    // A missing source output, a missing target input (the side-chain has three) and a missing
    // module make no cable.
    const int gate = KST_KeyboardFollow::gateOutput;
    connections.connect (Module::analogFilter, KST_AnalogFilter::spareOutput, Module::sidechain, audio1, 1.0f);
    connections.connect (Module::keyboardFollow, gate, Module::sidechain, 3, 1.0f);
    // Module index 20 is one past the last module, used first as source and then as target.
    connections.connect (20, 0, Module::sidechain, audio1, 1.0f);
    connections.connect (Module::keyboardFollow, gate, 20, 0, 1.0f);
    // None of the four calls above reached audio1.
    EXPECT_TRUE (connections.findConnection (Module::sidechain, audio1)->cables.isEmpty());
    // The side-chain has no input 3, so no connection exists for it.
    EXPECT_EQ (connections.findConnection (Module::sidechain, 3), nullptr);
}

// engine.setParameter(level, group, position, p, a, b) stores b in slot p and a in slot numParams
// + p. For module 3, parameter 2 this gives slot 2 = 0.02 and slot numParams + 2 = 3002.
TEST_F (GraphTest, SetParameterReachesTheModulesArrays)
{
    for (int i = 0; i < numEngineModules; ++i)
    {
        SCOPED_TRACE (i);
        const auto d = getModuleDescriptor (i);
        for (int p = 0; p < d.numParams; ++p)
            engine.setParameter (d.level, d.group, d.position, p, 1000.0f * (float) i + (float) p, (float) p / 100.0f);

        const auto* module = engine.getModule (i);
        for (int p = 0; p < d.numParams; ++p)
        {
            EXPECT_EQ (module->getParameterSlot (p), (float) p / 100.0f);
            EXPECT_EQ (module->getParameterSlot (d.numParams + p), 1000.0f * (float) i + (float) p);
        }
    }

    // Places that do not exist are ignored.
    engine.setParameter (2, 0, 0, 0, 1.0f, 1.0f);
    // Group 1 does not exist in the voice level.
    engine.setParameter (0, 1, 0, 0, 1.0f, 1.0f);
    // The voice group's positions end at 18, so position 19 is outside it.
    engine.setParameter (0, 0, 19, 0, 1.0f, 1.0f);
    // The output module has a single parameter, so parameter index 1 is rejected.
    engine.setParameter (1, 0, 0, 1, 5.0f, 5.0f);
    // Slot 1 still holds 19000 (1000 × 19 + 0, written for parameter 0) rather than the 5.0 from
    // the rejected call.
    EXPECT_EQ (engine.getModule (KST_ModuleIndex::output)->getParameterSlot (1), 19000.0f);
    // Slot 0 of position 18 keeps 0/100 = 0, which shows the position-19 call did not land on the
    // last module.
    EXPECT_EQ (engine.getModule (KST_ModuleIndex::finalLimiter)->getParameterSlot (0), 0.0f);
}

// Construction links the fifth ADSR as the sampler envelope to the sampler and both oscillators.
// Of the two limiters, only the final one has its widener on.
TEST_F (GraphTest, ConstructionWiresTheEnvelopeReferences)
{
    namespace Module = KST_ModuleIndex;
    auto* envelope2 = dynamic_cast<KST_ADSR*> (engine.getModule (Module::envelope2));
    auto* envelope5 = dynamic_cast<KST_ADSR*> (engine.getModule (Module::envelope5));
    ASSERT_NE (envelope2, nullptr);
    ASSERT_NE (envelope5, nullptr);

    // The flag is atomic, so it is read with load.
    EXPECT_TRUE (envelope5->isSamplerEnvelope.load());
    EXPECT_FALSE (envelope2->isSamplerEnvelope.load());
    EXPECT_EQ (dynamic_cast<KST_Sampler*> (engine.getModule (Module::sampler))->samplerEnvelope, envelope5);
    EXPECT_EQ (dynamic_cast<KST_UmbraOscillator*> (engine.getModule (Module::umbraOscillator))->samplerEnvelope,
               envelope5);
    EXPECT_EQ (dynamic_cast<KST_AnalogOscillator*> (engine.getModule (Module::analogOscillator))->zeroResetEnvelope,
               envelope5);
    EXPECT_FALSE (dynamic_cast<KST_Limiter*> (engine.getModule (Module::samplerLimiter))->widenerEnabled);
    EXPECT_TRUE (dynamic_cast<KST_Limiter*> (engine.getModule (Module::finalLimiter))->widenerEnabled);
}

// prepare hands rate and block size to every module. setSampleRate changes only the rate-derived
// values. Lookups outside the module or port ranges return null.
TEST_F (GraphTest, PrepareReachesEveryModuleAndModuleQueriesAnswer)
{
    engine.prepare (96000.0f, 48);
    for (int i = 0; i < numEngineModules; ++i)
    {
        EXPECT_EQ (engine.getModule (i)->sampleRate, 96000.0f);
        EXPECT_EQ (engine.getModule (i)->blockSize, 48);
    }

    engine.setSampleRate (22050.0f);
    // The inverse is 1 / 22050, while the block size of 48 from prepare stays.
    EXPECT_EQ (engine.getModule (KST_ModuleIndex::output)->inverseSampleRate, 1.0f / 22050.0f);
    EXPECT_EQ (engine.getModule (KST_ModuleIndex::output)->blockSize, 48);

    // The flag address is the module's own enabled member, so writing through it switches the
    // module directly.
    EXPECT_EQ (engine.getModuleFlagAddress (KST_ModuleIndex::envelope4),
               &engine.getModule (KST_ModuleIndex::envelope4)->enabled);
    EXPECT_EQ (engine.getModuleFlagAddress (20), nullptr);
    EXPECT_EQ (engine.getModuleMeterValue (KST_ModuleIndex::tubeDistortion, KST_MeterId::tubeDistortionLevel),
               engine.getModule (KST_ModuleIndex::tubeDistortion)->getMeterValue (KST_MeterId::tubeDistortionLevel));
    EXPECT_EQ (engine.getModuleOutputBuffer (-1, 0), nullptr);
    // The keyboard follow's outputs run 0 to 4, so 5 is past the end.
    EXPECT_EQ (engine.getModuleOutputBuffer (KST_ModuleIndex::keyboardFollow, 5), nullptr);
}

// Runs the voice level for several blocks and checks that every output buffer and the rendered
// stereo block stay finite.
TEST_F (GraphTest, TheWholeGraphRunsWithFiniteOutputs)
{
    engine.prepare (48000.0f, 64);
    // Reset comes after prepare, so modules start from cleared state at the new rate.
    engine.resetAllModules();

    // Every module processes, in index order, as a sounding voice would run them.
    engine.getLevel (0)->active = true;
    for (int block = 0; block < 4; ++block)
        engine.getLevel (0)->process (block == 3 ? 17 : 64);

    // Two channels of 64 samples, cleared so that only renderOutput writes into them.
    KST_AudioBuffer stereo (2, 64);
    stereo.clear();
    engine.getModule (KST_ModuleIndex::output)->renderOutput (stereo, 64);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 64; ++i)
            EXPECT_TRUE (std::isfinite (stereo.getSample (ch, i)));

    // Free-running sources may sound without a note; nothing may blow up.
    for (int i = 0; i < numEngineModules; ++i)
        for (int o = 0; o < engine.getModule (i)->numOutputs; ++o)
            if (auto* out = engine.getModuleOutputBuffer (i, o))
            {
                for (int s = 0; s < 64; ++s)
                    EXPECT_TRUE (std::isfinite (out->getSample (0, s))) << i << "." << o;
            }

    // Without a note the idle path leaves the block clear.
    stereo.setSample (0, 0, 1.0f);
    // Sample 0 was set to 1 beforehand, so a zero magnitude shows renderBlock writes over the
    // block rather than adding into it.
    engine.renderBlock (stereo);
    EXPECT_EQ (stereo.getMagnitude (0, 64), 0.0f);
}
