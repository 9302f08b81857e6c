/*
 * Holds the process-wide module factory. Its createModule maps type numbers 0 to 15 to a new
 * heap-allocated module and returns null for any other number.
 */
#include "core/engine/KST_ModuleFactory.h"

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
#include "dsp/modules/KST_SimpleFilter.h"
#include "dsp/modules/KST_SineOscillator.h"
#include "dsp/modules/KST_TubeDistortion.h"
#include "dsp/modules/KST_UmbraOscillator.h"
#include "dsp/modules/KST_Vca.h"

JUCE_IMPLEMENT_SINGLETON (KST_ModuleFactory)

KST_ModuleFactory::~KST_ModuleFactory()
{
    // Resets the stored instance pointer so that a later getInstance does not hand out this
    // deleted object.
    clearSingletonInstance();
}

KST_Module_DSP* KST_ModuleFactory::createModule (int type)
{
    // Each case allocates with new and gives ownership to the caller. The numbering must stay in
    // step with numModuleTypes, which is 16.
    switch (type)
    {
        case 0: return new KST_KeyboardFollow();
        case 1: return new KST_ADSR();
        case 2: return new KST_SineOscillator();
        case 3: return new KST_UmbraOscillator();
        case 4: return new KST_Sampler();
        case 5: return new KST_AnalogOscillator();
        case 6: return new KST_SimpleFilter();
        case 7: return new KST_Eq();
        case 8: return new KST_AnalogFilter();
        case 9: return new KST_TubeDistortion();
        case 10: return new KST_Vca();
        case 11: return new KST_Output();
        case 12: return new KST_Sidechain();
        case 13: return new KST_Compressor();
        case 14: return new KST_Limiter();
        case 15: return new KST_Mixer();
        default: return nullptr;
    }
}
