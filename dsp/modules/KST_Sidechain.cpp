/*
 * Follows the level of the detector input and, when switched on, scales both audio inputs by it.
 * Each block it pulls the inputs, moves the follower towards the detector's RMS over at most one
 * default-sized block, and publishes it for the meter. It then copies inputs 0 and 1 to outputs 0
 * and 1, scaled by that level.
 */
#include "dsp/modules/KST_Sidechain.h"

#include "dsp/blocks/KST_DynamicsHelpers.h"

namespace
{
    constexpr float followerCoefficient = 0.005f;
}

KST_Sidechain::KST_Sidechain()
{
    initialise();
}

KST_Sidechain::~KST_Sidechain() = default;

void KST_Sidechain::initialise()
{
    initialisePorts ("Sidechain", 12, 3, 2);
    reset();
}

void KST_Sidechain::reset()
{
    follower = 0.0f;
    kst::publish (publishedFollower, follower);
}

void KST_Sidechain::processStep (int numSamples)
{
    const int n = juce::jmin (numSamples, KST_AudioBuffer::defaultBlockSize);

    if (n <= 0)
        return;

    pullInputs (n);

    // The follower moves 0.005 of the way to this block's RMS: from 0 with a steady RMS of 1, it
    // reads 0.005 after one block.
    follower -= (follower - kst::rmsOf (getInputBuffer (detectorInput), n)) * followerCoefficient;
    kst::publish (publishedFollower, follower);

    // Only a value of exactly 1 switches the scaling on; anything else passes the inputs.
    const bool scaling = getReal (onParameter) == 1.0f;

    for (int ch = 0; ch < 2; ++ch)
    {
        auto& out = outputs[(size_t) (audio0Output + ch)];
        kst::copyOrClear (out, getInputBuffer (audio0Input + ch), n);

        if (scaling)
            out.applyGain (0, 0, n, follower);
    }
}

float KST_Sidechain::getMeterValue (int which)
{
    juce::ignoreUnused (which);
    return kst::readMeter (publishedFollower);
}
