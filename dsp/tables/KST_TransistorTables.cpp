#include "dsp/tables/KST_TransistorTables.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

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
}

namespace TransistorTableRules
{
    void solveTransistor (double x, double y, double& vbe, double& vbc, double& ib, double& ic) noexcept
    {
        // Newton on the junction voltages, starting from the caller's guess (the neighbouring
        // grid point); steps are limited so the exponentials cannot run away.
        for (int iteration = 0; iteration < 200; ++iteration)
        {
            const auto ebe = std::exp (vbe / thermal), ebc = std::exp (vbc / thermal);
            ib = saturation / betaF * (ebe - 1.0) + saturation / betaR * (ebc - 1.0);
            ic = saturation * (ebe - ebc) - saturation / betaR * (ebc - 1.0);

            const auto r1 = vbe - x - k11 * ib - k12 * ic;
            const auto r2 = vbc - y - k21 * ib - k22 * ic;
            const auto dIbBe = saturation / betaF * ebe / thermal, dIbBc = saturation / betaR * ebc / thermal;
            const auto dIcBe = saturation * ebe / thermal, dIcBc = -saturation * ebc / thermal - dIbBc;
            const auto j11 = 1.0 - k11 * dIbBe - k12 * dIcBe, j12 = -k11 * dIbBc - k12 * dIcBc;
            const auto j21 = -k21 * dIbBe - k22 * dIcBe, j22 = 1.0 - k21 * dIbBc - k22 * dIcBc;
            const auto det = j11 * j22 - j12 * j21;

            auto d1 = (r1 * j22 - r2 * j12) / det;
            auto d2 = (j11 * r2 - j21 * r1) / det;
            const auto largest = std::max (std::abs (d1), std::abs (d2));
            if (largest > 0.02)
            {
                d1 *= 0.02 / largest;
                d2 *= 0.02 / largest;
            }
            vbe -= d1;
            vbc -= d2;
            if (largest < 1e-14)
                break;
        }

        const auto ebe = std::exp (vbe / thermal), ebc = std::exp (vbc / thermal);
        ib = saturation / betaF * (ebe - 1.0) + saturation / betaR * (ebc - 1.0);
        ic = saturation * (ebe - ebc) - saturation / betaR * (ebc - 1.0);
    }

    double solveClipCurrent (double u) noexcept
    {
        if (u == 0.0)
            return 0.0;

        const auto magnitude = std::abs (u);
        // Diode voltage v with R*Is2*sinh(v/n) + v = |u|: convex and rising, so Newton from an
        // upper bound converges from above.
        const auto rIs = clipResistor * clipSaturationPair;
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
            const auto f = clipResistor * current + clipEmission * std::asinh (current / clipSaturationPair)
                           - magnitude;
            const auto slope = clipResistor
                               + clipEmission / std::sqrt (clipSaturationPair * clipSaturationPair + current * current);
            current -= f / slope;
        }
        return u < 0.0 ? -current : current;
    }

    void solveColumn (int b, double* pairs) noexcept
    {
        // At the lowest row the junctions are far in reverse, where the voltages equal the port
        // coordinates.
        const auto y = gridYStart + b * gridYStep;
        double vbe = gridXStart, vbc = y;
        for (int a = 0; a < gridSize; ++a)
        {
            double ib = 0.0, ic = 0.0;
            solveTransistor (gridXStart + a * gridXStep, y, vbe, vbc, ib, ic);
            pairs[2 * a] = ib;
            pairs[2 * a + 1] = ic;
        }
    }

    std::vector<double> makeTables()
    {
        std::vector<double> values (fileValues);
        std::vector<double> column (2 * (std::size_t) gridSize);
        for (int b = 0; b < gridSize; ++b)
        {
            solveColumn (b, column.data());
            for (int a = 0; a < gridSize; ++a)
            {
                const auto pair = 2 * ((std::size_t) a * gridSize + (std::size_t) b);
                values[pair] = column[2 * (std::size_t) a];
                values[pair + 1] = column[2 * (std::size_t) a + 1];
            }
        }

        for (int m = 0; m < curveSize; ++m)
            values[gridValues + (std::size_t) m] = solveClipCurrent (curveStart + m * curveStep);
        return values;
    }

    bool writeSource (const std::string& path)
    {
        const auto values = makeTables();
        auto* file = std::fopen (path.c_str(), "w");
        if (file == nullptr)
            return false;

        bool complete = std::fprintf (file,
                                      "// Generated by tolvane-gen-transistor-tables from the rules of the \"Grunge\" "
                                      "circuit; do not edit.\n"
                                      "#include \"dsp/tables/KST_TransistorTableData.h\"\n\n"
                                      "alignas (64) const double kstTransistorTableData[%zu] = {\n",
                                      values.size())
                        > 0;
        // "%a" prints the exact binary value, which the compiler reads back bit for bit.
        for (std::size_t i = 0; i < values.size() && complete; ++i)
            complete = std::fprintf (file, (i % 4 == 3 || i + 1 == values.size()) ? "%a,\n" : "%a,", values[i]) > 0;
        complete = complete
                   && std::fprintf (file, "};\nconst std::size_t kstTransistorTableSize = %zu;\n", values.size()) > 0;

        return std::fclose (file) == 0 && complete;
    }
}
