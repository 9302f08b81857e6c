/*
 * Models the "Grunge" circuit one sample at a time. On first use, TransistorTables::get solves the
 * transistor and clipping equations by Newton's method into a 1001×1001 grid of base and collector
 * currents and a 100001-point clip curve. Every TransistorStage reads these tables by
 * interpolation. processSample chains the input high-pass, amplifier, drive network, clipper, tone
 * filter and output high-pass, then mixes the result with the dry input; each block keeps its own
 * previous-sample state. TransistorStageCircuit copies the shared controls into a stage, and
 * TransistorStageEngine writes the control targets.
 */
#include "dsp/KST_TransistorStage.h"

#include <algorithm>
#include <cmath>

namespace
{
    // Port feedback of the amplifier block (ohms) and the transistor's Ebers-Moll constants.
    constexpr double k11 = -77.218530842777234, k12 = -48.03440423109929;
    constexpr double k21 = -29.184126611679055, k22 = 4790.996479931269;
    constexpr double saturation = 6.734e-15, betaF = 200.0, betaR = 0.1, thermal = 0.026;

    // The clipping block: series resistor and anti-parallel diodes.
    constexpr double clipResistor = 232.9154458465151;
    constexpr double clipEmission = 0.0453;
    constexpr double clipSaturationPair = 2.0 * 2.52e-9;

    // Index and fraction of a table position, clamped to the table's last interval.
    void tablePosition (double position, int lastInterval, int& index, double& frac) noexcept
    {
        // Negative or NaN positions read entry 0. Positions past the last interval read the final
        // entry: 1500 on the 1001-point grid gives index 999 with frac 1, which is entry 1000.
        if (! (position >= 0.0))
        {
            index = 0;
            frac = 0.0;
            return;
        }
        const auto floored = std::floor (position);
        if (floored > lastInterval)
        {
            index = lastInterval;
            frac = 1.0;
            return;
        }
        index = (int) floored;
        frac = position - floored;
    }

    double bilinear (const std::vector<double>& grid, int ax, int by, double fx, double fy) noexcept
    {
        constexpr int n = TransistorTables::gridSize;
        const auto at = [&] (int a, int b) { return grid[(size_t) (a * n + b)]; };
        // Index a steps along X and index b along Y, matching the a * 1001 + b storage.
        return ((1.0 - fx) * at (ax, by) + fx * at (ax + 1, by)) * (1.0 - fy)
             + ((1.0 - fx) * at (ax, by + 1) + fx * at (ax + 1, by + 1)) * fy;
    }
}

void TransistorTables::solveTransistor (double x, double y, double& vbe, double& vbc, double& ib, double& ic) noexcept
{
    // Newton on the junction voltages, starting from the caller's guess (the neighbouring grid
    // point); steps are limited so the exponentials cannot run away.
    for (int iteration = 0; iteration < 200; ++iteration)
    {
        const auto ebe = std::exp (vbe / thermal), ebc = std::exp (vbc / thermal);
        ib = saturation / betaF * (ebe - 1.0) + saturation / betaR * (ebc - 1.0);
        ic = saturation * (ebe - ebc) - saturation / betaR * (ebc - 1.0);

        const auto r1 = vbe - x - k11 * ib - k12 * ic;
        const auto r2 = vbc - y - k21 * ib - k22 * ic;
        const auto dIbBe = saturation / betaF * ebe / thermal, dIbBc = saturation / betaR * ebc / thermal;
        // dIcBc also includes -dIbBc because the collector current subtracts the reverse base
        // current.
        const auto dIcBe = saturation * ebe / thermal, dIcBc = -saturation * ebc / thermal - dIbBc;
        const auto j11 = 1.0 - k11 * dIbBe - k12 * dIcBe, j12 = -k11 * dIbBc - k12 * dIcBc;
        const auto j21 = -k21 * dIbBe - k22 * dIcBe, j22 = 1.0 - k21 * dIbBc - k22 * dIcBc;
        const auto det = j11 * j22 - j12 * j21;

        auto d1 = (r1 * j22 - r2 * j12) / det;
        // The 2×2 Newton step, solved by Cramer's rule from the Jacobian j and the residuals r.
        auto d2 = (j11 * r2 - j21 * r1) / det;
        const auto largest = std::max (std::abs (d1), std::abs (d2));
        // Scaling both components keeps the step's direction: d1 = 0.1 and d2 = 0.05 become 0.02
        // and 0.01.
        if (largest > 0.02)
        {
            d1 *= 0.02 / largest;
            d2 *= 0.02 / largest;
        }
        vbe -= d1;
        vbc -= d2;
        // Convergence is judged on the unclamped step size; if it never drops below 1e-14, the
        // voltages after 200 iterations stand.
        if (largest < 1e-14)
            break;
    }

    // The currents are recomputed so they match the voltages returned to the caller, which seed
    // the next grid point.
    const auto ebe = std::exp (vbe / thermal), ebc = std::exp (vbc / thermal);
    ib = saturation / betaF * (ebe - 1.0) + saturation / betaR * (ebc - 1.0);
    ic = saturation * (ebe - ebc) - saturation / betaR * (ebc - 1.0);
}

double TransistorTables::solveClipCurrent (double u) noexcept
{
    if (u == 0.0)
        return 0.0;

    const auto magnitude = std::abs (u);
    // Diode voltage v with R*Is2*sinh(v/n) + v = |u|: convex and rising, so Newton from an
    // upper bound converges from above.
    const auto rIs = clipResistor * clipSaturationPair;
    // Both candidates make f non-negative: |u| makes the sinh term positive, and the asinh value
    // makes it equal to |u|. The smaller candidate is therefore the closer upper bound.
    auto v = std::min (magnitude, clipEmission * std::asinh (magnitude / rIs));
    for (int i = 0; i < 200; ++i)
    {
        const auto f = rIs * std::sinh (v / clipEmission) + v - magnitude;
        const auto slope = rIs * std::cosh (v / clipEmission) / clipEmission + 1.0;
        const auto step = f / slope;
        v -= step;
        if (std::abs (step) <= 1e-16 * std::max (1.0, std::abs (v)))
            break;
    }

    // Polish in terms of the current itself, the form the curve is defined by.
    auto current = clipSaturationPair * std::sinh (v / clipEmission);
    for (int i = 0; i < 4; ++i)
    {
        const auto f = clipResistor * current + clipEmission * std::asinh (current / clipSaturationPair) - magnitude;
        // Slope of R·i + n·asinh(i/Is2); the derivative of the asinh term is n/√(Is2² + i²).
        const auto slope = clipResistor + clipEmission / std::sqrt (clipSaturationPair * clipSaturationPair + current * current);
        current -= f / slope;
    }
    // The curve is odd, so negative voltages reuse the positive solution with its sign flipped.
    return u < 0.0 ? -current : current;
}

const TransistorTables& TransistorTables::get()
{
    // A function-local static is built only once, even under concurrent first calls, so the first
    // caller pays for about a million Newton solves.
    static const TransistorTables tables = []
    {
        TransistorTables t;
        t.baseCurrent.resize ((size_t) (gridSize * gridSize));
        t.collectorCurrent.resize ((size_t) (gridSize * gridSize));

        // Each column is solved from the lowest row upwards, each point starting from the one
        // below it; at the lowest row the junctions are far in reverse, where the voltages equal
        // the port coordinates.
        for (int b = 0; b < gridSize; ++b)
        {
            // Across the 1001 points, X spans -0.64 to 0.75 V and Y spans -10 to -0.5 V.
            const auto y = gridYStart + b * gridYStep;
            double vbe = gridXStart, vbc = y;
            for (int a = 0; a < gridSize; ++a)
            {
                double ib = 0.0, ic = 0.0;
                solveTransistor (gridXStart + a * gridXStep, y, vbe, vbc, ib, ic);
                t.baseCurrent[(size_t) (a * gridSize + b)] = ib;
                t.collectorCurrent[(size_t) (a * gridSize + b)] = ic;
            }
        }

        t.clipCurve.resize ((size_t) curveSize);
        for (int m = 0; m < curveSize; ++m)
            t.clipCurve[(size_t) m] = solveClipCurrent (curveStart + m * curveStep);
        return t;
    }();
    return tables;
}

double PowerCache::operator() (double base, double exponent) noexcept
{
    // The comparison is exact: any change in either argument recomputes std::pow.
    if (base != lastBase || exponent != lastExponent)
    {
        lastBase = base;
        lastExponent = exponent;
        lastResult = std::pow (base, exponent);
    }
    return lastResult;
}

// Constructing the first stage triggers the table build.
TransistorStage::TransistorStage() : tables (TransistorTables::get()) {}

double TransistorStage::amplifier (double h) noexcept
{
    static constexpr double A[3][3] {
        { 0.9931680893008865, -0.005603352309442401, -0.0005206592360383534 },
        { -1.0534302341751673, -0.07452532354375412, -0.09581462072114752 },
        { -5.2065923603969005e-05, -5.096522378785497e-05, 0.9998945279671986 } };
    static constexpr double bIn[3] { 0.003415955349556916, 0.526715117087584, 2.603296180199411e-05 };
    static constexpr double bSupply[3] { -0.0026034404231099293, -0.47909964799312704, 2.6688630307220655e-05 };
    static constexpr double c1[3] { 55.218530842777234, -29.184126611679055, -0.0014424291778576514 };
    static constexpr double c2[3] { 26.03440423109929, 4790.996479931269, -0.2668863030722065 };
    constexpr double supply = 9.0;

    double z[3];
    for (int r = 0; r < 3; ++r)
        z[r] = A[r][0] * state[0] + A[r][1] * state[1] + A[r][2] * state[2]
             + bIn[r] * (h + previousInput) + bSupply[r] * (supply + previousSupply)
             + c1[r] * previousBaseCurrent + c2[r] * previousCollectorCurrent;

    // These are the amplifier's port coordinates for the table: X is the input minus the first
    // state's prediction, and Y is the second prediction.
    const auto x = h - z[0];
    const auto y = z[1];
    int ax = 0, by = 0;
    double fx = 0.0, fy = 0.0;
    // Dividing by 1.39/1000 (gridXStep) and 9.5/1000 (gridYStep) gives fractional grid indices;
    // out-of-range coordinates clamp to the table edge.
    tablePosition ((x - TransistorTables::gridXStart) * 1000.0 / 1.39, TransistorTables::gridSize - 2, ax, fx);
    tablePosition ((y - TransistorTables::gridYStart) * 1000.0 / 9.5, TransistorTables::gridSize - 2, by, fy);

    const auto i1 = bilinear (tables.baseCurrent, ax, by, fx, fy);
    const auto i2 = bilinear (tables.collectorCurrent, ax, by, fx, fy);

    // The states take the predicted values plus the contribution of the table currents, and these
    // currents feed the next sample's prediction.
    for (int r = 0; r < 3; ++r)
        state[r] = z[r] + c1[r] * i1 + c2[r] * i2;

    previousInput = h;
    previousBaseCurrent = i1;
    previousCollectorCurrent = i2;
    return h - state[0] - state[1] - state[2];
}

double TransistorStage::driveNetwork (double a) noexcept
{
    constexpr double K = 4.974406677643524e-05;
    const auto w = driveControl;
    const auto E = 9.168826388232544 * w * w;
    const auto a0 = 8.644913917892444 * w + 1.0 - E;
    const auto b0 = 9.600000000000001 * w + 1.0 - E;
    const auto b1 = K - 19.19952245695895 * w + 18.33765277646509 * w * w;
    const auto b2 = 9.599522456958947 * w - 0.9999502559332236 - E;
    const auto a2 = 10.5546085390665 * w - 0.9999502559332236 - E;

    // The coefficients are quadratic in w, and the output is normalised by a0.
    const auto y = (b0 * a + b1 * driveInputs[0] + b2 * driveInputs[1] - b1 * driveOutputs[0] - a2 * driveOutputs[1]) / a0;
    driveInputs[1] = driveInputs[0]; driveInputs[0] = a;
    driveOutputs[1] = driveOutputs[0]; driveOutputs[0] = y;
    // The output gain runs from 0.4 at w = 0 to 1 at w = 1.
    return y * (0.4 + 0.6 * w);
}

double TransistorStage::clipper (double b) noexcept
{
    const auto z0 = 0.7887906241012363 * clipState[0] - 0.2112093758987634 * clipState[1]
                  + 0.1056046879493816 * (b + clipPreviousInput) - clipResistor * clipPreviousCurrent;
    const auto z1 = -0.004493816508484472 * clipState[0] + 0.9955061834915157 * clipState[1]
                  + 0.002246908254242143 * (b + clipPreviousInput) + 0.5851323578756064 * clipPreviousCurrent;

    int index = 0;
    double frac = 0.0;
    // z0 is the voltage the clip curve is indexed by. Dividing by 45/100000 (curveStep) gives its
    // position, clamped to the curve's -25 to 20 V range.
    tablePosition ((z0 - TransistorTables::curveStart) * 100000.0 / 45.0, TransistorTables::curveSize - 2, index, frac);
    const auto j = (1.0 - frac) * tables.clipCurve[(size_t) index] + frac * tables.clipCurve[(size_t) index + 1];

    // Both states are corrected by the interpolated current, which is kept for the next sample's
    // prediction.
    clipState[0] = z0 - clipResistor * j;
    clipState[1] = z1 + 0.5851323578756064 * j;
    clipPreviousInput = b;
    clipPreviousCurrent = j;
    return clipState[0];
}

double TransistorStage::toneFilter (double q) noexcept
{
    const auto k = toneControl;
    const auto b0 = 0.6754501747565896 * k + 0.003712059165748678;
    const auto b1 = 0.0001265949991806628 - 1.35000701589231 * k;
    const auto b2 = 0.6743669486369489 * k - 0.003585464166568015;
    // The poles are fixed; only the numerator follows k.
    constexpr double a1 = -1.956229466591808, a2 = 0.9565591410688413;

    const auto t = b0 * q + b1 * toneInputs[0] + b2 * toneInputs[1] - a1 * toneOutputs[0] - a2 * toneOutputs[1];
    toneInputs[1] = toneInputs[0]; toneInputs[0] = q;
    toneOutputs[1] = toneOutputs[0]; toneOutputs[0] = t;
    return t;
}

double TransistorStage::processSample (int rate, double x) noexcept
{
    // rate must be non-zero, since T = 1/rate feeds both high-passes.
    const auto T = 1.0 / rate;
    const auto h = inputHighPass.process (x, T);
    const auto a = amplifier (h);
    const auto b = driveNetwork (a);
    const auto q = clipper (b);
    const auto t = toneFilter (q);
    const auto o = outputHighPass.process (t, T);

    const auto mixSquared = mix * mix;
    // Level is cubed and mix is squared. Mix 1 with level 1 gives 3·o, mix 0 gives 3·x, and mix
    // 0.5 gives 2.25·x + 0.75·o.
    return level * level * level * ((1.0 - mixSquared) * 3.0 * x + mixSquared * 3.0 * o);
}

TransistorStageCircuit::TransistorStageCircuit (CircuitParameters& sharedParameters)
    : CircuitFrame<TransistorStage> (sharedParameters) {}

void TransistorStageCircuit::mapControls (const CircuitParameters& controls, TransistorStage& stage) noexcept
{
    stage.driveControl = controls.drive;
    // Tone follows crunch^1.2 through the cached pow, so an unchanged crunch costs no std::pow
    // call.
    stage.toneControl = stage.power (controls.crunch, 1.2);
    stage.mix = controls.mix;
    stage.level = controls.level;
}

void TransistorStageEngine::writeControls (CircuitParameters& block, float drive, float crunch) noexcept
{
    // The level and mix targets are fixed at 1; only drive and crunch come from the caller.
    block.processingMode = 1;
    block.crunchTarget = crunch;
    block.driveTarget = drive;
    block.levelTarget = 1.0;
    block.mixTarget = 1.0;
}
