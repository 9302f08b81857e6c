#pragma once

// The tables of the "Grunge" circuit and the rules they follow: the transistor's base and
// collector currents on a 1001 x 1001 grid of port coordinates, and the current of the
// clipping block on 100,001 voltages. The tables are generated at build time by
// tools/gen_transistor_tables.cpp from these rules, as a C++ source file that any compiler
// builds, and compiled into the program.
//
// Plain C++ without the framework, so that the command-line generator can build it alone.

#include <cstddef>
#include <string>
#include <vector>

namespace TransistorTableRules
{
    constexpr int gridSize = 1001;
    constexpr double gridXStart = -0.64, gridXStep = 0.00139;
    constexpr double gridYStart = -10.0, gridYStep = 0.0095;
    constexpr int curveSize = 100001;
    constexpr double curveStart = -25.0, curveStep = 0.00045;

    // The table data holds the (base, collector) current pairs, row-major (pair [a][b] at
    // 2 * (a * 1001 + b), X = -0.64 + a * 0.00139, Y = -10 + b * 0.0095), then the clipping
    // curve (entry m for u = -25 + m * 0.00045 volts).
    constexpr std::size_t gridValues = 2 * (std::size_t) gridSize * gridSize;
    constexpr std::size_t fileValues = gridValues + (std::size_t) curveSize;

    // The transistor's base and collector currents at the port coordinates (X, Y), by Newton
    // on the junction voltages from the caller's guess, which receives the solution.
    void solveTransistor (double x, double y, double& vbe, double& vbc, double& ib, double& ic) noexcept;

    // The clipping block's current at total voltage u.
    double solveClipCurrent (double u) noexcept;

    // One column b of the grid: the pairs of rows 0 to 1000, written to pairs[2 * a] and
    // pairs[2 * a + 1]. Each point starts from the solution of the row below it.
    void solveColumn (int b, double* pairs) noexcept;

    // Everything the table data holds, in its order.
    std::vector<double> makeTables();

    // Writes the C++ source that defines the table data (dsp/tables/KST_TransistorTableData.h), every
    // value as an exact hexadecimal floating literal; false when it cannot be written
    // completely.
    bool writeSource (const std::string& path);
}
