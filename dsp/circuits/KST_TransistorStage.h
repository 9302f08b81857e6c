#pragma once

#include "core/framework/KST_WaitLimit.h"
#include "dsp/circuits/KST_CircuitEngine.h"
#include "dsp/circuits/KST_DiodeClipper.h"
#include "dsp/tables/KST_TransistorTables.h"

#include <cstddef>
#include <limits>

// The transistor currents and the clipping curve of the "Grunge" circuit: read-only data
// compiled into the program (see KST_TransistorTables.h), shared by every instance.
struct TransistorTables
{
    static constexpr int gridSize = TransistorTableRules::gridSize;
    static constexpr int curveSize = TransistorTableRules::curveSize;

    // The (base, collector) current pairs: pair [a][b] at 2 * (a * 1001 + b), the two currents
    // side by side so that one lookup reads both from the same cache lines.
    const double* currents = nullptr;
    // Current through the series resistor and diode pair for u = -25 + m * 0.00045 volts.
    const double* clipCurve = nullptr;
    // Number of doubles compiled in (TransistorTableRules::fileValues when the build is right).
    std::size_t size = 0;

    double baseCurrent (int a, int b) const noexcept { return currents[2 * (a * gridSize + b)]; } // I1
    double collectorCurrent (int a, int b) const noexcept { return currents[2 * (a * gridSize + b) + 1]; } // I2

    static const TransistorTables& get() noexcept;

    // Never on a real-time thread. The tables are read from the program's file the first time
    // each page is touched (again after the system dropped it from memory), which takes far
    // longer than a block may: these bring every page in before the audio thread reads them.
    // pageIn() does it on the calling thread. pageInInBackground hands the work to a thread of
    // its own and returns at once; pageIn (limit) does too, and then waits until the pages are
    // in (true) or the limit ends the wait. All are cheap once the tables are in memory.
    static void pageIn() noexcept;
    static void pageInInBackground();
    static bool pageIn (const KST_WaitLimit& limit);
    // Whether every page of the tables is in memory now (false where that cannot be asked).
    static bool isInMemory() noexcept;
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
    double driveControl = 0.5; // w

    double clipState[2] {};
    double clipPreviousInput = 0.0, clipPreviousCurrent = 0.0;

    double toneInputs[2] {}, toneOutputs[2] {};
    double toneControl = 0.5; // k

    double level = 1.0; // P
    double mix = 1.0; // O
    HighPassPair outputHighPass { 0.038454545454545457, 0.1 };

private:
    double amplifier (double h) noexcept;
    double driveNetwork (double a) noexcept;
    double clipper (double b) noexcept;
    double toneFilter (double q) noexcept;

    const TransistorTables& tables;

    // The sample time for sampleTimeRate (0: none yet).
    int sampleTimeRate = 0;
    double sampleTime = 0.0;

    // Drive network coefficients for driveCoefficientControl (NaN: none yet), divided by a0;
    // b1 also multiplies the previous output.
    double driveCoefficientControl = std::numeric_limits<double>::quiet_NaN();
    double driveB0 = 0.0, driveB1 = 0.0, driveB2 = 0.0, driveA2 = 0.0, driveGain = 0.0;

    // Tone filter coefficients for toneCoefficientControl (NaN: none yet).
    double toneCoefficientControl = std::numeric_limits<double>::quiet_NaN();
    double toneB0 = 0.0, toneB1 = 0.0, toneB2 = 0.0;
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
