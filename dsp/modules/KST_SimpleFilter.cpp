/*
 * Only pulls its inputs each step; processStep never writes the outputs.
 */
#include "dsp/modules/KST_SimpleFilter.h"

KST_SimpleFilter::KST_SimpleFilter()
{
    initialise();
}

KST_SimpleFilter::~KST_SimpleFilter() = default;

void KST_SimpleFilter::initialise()
{
    initialisePorts ("SimpleFilter", 6, 2, 2);
}

void KST_SimpleFilter::processStep (int numSamples)
{
    pullInputs (numSamples);
}
