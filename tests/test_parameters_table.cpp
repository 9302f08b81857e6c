// Invariants of the parameter definition table as a whole.
#include "core/framework/KST_ModuleDescriptors.h"
#include "core/framework/KST_ParameterDefinition.h"
#include "core/framework/KST_ParameterNames.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <string>

namespace
{
    // Gives gtest and the std::map and std::set lookups below a std::string, so comparisons are by
    // content and failures print readable text.
    std::string str (const juce::String& s)
    {
        return s.toStdString();
    }

    // Copies every definition in index order, from 0 up to KST_NumParameters - 1, so each loop
    // over it sees each row exactly once.
    std::vector<ParameterDefinition> allRows()
    {
        std::vector<ParameterDefinition> rows;
        for (int i = 0; i < KST_NumParameters; ++i)
            rows.push_back (getParameterDefinition (i));
        return rows;
    }
}

// An index below 0 or at or past KST_NumParameters gets a default record rather than a
// neighbouring row: empty texts, class 1, no flags, type, index and steps 0, and a default of 0.
TEST (ParameterTable, OutsideTheTableGivesTheDefaultRecord)
{
    for (int index : { -1, KST_NumParameters, 1000 })
    {
        const auto d = getParameterDefinition (index);
        EXPECT_TRUE (d.identifier.isEmpty()) << index;
        EXPECT_TRUE (d.displayName.isEmpty() && d.shortLabel.isEmpty() && d.unit.isEmpty());
        EXPECT_EQ (d.parameterClass, 1);
        EXPECT_FALSE (d.notInPreset);
        EXPECT_FALSE (d.automatable);
        EXPECT_EQ (d.type, 0);
        EXPECT_EQ (d.index, 0);
        EXPECT_EQ (d.steps, 0);
        EXPECT_EQ (d.defaultValue, 0.0f);
    }
}

// The flag and class values are checked as a closed set: class is only 1 or 2, steps only 1 or 4,
// and the exact row sets below fail as soon as a row gains or loses a special value.
TEST (ParameterTable, CountsFlagsAndClasses)
{
    int automatable = 0;
    std::set<int> pairRows, notInPresetRows, fourStepRows;

    for (const auto& d : allRows())
    {
        automatable += d.automatable ? 1 : 0;
        // Class 2 is the linked sampler region, the rows the processor test shows clamping one
        // another.
        if (d.parameterClass == 2)
            pairRows.insert (d.index);
        else
            EXPECT_EQ (d.parameterClass, 1) << d.index;
        // These are the three settings the processor test reads at zero when no settings are
        // present.
        if (d.notInPreset)
            notInPresetRows.insert (d.index);
        if (d.steps == 4)
            fourStepRows.insert (d.index);
        else
            EXPECT_EQ (d.steps, 1) << d.index;
    }

    using namespace KST_ParameterIndex;
    // An exact count, so marking one more row automatable, or one fewer, fails here.
    EXPECT_EQ (automatable, 81);
    EXPECT_EQ (pairRows, (std::set<int> { sampler1Start, sampler1End, sampler1LoopStart, sampler1LoopEnd }));
    EXPECT_EQ (notInPresetRows, (std::set<int> { keyboardFollow1RetriggMode, umbraOscillator1PhaseResetOn,
                                                 analogOscillator1PhaseResetOn }));
    EXPECT_EQ (fourStepRows, (std::set<int> { analogOscillator1Wavetype, keyboardFollow1RetriggMode }));
}

// Identifiers must be unique, and both labels are derived from them. For example,
// Synth_voice_0_ADSR2_attack splits into type ADSR, instance 2 and suffix attack, so the short
// label must be ATTACK and the display name ADSR 2 : ATTACK.
TEST (ParameterTable, IdentifiersAreUniqueAndNamesFollowThem)
{
    // The labels are spelled exactly as they appear in display names, lower case included for
    // sidechain and output.
    const std::map<std::string, std::string> moduleLabels { { "KeyboardFollow", "Keyboard" },
                                                            { "ADSR", "ADSR" },
                                                            { "UmbraOscillator", "Umbra" },
                                                            { "AnalogOscillator", "Oscillator" },
                                                            { "Sampler", "Sampler" },
                                                            { "Limiter", "Limiter" },
                                                            { "Eq", "Simple eq" },
                                                            { "Mixer", "Mixer" },
                                                            { "AnalogFilter", "Analog Filter" },
                                                            { "Sidechain", "sidechain" },
                                                            { "TubeDistortion", "Distortion" },
                                                            { "Vca", "VCA" },
                                                            { "Compressor", "Compressor" },
                                                            { "Output", "output" } };
    // The type is letters only, so the instance is the digits before the first underscore. The
    // suffix may hold underscores and digits of its own: Mixer1_level_ch1 gives Mixer, 1,
    // level_ch1.
    const std::regex synthRule ("Synth_voice_0_([A-Za-z]+)([0-9]+)_(.+)");

    std::set<std::string> identifiers;
    for (const auto& d : allRows())
    {
        const auto id = str (d.identifier);
        EXPECT_TRUE (identifiers.insert (id).second) << "duplicate " << id;

        std::smatch m;
        std::string typeName, instance, suffix;
        // Level 1 marks the output row, and the only identifier allowed there is the one written
        // out.
        if (d.level == 1)
        {
            EXPECT_EQ (id, "Out_out_0_Output1_level");
            typeName = "Output", instance = "1", suffix = "level";
        }
        else
        {
            // ASSERT stops the test here because an unmatched identifier leaves m without groups
            // to read.
            ASSERT_TRUE (std::regex_match (id, m, synthRule)) << id;
            typeName = m[1], instance = m[2], suffix = m[3];
        }

        // Checked first so that moduleLabels.at below cannot throw for an unknown type name.
        ASSERT_EQ (moduleLabels.count (typeName), 1u) << id;
        const auto shortLabel = juce::String (suffix).toUpperCase();
        EXPECT_EQ (d.shortLabel, shortLabel) << id;
        EXPECT_EQ (str (d.displayName), moduleLabels.at (typeName) + " " + instance + " : " + str (shortLabel)) << id;
    }
}

// Each row's routing must agree with its module: output rows are level 1 with module 0, every
// other row is level 0 with module equal to moduleIndex. Parameter numbers are collected per
// module to check for repeats and gaps.
TEST (ParameterTable, RoutingAndPerModuleCounts)
{
    std::map<int, std::set<int>> parametersOfModule;

    for (int i = 0; i < KST_NumParameters; ++i)
    {
        const auto d = getParameterDefinition (i);
        EXPECT_EQ (d.index, i);
        EXPECT_EQ (d.group, 0);
        if (d.moduleIndex == KST_ModuleIndex::output)
        {
            EXPECT_EQ (d.level, 1) << i;
            EXPECT_EQ (d.module, 0) << i;
        }
        else
        {
            EXPECT_EQ (d.level, 0) << i;
            EXPECT_EQ (d.module, d.moduleIndex) << i;
        }
        EXPECT_TRUE (parametersOfModule[d.moduleIndex].insert (d.parameter).second)
            << "parameter number used twice in module " << d.moduleIndex << ", row " << i;

        // Ranges are stored by their ends, with minimum below maximum, while the default is
        // normalised to 0..1 even where the range is, say, -60..3.
        EXPECT_LT (d.minimum, d.maximum) << i;
        EXPECT_GE (d.defaultValue, 0.0f) << i;
        EXPECT_LE (d.defaultValue, 1.0f) << i;
    }

    // Twenty modules keyed 0 to 19. The counts add up to 136, so with unique numbers per module
    // this also fixes the number of rows.
    const std::map<int, int> expectedCounts { { 0, 9 },   { 1, 6 },  { 2, 6 },   { 3, 6 },  { 4, 6 },
                                              { 5, 6 },   { 6, 6 },  { 7, 9 },   { 8, 17 }, { 9, 7 },
                                              { 10, 2 },  { 11, 2 }, { 12, 8 },  { 13, 9 }, { 14, 3 },
                                              { 15, 12 }, { 16, 1 }, { 17, 13 }, { 18, 7 }, { 19, 1 } };

    ASSERT_EQ (parametersOfModule.size(), expectedCounts.size());
    for (const auto& [module, parameters] : parametersOfModule)
    {
        EXPECT_EQ ((int) parameters.size(), expectedCounts.at (module)) << "module " << module;
        // A module's parameter numbers run from 0 without gaps.
        EXPECT_EQ (*parameters.begin(), 0);
        // A set of distinct integers that starts at 0 and whose largest value is size - 1 is
        // exactly 0..size-1. For example, {0, 1, 2} has size 3 and maximum 2, while {0, 2, 3}
        // fails here.
        EXPECT_EQ (*parameters.rbegin(), (int) parameters.size() - 1) << "module " << module;
    }
}

// The index constants and identifier constants are checked against a sample of literal
// identifiers, and the last index constant must be the final row.
TEST (ParameterTable, NamesInCodeAddressTheirRows)
{
    // The names are derived from the identifiers: each pairs an index and an identifier that
    // must both land on the row of the identifier written out here.
    struct Case
    {
        int index;
        const char* identifierConstant;
        const char* identifier;
    };
    namespace at = KST_ParameterIndex;
    namespace id = KST_ParameterIdentifier;
    const Case cases[] = {
        { at::keyboardFollow1VelocityLevel, id::keyboardFollow1VelocityLevel,
          "Synth_voice_0_KeyboardFollow1_velocity_level" },
        { at::adsr2Attack, id::adsr2Attack, "Synth_voice_0_ADSR2_attack" },
        { at::umbraOscillator1SubLevel, id::umbraOscillator1SubLevel, "Synth_voice_0_UmbraOscillator1_subLevel" },
        { at::analogOscillator1Sublevel, id::analogOscillator1Sublevel, "Synth_voice_0_AnalogOscillator1_sublevel" },
        { at::mixer1LevelCh1, id::mixer1LevelCh1, "Synth_voice_0_Mixer1_level_ch1" },
        { at::analogFilter1Cutoff, id::analogFilter1Cutoff, "Synth_voice_0_AnalogFilter1_cutoff" },
        { at::compressor1Ratio, id::compressor1Ratio, "Synth_voice_0_Compressor1_ratio" },
        { at::output1Level, id::output1Level, "Out_out_0_Output1_level" },
        { at::eq2HighCut, id::eq2HighCut, "Synth_voice_0_Eq2_high_cut" },
        { at::adsr5ZeroReset, id::adsr5ZeroReset, "Synth_voice_0_ADSR5_zeroReset" },
        { at::keyboardFollow1Bend, id::keyboardFollow1Bend, "Synth_voice_0_KeyboardFollow1_bend" },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (std::string (c.identifierConstant), c.identifier);
        EXPECT_EQ (str (getParameterDefinition (c.index).identifier), c.identifier) << c.index;
    }
    EXPECT_EQ (at::keyboardFollow1Bend, KST_NumParameters - 1);
}
