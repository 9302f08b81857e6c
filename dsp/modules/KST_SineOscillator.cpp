#include "dsp/modules/KST_SineOscillator.h"

#include "dsp/blocks/KST_SignalConventions.h"

KST_SineOscillator::KST_SineOscillator()
{
    initialise();
}

KST_SineOscillator::~KST_SineOscillator() = default;

void KST_SineOscillator::initialise()
{
    initialisePorts ("SineOscillator", 2, 2, 2);
    phase = 0.0f;
}

void KST_SineOscillator::processStep (int numSamples)
{
    pullInputs (numSamples);

    const auto* pitchBuffer = getInputBuffer (pitchInput);
    const float pitch = pitchBuffer != nullptr ? pitchBuffer->getSample (0, 0) : 0.0f;

    const double frequency = (double) std::pow (kst::semitoneRatio, 48.0f * pitch)
                             * ((double) getNormalised (0) * (double) kst::middleCFrequency);
    const auto increment = (float) (frequency * (double) kst::twoPi * (double) inverseSampleRate);

    // A phase that went non-finite, or so far that subtracting one turn no longer changes it,
    // would never come back into range by repeated subtraction.
    if (! std::isfinite (phase))
        phase = 0.0f;
    else if (phase > 128.0f * kst::twoPi)
        phase = std::fmod (phase, kst::twoPi);

    while (phase > kst::twoPi)
        phase -= kst::twoPi;

    for (int i = 0; i < numSamples; ++i)
        phase += increment;
}
