#include "dsp/KST_ADSR.h"

KST_ADSR::KST_ADSR()
{
    initialise();
}

KST_ADSR::~KST_ADSR() = default;

void KST_ADSR::initialise()
{
    initialisePorts ("ADSR", 1, 1, 2);
}
