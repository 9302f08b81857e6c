/*
 * Wires the voice's fixed signal graph from a table of 44 cables. connectModules registers each
 * cable with the connection manager and sets a read bit on every output a cable leaves. Cables
 * whose destination lies inside the voice level's processing order go to a list that is then
 * sorted by destination and indexed per module. Outputs read from outside that order are kept in
 * fixedReaders instead. markOutputRead adds further outside readers later, so it must follow
 * connectModules, which clears them.
 */
#include "core/engine/KST_LevelManager_Mirel.h"
#include "core/framework/KST_ModuleDescriptors.h"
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
#include "dsp/modules/KST_TubeDistortion.h"
#include "dsp/modules/KST_UmbraOscillator.h"

namespace
{
    namespace Module = KST_ModuleIndex;

    // One cable: a source module index and its output number, feeding a destination module index
    // and its input number.
    struct Route
    {
        int fromModule, fromOutput, toModule, toInput;
    };

    // The fixed signal graph of the voice, one cable per row, in wiring order. Every cable
    // runs from a lower to a higher module index, so each input reads its source's output of
    // the same sub-block.
    constexpr Route routes[] = {
        { Module::keyboardFollow, KST_KeyboardFollow::noteOutput, Module::umbraOscillator,
          KST_UmbraOscillator::noteInput },
        { Module::keyboardFollow, KST_KeyboardFollow::pitchOutput, Module::umbraOscillator,
          KST_UmbraOscillator::pitchInput },
        { Module::keyboardFollow, KST_KeyboardFollow::pitchOutput, Module::sampler, KST_Sampler::pitchInput },
        { Module::keyboardFollow, KST_KeyboardFollow::pitchOutput, Module::analogOscillator,
          KST_AnalogOscillator::pitchInput },
        { Module::keyboardFollow, KST_KeyboardFollow::pitchOutput, Module::analogFilter, KST_AnalogFilter::pitchInput },
        { Module::keyboardFollow, KST_KeyboardFollow::gateOutput, Module::umbraOscillator,
          KST_UmbraOscillator::gateInput },
        { Module::keyboardFollow, KST_KeyboardFollow::gateOutput, Module::analogOscillator,
          KST_AnalogOscillator::gateInput },
        { Module::keyboardFollow, KST_KeyboardFollow::delayedGateOutput, Module::sampler,
          KST_Sampler::delayedGateInput },
        { Module::keyboardFollow, KST_KeyboardFollow::gateOutput, Module::envelope1, KST_ADSR::gateInput },
        { Module::keyboardFollow, KST_KeyboardFollow::gateOutput, Module::envelope2, KST_ADSR::gateInput },
        { Module::keyboardFollow, KST_KeyboardFollow::gateOutput, Module::envelope3, KST_ADSR::gateInput },
        { Module::keyboardFollow, KST_KeyboardFollow::gateOutput, Module::envelope4, KST_ADSR::gateInput },
        { Module::keyboardFollow, KST_KeyboardFollow::gateOutput, Module::envelope5, KST_ADSR::gateInput },
        { Module::envelope3, KST_ADSR::envelopeOutput, Module::analogOscillator,
          KST_AnalogOscillator::pitchEnvelopeInput },
        { Module::envelope4, KST_ADSR::envelopeOutput, Module::analogFilter, KST_AnalogFilter::filterEnvelopeInput },
        { Module::envelope2, KST_ADSR::envelopeOutput, Module::mixer, KST_Mixer::amplitudeEnvelopeInput },
        { Module::envelope2, KST_ADSR::envelopeOutput, Module::analogFilter, KST_AnalogFilter::amplitudeEnvelopeInput },
        { Module::envelope2, KST_ADSR::companionOutput, Module::mixer, KST_Mixer::amplitudeCompanionInput },
        { Module::envelope2, KST_ADSR::companionOutput, Module::analogFilter,
          KST_AnalogFilter::amplitudeCompanionInput },
        { Module::envelope5, KST_ADSR::companionOutput, Module::mixer, KST_Mixer::samplerCompanionInput },
        { Module::envelope5, KST_ADSR::companionOutput, Module::analogFilter, KST_AnalogFilter::samplerCompanionInput },
        { Module::sampler, KST_Sampler::signalOutput, Module::samplerLimiter, KST_Limiter::samplerPathInput },
        { Module::sampler, KST_Sampler::signalCopyOutput, Module::samplerLimiter, KST_Limiter::samplerPathCopyInput },
        { Module::samplerLimiter, KST_Limiter::leftOutput, Module::eq1, KST_Eq::channel0Input },
        { Module::samplerLimiter, KST_Limiter::rightOutput, Module::eq1, KST_Eq::channel1Input },
        { Module::eq1, KST_Eq::channel0Output, Module::mixer, KST_Mixer::samplerInput },
        { Module::eq1, KST_Eq::channel1Output, Module::mixer, KST_Mixer::samplerCopyInput },
        { Module::analogOscillator, KST_AnalogOscillator::signalOutput, Module::mixer, KST_Mixer::oscillatorInput },
        { Module::umbraOscillator, KST_UmbraOscillator::sumOutput, Module::mixer, KST_Mixer::subInput },
        { Module::mixer, KST_Mixer::samplerOutput, Module::analogFilter, KST_AnalogFilter::samplerPathInput },
        { Module::mixer, KST_Mixer::oscillatorOutput, Module::analogFilter, KST_AnalogFilter::oscillatorPathInput },
        { Module::mixer, KST_Mixer::spareOutput, Module::analogFilter, KST_AnalogFilter::spareInput },
        { Module::analogFilter, KST_AnalogFilter::samplerPathOutput, Module::tubeDistortion,
          KST_TubeDistortion::samplerPathInput },
        { Module::analogFilter, KST_AnalogFilter::oscillatorPathOutput, Module::tubeDistortion,
          KST_TubeDistortion::oscillatorPathInput },
        { Module::analogFilter, KST_AnalogFilter::spareOutput, Module::tubeDistortion, KST_TubeDistortion::spareInput },
        { Module::tubeDistortion, KST_TubeDistortion::samplerPathOutput, Module::compressor,
          KST_Compressor::samplerPathInput },
        { Module::tubeDistortion, KST_TubeDistortion::oscillatorPathOutput, Module::compressor,
          KST_Compressor::oscillatorPathInput },
        { Module::tubeDistortion, KST_TubeDistortion::samplerPathOutput, Module::compressor,
          KST_Compressor::samplerPathCopyInput },
        { Module::compressor, KST_Compressor::oscillatorPathOutput, Module::finalLimiter,
          KST_Limiter::oscillatorPathInput },
        { Module::mixer, KST_Mixer::subOutput, Module::finalLimiter, KST_Limiter::subInput },
        { Module::compressor, KST_Compressor::samplerPathOutput, Module::finalLimiter, KST_Limiter::samplerPathInput },
        { Module::compressor, KST_Compressor::spareOutput, Module::finalLimiter, KST_Limiter::samplerPathCopyInput },
        { Module::finalLimiter, KST_Limiter::leftOutput, Module::output, KST_Output::leftInput },
        { Module::finalLimiter, KST_Limiter::rightOutput, Module::output, KST_Output::rightInput },
    };

    // Guards the table's size. Adding or removing a row means updating this count.
    static_assert (sizeof (routes) / sizeof (routes[0]) == 44, "the voice graph has 44 cables");
}

void KST_LevelManager_Mirel::connectModules()
{
    // Clears every module's read bits so that a rewire starts with no output marked as read.
    for (auto* module : moduleTable)
        if (module != nullptr)
            module->readOutputs = 0;

    // positionOf maps a module index to its place in levelOrder, or -1 for a module outside it.
    // For example, levelOrder {3, 7} gives positionOf[3] = 0, positionOf[7] = 1 and -1 for all
    // others.
    std::array<int, numModules> positionOf {};
    positionOf.fill (-1);
    for (size_t k = 0; k < levelOrder.size(); ++k)
        positionOf[(size_t) levelOrder[k]] = (int) k;

    // Both the in-level cable list and the outside-reader masks are rebuilt from scratch on each
    // call.
    cables.clear();
    fixedReaders.fill (0);

    // An output is read when a cable leaves it. The analog filter has no buffer for its spare
    // output; the connection manager makes no cable for that row, so the tube distortion's
    // spare input reads as silence.
    for (const auto& route : routes)
    {
        // A row the connection manager refuses is skipped entirely, so no read bit is set for its
        // source output.
        if (! connectionManager->connect (route.fromModule, route.fromOutput, route.toModule, route.toInput, 1.0f))
            continue;

        // One bit per output number, so an output number must be below 32 for the shift to fit the
        // mask.
        if (auto* m = getModuleByIndex (route.fromModule))
            m->readOutputs |= 1u << route.fromOutput;

        // The plan follows cables inside the voice level; one that leaves it is always read.
        if (positionOf[(size_t) route.toModule] < 0)
            fixedReaders[(size_t) route.fromModule] |= 1u << route.fromOutput;
        else
            cables.push_back ({ route.fromModule, route.fromOutput, route.toModule, route.toInput });

        // Within the level, a source must come earlier in levelOrder than its destination, or the
        // destination would read a stale sub-block.
        jassert (positionOf[(size_t) route.toModule] < 0
                 || positionOf[(size_t) route.fromModule] < positionOf[(size_t) route.toModule]);
    }

    // A stable sort keeps the table's wiring order among cables that feed the same module.
    std::stable_sort (cables.begin(), cables.end(),
                      [] (const Cable& a, const Cable& b) { return a.toModule < b.toModule; });
    // Modules that no cable feeds keep the empty range 0 to 0.
    firstCable.fill (0);
    endCable.fill (0);
    // Scanning backwards leaves each module's smallest cable index as the last write. For example,
    // sorted destinations [2, 2, 5] give firstCable[2] = 0 and firstCable[5] = 2.
    for (size_t c = cables.size(); c-- > 0;)
        firstCable[(size_t) cables[c].toModule] = (int) c;
    // endCable is one past the last cable into each module. With the same [2, 2, 5], endCable[2] =
    // 2 and endCable[5] = 3.
    for (size_t c = 0; c < cables.size(); ++c)
        endCable[(size_t) cables[c].toModule] = (int) c + 1;
}

// Marks an output as read from outside the level. It sets both the module's read bits and
// fixedReaders. A null module, or an output number outside 0 to 31, changes nothing.
void KST_LevelManager_Mirel::markOutputRead (int module, int output) noexcept
{
    if (auto* m = getModuleByIndex (module))
    {
        if (juce::isPositiveAndBelow (output, 32))
        {
            m->readOutputs |= 1u << output;
            fixedReaders[(size_t) module] |= 1u << output;
        }
    }
}
