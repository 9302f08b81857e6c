/*
 * Filters two channels, each through a low-pass at the high-cut parameter and then a high-pass at
 * the low-cut parameter, using four biquad sections: the even indices are low-passes and the odd
 * ones are high-passes. reset fixes each section's type and rate. onBeginStep pulls the inputs.
 * isAtRest lets the framework only clear the outputs while every filter history is zero and the
 * inputs are silent. processStep takes one of two paths. The first runs one fused loop over copies
 * of the sections held in locals and writes their history back afterwards. The second runs each
 * channel through BiquadSection::process. Both paths leave the low-passed signal in the input
 * buffer.
 */
#include "dsp/modules/KST_Eq.h"

#include "dsp/blocks/KST_DynamicsHelpers.h"

namespace
{
    // A section's coefficients and history in locals, so that a loop keeps them in registers.
    struct SectionState
    {
        // Built fresh each fused block from a section whose cutoff has just been set, so the copy
        // carries the coefficients as they stand after setCutoff.
        explicit SectionState (const BiquadSection& s) noexcept
            : b0 (s.b0), b1 (s.b1), b2 (s.b2), a1 (s.a1), a2 (s.a2), x1 (s.x1), x2 (s.x2), y1 (s.y1), y2 (s.y2)
        {
        }

        inline float process (float x) noexcept
        {
            // A direct-form-I biquad step: it is computed in double because the coefficients are
            // double, then narrowed to float for the history and the output.
            const float y = (float) (b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2);
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
            return y;
        }

        // Only the history goes back, since the coefficients were never changed in the copy;
        // lastInput and lastOutput mirror x1 and y1.
        void storeInto (BiquadSection& s) const noexcept
        {
            s.x1 = s.lastInput = x1;
            s.x2 = x2;
            s.y1 = s.lastOutput = y1;
            s.y2 = y2;
        }

        double b0, b1, b2, a1, a2;
        float x1, x2, y1, y2;
    };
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
        // Indices 0 and 2 become low-passes and 1 and 3 high-passes, matching processStep, which
        // gives even indices the high cut and odd ones the low cut.
        section.sectionType = (i % 2 == 0) ? BiquadSection::lowPass : BiquadSection::highPass;
        section.resetState ((double) sampleRate);
        section.updateCoefficients();
    }
}

void KST_Eq::onBeginStep (int numSamples)
{
    // An empty or negative step pulls nothing.
    if (const int n = juce::jmin (numSamples, KST_AudioBuffer::defaultBlockSize); n > 0)
        pullInputs (n);
}

bool KST_Eq::isAtRest (int numSamples) noexcept
{
    const int n = juce::jmin (numSamples, KST_AudioBuffer::defaultBlockSize);
    // A step of no samples does not count as rest, so processStep runs and returns at once.
    if (n <= 0)
        return false;

    // Any nonzero history sample means a filter tail could still ring out, so the module is not at
    // rest.
    for (const auto& s : sections)
        if (s.x1 != 0.0f || s.x2 != 0.0f || s.y1 != 0.0f || s.y2 != 0.0f)
            return false;

    // A missing input counts as silent.
    for (auto* input : inputs)
        if (input != nullptr && ! kst::isSilent (input->buffer, n))
            return false;

    return true;
}

void KST_Eq::rest (int numSamples)
{
    juce::ignoreUnused (numSamples);
    // The whole output buffers are cleared, not just the first numSamples.
    outputs[channel0Output].clear();
    outputs[channel1Output].clear();
}

void KST_Eq::processStep (int numSamples)
{
    const int n = juce::jmin (numSamples, KST_AudioBuffer::defaultBlockSize);

    if (n <= 0)
        return;

    auto* in0 = getInputBuffer (channel0Input);
    auto* in1 = getInputBuffer (channel1Input);

    // Both channels' four sections in one loop, so that their recursions overlap. Needs two
    // distinct inputs: each low-pass writes its result back into its input.
    if (in0 != nullptr && in1 != nullptr && in0 != in1 && in0->getNumSamples() >= n && in1->getNumSamples() >= n
        && outputs[channel0Output].getNumSamples() >= n && outputs[channel1Output].getNumSamples() >= n)
    {
        // The cutoffs are set before the SectionState copies are taken, so the fused loop uses
        // this block's values.
        const float highCut = getReal (highCutParameter), lowCut = getReal (lowCutParameter);
        for (int i = 0; i < 4; ++i)
            sections[i].setCutoff (i % 2 == 0 ? highCut : lowCut);

        SectionState lp0 (sections[0]), hp0 (sections[1]), lp1 (sections[2]), hp1 (sections[3]);
        auto* io0 = in0->getWritePointer (0);
        auto* io1 = in1->getWritePointer (0);
        auto* out0 = outputs[channel0Output].getWritePointer (0);
        auto* out1 = outputs[channel1Output].getWritePointer (0);

        for (int i = 0; i < n; ++i)
        {
            // The two channels alternate within each sample, so one channel's recursion can
            // overlap the other's.
            const float l0 = lp0.process (io0[i]);
            const float l1 = lp1.process (io1[i]);
            // The low-passed samples overwrite the input, as the fallback path also does.
            io0[i] = l0;
            io1[i] = l1;
            out0[i] = hp0.process (l0);
            out1[i] = hp1.process (l1);
        }

        // Without these stores, the next block would restart from the old history and click.
        lp0.storeInto (sections[0]);
        hp0.storeInto (sections[1]);
        lp1.storeInto (sections[2]);
        hp1.storeInto (sections[3]);
        return;
    }

    // The fallback handles each channel on its own. A missing input clears only that channel's
    // first n output samples and leaves its sections untouched.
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
        // The high-pass reads the low-passed signal that the line above left in the input buffer.
        sections[2 * ch + 1].process (*in, out, n, getReal (lowCutParameter));
    }
}
