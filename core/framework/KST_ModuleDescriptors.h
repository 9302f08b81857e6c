#pragma once

#include <juce_core/juce_core.h>

// Where a module of the engine sits and what it is. One row per global module index 0 to 19.
struct ModuleDescriptor
{
    int level = -1;
    int group = -1;
    int position = -1;
    int typeId = -1;
    juce::String typeName;
    int voice = 0;
    juce::String levelName;
    juce::String groupName;
    int numParams = 0;
    int numInputs = 0;
    int numOutputs = 0;
    int moduleIndex = -1;
    juce::String id;
};

constexpr int numEngineModules = 20;

// The descriptor of a global module index. An index outside 0 to 19 gives a descriptor whose
// moduleIndex, level, group, position and typeId are -1 and which has no ports or parameters.
ModuleDescriptor getModuleDescriptor (int index);
