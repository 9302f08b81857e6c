/*
 * Registers the Limiter module's name and port counts on construction.
 */
#include "dsp/KST_Limiter.h"

KST_Limiter::KST_Limiter()
{
    initialise();
}

KST_Limiter::~KST_Limiter() = default;

void KST_Limiter::initialise()
{
    initialisePorts ("Limiter", 14, 5, 4);
}
