/*
 * Builds the amplifier module and registers its ports through initialisePorts.
 */
#include "dsp/KST_Vca.h"

KST_Vca::KST_Vca()
{
    initialise();
}

KST_Vca::~KST_Vca() = default;

void KST_Vca::initialise()
{
    initialisePorts ("Vca", 10, 3, 2);
}
