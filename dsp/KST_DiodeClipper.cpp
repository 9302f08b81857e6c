/*
 * Models a diode clipping stage one sample at a time. The input is scaled, passed through two
 * high-passes and a coupling network that turns it into a current, and the diode voltage is then
 * solved with Newton steps. That voltage goes through a third-order tone filter and a second-order
 * high-pass before being mixed with the dry input. The circuit maps crunch, drive and level onto
 * the stage's fields, and the engine writes control targets into a parameter block. The diode and
 * tone filter restart their history when the rate changes.
 */
#include "dsp/KST_DiodeClipper.h"

#include <cmath>

namespace
{
    constexpr int sinhTableLast = 1000000;
    // The table holds sinh at steps of 0.0001 from 0 to 100, one million and one entries.
    constexpr double sinhTableScale = 10000.0;

    // A first-order bilinear high-pass with time constant tau.
    double highPass (double input, double& previousInput, double& previousOutput, double tau, double sampleTime) noexcept
    {
        // These are bilinear-transform coefficients. For example, tau 0.01 s at 48 kHz gives about
        // 0.999 on the input difference and 0.998 on the previous output, a corner near 16 Hz.
        const auto output = (2.0 * tau / (sampleTime + 2.0 * tau)) * (input - previousInput)
                          + ((2.0 * tau - sampleTime) / (2.0 * tau + sampleTime)) * previousOutput;
        previousInput = input;
        previousOutput = output;
        return output;
    }
}

const std::vector<double>& diodeSinhTable()
{
    // The table is built once, on the first call, by a function-local static initialiser.
    static const std::vector<double> table = []
    {
        std::vector<double> values ((size_t) sinhTableLast + 1);
        for (int j = 0; j <= sinhTableLast; ++j)
            values[(size_t) j] = std::sinh (j / sinhTableScale);
        return values;
    }();
    return table;
}

double diodeSinh (double z, bool useTable) noexcept
{
    if (! useTable)
        return std::sinh (z);

    static const auto& table = diodeSinhTable();
    // Interpolates linearly between the two entries around |z|; sinh is odd, so the sign is
    // restored at the end.
    const auto position = std::abs (z) * sinhTableScale;
    auto index = (int) position;
    double frac = position - index;
    // At 100 or beyond, the last entry, sinh(100), is returned instead of reading past the end.
    if (index >= sinhTableLast)
    {
        index = sinhTableLast - 1;
        frac = 1.0;
    }
    const auto value = (1.0 - frac) * table[(size_t) index] + frac * table[(size_t) index + 1];
    return z < 0.0 ? -value : value;
}

double DiodeClipperDiode::solve (int rate, double current) noexcept
{
    // A new rate invalidates the stored voltages, so the prediction and the last voltage restart
    // at zero; q2 is kept.
    if (rate != lastRate)
    {
        lastRate = rate;
        prediction = 0.0;
        q1 = 0.0;
    }

    // Drive 0 gives 51 kΩ; drive 1.6, which mapControls gives for drive 1, gives 851 kΩ.
    resistance = 500000.0 * drive + 51000.0;
    const auto source = current * (1.0 + drive);
    const auto capacitorFactor = capacitance * rate;

    auto residual = [&] (double v, bool useTable)
    {
        // This is the current balance at the node, and its root is the voltage. The capacitor
        // current is the second-order backward difference 1.5 v - 2 q1 + 0.5 q2 times C times
        // rate. The resistor current and the diode term 2 Is sinh(v/Vt) are added, and the driven
        // source is subtracted.
        return capacitorFactor * (1.5 * v - 2.0 * q1 + 0.5 * q2) + v / resistance
             + 2.0 * saturationCurrent * diodeSinh (v / thermalVoltage, useTable) - source;
    };

    // Newton steps use a forward-difference slope over 1e-13 V, and each update is taken from v +
    // h.
    constexpr double h = 1e-13;
    double v = prediction;
    bool converged = false;

    // The negated comparison also catches a NaN voltage.
    for (int i = 0; i < maxIterations && std::abs (v / thermalVoltage) <= 700.0; ++i)
    {
        // sinh comes from the table while |v/Vt| is within its range of 100 and is computed
        // directly beyond that. The loop stops once |v/Vt| passes 700, close to where sinh
        // overflows a double.
        const bool useTable = std::abs (v / thermalVoltage) <= 100.0;
        const auto f = residual (v, useTable);
        if (std::abs (f) < 1e-12)
        {
            converged = true;
            break;
        }
        const auto fh = residual (v + h, useTable);
        const auto slope = fh - f;
        // A zero, NaN or infinite slope ends the search without convergence.
        if (! (slope != 0.0) || ! std::isfinite (slope))
            break;
        v = (v + h) - fh * h / slope;
    }

    // Without convergence, the predicted voltage is used instead of the last Newton step.
    if (! converged)
        v = prediction;

    q2 = q1;
    // The next sample's starting guess extrapolates linearly from the last two voltages.
    prediction = 2.0 * v - q1;
    q1 = v;
    return v;
}

double DiodeClipperTone::process (int rate, double s) noexcept
{
    if (rate != lastRate)
    {
        lastRate = rate;
        // A new rate clears the filter's three past inputs and outputs.
        for (int i = 0; i < 3; ++i)
            inputs[i] = outputs[i] = 0.0;
    }

    // The coefficients are formed from shape and level on every sample, so control changes apply
    // at once.
    const auto w = shape, a = level;
    const auto B = 0.94812537955992 * w;
    const auto D = 0.94812537955992 * a * w;
    const auto E = 0.9980267153262316 * a * w * w;
    const auto F = 0.9980267153262316 * w * w;

    const auto b0 = B - 0.06147031779501272 * a - D + E - F + 0.06147031779501272;
    const auto b1 = 0.060288941474787534 * a - B + D - E + F - 0.060288941474787534;
    const auto b2 = 0.06147031779501272 * a - B + D - E + F - 0.06147031779501272;
    const auto b3 = B - 0.060288941474787534 * a - D + E - F + 0.060288941474787534;
    const auto a0 = 1.0 + 86.31786345731369 * w - 86.26746180867576 * w * w;
    const auto a1 = 256.58026438979715 * w * w - 256.6306634394072 * w - 2.8721256525896424;
    const auto a2 = 2.746882982397195 + 254.30785606215693 * w - 254.35825771079485 * w * w;
    const auto a3 = 84.04545512967344 * w * w - 83.99505608006342 * w - 0.8747571944415159;

    // A direct-form difference equation, normalised by a0.
    const auto t = (b0 * s + b1 * inputs[0] + b2 * inputs[1] + b3 * inputs[2]
                    - a1 * outputs[0] - a2 * outputs[1] - a3 * outputs[2]) / a0;

    inputs[2] = inputs[1]; inputs[1] = inputs[0]; inputs[0] = s;
    outputs[2] = outputs[1]; outputs[1] = outputs[0]; outputs[0] = t;
    return t;
}

double HighPassPair::process (double t, double T) noexcept
{
    // Two first-order high-passes with time constants tau1 and tau2, combined into one bilinear
    // second-order section. T is the sample period, and the numerator's double zero blocks DC.
    const auto product = 4.0 * tau1 * tau2;
    const auto sum = 2.0 * T * (tau1 + tau2);
    const auto norm = T * T + sum + product;
    const auto o = (product * (t - 2.0 * in1 + in2) - (2.0 * T * T - 2.0 * product) * out1
                    - (T * T - sum + product) * out2) / norm;
    in2 = in1; in1 = t;
    out2 = out1; out1 = o;
    return o;
}

double DiodeClipperStage::processSample (int rate, double x) noexcept
{
    constexpr double couplingResistor = 4700.0;
    constexpr double couplingK = 4526.935264825714;
    const auto T = 1.0 / rate;

    const auto u = inputGain * x;
    const auto h1 = highPass (u, hp1Input, hp1Output, 0.00682, T);
    const auto h2 = highPass (h1, hp2Input, hp2Output, 0.01, T);

    const auto half = T * couplingK * 0.5;
    // The coupling section is a bilinear first-order step; dividing by the 4.7 kΩ resistor turns
    // the voltage difference into the current the diode is solved for.
    const auto i = (h2 - couplingInput) / (couplingResistor * (1.0 + half)) + ((1.0 - half) / (1.0 + half)) * couplingOutput;
    couplingInput = h2;
    couplingOutput = i;

    const auto v = diode.solve (rate, i);
    const auto t = tone.process (rate, 1.25818 * v + h2);
    const auto o = outputHighPass.process (t, T);

    // mix enters squared, so mix 0.5 gives a quarter of the wet path, and mix 1 leaves only o
    // times wetGain times 2.75.
    const auto mixSquared = mix * mix;
    return x * dryGain * (1.0 - mixSquared) + o * wetGain * mixSquared * 2.75;
}

DiodeClipperCircuit::DiodeClipperCircuit (CircuitParameters& parameters)
    : CircuitFrame<DiodeClipperStage> (parameters) {}

void DiodeClipperCircuit::mapControls (const CircuitParameters& controls, DiodeClipperStage& stage) noexcept
{
    const auto c = controls.crunch, d = controls.drive, l = controls.level;
    // Drive is cubed, so drive 1 gives 1.6. Crunch 0 gives shape 1 and crunch 1 gives shape 0.
    // Level l sets the dry gain to 2 l² and the wet gain to 0.4 l.
    stage.diode.drive = 1.6 * d * d * d;
    stage.tone.shape = (1.0 - c) * (1.0 - c) * (1.0 - c);
    stage.tone.level = 1.0 - l;
    stage.dryGain = 2.0 * l * l;
    stage.wetGain = 0.4 * l;
    stage.mix = controls.mix;
}

void DiodeClipperEngine::writeControls (CircuitParameters& block, float drive, float crunch) noexcept
{
    block.processingMode = 1;
    block.crunchTarget = crunch;
    block.driveTarget = drive;
    // The level passes through float, so it is 0.6f widened to double, not the double 0.6.
    block.levelTarget = (double) 0.6f;
    block.mixTarget = 1.0;
}
