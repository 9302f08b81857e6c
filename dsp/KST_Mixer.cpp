#include "dsp/KST_Mixer.h"

KST_Mixer::KST_Mixer()
{
    initialise();
}

KST_Mixer::~KST_Mixer() = default;

void KST_Mixer::initialise()
{
    initialisePorts ("Mixer", 15, 10, 8);
}
