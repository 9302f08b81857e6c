/*
 * Registers the KeyboardFollow module's name and port counts when it is constructed.
 */
#include "dsp/KST_KeyboardFollow.h"

KST_KeyboardFollow::KST_KeyboardFollow()
{
    initialise();
}

KST_KeyboardFollow::~KST_KeyboardFollow() = default;

void KST_KeyboardFollow::initialise()
{
    initialisePorts ("KeyboardFollow", 0, 0, 5);
}
