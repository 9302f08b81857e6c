/*
 * Registers the Sampler module's name and port counts on construction.
 */
#include "dsp/KST_Sampler.h"

KST_Sampler::KST_Sampler()
{
    initialise();
}

KST_Sampler::~KST_Sampler() = default;

void KST_Sampler::initialise()
{
    initialisePorts ("Sampler", 4, 3, 2);
}
