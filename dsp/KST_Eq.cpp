/*
 * Filters two channels, each through a low-pass then a high-pass biquad section: channel ch uses
 * section 2*ch (low-pass, cutoff from the high-cut parameter) and section 2*ch+1 (high-pass,
 * cutoff from the low-cut parameter). reset assigns the section types and the current sample rate,
 * so it must run again whenever the rate changes.
 */
#include "dsp/KST_Eq.h"

namespace
{
    constexpr int lowCutParameter = 0;
    constexpr int highCutParameter = 1;
}

KST_Eq::KST_Eq()
{
    initialise();
}

KST_Eq::~KST_Eq() = default;

void KST_Eq::initialise()
{
    initialisePorts ("Eq", 7, 2, 2);
    reset();
}

void KST_Eq::reset()
{
    // The sections learn the module's rate here; the level manager resets after preparing.
    for (int i = 0; i < 4; ++i)
    {
        auto& section = sections[i];
        section.sectionType = (i % 2 == 0) ? BiquadSection::lowPass : BiquadSection::highPass;
        section.resetState ((double) sampleRate);
        section.updateCoefficients();
    }
}

void KST_Eq::process (int numSamples)
{
    // At most defaultBlockSize samples are filtered per call; a longer request is cut to that
    // length.
    const int n = juce::jmin (numSamples, KST_AudioBuffer::defaultBlockSize);

    if (n <= 0)
        return;

    pullInputs (n);

    for (int ch = 0; ch < 2; ++ch)
    {
        auto& out = outputs[(size_t) ch];
        auto* in = getInputBuffer (ch);

        if (in == nullptr)
        {
            out.clear (0, 0, n);
            continue;
        }

        // The input buffer keeps the low-passed signal.
        sections[2 * ch].process (*in, *in, n, getReal (highCutParameter));
        sections[2 * ch + 1].process (*in, out, n, getReal (lowCutParameter));
    }
}
