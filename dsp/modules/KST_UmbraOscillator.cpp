/*
 * Renders a four-partial sub oscillator block by block. render takes the first pitch and note
 * samples to choose one fundamental for the block, derives the four partial frequencies and their
 * target weights from the level parameters, then runs one sine recursion per partial while each
 * weight glides towards its target. When the output is heard, the raw sines and the weighted sum
 * are written. When it is not, advanceUnheard moves the phases, weights and reset state exactly as
 * the heard path would. envelopeActive and samplerEnvelope are read here but set by other code.
 */
#include "dsp/modules/KST_UmbraOscillator.h"

#include "dsp/blocks/KST_SignalConventions.h"
#include "dsp/modules/KST_ADSR.h"
#include "dsp/modules/KST_SourceInputs.h"

#include <cmath>

namespace
{
    // Per-sample ramp coefficient given to every partial weight's smoothTowards, set once in the
    // constructor.
    constexpr float weightSmoothing = 0.005f;

    // -20 dB, -32 dB and -55 dB: the fixed balance of the three overtones.
    constexpr double secondHarmonicGain = 0.1;
    constexpr double thirdHarmonicGain = 0.025118922504317;
    constexpr double fourthHarmonicGain = 0.001778280438382;

    // Brings a phase above two pi back into 0 .. two pi; a broken phase restarts at 0.
    float wrapPhase (float p) noexcept
    {
        // A NaN or infinite phase would spoil every later sine of the recursion, so it restarts at
        // 0.
        if (! std::isfinite (p))
            return 0.0f;

        // Phases at or below two pi pass unchanged, negative ones included.
        return p > kst::twoPi ? std::fmod (p, kst::twoPi) : p;
    }
}

// The ramp coefficients are set before initialise, which zeroes the phases and, through reset, the
// weights.
KST_UmbraOscillator::KST_UmbraOscillator()
{
    for (auto& w : weights)
        w.rampCoefficient = weightSmoothing;

    initialise();
}

KST_UmbraOscillator::~KST_UmbraOscillator() = default;

float KST_UmbraOscillator::fundamentalFrequency (float note, float pitch) noexcept
{
    // fmod keeps the sign of note, so a negative note gives a negative pitch class, and the test
    // and int cast below use it as is.
    const float pc = std::fmod (note, 12.0f);
    // 48 * pitch folded into 0 .. 12 semitones: pitch 0.3 gives 14.4, folded to x = 2.4, so f =
    // umbraHighReference * semitoneRatio^2.4, while pitch 0.25 gives x = 0 and f =
    // umbraHighReference.
    const float x = std::fmod (48.0f * pitch, 12.0f);

    float f = (float) ((double) kst::umbraHighReference * (double) std::pow (kst::semitoneRatio, x));

    // Outside mode 1, a key of pitch class 0 (note 48, say) ignores pitch and sits at
    // umbraLowReference.
    if (umbraMode.load (std::memory_order_relaxed) != 1 && pc == 0.0f)
        f = kst::umbraLowReference;

    // Type 0 overrides both cases above with the unfolded 48 * pitch from umbraLowReference, so
    // pitch 0.3 gives umbraLowReference * semitoneRatio^14.4.
    if (getReal (type) == 0.0f)
        f = (float) ((double) kst::umbraLowReference * (double) std::pow (kst::semitoneRatio, 48.0f * pitch));

    pitchClass = (int) pc;
    publishedPitchClass.store (pitchClass, std::memory_order_relaxed);
    return f;
}

void KST_UmbraOscillator::processStep (int numSamples)
{
    render (numSamples, true);
}

void KST_UmbraOscillator::rest (int numSamples)
{
    render (numSamples, false);
}

void KST_UmbraOscillator::render (int numSamples, bool heard)
{
    // Clamped to the block size the buffers hold, so 0 or a negative count renders nothing.
    const int n = juce::jlimit (0, KST_AudioBuffer::defaultBlockSize, numSamples);

    if (n <= 0)
        return;

    pullInputs (n);

    const float* pitchIn = kst::sources::inputSamples (*this, pitchInput);
    const float* noteIn = kst::sources::inputSamples (*this, noteInput);
    const float* gateIn = kst::sources::inputSamples (*this, gateInput);

    const double gSub = kst::decibelsToGain (getReal (subLevel));
    const double gOver = kst::decibelsToGain (getReal (overtonesLevel));
    const double gInt = kst::decibelsToGain (getReal (intensity));

    // Only the first note and pitch samples are used, so the frequency is constant within a block.
    const float note = noteIn[0];

    // This return comes before the heard/unheard split, so in both modes phases and weights stand
    // still while type 1 holds a note of 60 or more.
    if (note >= 60.0f && getReal (type) == 1.0f)
    {
        for (auto& output : outputs)
            output.clear (0, n);
        return;
    }

    const float f = fundamentalFrequency (note, pitchIn[0]);
    fundamentalGain = 1.0f;

    const std::array<float, numPartials> frequencies { f, 2.0f * f, 3.0f * f, 4.0f * f };
    // The fundamental's target is the sub level alone. The overtones share the overtones level,
    // with intensity applied to the 2nd and 4th.
    const std::array<float, numPartials> targets { (float) gSub, (float) (gOver * secondHarmonicGain * gInt),
                                                   (float) (gOver * thirdHarmonicGain),
                                                   (float) (gOver * fourthHarmonicGain * gInt) };

    if (! heard)
    {
        advanceUnheard (frequencies, targets, gateIn, n);
        return;
    }

    const float resetOn = getReal (phaseResetOn);
    const bool zeroResetOn = samplerEnvelope != nullptr && samplerEnvelope->getNormalised (KST_ADSR::zeroReset) != 0.0f;

    // The third harmonic has no raw output of its own: it is written where the fourth's goes
    // and overwritten by it.
    auto* sum = outputs[sumOutput].getWritePointer (0);
    const std::array<float*, numPartials> rawOut { outputs[fundamentalOutput].getWritePointer (0),
                                                   outputs[secondHarmonicOutput].getWritePointer (0),
                                                   outputs[fourthHarmonicOutput].getWritePointer (0),
                                                   outputs[fourthHarmonicOutput].getWritePointer (0) };

    for (int k = 0; k < numPartials; ++k)
    {
        const auto kk = (size_t) k;
        // Phase increment per sample in radians, computed by the same float expression as in
        // advanceUnheard so both paths accumulate identical phases.
        const float a = (float) ((double) frequencies[kk] * (double) kst::twoPi * (1.0 / (double) sampleRate));
        const float c2 = (float) (2.0 * (double) std::cos (a));

        float p = phases[kk];
        // Seeds y[n] = c2 * y[n-1] - y[n-2] with sin(p - a) and sin(p - 2a) so its first output is
        // sin(p). For p = 0 that is 2cos(a)sin(-a) - sin(-2a) = 0.
        double y1 = (double) std::sin (p - a);
        double y2 = (double) std::sin (p - 2.0f * a);
        p = wrapPhase (p);

        auto& weight = weights[kk];
        const float target = targets[kk];

        for (int j = 0; j < n; ++j)
        {
            weight.value = kst::smoothTowards (weight.value, target, weight.rampCoefficient);

            if (phaseResetDue (resetOn, zeroResetOn, gateIn[j]))
            {
                y1 = (double) std::sin (-a);
                y2 = (double) std::sin (-2.0f * a);
                p = 0.0f;
                // Once restarted, the rest of the block (and the other partials) restart too.
                envelopeActive = false;
            }

            const float y = (float) ((double) c2 * y1 - y2);
            rawOut[kk][j] = -y;
            y2 = y1;
            y1 = (double) y;

            // The fundamental comes first and assigns the sum, negated like its raw output, and
            // later partials add to it. The loop order must therefore keep the fundamental first.
            if (k == 0)
                sum[j] = -y * weight.value * fundamentalGain;
            else
                sum[j] += y * weight.value;

            // p only re-seeds the recursion next block and is wrapped there, not per sample.
            p += a;
        }

        phases[kk] = p;
    }
}

bool KST_UmbraOscillator::phaseResetDue (float resetOn, bool zeroResetOn, float gate) const noexcept
{
    // A gate start at this sample with the parameter on is required. Then either samplerEnvelope's
    // zero reset or an inactive envelope lets it through.
    return resetOn != 0.0f && kst::gateCodeOf (gate) == kst::gateStart && (zeroResetOn || ! envelopeActive);
}

// The step while nothing hears the output: the phases, the partial weights and the phase
// reset move exactly as in the full step (the outputs follow from those each step), without
// the sine recursions. Outputs 0 to 3 keep what they held.
void KST_UmbraOscillator::advanceUnheard (const std::array<float, numPartials>& frequencies,
                                          const std::array<float, numPartials>& targets, const float* gateIn,
                                          int n) noexcept
{
    const float resetOn = getReal (phaseResetOn);
    const bool zeroResetOn = samplerEnvelope != nullptr && samplerEnvelope->getNormalised (KST_ADSR::zeroReset) != 0.0f;

    std::array<float, numPartials> increments {}, p {};
    for (size_t k = 0; k < (size_t) numPartials; ++k)
    {
        increments[k] = (float) ((double) frequencies[k] * (double) kst::twoPi * (1.0 / (double) sampleRate));
        p[k] = wrapPhase (phases[k]);

        auto& weight = weights[k];
        // Skipped when the weight would no longer move. Otherwise it steps per sample just as
        // render does.
        if (! kst::stepsNoFurther (weight.value, targets[k], weight.rampCoefficient))
            for (int j = 0; j < n; ++j)
                weight.value = kst::smoothTowards (weight.value, targets[k], weight.rampCoefficient);
    }

    // phaseResetDue can only be true at a gate start with the parameter on, so when this scan
    // finds none the simple advance below is exact.
    bool resetInBlock = false;
    if (resetOn != 0.0f)
        for (int j = 0; j < n && ! resetInBlock; ++j)
            resetInBlock = kst::gateCodeOf (gateIn[j]) == kst::gateStart;

    if (! resetInBlock)
    {
        // No restart: the four phase sums are independent and advance side by side.
        for (int j = 0; j < n; ++j)
            for (size_t k = 0; k < (size_t) numPartials; ++k)
                p[k] += increments[k];
    }
    else
    {
        // A restart in the block: partial by partial, as the full step takes them, since the
        // first restart also decides the later partials' restarts.
        for (size_t k = 0; k < (size_t) numPartials; ++k)
            for (int j = 0; j < n; ++j)
            {
                if (phaseResetDue (resetOn, zeroResetOn, gateIn[j]))
                {
                    p[k] = 0.0f;
                    envelopeActive = false;
                }
                // Added per sample rather than as n times the increment, so float rounding matches
                // render's p += a.
                p[k] += increments[k];
            }
    }

    phases = p;
}

void KST_UmbraOscillator::reset()
{
    // Weights drop to 0 so the next block fades in from silence, while phases are kept.
    clearOutputs();
    fundamentalGain = 1.0f;

    for (auto& w : weights)
        w.value = 0.0f;
}

void KST_UmbraOscillator::initialise()
{
    initialisePorts ("UmbraOscillator", 3, 4, 4);
    markInputUnread (spareInput);
    phases.fill (0.0f);
    reset();
}
