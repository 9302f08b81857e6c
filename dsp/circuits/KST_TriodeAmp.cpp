/*
 * Models a two-path tube amplifier. On each path, a triode stage reads its output from a loaded
 * model and an optional tone stack filters it, both at the model rate, inside a sinc rate
 * converter when the host rate differs. An optional low shelf then runs at the host rate, and the
 * result is mixed against a delayed dry signal. process fetches the model from the store on each
 * call and resets both stages when it changes; it outputs zeros while no model is available.
 */
#include "dsp/circuits/KST_TriodeAmp.h"

#include <cmath>

void TriodeStage::useModel (const TriodeModel& newModel) noexcept
{
    static constexpr double outputScales[4] { 0.18, 0.19, 0.20, 0.21 };
    model = &newModel;
    tubeType = newModel.tubeType;
    outputScale = outputScales[juce::jlimit (0, 3, tubeType)];
    inputScale = 45.0;
    cathodeVoltage = newModel.restingCathode;
    restingPlate = newModel.restingPlate;
}

void ToneStack::updateCoefficients (int rate, double L, double M, double T) noexcept
{
    // lastRate starts at 0, so the first call with a real rate builds the coefficients. After
    // that, only a changed control or rate rebuilds them.
    if (L == lastBass && M == lastMiddle && T == lastTreble && rate == lastRate)
        return;

    constexpr double C1 = 470e-12, C2 = 22e-9, C3 = 22e-9;
    constexpr double R1 = 220e3, R2 = 1e6, R3 = 22e3, R4 = 33e3;
    // Bass enters as its fifth power: bass 0.5 acts as 0.03125 in the component terms.
    const auto t = T, m = M, l = std::pow (L, 5.0);

    // b1..b3 and a1..a3 are the coefficients of s, s² and s³, built from the fixed components and
    // the three control positions. The numerator has no constant term.
    const auto b1 = t * C1 * R1 + m * C3 * R3 + l * (C1 * R2 + C2 * R2) + (C1 * R3 + C2 * R3);
    const auto b2 = t * (C1 * C2 * R1 * R4 + C1 * C3 * R1 * R4) - m * m * (C1 * C3 * R3 * R3 + C2 * C3 * R3 * R3)
                    + m * (C1 * C3 * R1 * R3 + C1 * C3 * R3 * R3 + C2 * C3 * R3 * R3)
                    + l * (C1 * C2 * R1 * R2 + C1 * C2 * R2 * R4 + C1 * C3 * R2 * R4)
                    + l * m * (C1 * C3 * R2 * R3 + C2 * C3 * R2 * R3)
                    + (C1 * C2 * R1 * R3 + C1 * C2 * R3 * R4 + C1 * C3 * R3 * R4);
    const auto b3 = l * m * (C1 * C2 * C3 * R1 * R2 * R3 + C1 * C2 * C3 * R2 * R3 * R4)
                    - m * m * (C1 * C2 * C3 * R1 * R3 * R3 + C1 * C2 * C3 * R3 * R3 * R4)
                    + m * (C1 * C2 * C3 * R1 * R3 * R3 + C1 * C2 * C3 * R3 * R3 * R4) + t * C1 * C2 * C3 * R1 * R3 * R4
                    - t * m * C1 * C2 * C3 * R1 * R3 * R4 + t * l * C1 * C2 * C3 * R1 * R2 * R4;
    const auto a0 = 1.0;
    const auto a1 = (C1 * R1 + C1 * R3 + C2 * R3 + C2 * R4 + C3 * R4) + m * C3 * R3 + l * (C1 * R2 + C2 * R2);
    const auto a2 = m * (C1 * C3 * R1 * R3 - C2 * C3 * R3 * R4 + C1 * C3 * R3 * R3 + C2 * C3 * R3 * R3)
                    + l * m * (C1 * C3 * R2 * R3 + C2 * C3 * R2 * R3) - m * m * (C1 * C3 * R3 * R3 + C2 * C3 * R3 * R3)
                    + l * (C1 * C2 * R2 * R4 + C1 * C2 * R1 * R2 + C1 * C3 * R2 * R4 + C2 * C3 * R2 * R4)
                    + (C1 * C2 * R1 * R4 + C1 * C3 * R1 * R4 + C1 * C2 * R3 * R4 + C1 * C2 * R1 * R3 + C1 * C3 * R3 * R4
                       + C2 * C3 * R3 * R4);
    const auto a3 = l * m * (C1 * C2 * C3 * R1 * R2 * R3 + C1 * C2 * C3 * R2 * R3 * R4)
                    - m * m * (C1 * C2 * C3 * R1 * R3 * R3 + C1 * C2 * C3 * R3 * R3 * R4)
                    + m * (C1 * C2 * C3 * R3 * R3 * R4 + C1 * C2 * C3 * R1 * R3 * R3 - C1 * C2 * C3 * R1 * R3 * R4)
                    + l * C1 * C2 * C3 * R1 * R2 * R4 + C1 * C2 * C3 * R1 * R3 * R4;

    // c = 2 · rate is the bilinear transform's scale, and each polynomial multiplies out to four
    // z-domain terms. Everything is divided by A0, the negated z⁰ denominator term, so the
    // recursion needs no leading coefficient.
    const auto c = 2.0 * rate, c2 = c * c, c3 = c2 * c;
    A0 = -a0 - a1 * c - a2 * c2 - a3 * c3;
    A[1] = (-3.0 * a0 - a1 * c + a2 * c2 + 3.0 * a3 * c3) / A0;
    A[2] = (-3.0 * a0 + a1 * c + a2 * c2 - 3.0 * a3 * c3) / A0;
    A[3] = (-a0 + a1 * c - a2 * c2 + a3 * c3) / A0;
    B[0] = (-b1 * c - b2 * c2 - b3 * c3) / A0;
    B[1] = (-b1 * c + b2 * c2 + 3.0 * b3 * c3) / A0;
    B[2] = (b1 * c + b2 * c2 - 3.0 * b3 * c3) / A0;
    B[3] = (b1 * c - b2 * c2 + b3 * c3) / A0;

    lastBass = L;
    lastMiddle = M;
    lastTreble = T;
    lastRate = rate;
}

double ToneStack::processSample (int rate, double x) noexcept
{
    // A rate change clears the history, which belongs to the old rate's coefficients. The
    // coefficients themselves come only from updateCoefficients.
    if (rate != stateRate)
    {
        stateRate = rate;
        for (int i = 0; i < 3; ++i)
            inputs[i] = outputs[i] = 0.0;
    }

    const auto y = B[0] * x + B[1] * inputs[0] + B[2] * inputs[1] + B[3] * inputs[2] - A[1] * outputs[0]
                   - A[2] * outputs[1] - A[3] * outputs[2];
    inputs[2] = inputs[1];
    inputs[1] = inputs[0];
    inputs[0] = x;
    outputs[2] = outputs[1];
    outputs[1] = outputs[0];
    outputs[0] = y;
    return 2.0 * y;
}

double TriodeShelf::process (int rate, double x, int tubeType) noexcept
{
    // An unknown type keeps the previous corner and gain, initially 100 and 1.
    switch (tubeType)
    {
        case 0:
            corner = 118.0;
            gain = 3.325;
            break;
        case 1:
            corner = 125.0;
            gain = 3.5;
            break;
        case 2:
            corner = 137.0;
            gain = 3.675;
            break;
        case 3:
            corner = 142.0;
            gain = 3.85;
            break;
        default: break;
    }

    if (corner != cachedCorner || gain != cachedGain || rate != cachedRate)
    {
        rootGain = std::sqrt (gain);
        rootInverseGain = 1.0 / rootGain;
        // tan(π/2 − π·corner/rate) is the cotangent: corner 125 at 48000 gives about 122.
        warped = std::tan (1.570796326795 - corner * 3.14159265359 / rate);
        cachedCorner = corner;
        cachedGain = gain;
        cachedRate = rate;
    }

    const auto ge = rootGain * warped;
    // Traced at DC (constant x and y), this gives y = gain·x; with signs alternating every sample,
    // it gives y = x.
    const auto y = ((gain + ge) * x + (gain - ge) * previousInput + (ge - 1.0) * previousOutput) / (1.0 + ge);
    previousInput = x;
    previousOutput = y;
    return y;
}

TriodeAmpCircuit::TriodeAmpCircuit (TriodeAmpParameters& parametersToUse, TriodeModelStore& storeToUse)
    : parameters (parametersToUse), store (storeToUse), kernel (SincResampler::sharedKernel())
{
}

double TriodeAmpCircuit::triodeStep (int path, int rate, double x) noexcept
{
    auto& toneStack = toneStacks[path];
    auto& stage = stages[path];
    if (parameters.toneStackSwitch == 1)
        toneStack.updateCoefficients (rate, parameters.bass, parameters.middle, parameters.treble);

    const auto ua = stage.lookup (x * inputGain * stage.inputScale);
    // Example: a plate 2 above restingPlate with outputScale 0.19 gives 2 × 0.19 / 45 × 2.5 ≈
    // 0.0211.
    auto s = (ua - stage.restingPlate) * stage.outputScale / 45.0 * 2.5;
    if (parameters.toneStackSwitch == 1)
        s = toneStack.processSample (rate, s);
    return s;
}

void TriodeAmpCircuit::process (double x0, double x1, double& y0, double& y1) noexcept
{
    y0 = y1 = 0.0;
    if (parameters.processingMode != 1)
        return;

    const double inputs[2] { x0, x1 };
    // Input above the threshold wakes a path; a silent path is skipped below and outputs 0.
    for (int p = 0; p < 2; ++p)
        if (std::abs (inputs[p]) > kst_circuit::activityThreshold)
            silent[p] = false;

    // The model comes from the store, which loads it off the audio thread; until then the
    // processor is silent. A newly arrived (or changed) model starts both stages at rest.
    const auto* model = store.acquire (parameters.tubeType, parameters.rateIndex);
    if (model == nullptr)
        return;
    if (model != loaded)
    {
        loaded = model;
        stages[0].useModel (*model);
        stages[1].useModel (*model);
    }

    const int modelRate = kst_circuit::modelRateOf (parameters.rateIndex);
    const int hostRate = parameters.hostRate;

    // Smoothing runs on one call in four that gets this far: countdown 0 resets to 3, and the next
    // three calls count down. At 44100, a is 0.01 and a2 is 0.005.
    if (parameters.smoothingCountdown == 0)
    {
        parameters.smoothingCountdown = 3;
        const auto a = 441.0 / hostRate, a2 = 220.5 / hostRate;
        kst_circuit::smooth (parameters.drive, parameters.driveTarget, a);
        kst_circuit::smooth (parameters.mix, parameters.mixTarget, a);
        kst_circuit::smooth (parameters.output, parameters.outputTarget, a);
        kst_circuit::smooth (parameters.bass, parameters.bassTarget, a2);
        kst_circuit::smooth (parameters.middle, parameters.middleTarget, a2);
        kst_circuit::smooth (parameters.treble, parameters.trebleTarget, a2);
        parameters.drive11 = parameters.drive * 11.0;
        parameters.output11 = parameters.output * 11.0;
    }
    else
    {
        --parameters.smoothingCountdown;
    }

    // cachedDrive11 starts at -1, which forces the first computation. The gain rises 4 dB per step
    // of drive11 above 6, so drive 1 (drive11 11) gives 20 dB, a factor of 10.
    if (parameters.drive11 != cachedDrive11)
    {
        inputGain = std::pow (10.0, (parameters.drive11 - 6.0) * 4.0 / 20.0);
        cachedDrive11 = parameters.drive11;
    }
    if (parameters.output11 != cachedOutput11)
    {
        outputGain = 2.0 * parameters.output * parameters.output;
        cachedOutput11 = parameters.output11;
    }

    const auto m = parameters.mix;
    // Mix enters squared in both weights: mix 1 gives dry 0 and wet 0.25, and mix 0 gives dry 1
    // and wet 0.
    const auto dryWeight = 1.0 - m * m;
    const auto wetWeight = 0.25 * m * m;
    // The wet signal is divided by this and subtracted from the dry: drive 0 gives 0.75 and drive
    // 1 gives 1.25.
    const auto compensation = (2.0 * parameters.drive - 1.0) * 0.25 + 1.0;

    double outputs[2] { 0.0, 0.0 };
    for (int p = 0; p < 2; ++p)
    {
        if (silent[p])
            continue;

        const auto x = inputs[p];

        // With equal rates, the dry/wet sum itself goes through the delay. Otherwise only the dry
        // input is delayed and then mixed with the converter's output.
        if (hostRate == modelRate)
        {
            auto c = triodeStep (p, modelRate, x);
            if (parameters.shelfSwitch == 1)
                c = shelves[p].process (hostRate, c, parameters.tubeType);
            outputs[p] = dryDelays[p].pushDelayed ((x * dryWeight - c / compensation * wetWeight) * outputGain);
        }
        else
        {
            // The lambda runs the triode and tone stack at modelRate inside the converter; the
            // shelf then runs on the converter's output at hostRate.
            auto wet = paths[p].process (kernel, x, hostRate, modelRate,
                                         [this, p, modelRate] (double v) { return triodeStep (p, modelRate, v); });
            if (parameters.shelfSwitch == 1)
                wet = shelves[p].process (hostRate, wet, parameters.tubeType);
            const auto dry = dryDelays[p].pushDelayed (x);
            outputs[p] = (dryWeight * dry - wet / compensation * wetWeight) * outputGain;
        }
    }

    // A path goes silent again once its output is at or below the threshold. The negated test also
    // treats a NaN output as silent.
    for (int p = 0; p < 2; ++p)
        silent[p] = ! (std::abs (outputs[p]) > kst_circuit::activityThreshold);

    y0 = outputs[0];
    y1 = outputs[1];
}

void TriodeAmpEngine::writeControls (TriodeAmpParameters& block, float drive, float crunch) noexcept
{
    writeControlsInto (block, drive, crunch);
}

void TriodeAmpEngine::writeControlsInto (TriodeAmpParameters& block, float drive, float crunch) noexcept
{
    // Bass follows crunch and treble is 1.25 × crunch, so crunch above 0.8 asks for treble above
    // 1; middle stays at 0.5.
    block.processingMode = 1;
    block.toneStackSwitch = 1;
    block.shelfSwitch = 1;
    block.tubeType = modelTubeType;
    block.bassTarget = crunch;
    block.middleTarget = 0.5;
    block.trebleTarget = 1.25 * crunch;
    block.driveTarget = drive;
    block.outputTarget = 1.0;
    block.mixTarget = 1.0;
}
