#pragma once

// The triode model files: for each tube type and model rate a pair of raw grids of
// 1001 x 1001 single-precision floats (little-endian, row-major, no header). Row r stands for
// the stage's grid input g = -50 + r/10 volts, column c for the previous cathode voltage
// k = c * 0.007 volts. The first file holds the plate voltage, the second the cathode voltage
// one model sample later.
//
// Plain C++ without the framework. The files are written by the plug-in's own writer
// (writeModelFiles in KST_TriodeModels.h), the command-line generator's too.

#include <atomic>
#include <string>
#include <vector>

namespace TriodeModelFiles
{
    constexpr int gridSize = 1001;
    constexpr long long fileSize = (long long) gridSize * gridSize * 4; // 4,008,004 bytes
    constexpr double gridStart = -50.0, gridStep = 0.1;
    constexpr double cathodeStep = 0.007;

    // "tube_data_b_1.blob" and the like for a tube type 0..3, a model rate of 48, 96, 192 or
    // 384 kHz and the first (1) or second (2) file of the pair; empty for anything else.
    std::string fileName (int tubeType, int modelRate, int which);

    // The common-cathode stage the tables describe: a triode after Koren's equations with a
    // plate resistor to the supply and a bypassed cathode resistor.
    struct StageCircuit
    {
        double mu, exponent, kg1, kp, kvb;
        double supply, plateResistor, cathodeResistor, cathodeCapacitor;
    };
    StageCircuit circuitFor (int tubeType);

    // Plate current (A) of the triode for grid-cathode and plate-cathode voltages.
    double plateCurrent (const StageCircuit& circuit, double gridCathode, double plateCathode) noexcept;

    // One model sample of the stage: from grid input g and the previous cathode voltage k, the
    // plate voltage and the new cathode voltage.
    void stageStep (const StageCircuit& circuit, double sampleTime, double g, double k, double& plate,
                    double& newCathode, double& currentGuess) noexcept;

    // Both grids of one tube type at one model rate. A generation in the background gives up
    // (returning false) soon after `stop` is set.
    bool makeTables (int tubeType, int modelRate, std::vector<float>& plate, std::vector<float>& cathode,
                     const std::atomic<bool>* stop = nullptr);

}
