#pragma once

#include "dsp/circuits/KST_CircuitEngine.h"

#include <cstddef>
#include <limits>

// sinh(j / 10000) for j = 0 .. 1,000,000, built once per process on first use and shared by
// every instance; never written after it is built.
struct DiodeSinhTable
{
    const double* data() const noexcept { return values; }
    std::size_t size() const noexcept { return count; }

    const double* values = nullptr;
    std::size_t count = 0;
};
const DiodeSinhTable& diodeSinhTable();

// sinh(z) with |z| <= 100 read from the table (linear interpolation), the library beyond.
double diodeSinh (double z, bool useTable) noexcept;

// The diode pair with its capacitor and resistor, solved per sample by Newton iteration.
struct DiodeClipperDiode
{
    // A solve that has not converged after this many steps falls back to the prediction. The
    // bracketed iteration needs far fewer: one or two from a good prediction, a few dozen when
    // it has to halve its way out of a poor one.
    static constexpr int maxIterations = 60;

    double solve (int rate, double current) noexcept;

    double prediction = 0.0;
    double q1 = 0.0, q2 = 0.0;
    double capacitance = 5.1e-11;
    double resistance = 51000.0;
    double saturationCurrent = 2.52e-9;
    double thermalVoltage = 0.0453;
    int lastRate = 0;
    double drive = 1.0; // p

private:
    // 1 / resistance for conductanceDrive and 1 / thermalVoltage for inverseThermalSource
    // (NaN: none yet).
    double conductance = 0.0, conductanceDrive = std::numeric_limits<double>::quiet_NaN();
    double inverseThermal = 0.0, inverseThermalSource = std::numeric_limits<double>::quiet_NaN();
};

// The third-order tone network after the diode.
struct DiodeClipperTone
{
    double process (int rate, double s) noexcept;

    double inputs[3] {}, outputs[3] {};
    int lastRate = 0;
    double shape = 0.0; // w
    double level = 0.5; // a

private:
    // Coefficients for coefficientShape and coefficientLevel (NaN: none yet).
    double coefficientShape = std::numeric_limits<double>::quiet_NaN(), coefficientLevel = 0.0;
    double b[4] {}, inverseA0 = 1.0, a1 = 0.0, a2 = 0.0, a3 = 0.0;
};

// Two cascaded bilinear first-order high-passes with time constants tau1 and tau2.
struct HighPassPair
{
    HighPassPair (double t1, double t2) : tau1 (t1), tau2 (t2) {}

    // Inline: both circuits call it twice per model sample.
    double process (double t, double sampleTime) noexcept
    {
        if (sampleTime != coefficientTime)
        {
            coefficientTime = sampleTime;
            const auto T = sampleTime;
            product = 4.0 * tau1 * tau2;
            sum = 2.0 * T * (tau1 + tau2);
            inverseNorm = 1.0 / (T * T + sum + product);
            feedback1 = 2.0 * T * T - 2.0 * product;
            feedback2 = T * T - sum + product;
        }

        const auto o = (product * (t - 2.0 * in1 + in2) - feedback1 * out1 - feedback2 * out2) * inverseNorm;
        in2 = in1;
        in1 = t;
        out2 = out1;
        out1 = o;
        return o;
    }

    double tau1, tau2;
    double in1 = 0.0, in2 = 0.0, out1 = 0.0, out2 = 0.0;

private:
    // Terms for the sample time coefficientTime (0: none yet).
    double coefficientTime = 0.0, product = 0.0, sum = 0.0, inverseNorm = 1.0, feedback1 = 0.0, feedback2 = 0.0;
};

// One path of the "Over" circuit at the model rate.
class DiodeClipperStage
{
public:
    double processSample (int rate, double x) noexcept;

    double inputGain = 1.5;
    double hp1Input = 0.0, hp1Output = 0.0;
    double hp2Input = 0.0, hp2Output = 0.0;
    double couplingInput = 0.0, couplingOutput = 0.0;
    DiodeClipperDiode diode;
    DiodeClipperTone tone;
    HighPassPair outputHighPass { 0.032811188811188816, 1.0 };
    double wetGain = 0.5;
    double dryGain = 1.0;
    double mix = 1.0;

private:
    void updateRateConstants (int rate) noexcept;

    // Filter terms that only depend on the model rate, for constantsRate (0: none yet).
    int constantsRate = 0;
    double sampleTime = 0.0, highPassGain[2] {}, highPassPole[2] {}, couplingScale = 1.0, couplingPole = 0.0;
};

class DiodeClipperCircuit : public CircuitFrame<DiodeClipperStage>
{
public:
    explicit DiodeClipperCircuit (CircuitParameters& parameters);

    // Maps the smoothed controls into a stage with the fields of DiodeClipperStage.
    template <typename Stage>
    static void mapInto (const CircuitParameters& controls, Stage& stage) noexcept
    {
        const auto c = controls.crunch, d = controls.drive, l = controls.level;
        stage.diode.drive = 1.6 * d * d * d;
        stage.tone.shape = (1.0 - c) * (1.0 - c) * (1.0 - c);
        stage.tone.level = 1.0 - l;
        stage.dryGain = 2.0 * l * l;
        stage.wetGain = 0.4 * l;
        stage.mix = controls.mix;
    }

protected:
    void mapControls (const CircuitParameters& controls, DiodeClipperStage& stage) noexcept override;
};

class DiodeClipperEngine : public CircuitEngine<DiodeClipperCircuit, CircuitParameters>
{
protected:
    void writeControls (CircuitParameters& block, float drive, float crunch) noexcept override;
};
