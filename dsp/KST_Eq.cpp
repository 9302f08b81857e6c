#include "dsp/KST_Eq.h"

KST_Eq::KST_Eq()
{
    initialise();
}

KST_Eq::~KST_Eq() = default;

void KST_Eq::initialise()
{
    initialisePorts ("Eq", 7, 2, 2);
}
