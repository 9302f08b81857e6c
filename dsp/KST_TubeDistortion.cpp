/*
 * Builds the tube-distortion module and registers its ports through initialisePorts.
 */
#include "dsp/KST_TubeDistortion.h"

KST_TubeDistortion::KST_TubeDistortion()
{
    initialise();
}

KST_TubeDistortion::~KST_TubeDistortion() = default;

void KST_TubeDistortion::initialise()
{
    initialisePorts ("TubeDistortion", 9, 3, 3);
}
