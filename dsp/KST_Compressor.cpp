/*
 * Construction only registers the compressor's ports under its name.
 */
#include "dsp/KST_Compressor.h"

KST_Compressor::KST_Compressor()
{
    initialise();
}

KST_Compressor::~KST_Compressor() = default;

void KST_Compressor::initialise()
{
    initialisePorts ("Compressor", 13, 4, 3);
}
