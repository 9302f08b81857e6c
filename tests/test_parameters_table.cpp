// Invariants of the parameter definition table as a whole.
#include "core/framework/KST_ModuleDescriptors.h"
#include "core/framework/KST_ParameterDefinition.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <string>

namespace
{
    std::string str (const juce::String& s)
    {
        return s.toStdString();
    }

    std::vector<ParameterDefinition> allRows()
    {
        std::vector<ParameterDefinition> rows;
        for (int i = 0; i < KST_NumParameters; ++i)
            rows.push_back (getParameterDefinition (i));
        return rows;
    }
}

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

TEST (ParameterTable, CountsFlagsAndClasses)
{
    int automatable = 0;
    std::set<int> pairRows, notInPresetRows, fourStepRows;

    for (const auto& d : allRows())
    {
        automatable += d.automatable ? 1 : 0;
        if (d.parameterClass == 2)
            pairRows.insert (d.index);
        else
            EXPECT_EQ (d.parameterClass, 1) << d.index;
        if (d.notInPreset)
            notInPresetRows.insert (d.index);
        if (d.steps == 4)
            fourStepRows.insert (d.index);
        else
            EXPECT_EQ (d.steps, 1) << d.index;
    }

    EXPECT_EQ (automatable, 81);
    EXPECT_EQ (pairRows, (std::set<int> { 41, 42, 43, 44 }));
    EXPECT_EQ (notInPresetRows, (std::set<int> { 115, 116, 117 }));
    EXPECT_EQ (fourStepRows, (std::set<int> { 33, 115 }));
}

TEST (ParameterTable, IdentifiersAreUniqueAndNamesFollowThem)
{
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
    const std::regex synthRule ("Synth_voice_0_([A-Za-z]+)([0-9]+)_(.+)");

    std::set<std::string> identifiers;
    for (const auto& d : allRows())
    {
        const auto id = str (d.identifier);
        EXPECT_TRUE (identifiers.insert (id).second) << "duplicate " << id;

        std::smatch m;
        std::string typeName, instance, suffix;
        if (d.level == 1)
        {
            EXPECT_EQ (id, "Out_out_0_Output1_level");
            typeName = "Output", instance = "1", suffix = "level";
        }
        else
        {
            ASSERT_TRUE (std::regex_match (id, m, synthRule)) << id;
            typeName = m[1], instance = m[2], suffix = m[3];
        }

        ASSERT_EQ (moduleLabels.count (typeName), 1u) << id;
        const auto shortLabel = juce::String (suffix).toUpperCase();
        EXPECT_EQ (d.shortLabel, shortLabel) << id;
        EXPECT_EQ (str (d.displayName), moduleLabels.at (typeName) + " " + instance + " : " + str (shortLabel)) << id;
    }
}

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

        EXPECT_LT (d.minimum, d.maximum) << i;
        EXPECT_GE (d.defaultValue, 0.0f) << i;
        EXPECT_LE (d.defaultValue, 1.0f) << i;
    }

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
        EXPECT_EQ (*parameters.rbegin(), (int) parameters.size() - 1) << "module " << module;
    }
}
