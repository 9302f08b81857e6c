#pragma once

#include "dsp/KST_CircuitEngine.h"
#include "dsp/KST_DiodeClipper.h"

#include <vector>

// The transistor currents and the clipping curve of the "Grunge" circuit, generated from the
// circuit's equations once per process (on first use) and shared read-only by every instance.
struct TransistorTables
{
    static constexpr int gridSize = 1001;
    static constexpr double gridXStart = -0.64, gridXStep = 0.00139;
    static constexpr double gridYStart = -10.0, gridYStep = 0.0095;
    static constexpr int curveSize = 100001;
    static constexpr double curveStart = -25.0, curveStep = 0.00045;

    // Row-major [a][b] at a * 1001 + b: X = -0.64 + a * 0.00139, Y = -10 + b * 0.0095.
    std::vector<double> baseCurrent;       // I1
    std::vector<double> collectorCurrent;  // I2
    // Current through the series resistor and diode pair for u = -25 + m * 0.00045 volts.
    std::vector<double> clipCurve;

    static const TransistorTables& get();

    // The transistor's base and collector currents at the port coordinates (X, Y).
    static void solveTransistor (double x, double y, double& vbe, double& vbc, double& ib, double& ic) noexcept;
    // The clipping block's current at total voltage u.
    static double solveClipCurrent (double u) noexcept;
};

// c^e, recomputed only when the base or the exponent changes.
struct PowerCache
{
    double operator() (double base, double exponent) noexcept;
    double lastBase = -1.0, lastExponent = 0.0, lastResult = 0.0;
};

// One path of the "Grunge" circuit at the model rate.
class TransistorStage
{
public:
    TransistorStage();
    double processSample (int rate, double x) noexcept;

    PowerCache power;
    HighPassPair inputHighPass { 0.014399407407407408, 0.047 };

    // Amplifier block, starting at the circuit's resting operating point.
    double state[3] { -0.655481753, -4.06590807, 4.72138982 };
    double previousInput = 0.0;
    double previousSupply = 9.0;
    double previousBaseCurrent = 2.0960507e-6;
    double previousCollectorCurrent = 0.00041921015;

    double driveInputs[2] {}, driveOutputs[2] {};
    double driveControl = 0.5;   // w

    double clipState[2] {};
    double clipPreviousInput = 0.0, clipPreviousCurrent = 0.0;

    double toneInputs[2] {}, toneOutputs[2] {};
    double toneControl = 0.5;    // k

    double level = 1.0;   // P
    double mix = 1.0;     // O
    HighPassPair outputHighPass { 0.038454545454545457, 0.1 };

private:
    double amplifier (double h) noexcept;
    double driveNetwork (double a) noexcept;
    double clipper (double b) noexcept;
    double toneFilter (double q) noexcept;

    const TransistorTables& tables;
};

class TransistorStageCircuit : public CircuitFrame<TransistorStage>
{
public:
    explicit TransistorStageCircuit (CircuitParameters& parameters);

protected:
    void mapControls (const CircuitParameters& controls, TransistorStage& stage) noexcept override;
};

class TransistorStageEngine : public CircuitEngine<TransistorStageCircuit, CircuitParameters>
{
protected:
    void writeControls (CircuitParameters& block, float drive, float crunch) noexcept override;
};
