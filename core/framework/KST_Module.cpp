/*
 * Fills an input connection's buffer from the cables that feed it: cleared when none does, copied
 * when a single cable has unit gain, otherwise summed with each cable's gain.
 */
#include "core/framework/KST_Module.h"

#include "core/framework/KST_Connection.h"

void KST_Module_DSP::pullInput (KST_Connection* input, int numSamples)
{
    if (input == nullptr)
        return;

    auto& buffer = input->buffer;

    if (input->cables.isEmpty())
    {
        buffer.clear();
        return;
    }

    // Limits the request to the buffer's length; a negative count gives 0.
    const int n = juce::jlimit (0, buffer.getNumSamples(), numSamples);

    // One cable at unit gain (every cable of the voice): a plain copy, as copyFrom makes it.
    if (input->cables.size() == 1 && input->cables.getUnchecked (0)->gain == 1.0f)
    {
        const auto& source = *input->cables.getUnchecked (0)->source;
        kst::copyChannel (buffer, source, juce::jmin (n, source.getNumSamples()));
        return;
    }

    bool first = true;

    for (auto* cable : input->cables)
    {
        const auto& source = *cable->source;
        const int count = juce::jmin (n, source.getNumSamples());

        if (first)
        {
            // The first cable overwrites channel 0 and takes its gain, so the previous block's sum
            // does not leak into this one; a gain of 0.5 halves the copied samples.
            buffer.copyFrom (0, 0, source, 0, 0, count);
            buffer.applyGain (0, 0, count, cable->gain);
            first = false;
        }
        else
        {
            buffer.addFrom (0, 0, source, 0, 0, count, cable->gain);
        }
    }
}
