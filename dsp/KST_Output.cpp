/*
 * Registers the Output module's ports. renderOutput clears every destination channel over
 * numSamples, clamped to the range 0 to the buffer's length.
 */
#include "dsp/KST_Output.h"

KST_Output::KST_Output()
{
    initialise();
}

KST_Output::~KST_Output() = default;

void KST_Output::initialise()
{
    initialisePorts ("Output", 11, 2, 0);
}

void KST_Output::renderOutput (KST_AudioBuffer& destination, int numSamples)
{
    const int n = juce::jlimit (0, destination.getNumSamples(), numSamples);

    for (int ch = 0; ch < destination.getNumChannels(); ++ch)
        destination.clear (ch, 0, n);
}
