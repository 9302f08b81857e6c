/*
 * Construction only registers the oscillator's ports under its name; nothing else happens here.
 */
#include "dsp/KST_AnalogOscillator.h"

KST_AnalogOscillator::KST_AnalogOscillator()
{
    initialise();
}

KST_AnalogOscillator::~KST_AnalogOscillator() = default;

void KST_AnalogOscillator::initialise()
{
    initialisePorts ("AnalogOscillator", 5, 3, 2);
}
