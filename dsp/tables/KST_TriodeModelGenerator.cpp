/*
 * Builds the lookup tables of a triode gain stage and names the files they are stored in.
 * makeTables sweeps a grid where each column fixes the cathode voltage of the previous sample and
 * each row the grid voltage. For each point, stageStep solves one backward-Euler sample of the
 * stage using plateCurrent and yields the plate and cathode voltages. Rows within a column are
 * solved in order, each seeded with the previous row's current.
 */
#include "dsp/tables/KST_TriodeModelGenerator.h"

#include <algorithm>
#include <cmath>

namespace TriodeModelFiles
{
    std::string fileName (int tubeType, int modelRate, int which)
    {
        // Only tube types 0 to 3 and table 1 or 2 have names; anything else gives an empty string.
        if (tubeType < 0 || tubeType > 3 || (which != 1 && which != 2))
            return {};

        const std::string letter (1, (char) ('a' + tubeType));
        if (modelRate == 192000)
            return "tube_data_" + letter + "_" + std::to_string (which) + ".blob";

        // Tube type 2 at 96000 Hz, table 1, gives Ua_table_c_96000.blob; at 192000 it would be
        // tube_data_c_1.blob.
        if (modelRate == 48000 || modelRate == 96000 || modelRate == 384000)
            return std::string (which == 1 ? "Ua" : "Uk") + "_table_" + letter + "_" + std::to_string (modelRate)
                   + ".blob";

        return {};
    }

    StageCircuit circuitFor (int tubeType)
    {
        // Koren's 12AX7 in a 100 kOhm / 1.5 kOhm stage with a 22 uF cathode bypass. Type b's
        // supply is chosen so that its resting cathode voltage is 2.198035461574296 V; the other
        // types are the same stage at lower supplies.
        StageCircuit circuit { 100.0, 1.4, 1060.0, 600.0, 300.0, 441.8736494604975, 100000.0, 1500.0, 22e-6 };
        // Type 1 and any other value keep the supply of the initialiser.
        switch (tubeType)
        {
            case 0: circuit.supply = 300.0; break;
            case 2: circuit.supply = 400.0; break;
            case 3: circuit.supply = 350.0; break;
            default: break;
        }
        return circuit;
    }

    double plateCurrent (const StageCircuit& c, double gridCathode, double plateCathode) noexcept
    {
        if (plateCathode <= 0.0)
            return 0.0;

        const auto a = c.kp * (1.0 / c.mu + gridCathode / std::sqrt (c.kvb + plateCathode * plateCathode));
        // Softplus log(1 + e^a), written as a + log1p(e^-a) for large a so exp cannot overflow.
        const auto softPlus = a > 30.0 ? a + std::log1p (std::exp (-a)) : std::log1p (std::exp (a));
        const auto e1 = plateCathode / c.kp * softPlus;
        return e1 > 0.0 ? 2.0 * std::pow (e1, c.exponent) / c.kg1 : 0.0;
    }

    void stageStep (const StageCircuit& c, double sampleTime, double g, double k, double& plate, double& newCathode,
                    double& current) noexcept
    {
        // Backward Euler on the cathode node: C dk/dt = Ip - k/Rk. The residual
        // Ip - Ikoren(g - k', Ua - k') rises with Ip, so Newton is kept inside a shrinking bracket.
        const auto tc = sampleTime / c.cathodeCapacitor;
        // From C (k' - k) / T = Ip - k' / Rk: k' = (k + T/C * Ip) / (1 + T/(C * Rk)).
        const auto denominator = 1.0 + tc / c.cathodeResistor;
        auto residual = [&] (double ip)
        {
            const auto cathode = (k + tc * ip) / denominator;
            const auto ua = c.supply - c.plateResistor * ip;
            return ip - plateCurrent (c, g - cathode, ua - cathode);
        };

        // The current lies between 0 and the supply over the plate resistor, where the plate
        // voltage reaches 0.
        double low = 0.0, high = c.supply / c.plateResistor;
        double ip = std::clamp (current, low, high);
        for (int i = 0; i < 100; ++i)
        {
            const auto f = residual (ip);
            if (f == 0.0)
                break;
            (f > 0.0 ? high : low) = ip;

            // Forward-difference slope with a step relative to ip. A non-rising slope or a step
            // outside the bracket falls back to bisection.
            const auto h = 1e-9 * std::max (ip, 1e-6);
            const auto slope = (residual (ip + h) - f) / h;
            auto next = slope > 0.0 ? ip - f / slope : 0.5 * (low + high);
            if (! (next > low && next < high))
                next = 0.5 * (low + high);
            const auto change = std::abs (next - ip);
            ip = next;
            if (change <= 1e-16 + 1e-13 * ip)
                break;
        }

        // current keeps the solution so the next row starts Newton from it.
        current = ip;
        newCathode = (k + tc * ip) / denominator;
        plate = c.supply - c.plateResistor * ip;
    }

    bool makeTables (int tubeType, int modelRate, std::vector<float>& plate, std::vector<float>& cathode,
                     const std::atomic<bool>* stop)
    {
        const auto circuit = circuitFor (tubeType);
        const auto sampleTime = 1.0 / modelRate;
        plate.assign ((size_t) gridSize * gridSize, 0.0f);
        cathode.assign ((size_t) gridSize * gridSize, 0.0f);

        for (int column = 0; column < gridSize; ++column)
        {
            // Checked once per column; a stop returns false with the tables only partly filled.
            if (stop != nullptr && stop->load (std::memory_order_relaxed))
                return false;

            // Each column starts Newton from zero current.
            double current = 0.0;
            for (int row = 0; row < gridSize; ++row)
            {
                double ua = 0.0, k = 0.0;
                stageStep (circuit, sampleTime, gridStart + row * gridStep, column * cathodeStep, ua, k, current);
                // Row-major: index row * gridSize + column.
                plate[(size_t) (row * gridSize + column)] = (float) ua;
                cathode[(size_t) (row * gridSize + column)] = (float) k;
            }
        }
        return true;
    }
}
