/*
 * Builds the sub-oscillator module; the constructor registers its ports through initialise.
 */
#include "dsp/KST_UmbraOscillator.h"

KST_UmbraOscillator::KST_UmbraOscillator()
{
    initialise();
}

KST_UmbraOscillator::~KST_UmbraOscillator() = default;

void KST_UmbraOscillator::initialise()
{
    initialisePorts ("UmbraOscillator", 3, 4, 4);
}
