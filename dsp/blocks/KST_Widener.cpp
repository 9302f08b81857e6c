/*
 * Runs each channel through a high-pass band 0 whose output feeds five further filters, delays the
 * left bands, and sums alternating delayed-left and right bands into opposite outputs, blended
 * with the dry input by a smoothed amount. prepare sizes buffers and delay lines, then reset,
 * through updateBands, loads coefficients for the prepared rate and clears state; until then every
 * section keeps b0 = 1 and passes its input unchanged. runBands holds the per-sample filtering
 * shared by process and passThrough, and rightBandsBehind lets passThrough skip the right sections
 * until process copies the left state over.
 */
#include "dsp/blocks/KST_Widener.h"

#include "dsp/blocks/KST_Biquad.h"

namespace
{
    // Delay of each band's left signal; band 0 only feeds the others.
    constexpr float bandDelays[Widener::numBands] = { 0.0f, 0.03f, 0.025f, 0.022f, 0.02f, 0.018f };
}

void Widener::Section::snapToZero() noexcept
{
    // The library filter's own rule, so that the sections match it on every platform.
    juce::dsp::util::snapToZero (s1);
    juce::dsp::util::snapToZero (s2);
}

// Band 0 is a 300 Hz high-pass; bands 1 to 5 sit at the listed centres, the last a 9.6 kHz
// high-pass.
Widener::Widener()
    : bands { { { Design::highPass, 300.0f, 2.1f },
                { Design::bandPass, 500.0f, 1.1f },
                { Design::bandPass, 1000.0f, 2.1f },
                { Design::bandPass, 4000.0f, 2.1f },
                { Design::bandPass, 6000.0f, 2.1f },
                { Design::highPass, 9600.0f, 0.707f } } }
{
    amountSmoother.rampCoefficient = 0.005f;
    amountSmoother.value = 0.0f;

    // Only bands 1 to 5 get a delay time and are unbypassed; entry 0 stays as constructed.
    for (int b = 1; b < numBands; ++b)
    {
        delays[(size_t) b].delaySeconds = bandDelays[b];
        delays[(size_t) b].bypassed = false;
    }

    // The work buffers start at the default block size; process and passThrough clip n to
    // leftBands[0]'s length.
    for (int b = 0; b < numBands; ++b)
        for (auto* buffer : { &leftBands[(size_t) b], &rightBands[(size_t) b], &delayedLeft[(size_t) b] })
            buffer->setSize (1, KST_AudioBuffer::defaultBlockSize);
}

void Widener::prepare (const juce::dsp::ProcessSpec& newSpec)
{
    spec = newSpec;
    for (int b = 0; b < numBands; ++b)
    {
        // Clearing state here loads no coefficients; reset does that for the new rate.
        leftFilters[(size_t) b].clear();
        rightFilters[(size_t) b].clear();

        if (b > 0)
            delays[(size_t) b].prepare (spec);

        for (auto* buffer : { &leftBands[(size_t) b], &rightBands[(size_t) b], &delayedLeft[(size_t) b] })
            buffer->setSize (1, juce::jmax ((int) spec.maximumBlockSize, KST_AudioBuffer::defaultBlockSize), false,
                             true, true);
    }
}

void Widener::updateBands (int index)
{
    if (spec.sampleRate <= 0.0 || ! juce::isPositiveAndBelow (index, numBands))
        return;

    const auto& band = bands[(size_t) index];
    const double rate = spec.sampleRate;

    // The 9.6 kHz band would sit above the Nyquist frequency at low host rates.
    const auto frequency = (float) juce::jmin ((double) band.frequency, kst::bilinearCutoffLimit (rate));

    // design picks the library's high-pass or band-pass maker, and q comes straight from the band
    // table.
    auto coefficients = band.design == Design::highPass
                            ? juce::dsp::IIR::Coefficients<float>::makeHighPass (rate, frequency, band.q)
                            : juce::dsp::IIR::Coefficients<float>::makeBandPass (rate, frequency, band.q);

    // The raw coefficients come normalised by a0, in the order b0, b1, b2, a1, a2, which the
    // Section fields take directly.
    const auto* c = coefficients->getRawCoefficients();
    // Both channels of a band share the same coefficients; only their state differs.
    for (auto* section : { &leftFilters[(size_t) index], &rightFilters[(size_t) index] })
    {
        section->b0 = c[0];
        section->b1 = c[1];
        section->b2 = c[2];
        section->a1 = c[3];
        section->a2 = c[4];
    }
}

void Widener::reset()
{
    for (int b = 0; b < numBands; ++b)
    {
        // Coefficients are loaded before the clear, so a rate set by prepare takes effect here.
        updateBands (b);
        leftFilters[(size_t) b].clear();
        rightFilters[(size_t) b].clear();

        if (b > 0)
            delays[(size_t) b].reset();

        delayedLeft[(size_t) b].clear();
    }

    // Restarting the amount at 0 makes the next process ramp the width in from none.
    amountSmoother.value = 0.0f;
    // After the clears both sides' state is zero, so no left-to-right copy is pending.
    rightBandsBehind = false;
}

bool Widener::passesThrough (float amount) const noexcept
{
    // Both are compared exactly: while the smoothed value is still decaying towards 0, process
    // stays in use.
    return amount == 0.0f && amountSmoother.value == 0.0f;
}

void Widener::passThrough (const float* monoInput, int numSamples) noexcept
{
    const int n = juce::jmin (numSamples, leftBands[0].getNumSamples());
    if (n <= 0)
        return;

    // The mono input is passed as both sides, but leftOnly skips every right section.
    runBands (monoInput, monoInput, n, true);
    rightBandsBehind = true;
}

void Widener::runBands (const float* inL, const float* inR, int n, bool leftOnly) noexcept
{
    // All twelve sections in one pass: the band sections of a sample only need that sample's
    // band-0 output, so their recursions overlap instead of running block after block.
    {
        float* lb[numBands];
        float* rb[numBands];
        for (int b = 0; b < numBands; ++b)
        {
            lb[b] = leftBands[(size_t) b].getWritePointer (0);
            rb[b] = rightBands[(size_t) b].getWritePointer (0);
        }

        // The filter arrays are copied into locals for the loop and stored back after the snap.
        auto left = leftFilters;
        auto right = rightFilters;

        if (leftOnly)
        {
            // Band 0's output is not stored on this path; the delays read only bands 1 to 5.
            for (int i = 0; i < n; ++i)
            {
                const float l0 = left[0].process (inL[i]);
                for (int b = 1; b < numBands; ++b)
                    lb[b][i] = left[(size_t) b].process (l0);
            }
        }
        else
        {
            for (int i = 0; i < n; ++i)
            {
                const float l0 = left[0].process (inL[i]);
                const float r0 = right[0].process (inR[i]);
                // Band 0 is stored here, though the output mix reads only bands 1 to 5.
                lb[0][i] = l0;
                rb[0][i] = r0;

                for (int b = 1; b < numBands; ++b)
                {
                    lb[b][i] = left[(size_t) b].process (l0);
                    rb[b][i] = right[(size_t) b].process (r0);
                }
            }
        }

        for (int b = 0; b < numBands; ++b)
        {
            left[(size_t) b].snapToZero();
            right[(size_t) b].snapToZero();
        }

        leftFilters = left;
        rightFilters = right;
    }

    for (int b = 1; b < numBands; ++b)
    {
        // Passing through, nothing reads the delayed bands: the delays only take the new ones.
        if (leftOnly)
        {
            delays[(size_t) b].write (leftBands[(size_t) b].getReadPointer (0), n);
            continue;
        }

        // The delay works on a copy in place, so leftBands keeps the undelayed band and
        // delayedLeft holds the delayed one.
        auto& copy = delayedLeft[(size_t) b];
        copy.copyFrom (0, 0, leftBands[(size_t) b], 0, 0, n);
        juce::dsp::AudioBlock<float> block (copy.getArrayOfWritePointers(), 1, (size_t) n);
        delays[(size_t) b].process (juce::dsp::ProcessContextReplacing<float> (block));
    }
}

void Widener::process (const KST_AudioBuffer& leftIn, const KST_AudioBuffer& rightIn, KST_AudioBuffer& leftOut,
                       KST_AudioBuffer& rightOut, float amount, int numSamples) noexcept
{
    // n is the smallest of the requested count, the work buffers and all four channel buffers.
    const int n = juce::jmin (juce::jmin (numSamples, leftBands[0].getNumSamples()),
                              juce::jmin (leftIn.getNumSamples(), rightIn.getNumSamples()),
                              juce::jmin (leftOut.getNumSamples(), rightOut.getNumSamples()));

    if (n <= 0)
        return;

    if (rightBandsBehind)
    {
        // Copying whole sections takes the coefficients too, which are the same on both sides.
        rightFilters = leftFilters;
        rightBandsBehind = false;
    }

    runBands (leftIn.getReadPointer (0), rightIn.getReadPointer (0), n, false);

    const float* L[numBands];
    const float* R[numBands];
    for (int b = 0; b < numBands; ++b)
    {
        L[b] = delayedLeft[(size_t) b].getReadPointer (0);
        R[b] = rightBands[(size_t) b].getReadPointer (0);
    }

    const auto* inL = leftIn.getReadPointer (0);
    const auto* inR = rightIn.getReadPointer (0);
    auto* outL = leftOut.getWritePointer (0);
    auto* outR = rightOut.getWritePointer (0);
    // s is a reference, so each step lands straight in the smoother and carries into the next
    // block.
    float& s = amountSmoother.value;

    for (int i = 0; i < n; ++i)
    {
        // The same step as smoothTowards, with the rampCoefficient of 0.005 set in the
        // constructor.
        s = s - (s - amount) * amountSmoother.rampCoefficient;
        const float u = 1.0f - s;
        // x takes delayed left from bands 2 and 4 and right from bands 1, 3 and 5; y takes the
        // complement, so each band reaches both outputs from opposite channels.
        const float x = L[2][i] + R[1][i] + R[3][i] + L[4][i] + R[5][i];
        const float y = R[2][i] + L[1][i] + L[3][i] + R[4][i] + L[5][i];
        // At s = 0: u = 1, w = 0, d = 1 and g = 1, so each output equals its input. At s = 0.9: u
        // = 0.1, w = 0.36, d = 0.955, g = 0.775, so outL = 0.775 x (0.36 x (x + 0.18 y) + 0.955
        // inL).
        const double w = 0.4 * (1.0 - u);
        const double d = 0.95 + 0.05 * u;
        const float g = 0.75f + 0.25f * u;
        // w and d are double, so the weighting runs in double and only the result is cast back to
        // float.
        outL[i] = (float) (g * (w * (x + 0.2f * s * y) + d * inL[i]));
        outR[i] = (float) (g * (w * (y + 0.2f * s * x) + d * inR[i]));
    }
}
