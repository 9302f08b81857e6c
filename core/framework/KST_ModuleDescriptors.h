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

// The global index of each module, named by what it does in this voice. Call sites and the
// routing table use these names; the descriptor table keeps the same order.
namespace KST_ModuleIndex
{
    enum : int
    {
        keyboardFollow = 0,
        envelope1, // ADSR1: receives the gate and feeds nothing
        envelope2, // ADSR2: the amplitude envelope of the mixer and the filter
        envelope3, // ADSR3: the analog oscillator's pitch envelope
        envelope4, // ADSR4: the filter envelope (cutoff)
        envelope5, // ADSR5: the sampler envelope
        umbraOscillator,
        analogOscillator,
        sampler,
        samplerLimiter, // Limiter2, on the sampler path before eq1
        eq1, // on the sampler path
        eq2, // not wired
        mixer,
        analogFilter,
        sidechain, // not wired
        tubeDistortion,
        vca, // not wired
        compressor,
        finalLimiter, // Limiter1, before the output
        output, // the output level's only module
        numModules
    };
}

static_assert (KST_ModuleIndex::numModules == numEngineModules, "one name per module of the descriptor table");

// The meters the modules publish for the editor (the second argument of the level manager's
// meter query), named with the module that answers them. Modules not listed here answer any
// number with their one meter.
namespace KST_MeterId
{
    enum : int
    {
        vcaOutput0 = 2,
        vcaOutput1 = 3,
        compressorReduction = 4,
        compressorInputLevel = 5,
        envelopeStage = 6,
        envelopeLevel = 7,
        mixerSampler = 8,
        mixerSub = 9,
        mixerOscillator = 10,
        tubeDistortionLevel = 11,
        outputRmsLeft = 12,
        outputRmsRight = 13,
        outputPeakHold = 14,
        limiterReductionLeft = 15,
        limiterReductionRight = 16,
        outputPeakLeft = 18,
        outputPeakRight = 19
    };
}

// The descriptor of a global module index. An index outside 0 to 19 gives a descriptor whose
// moduleIndex, level, group, position and typeId are -1 and which has no ports or parameters.
ModuleDescriptor getModuleDescriptor (int index);
