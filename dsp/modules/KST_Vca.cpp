/*
 * Scales two audio channels by one shared control signal. Each step pulls the inputs and publishes
 * the RMS of the outputs still holding the previous step. It then multiplies each audio input by
 * the control and copies the result to the matching output.
 */
#include "dsp/modules/KST_Vca.h"

#include "core/framework/KST_ModuleDescriptors.h"
#include "dsp/blocks/KST_DynamicsHelpers.h"

KST_Vca::KST_Vca()
{
    initialise();
}

KST_Vca::~KST_Vca() = default;

void KST_Vca::initialise()
{
    initialisePorts ("Vca", 10, 3, 2);
}

void KST_Vca::reset()
{
    clearOutputs();
}

void KST_Vca::processStep (int numSamples)
{
    const int n = juce::jmin (numSamples, KST_AudioBuffer::defaultBlockSize);

    if (n <= 0)
        return;

    pullInputs (n);

    for (int ch = 0; ch < 2; ++ch)
        kst::publish (meters[(size_t) ch], kst::rmsOf (&outputs[(size_t) ch], n));

    const auto* control = getInputBuffer (controlInput);

    for (int ch = 0; ch < 2; ++ch)
    {
        auto* audio = getInputBuffer (audio0Input + ch);
        auto& out = outputs[(size_t) (audio0Output + ch)];

        // A missing audio or control buffer leaves that channel silent for the step.
        if (audio == nullptr || control == nullptr)
        {
            out.clear (0, 0, n);
            continue;
        }

        // The product is written into the input buffer itself, then copied out.
        juce::FloatVectorOperations::multiply (audio->getWritePointer (0), control->getReadPointer (0), n);
        out.copyFrom (0, 0, *audio, 0, 0, n);
    }
}

float KST_Vca::getMeterValue (int which)
{
    // Any other meter id reads 0.
    if (which == KST_MeterId::vcaOutput0 || which == KST_MeterId::vcaOutput1)
        return kst::readMeter (meters[(size_t) (which - KST_MeterId::vcaOutput0)]);

    return 0.0f;
}
