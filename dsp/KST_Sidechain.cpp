/*
 * Registers the Sidechain module's name and port counts on construction.
 */
#include "dsp/KST_Sidechain.h"

KST_Sidechain::KST_Sidechain()
{
    initialise();
}

KST_Sidechain::~KST_Sidechain() = default;

void KST_Sidechain::initialise()
{
    initialisePorts ("Sidechain", 12, 3, 2);
}
