/*
 * Builds each engine module's descriptor from a fixed table whose rows follow the global module
 * index. The fields shared by every module are filled in here, and the identifier is composed from
 * the level name, group name, type name and instance number.
 */
#include "core/framework/KST_ModuleDescriptors.h"

namespace
{
    // One table row holds only the fields that differ between modules; group and voice are 0 for
    // every module.
    struct ModuleDescriptorRow
    {
        int level, position, typeId;
        const char* typeName;
        int instance, numParams, numInputs, numOutputs;
    };

    // The limiter in the sampler path is the second instance, the final limiter the first,
    // so that the identifiers match the parameter identifiers.
    constexpr ModuleDescriptorRow moduleDescriptorRows[numEngineModules] = {
        { 0, 0, 0, "KeyboardFollow", 1, 9, 0, 5 },
        { 0, 1, 1, "ADSR", 1, 6, 1, 2 },
        { 0, 2, 1, "ADSR", 2, 6, 1, 2 },
        { 0, 3, 1, "ADSR", 3, 6, 1, 2 },
        { 0, 4, 1, "ADSR", 4, 6, 1, 2 },
        { 0, 5, 1, "ADSR", 5, 6, 1, 2 },
        { 0, 6, 3, "UmbraOscillator", 1, 6, 4, 4 },
        { 0, 7, 5, "AnalogOscillator", 1, 9, 3, 2 },
        { 0, 8, 4, "Sampler", 1, 17, 3, 2 },
        { 0, 9, 14, "Limiter", 2, 7, 5, 4 },
        { 0, 10, 7, "Eq", 1, 2, 2, 2 },
        { 0, 11, 7, "Eq", 2, 2, 2, 2 },
        { 0, 12, 15, "Mixer", 1, 8, 10, 8 },
        { 0, 13, 8, "AnalogFilter", 1, 9, 8, 3 },
        { 0, 14, 12, "Sidechain", 1, 3, 3, 2 },
        { 0, 15, 9, "TubeDistortion", 1, 12, 3, 3 },
        { 0, 16, 10, "Vca", 1, 1, 3, 2 },
        { 0, 17, 13, "Compressor", 1, 13, 4, 3 },
        { 0, 18, 14, "Limiter", 1, 7, 5, 4 },
        { 1, 0, 11, "Output", 1, 1, 2, 0 },
    };
}

ModuleDescriptor getModuleDescriptor (int index)
{
    ModuleDescriptor d;

    if (! juce::isPositiveAndBelow (index, numEngineModules))
        return d;

    const auto& row = moduleDescriptorRows[index];
    d.level = row.level;
    d.group = 0;
    d.position = row.position;
    d.typeId = row.typeId;
    d.typeName = row.typeName;
    d.voice = 0;
    // Any level other than 0 gets the output level's names.
    d.levelName = row.level == 0 ? "Synth" : "Out";
    d.groupName = row.level == 0 ? "voice_0" : "out_0";
    d.numParams = row.numParams;
    d.numInputs = row.numInputs;
    d.numOutputs = row.numOutputs;
    // moduleIndex stays -1 only on the early return above, which marks an unknown index.
    d.moduleIndex = index;
    // Index 9 (level 0, Limiter, instance 2) gives kModule_Synthvoice_0_Limiter2, since the names
    // are joined with no separator between level and group.
    d.id = "kModule_" + d.levelName + d.groupName + "_" + d.typeName + juce::String (row.instance);
    return d;
}
