/*
 * Runs the voice's distortion on two paths, sampler and oscillator. Each path has a shaper or
 * circuit engine chosen by the type, then a shared pair of low-pass and high-pass biquads, then a
 * dry/wet mix and an output gain. onBeginStep comes first in each step: it pulls the inputs, sets
 * the mix targets, smooths drive, crunch and cutoffs, recomputes the filter coefficients and
 * stores what the step needs in block. processStep, or rest while isAtRest holds, then writes the
 * outputs, and both end in endBlock. endBlock marks the outputs and builds the meter signal and
 * its smoothed RMS.
 */
#include "dsp/modules/KST_TubeDistortion.h"

#include "core/framework/KST_ModuleDescriptors.h"
#include "dsp/blocks/KST_Biquad.h"
#include "dsp/blocks/KST_DynamicsHelpers.h"
#include "dsp/blocks/KST_SignalConventions.h"
#include "dsp/blocks/KST_SmoothedGain.h"

#include <cmath>

namespace
{
    // The rational tanh approximation of the module.
    double tanhP (double v) noexcept
    {
        // Near 0 this is about v, and at v = 3 it gives (9 + 27) * 3 / (81 + 27) = 1. Beyond that
        // it keeps growing (v = 6 gives about 1.077), so callers clamp what they feed it or what
        // it returns.
        return (v * v + 27.0) * v / (9.0 * v * v + 27.0);
    }

    double clampDouble (double v, double low, double high) noexcept
    {
        return v < low ? low : (v > high ? high : v);
    }

    // The per-block smoothing fraction for drive and cutoffs, taken at float precision.
    // nextOutputGain also uses it for its single step.
    constexpr double smoothing = (double) 0.05f;
    // The fraction each mix gain moves towards its target per sample in smoothMixAndGain.
    constexpr float mixSmoothing = 0.008f;

    // The type values of "Grunge" and "Tube".
    constexpr float grungeType = 2.0f, tubeType = 3.0f;
}

// The triode engine gets the model store, which the constructor's default argument makes the
// shared one.
KST_TubeDistortion::KST_TubeDistortion (TriodeModelStore& modelStore) : triodeEngine (modelStore)
{
    // The diode's shared table is built here rather than by the first "Over" block on the
    // audio thread.
    diodeSinhTable();
    initialise();
}

KST_TubeDistortion::~KST_TubeDistortion() = default;

void KST_TubeDistortion::initialise()
{
    initialisePorts ("TubeDistortion", 9, 3, 3);
    reset();
}

void KST_TubeDistortion::connectInput (KST_Connection* connection)
{
    // Connections to the spare input, and null connections, are dropped without touching the input
    // slots.
    if (connection != nullptr
        && (connection->inputNumber == samplerPathInput || connection->inputNumber == oscillatorPathInput))
        inputs[(size_t) connection->inputNumber] = connection;
}

KST_AudioBuffer* KST_TubeDistortion::getInputBuffer (int input)
{
    return input == samplerPathInput || input == oscillatorPathInput ? KST_ModulePorts::getInputBuffer (input)
                                                                     : nullptr;
}

KST_AudioBuffer* KST_TubeDistortion::getOutputBuffer (int output)
{
    return output == samplerPathOutput || output == oscillatorPathOutput ? &outputs[(size_t) output] : nullptr;
}

float KST_TubeDistortion::getMeterValue (int which)
{
    // Any other meter id reads 0; a relaxed load is enough for a single published float.
    return which == KST_MeterId::tubeDistortionLevel ? publishedMeterLevel.load (std::memory_order_relaxed) : 0.0f;
}

void KST_TubeDistortion::setParameter (int index, float realValue, float normalisedValue)
{
    KST_ModulePorts::setParameter (index, realValue, normalisedValue);

    // Only an exact type value of 3 ("Tube") asks for the model.
    if (index == typeParam && realValue == tubeType)
        triodeEngine.requestModel();
}

bool KST_TubeDistortion::prepareTypeData (const KST_WaitLimit& limit, bool everyType)
{
    const float type = getReal (typeParam);
    // A limit that has already ended means nothing here may block: work is only started in the
    // background.
    const bool wait = ! limit.hasEnded();

    // A prepare pages in the "Grunge" tables whatever the type, and waits for them: automation
    // may switch to it on the audio thread at any block from then on, long before a read in the
    // background would have finished on a busy machine.
    if (type == grungeType || everyType)
    {
        if (wait)
            TransistorTables::pageIn (limit);
        else
            TransistorTables::pageInInBackground();
    }

    // Every type but "Tube" reports ready here, whether or not the "Grunge" tables have finished
    // paging in.
    if (type != tubeType)
    {
        // The process keeps one model for every instance: loading it at prepare (generating its
        // files first where they are missing) lets automation switch to "Tube" later without
        // anything watching the type.
        if (everyType)
            triodeEngine.loadModelInBackground();
        return true;
    }

    // Without a wait, it starts the load and reports whether the model was already in memory.
    if (! wait)
    {
        triodeEngine.loadModelInBackground();
        return triodeEngine.isModelLoaded();
    }
    return triodeEngine.waitForModel (limit);
}

bool KST_TubeDistortion::isWaitingForTypeData() const noexcept
{
    return getReal (typeParam) == tubeType && ! triodeEngine.isModelLoaded();
}

void KST_TubeDistortion::reset()
{
    // Zeroes the five coefficients of each shared filter, then clears the state of both paths'
    // filters. onBeginStep recomputes the coefficients before any step uses them.
    for (auto* c : { lowPass, highPass })
        for (int i = 0; i < 5; ++i)
            c[i] = 0.0;
    for (int p = 0; p < 2; ++p)
    {
        pathLowPass[p].clear();
        pathHighPass[p].clear();
    }

    // The smoothed values jump straight to the current parameter values, so nothing glides after a
    // reset.
    smoothedLowCut = getReal (lowcutParam);
    smoothedHighCut = getReal (highcutParam);
    const float m0 = getNormalised (drywetCh0Param), m1 = getNormalised (drywetCh1Param);
    // Mix gains start at the curve values of the raw mix parameters, in the order dry0, wet0,
    // dry1, wet1.
    mixGains[0] = dryWetCurve (1.0f - m0);
    mixGains[1] = dryWetCurve (m0);
    mixGains[2] = dryWetCurve (1.0f - m1);
    mixGains[3] = dryWetCurve (m1);
    crunchCoefficient = getReal (crunchParam);
    smoothedDrive = getReal (driveParam);
    // The output volume parameter is in decibels; the gain is linear.
    outputGain = kst::decibelsToGain (getReal (outputVolParam));
}

void KST_TubeDistortion::updateFilters() noexcept
{
    // This is a second-order bilinear design with k = tan(pi * fc / fs) and the sqrt(2) damping
    // term. Example: fc = fs / 4 gives k = 1 and n = 2 + sqrt(2), about 3.414, so the low-pass b0
    // is about 0.293, a1 is 0 and a2 is about 0.172. The low-pass gain at DC is 4k^2 / 4k^2 = 1.
    constexpr double pi = 3.14159265359, root2 = 1.41421356237;
    const auto inverseRate = (double) inverseSampleRate;

    auto k = std::tan (pi * smoothedHighCut * inverseRate);
    auto n = 1.0 + root2 * k + k * k;
    lowPass[0] = k * k / n;
    lowPass[1] = 2.0 * k * k / n;
    lowPass[2] = k * k / n;
    lowPass[3] = 2.0 * (k * k - 1.0) / n;
    lowPass[4] = (1.0 - root2 * k + k * k) / n;

    k = std::tan (pi * smoothedLowCut * inverseRate);
    n = 1.0 + root2 * k + k * k;
    // The high-pass numerator 1, -2, 1 sums to 0, so its DC gain is 0.
    highPass[0] = 1.0 / n;
    highPass[1] = -2.0 / n;
    highPass[2] = 1.0 / n;
    highPass[3] = 2.0 * (k * k - 1.0) / n;
    highPass[4] = (1.0 - root2 * k + k * k) / n;
}

void KST_TubeDistortion::smoothMixAndGain (float outputTarget) noexcept
{
    // Called once per sample while gains move, so a mix gain closes 0.8% of its distance per
    // sample. The output gain closes 5% per sample here, rather than per block.
    for (int i = 0; i < 4; ++i)
        mixGains[i] = kst::smoothTowards (mixGains[i], mixTargets[i], mixSmoothing);
    outputGain = nextOutputGain (outputTarget);
}

double KST_TubeDistortion::nextOutputGain (float outputTarget) const noexcept
{
    // One step of 5% towards the target: from 0 towards a target of 1 it returns 0.05.
    return outputGain - (outputGain - (double) outputTarget) * smoothing;
}

double KST_TubeDistortion::shapeDark (float x) const noexcept
{
    // The drive is applied as a factor of drive + 1, and the result is clamped to plus or minus 14
    // before the exponential.
    const auto u = clampDouble (x * (smoothedDrive + 1.0), -14.0, 14.0);
    // u times a logistic of crunch * u, which is asymmetric. With a coefficient of 1, u = 2 gives
    // about 1.762 and u = -2 about -0.238. An input of exactly 0 always gives exactly 0, which the
    // rest checks rely on.
    return u == 0.0 ? 0.0 : u / (1.0 + std::exp (-(double) crunchCoefficient * u));
}

void KST_TubeDistortion::runCircuit (float type, float x0, float x1, float (&e)[2], float drive, float crunch) noexcept
{
    // Type 1 runs the diode engine, type 2 the transistor engine and any other value the triode
    // engine.
    if (type == 1.0f)
        diodeEngine.processSample (x0, x1, e[0], e[1], drive, crunch, sampleRate);
    else if (type == 2.0f)
        transistorEngine.processSample (x0, x1, e[0], e[1], drive, 0.5f * crunch + 0.5f, sampleRate);
    else
        triodeEngine.processSample (x0, x1, e[0], e[1], drive, crunch, sampleRate);
}

double KST_TubeDistortion::filterPath (int path, double x) noexcept
{
    // Each path keeps its own filter state but shares the coefficients, low-pass first.
    return pathHighPass[path].process (pathLowPass[path].process (x, lowPass), highPass);
}

bool KST_TubeDistortion::isSwitchedOffAndSettled (float type, float outputTarget) const noexcept
{
    // Both paths all dry (off, "None", or both mixes at 0) with every mix gain at its target
    // and the output gain no longer moving.
    for (int i = 0; i < 4; ++i)
        if (! kst::isSettled (mixGains[i], mixTargets[i]) || mixTargets[i] != (i % 2 == 0 ? 1.0f : 0.0f))
            return false;

    // The type must also be one of the five known values, and the output gain must have reached
    // the point where a further step no longer changes it.
    return (type == 0.0f || type == 1.0f || type == 2.0f || type == 3.0f || type == 4.0f)
           && nextOutputGain (outputTarget) == outputGain;
}

// Switched off: each output is its input (dry gain 1, wet gain 0), and the wet side is not
// heard. What a later block needs of it keeps going: "Dark" runs its shaper through the path
// filters, the circuit types their engines and the path filters; "None" uses neither.
void KST_TubeDistortion::processSwitchedOff (const float* in0, const float* in1, int numSamples, float type) noexcept
{
    for (int p = 0; p < 2; ++p)
    {
        const auto* in = p == 0 ? in0 : in1;
        auto& out = outputs[(size_t) p];
        // An unconnected path outputs silence.
        if (in != nullptr)
            kst::copySamples (out.getWritePointer (0), in, numSamples);
        else
            out.clear (0, 0, numSamples);
    }

    auto inputAt = [] (const float* in, int i) { return in != nullptr ? in[i] : 0.0f; };

    if (type == 0.0f)
    {
        for (int p = 0; p < 2; ++p)
        {
            // A silent path through filters at rest stays at rest (the shaper maps 0 to 0).
            const auto* in = p == 0 ? in0 : in1;
            // A path whose input is silent and whose filters are at rest is skipped, because
            // shaping and filtering zeros leaves the state at zero.
            if ((in == nullptr || kst::isSilent (in, numSamples)) && pathLowPass[p].isAtRest()
                && pathHighPass[p].isAtRest())
                continue;

            // Sized to the default block, so numSamples must not exceed it.
            double shaped[KST_AudioBuffer::defaultBlockSize];
            for (int i = 0; i < numSamples; ++i)
                shaped[i] = shapeDark (inputAt (in, i));

            // The filtered values are discarded; only the filter state moves on, ready for a later
            // block that is heard.
            for (int i = 0; i < numSamples; ++i)
                filterPath (p, shaped[i]);
        }
    }
    else if (type != 4.0f)
    {
        // These are the same normalised drive and crunch that processStep feeds the circuits, so
        // the engines' states track what they would play.
        const auto drive = getNormalised (driveParam);
        const auto crunch = getNormalised (crunchParam);
        for (int i = 0; i < numSamples; ++i)
        {
            const float x0 = inputAt (in0, i), x1 = inputAt (in1, i);
            float e[2] {};
            runCircuit (type, x0, x1, e, drive, crunch);
            filterPath (0, e[0]);
            filterPath (1, e[1]);
        }
    }
}

void KST_TubeDistortion::onBeginStep (int numSamples)
{
    pullInputs (numSamples);

    block.drive = getReal (driveParam);
    const float crunch = getReal (crunchParam);
    block.type = getReal (typeParam);
    const float lowCut = getReal (lowcutParam);
    const float highCut = getReal (highcutParam);
    float m0 = getNormalised (drywetCh0Param);
    float m1 = getNormalised (drywetCh1Param);
    block.outputTarget = kst::decibelsToGain (getReal (outputVolParam));

    // A bypass value of exactly 0, or the "None" type, sets both mixes to 0, and their targets
    // make both paths fully dry.
    if (getNormalised (bypassParam) == 0.0f || block.type == 4.0f)
        m0 = m1 = 0.0f;
    mixTargets[0] = dryWetCurve (1.0f - m0);
    mixTargets[1] = dryWetCurve (m0);
    mixTargets[2] = dryWetCurve (1.0f - m1);
    mixTargets[3] = dryWetCurve (m1);

    // Drive glides 5% per block and is kept at 0.001 or above, since it divides the crunch target
    // next.
    smoothedDrive = smoothedDrive - (smoothedDrive - block.drive) * smoothing;
    if (smoothedDrive <= (double) 0.001f)
        smoothedDrive = (double) 0.001f;
    // The crunch coefficient glides 5% per block towards 0.4 * crunch / drive, with a floor of
    // 0.01. Example: crunch 1 and drive 4 give a target of 0.1.
    crunchCoefficient = crunchCoefficient - (crunchCoefficient - 0.4f * crunch / (float) smoothedDrive) * 0.05f;
    if (crunchCoefficient < 0.01f)
        crunchCoefficient = 0.01f;

    // The cutoffs stay below the Nyquist frequency, where the filters' tangent would blow up.
    const double cutoffLimit = juce::jmin (22050.0, kst::bilinearCutoffLimit ((double) sampleRate));
    // Cutoffs are kept between 6 Hz and the limit, after each has moved 5% of the way to its
    // parameter value.
    auto limitCutoff = [cutoffLimit] (double v) { return v >= cutoffLimit ? cutoffLimit : (v <= 6.0 ? 6.0 : v); };
    smoothedLowCut = limitCutoff (smoothedLowCut - (smoothedLowCut - lowCut) * smoothing);
    smoothedHighCut = limitCutoff (smoothedHighCut - (smoothedHighCut - highCut) * smoothing);
    updateFilters();

    // A null pointer marks an unconnected path, and the steps' inputAt reads it as silence.
    block.in0 = inputs[samplerPathInput] != nullptr ? inputs[samplerPathInput]->buffer.getReadPointer (0) : nullptr;
    block.in1 = inputs[oscillatorPathInput] != nullptr ? inputs[oscillatorPathInput]->buffer.getReadPointer (0)
                                                       : nullptr;
}

juce::uint32 KST_TubeDistortion::planRestingParts (int numSamples) noexcept
{
    juce::ignoreUnused (numSamples);
    // The gain steps are always offered. processStep still checks whether the gains move before it
    // skips them.
    juce::uint32 parts = 1u << gainSteps;
    for (const auto part : { samplerPathFilters, oscillatorPathFilters })
    {
        // The part number minus samplerPathFilters gives the path index, 0 or 1.
        const auto p = (size_t) (part - samplerPathFilters);
        if (pathLowPass[p].isAtRest() && pathHighPass[p].isAtRest())
            parts |= 1u << part;
    }
    // Only the meter reads the meter signal.
    if (! metersShown)
        parts |= 1u << meterSignal;
    return parts;
}

bool KST_TubeDistortion::isAtRest (int numSamples) noexcept
{
    juce::ignoreUnused (numSamples);
    return isSwitchedOffAndSettled (block.type, block.outputTarget);
}

void KST_TubeDistortion::rest (int numSamples)
{
    // Keeps the engines and filters running while the outputs carry the dry signal (see
    // processSwitchedOff).
    processSwitchedOff (block.in0, block.in1, numSamples, block.type);
    endBlock (numSamples);
}

void KST_TubeDistortion::processStep (int numSamples)
{
    const float type = block.type, outputTarget = block.outputTarget;
    const float* in0 = block.in0;
    const float* in1 = block.in1;
    auto inputAt = [] (const float* in, int i) { return in != nullptr ? in[i] : 0.0f; };
    auto* out0 = outputs[samplerPathOutput].getWritePointer (0);
    auto* out1 = outputs[oscillatorPathOutput].getWritePointer (0);
    // The circuit engines take the normalised drive and crunch, while "Dark" uses the smoothed
    // real drive and crunch coefficient.
    const double normalisedDrive = getNormalised (driveParam);
    const float normalisedCrunch = getNormalised (crunchParam);

    // Mix gains and output gain that no longer move need no step per sample.
    bool gainsMove = ! isResting (gainSteps) || nextOutputGain (outputTarget) != outputGain;
    for (int g = 0; g < 4; ++g)
        gainsMove = gainsMove || ! kst::stepsNoFurther (mixGains[g], mixTargets[g], mixSmoothing);

    // A path whose filters are at rest stays there while its shaped signal is 0 (the
    // sampler path without a sample): it skips its filters until it carries something.
    bool pathAtRest[2] = { isResting (samplerPathFilters), isResting (oscillatorPathFilters) };

    // While a resting path's shaped signal stays exactly 0, its filters are skipped. The first
    // nonzero value wakes the path for the rest of the block.
    auto filterOrRest = [&] (int p, double e)
    {
        if (pathAtRest[p] && e == 0.0)
            return 0.0;
        pathAtRest[p] = false;
        return filterPath (p, e);
    };

    for (int i = 0; i < numSamples; ++i)
    {
        const float x[2] { inputAt (in0, i), inputAt (in1, i) };
        if (gainsMove)
            smoothMixAndGain (outputTarget);
        float y[2] {};

        if (type == 0.0f)
        {
            for (int p = 0; p < 2; ++p)
            {
                auto f = filterOrRest (p, shapeDark (x[p]));
                // A NaN from the filters becomes 0 before tanhP, which is then clamped because it
                // is unbounded.
                if (std::isnan (f))
                    f = 0.0;
                const auto z = clampDouble (tanhP (f), -14.0, 14.0);
                // The wet part is scaled by 0.88, the path's wet gain and the output gain; the dry
                // input is added with the dry gain.
                y[p] = (float) (z * 0.88 * mixGains[2 * p + 1] * outputGain + (double) (x[p] * mixGains[2 * p]));
            }
        }
        else if (type == 1.0f || type == 2.0f || type == 3.0f)
        {
            float e[2] {};
            runCircuit (type, x[0], x[1], e, (float) normalisedDrive, normalisedCrunch);
            // A fixed level per circuit: 1.2 for "Over", 0.95 for "Grunge" and 0.5 for "Tube".
            const double scale = type == 1.0f ? 1.2 : (type == 2.0f ? 0.95 : 0.5);

            double f[2] { filterOrRest (0, e[0]), filterOrRest (1, e[1]) };
            // "Over" moves the output gain a second step in this sample, so it approaches its
            // target twice as often.
            if (type == 1.0f && gainsMove)
                outputGain = nextOutputGain (outputTarget);

            for (int p = 0; p < 2; ++p)
                y[p] = (float) ((double) (float) (scale * f[p]) * mixGains[2 * p + 1] * outputGain
                                + (double) (x[p] * mixGains[2 * p]));
        }
        else if (type == 4.0f)
        {
            // "None" mixes the input with itself. Once its targets settle at dry 1 and wet 0, each
            // output equals its input.
            for (int p = 0; p < 2; ++p)
                y[p] = (float) (x[p] * mixGains[2 * p + 1] * outputGain + (double) (x[p] * mixGains[2 * p]));
        }

        out0[i] = y[0];
        out1[i] = y[1];
    }

    endBlock (numSamples);
}

void KST_TubeDistortion::endBlock (int numSamples) noexcept
{
    const float drive = block.drive;
    const float* in0 = block.in0;
    const float* in1 = block.in1;
    auto inputAt = [] (const float* in, int i) { return in != nullptr ? in[i] : 0.0f; };

    // Both path outputs are marked as carrying signal, whichever step wrote them.
    outputs[samplerPathOutput].setNotClear();
    outputs[oscillatorPathOutput].setNotClear();

    // The meter signal: the input shaped by the unsmoothed drive, through its own filters.
    if (isResting (meterSignal))
        return;

    auto* meter = outputs[meterOutput].getWritePointer (0);
    for (int i = 0; i < numSamples; ++i)
    {
        const float x0 = inputAt (in0, i), x1 = inputAt (in1, i);
        // The meter drives the sampler path by 3 times and the oscillator path by 0.8 times the
        // unsmoothed drive.
        float a0 = 3.0f * drive * x0, a1 = 0.8f * drive * x1;
        if (std::isnan (a0))
            a0 = 0.0f;
        if (std::isnan (a1))
            a1 = 0.0f;
        const auto q0 = (double) (float) tanhP (a0), q1 = (double) (float) tanhP (a1);
        // The meter has its own filter state but uses the path filters' coefficients.
        const auto r0 = meterHighPass[0].process (meterLowPass[0].process (q0, lowPass), highPass);
        const auto r1 = meterHighPass[1].process (meterLowPass[1].process (q1, lowPass), highPass);
        const auto level0 = (float) (x0 * mixGains[0] + r0 * mixGains[1] * outputGain);
        const auto level1 = (float) (x1 * mixGains[2] + r1 * mixGains[3] * outputGain);
        // Both paths' levels are weighted by their wet gain and the output gain, summed and scaled
        // by 0.9.
        meter[i] = (float) (0.9 * (mixGains[3] * outputGain * level1 + mixGains[1] * outputGain * level0));
    }
    outputs[meterOutput].setNotClear();

    const auto rms = outputs[meterOutput].getRMSLevel (0, 0, numSamples);
    // The meter level closes 1% of its distance to this block's RMS per block.
    meterLevel = meterLevel - (meterLevel - rms) * 0.01f;
    // A level that is not a number starts again from silence.
    if (std::isnan (meterLevel))
        meterLevel = 0.0f;
    // Published for other threads; getMeterValue reads it.
    publishedMeterLevel.store (meterLevel, std::memory_order_relaxed);
}
