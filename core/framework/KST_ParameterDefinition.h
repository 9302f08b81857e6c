#pragma once

#include <juce_core/juce_core.h>

#include <array>

// Number of host parameters; the definition table has one row per parameter, in host order.
constexpr int KST_NumParameters = 136;

// One row of the parameter definition table. Copies share their text values.
struct ParameterDefinition
{
    int level = 0; // 0: synth level, 1: output level
    int group = 0;
    int module = 0; // position of the module inside its group
    int parameter = 0; // index of the parameter inside its module
    int index = 0; // row index, equal to the host parameter index
    int moduleIndex = 0; // the module's number among the voice's twenty modules
    juce::String identifier;
    int type = 0; // range and text type
    juce::String unit;
    float maximum = 0.0f;
    float minimum = 0.0f;
    float defaultValue = 0.0f; // normalised
    int steps = 0;
    juce::String displayName;
    juce::String shortLabel;
    bool automatable = false;
    int parameterClass = 1; // 1: KST_Parameter, 2: KST_PairParameter
    bool notInPreset = false;
};

// The filled row for 0 to KST_NumParameters - 1, a default-constructed record otherwise.
ParameterDefinition getParameterDefinition (int index);
