// Every host parameter reaches its module under the module's own name for it: the table's
// module and parameter number against each module's public list of parameters.
#include "core/framework/KST_ModuleDescriptors.h"
#include "core/framework/KST_ParameterDefinition.h"
#include "core/framework/KST_ParameterNames.h"
#include "dsp/modules/KST_ADSR.h"
#include "dsp/modules/KST_AnalogFilter.h"
#include "dsp/modules/KST_AnalogOscillator.h"
#include "dsp/modules/KST_Compressor.h"
#include "dsp/modules/KST_Eq.h"
#include "dsp/modules/KST_KeyboardFollow.h"
#include "dsp/modules/KST_Limiter.h"
#include "dsp/modules/KST_Mixer.h"
#include "dsp/modules/KST_Output.h"
#include "dsp/modules/KST_Sampler.h"
#include "dsp/modules/KST_Sidechain.h"
#include "dsp/modules/KST_TubeDistortion.h"
#include "dsp/modules/KST_UmbraOscillator.h"
#include "dsp/modules/KST_Vca.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

using namespace KST_ParameterIndex;

namespace
{
    // A module of the voice: its place, how many parameters it keeps, and each host
    // parameter that drives it with the module's name for that parameter.
    struct ModuleRows
    {
        // Must equal the table's moduleIndex for every host parameter in rows.
        int moduleIndex;
        // The length of the module's own parameter list. The test expects rows to have exactly
        // this many entries, so each module parameter is driven by exactly one host parameter.
        int numParameters;
        // Pairs of a host parameter index and the module's own constant for the parameter it
        // drives. For example, vca1Level pairs with KST_Vca::levelParameter.
        std::vector<std::pair<int, int>> rows;
    };

    // Builds the list once, as a function-local static, on the first call and returns the same
    // object afterwards. The test can therefore call it twice without rebuilding it, and the
    // reference it returns stays valid.
    const std::vector<ModuleRows>& voiceModules()
    {
        // The five envelopes share the ADSR constants, the two EQs share KST_Eq's, and both
        // limiters share KST_Limiter's. Only the pair of module index and parameter number tells
        // their rows apart. A mix-up between, for example, adsr2 and adsr3 would pass the
        // parameter check but fail the module check.
        static const std::vector<ModuleRows> modules {
            { KST_ModuleIndex::keyboardFollow,
              KST_KeyboardFollow::numParameters,
              { { keyboardFollow1VelocityLevel, KST_KeyboardFollow::velocityLevel },
                { keyboardFollow1Glide, KST_KeyboardFollow::glide },
                { keyboardFollow1Curve, KST_KeyboardFollow::curve },
                { keyboardFollow1LegatoOn, KST_KeyboardFollow::legatoOn },
                { keyboardFollow1TriggerDelayTime, KST_KeyboardFollow::triggerDelayTime },
                { keyboardFollow1RetriggMode, KST_KeyboardFollow::retriggMode },
                { keyboardFollow1GlobalTune, KST_KeyboardFollow::globalTune },
                { keyboardFollow1Bpm, KST_KeyboardFollow::bpmParameter },
                { keyboardFollow1Bend, KST_KeyboardFollow::bend } } },
            { KST_ModuleIndex::envelope1,
              KST_ADSR::numParameters,
              { { adsr1Attack, KST_ADSR::attack },
                { adsr1Decay, KST_ADSR::decay },
                { adsr1Sustain, KST_ADSR::sustain },
                { adsr1Release, KST_ADSR::release },
                { adsr1Level, KST_ADSR::level },
                { adsr1ZeroReset, KST_ADSR::zeroReset } } },
            { KST_ModuleIndex::envelope2,
              KST_ADSR::numParameters,
              { { adsr2Attack, KST_ADSR::attack },
                { adsr2Decay, KST_ADSR::decay },
                { adsr2Sustain, KST_ADSR::sustain },
                { adsr2Release, KST_ADSR::release },
                { adsr2Level, KST_ADSR::level },
                { adsr2ZeroReset, KST_ADSR::zeroReset } } },
            { KST_ModuleIndex::envelope3,
              KST_ADSR::numParameters,
              { { adsr3Attack, KST_ADSR::attack },
                { adsr3Decay, KST_ADSR::decay },
                { adsr3Sustain, KST_ADSR::sustain },
                { adsr3Release, KST_ADSR::release },
                { adsr3Level, KST_ADSR::level },
                { adsr3ZeroReset, KST_ADSR::zeroReset } } },
            { KST_ModuleIndex::envelope4,
              KST_ADSR::numParameters,
              { { adsr4Attack, KST_ADSR::attack },
                { adsr4Decay, KST_ADSR::decay },
                { adsr4Sustain, KST_ADSR::sustain },
                { adsr4Release, KST_ADSR::release },
                { adsr4Level, KST_ADSR::level },
                { adsr4ZeroReset, KST_ADSR::zeroReset } } },
            { KST_ModuleIndex::envelope5,
              KST_ADSR::numParameters,
              { { adsr5Attack, KST_ADSR::attack },
                { adsr5Decay, KST_ADSR::decay },
                { adsr5Sustain, KST_ADSR::sustain },
                { adsr5Release, KST_ADSR::release },
                { adsr5Level, KST_ADSR::level },
                { adsr5ZeroReset, KST_ADSR::zeroReset } } },
            { KST_ModuleIndex::umbraOscillator,
              KST_UmbraOscillator::numParameters,
              { { umbraOscillator1Vol, KST_UmbraOscillator::vol },
                { umbraOscillator1Type, KST_UmbraOscillator::type },
                { umbraOscillator1SubLevel, KST_UmbraOscillator::subLevel },
                { umbraOscillator1OvertonesLevel, KST_UmbraOscillator::overtonesLevel },
                { umbraOscillator1Intensity, KST_UmbraOscillator::intensity },
                { umbraOscillator1PhaseResetOn, KST_UmbraOscillator::phaseResetOn } } },
            { KST_ModuleIndex::analogOscillator,
              KST_AnalogOscillator::numParameters,
              { { analogOscillator1Pitch, KST_AnalogOscillator::pitch },
                { analogOscillator1Octave, KST_AnalogOscillator::octave },
                { analogOscillator1Vol, KST_AnalogOscillator::vol },
                { analogOscillator1Wavetype, KST_AnalogOscillator::wavetype },
                { analogOscillator1Bypass, KST_AnalogOscillator::bypass },
                { analogOscillator1Subon, KST_AnalogOscillator::subon },
                { analogOscillator1Sublevel, KST_AnalogOscillator::sublevel },
                { analogOscillator1Glide, KST_AnalogOscillator::glide },
                { analogOscillator1PhaseResetOn, KST_AnalogOscillator::phaseResetOn } } },
            { KST_ModuleIndex::sampler,
              KST_Sampler::numParameters,
              { { sampler1LoopOn, KST_Sampler::loopOnParam },
                { sampler1Pitch, KST_Sampler::pitchParam },
                { sampler1Vol, KST_Sampler::volParam },
                { sampler1Start, KST_Sampler::startParam },
                { sampler1End, KST_Sampler::endParam },
                { sampler1LoopStart, KST_Sampler::loopStartParam },
                { sampler1LoopEnd, KST_Sampler::loopEndParam },
                { sampler1Attack, KST_Sampler::attackParam },
                { sampler1Decay, KST_Sampler::decayParam },
                { sampler1Keyfollow, KST_Sampler::keyfollowParam },
                { sampler1UseDetectedPitch, KST_Sampler::useDetectedPitchParam },
                { sampler1SustainMode, KST_Sampler::sustainModeParam },
                { sampler1CrossFadeAmt, KST_Sampler::crossFadeAmountParam },
                { sampler1SnapOn, KST_Sampler::snapOnParam },
                { sampler1LoopFwdrev, KST_Sampler::loopForwardReverseParam },
                { sampler1Bypass, KST_Sampler::bypassParam },
                { sampler1Xfade, KST_Sampler::xfadeParam } } },
            { KST_ModuleIndex::samplerLimiter,
              KST_Limiter::numParameters,
              { { limiter2Threshold, KST_Limiter::thresholdParameter },
                { limiter2Bypass, KST_Limiter::bypassParameter },
                { limiter2Width, KST_Limiter::widthParameter },
                { limiter2BypassCh0, KST_Limiter::bypassCh0Parameter },
                { limiter2BypassCh1, KST_Limiter::bypassCh1Parameter },
                { limiter2DrywetCh0, KST_Limiter::dryWetCh0Parameter },
                { limiter2DrywetCh1, KST_Limiter::dryWetCh1Parameter } } },
            { KST_ModuleIndex::eq1,
              KST_Eq::numParameters,
              { { eq1LowCut, KST_Eq::lowCutParameter }, { eq1HighCut, KST_Eq::highCutParameter } } },
            { KST_ModuleIndex::eq2,
              KST_Eq::numParameters,
              { { eq2LowCut, KST_Eq::lowCutParameter }, { eq2HighCut, KST_Eq::highCutParameter } } },
            { KST_ModuleIndex::mixer,
              KST_Mixer::numParameters,
              { { mixer1LevelCh1, KST_Mixer::levelCh1 },
                { mixer1LevelCh2, KST_Mixer::levelCh2 },
                { mixer1LevelCh3, KST_Mixer::levelCh3 },
                { mixer1LevelOutput, KST_Mixer::levelOutput },
                { mixer1MuteCh1, KST_Mixer::muteCh1 },
                { mixer1MuteCh2, KST_Mixer::muteCh2 },
                { mixer1MuteCh3, KST_Mixer::muteCh3 },
                { mixer1BypassSamplerEnv, KST_Mixer::bypassSamplerEnv } } },
            { KST_ModuleIndex::analogFilter,
              KST_AnalogFilter::numParameters,
              { { analogFilter1Cutoff, KST_AnalogFilter::cutoffParameter },
                { analogFilter1Res, KST_AnalogFilter::resonanceParameter },
                { analogFilter1Type, KST_AnalogFilter::typeParameter },
                { analogFilter1Keyfollow, KST_AnalogFilter::keyFollowParameter },
                { analogFilter1BypassCh0, KST_AnalogFilter::bypassCh0Parameter },
                { analogFilter1BypassCh1, KST_AnalogFilter::bypassCh1Parameter },
                { analogFilter1DrywetCh0, KST_AnalogFilter::dryWetCh0Parameter },
                { analogFilter1DrywetCh1, KST_AnalogFilter::dryWetCh1Parameter },
                { analogFilter1BypassSamplerEnv, KST_AnalogFilter::bypassSamplerEnvParameter } } },
            { KST_ModuleIndex::sidechain,
              KST_Sidechain::numParameters,
              { { sidechain1Amount, KST_Sidechain::amountParameter },
                { sidechain1Response, KST_Sidechain::responseParameter },
                { sidechain1On, KST_Sidechain::onParameter } } },
            { KST_ModuleIndex::tubeDistortion,
              KST_TubeDistortion::numParameters,
              { { tubeDistortion1Drive, KST_TubeDistortion::driveParam },
                { tubeDistortion1Crunch, KST_TubeDistortion::crunchParam },
                { tubeDistortion1OutputVol, KST_TubeDistortion::outputVolParam },
                { tubeDistortion1Type, KST_TubeDistortion::typeParam },
                { tubeDistortion1Lowcut, KST_TubeDistortion::lowcutParam },
                { tubeDistortion1Highcut, KST_TubeDistortion::highcutParam },
                { tubeDistortion1Drywet, KST_TubeDistortion::drywetParam },
                { tubeDistortion1BypassCh0, KST_TubeDistortion::bypassCh0Param },
                { tubeDistortion1BypassCh1, KST_TubeDistortion::bypassCh1Param },
                { tubeDistortion1DrywetCh0, KST_TubeDistortion::drywetCh0Param },
                { tubeDistortion1DrywetCh1, KST_TubeDistortion::drywetCh1Param },
                { tubeDistortion1Bypass, KST_TubeDistortion::bypassParam } } },
            { KST_ModuleIndex::vca, KST_Vca::numParameters, { { vca1Level, KST_Vca::levelParameter } } },
            { KST_ModuleIndex::compressor,
              KST_Compressor::numParameters,
              { { compressor1Sidechainon, KST_Compressor::sidechainOnParameter },
                { compressor1Threshold, KST_Compressor::thresholdParameter },
                { compressor1Knee, KST_Compressor::kneeParameter },
                { compressor1Attack, KST_Compressor::attackParameter },
                { compressor1Release, KST_Compressor::releaseParameter },
                { compressor1Ratio, KST_Compressor::ratioParameter },
                { compressor1OutGain, KST_Compressor::outGainParameter },
                { compressor1Bypass, KST_Compressor::bypassParameter },
                { compressor1Drywet, KST_Compressor::dryWetParameter },
                { compressor1BypassCh0, KST_Compressor::bypassCh0Parameter },
                { compressor1BypassCh1, KST_Compressor::bypassCh1Parameter },
                { compressor1DrywetCh0, KST_Compressor::dryWetCh0Parameter },
                { compressor1DrywetCh1, KST_Compressor::dryWetCh1Parameter } } },
            { KST_ModuleIndex::finalLimiter,
              KST_Limiter::numParameters,
              { { limiter1Threshold, KST_Limiter::thresholdParameter },
                { limiter1Bypass, KST_Limiter::bypassParameter },
                { limiter1Width, KST_Limiter::widthParameter },
                { limiter1BypassCh0, KST_Limiter::bypassCh0Parameter },
                { limiter1BypassCh1, KST_Limiter::bypassCh1Parameter },
                { limiter1DrywetCh0, KST_Limiter::dryWetCh0Parameter },
                { limiter1DrywetCh1, KST_Limiter::dryWetCh1Parameter } } },
            { KST_ModuleIndex::output, KST_Output::numParameters, { { output1Level, KST_Output::levelParameter } } },
        };
        // The same vector on every call. voiceModules().size() below is measured on the list that
        // was iterated, not on a copy.
        return modules;
    }
}

// Three things are proved. Each module's rows match the length of its own list. Each row's table
// entry names that module and that parameter number. Across all modules, every host parameter
// appears in exactly one row.
TEST (ParameterModules, EveryRowDrivesTheModuleParameterOfItsName)
{
    // Host indexes seen so far. std::set::insert reports false in .second when the index was
    // already present, which is how a repeated row is caught.
    std::set<int> seen;
    for (const auto& module : voiceModules())
    {
        // Adds the module index to every failure message inside this iteration. The same parameter
        // constant appears in several modules, so the identifier alone would not say which
        // module's row was wrong.
        SCOPED_TRACE (module.moduleIndex);
        // A module's list and its rows in the table have the same length.
        EXPECT_EQ ((int) module.rows.size(), module.numParameters);
        for (const auto& [index, parameter] : module.rows)
        {
            // Looks up the table row for this host index. The module and parameter numbers stored
            // there are what the engine receives, as the manager test shows through the fake
            // engine.
            const auto d = getParameterDefinition (index);
            // The row must name the same module as the list entry it sits in. This catches, for
            // example, a limiter1 row pointing at the sampler's limiter.
            EXPECT_EQ (d.moduleIndex, module.moduleIndex) << d.identifier;
            // The table's parameter number must equal the module's named constant. Reordering a
            // module's constants without updating the table fails here, and the identifier is
            // printed.
            EXPECT_EQ (d.parameter, parameter) << d.identifier;
            // A host index listed twice, in one module or in two, fails here, printing its
            // identifier.
            EXPECT_TRUE (seen.insert (index).second) << d.identifier;
        }
    }
    // The set holds only distinct indexes. With repeats already rejected, a count equal to
    // KST_NumParameters leaves no host parameter without a row.
    EXPECT_EQ ((int) seen.size(), KST_NumParameters);
    // Every module counted in KST_ModuleIndex has an entry in the list. A module added to the
    // voice without rows here fails this check.
    EXPECT_EQ (voiceModules().size(), (size_t) KST_ModuleIndex::numModules);
}
