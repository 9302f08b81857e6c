// The circuit side of the tube distortion: the resampler, the engine frame, the diode clipper
// and the transistor stage with its generated tables.
#include <gtest/gtest.h>

#include "SoundCheck.h"
#include "dsp/circuits/KST_DiodeClipper.h"
#include "dsp/circuits/KST_Resampler.h"
#include "dsp/circuits/KST_TransistorStage.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace
{
    // Returns its input unchanged, so a frame built on it shows only the frame's own resampling
    // delay and gain.
    struct IdentityStage
    {
        double processSample (int, double x) noexcept { return x; }
    };

    struct IdentityCircuit : CircuitFrame<IdentityStage>
    {
        explicit IdentityCircuit (CircuitParameters& p) : CircuitFrame<IdentityStage> (p) {}
        // The identity stage has no controls, so nothing is mapped.
        void mapControls (const CircuitParameters&, IdentityStage&) noexcept override {}
    };

    // Outputs 1 on both paths whenever its block asks for processing.
    struct ConstantProcessor
    {
        explicit ConstantProcessor (CircuitParameters& p) : parameters (p) {}
        // Ignores both inputs. Both outputs are 1 when processingMode is 1 and 0 otherwise.
        void process (double, double, double& y0, double& y1) noexcept
        {
            y0 = y1 = parameters.processingMode == 1 ? 1.0 : 0.0;
        }
        CircuitParameters& parameters;
    };

    struct ConstantEngine : CircuitEngine<ConstantProcessor, CircuitParameters>
    {
        // Sets processingMode to 1 on every control write, so the engine's output shows only its
        // own gain applied to a constant 1.
        void writeControls (CircuitParameters& block, float, float) noexcept override { block.processingMode = 1; }
    };

    // Feeds each input value to both paths, one sample at a time. It checks that the two outputs
    // are equal and keeps the first.
    template <typename Engine>
    std::vector<float> runEngine (Engine& engine, const std::vector<float>& input, float rate, float drive = 0.5f,
                                  float crunch = 0.5f)
    {
        std::vector<float> output;
        for (auto x : input)
        {
            float y0 = 0.0f, y1 = 0.0f;
            engine.processSample (x, x, y0, y1, drive, crunch, rate);
            EXPECT_EQ (y0, y1);
            output.push_back (y0);
        }
        return output;
    }

    std::vector<float> sineInput (int length, double frequency, double rate, double amplitude)
    {
        std::vector<float> v ((size_t) length);
        // A sine starting at phase 0, with frequency and rate in the same units.
        for (int i = 0; i < length; ++i)
            v[(size_t) i] = (float) (amplitude * std::sin (2.0 * M_PI * frequency * i / rate));
        return v;
    }

    // The largest absolute value from index from onward, or 0 when that range is empty.
    float peakOf (const std::vector<float>& v, size_t from = 0)
    {
        float peak = 0.0f;
        for (size_t i = from; i < v.size(); ++i)
            peak = std::max (peak, std::abs (v[i]));
        return peak;
    }
}

TEST (TubeResampler, RatioOneIsASixSampleDelay)
{
    const auto kernel = SincResampler::makeKernel();
    RingBuffer1024 in, out;
    double phase = 0.0;
    std::vector<double> pushed;
    for (int i = 0; i < 200; ++i)
    {
        // A sine plus a ramp, so no delay other than the right one can match.
        const double x = std::sin (i * 0.37) + 0.1 * i;
        pushed.push_back (x);
        in.push (x);
        // With both ratios at 1, each input yields exactly one output.
        ASSERT_EQ (SincResampler::process (kernel, in, out, 1.0, 1.0, phase), 1);
        const double y = out.pop();
        // The first six outputs are 0, and after that output i equals input i - 6.
        const double expected = i >= 6 ? pushed[(size_t) i - 6] : 0.0;
        ASSERT_NEAR (y, expected, 1e-9) << i;
    }
}

TEST (TubeResampler, UpConversionPushesFourOrFiveValuesPerInput)
{
    struct Case
    {
        double hostRate;
        int low, high;
    };
    // The ratio is 192000 / hostRate. It is exactly 4 at 48 kHz and exactly 2 at 96 kHz. At 44.1
    // kHz it is about 4.354, so the count alternates between 4 and 5.
    for (const auto c : { Case { 48000.0, 4, 4 }, Case { 44100.0, 4, 5 }, Case { 96000.0, 2, 2 } })
    {
        const auto kernel = SincResampler::makeKernel();
        RingBuffer1024 in, out;
        double phase = 0.0;
        int total = 0;
        bool sawLow = false, sawHigh = false;
        for (int i = 0; i < 441; ++i)
        {
            in.push (0.0);
            const int k = SincResampler::process (kernel, in, out, 1.0, 192000.0 / c.hostRate, phase);
            ASSERT_TRUE (k == c.low || k == c.high) << c.hostRate << " " << k;
            sawLow |= k == c.low;
            sawHigh |= k == c.high;
            total += k;
            // Drains the output after each step so the ring never fills over the 441 steps.
            while (out.available() > 0)
                out.pop();
        }
        EXPECT_TRUE (sawLow && sawHigh) << c.hostRate;
        // At 44.1 kHz, 441 inputs give 441 × 4.354 ≈ 1920 outputs, within one.
        EXPECT_NEAR (total, 441.0 * 192000.0 / c.hostRate, 1.0) << c.hostRate;
    }
}

TEST (TubeResampler, DownConversionKeepsAConstantLevel)
{
    const auto kernel = SincResampler::makeKernel();
    RingBuffer1024 in, out;
    double phase = 0.0;
    double last = 0.0;
    for (int i = 0; i < 100; ++i)
    {
        for (int j = 0; j < 4; ++j)
            in.push (1.0);
        // Four inputs in, one output out. A constant 1 must come out near 1 once the kernel is
        // full.
        ASSERT_EQ (SincResampler::process (kernel, in, out, 4.0, 0.25, phase), 1);
        last = out.pop();
    }
    EXPECT_NEAR (last, 1.0, 1e-3);
}

TEST (TubeResampler, KernelEndAndDelayedRead)
{
    const auto kernel = SincResampler::makeKernel();
    // kernel[0] is exactly 1. Reading at 3071.25 gives 0.75 of entry 3071, as if the entry after
    // it were 0.
    EXPECT_DOUBLE_EQ (kernel[0], 1.0);
    EXPECT_DOUBLE_EQ (SincResampler::kernelAt (kernel, 3071.25), 0.75 * kernel[3071]);

    RingBuffer1024 ring;
    for (int i = 1; i <= 40; ++i)
    {
        // pushDelayed returns the value pushed 12 calls earlier, and 0 until more than 12 values
        // have been pushed.
        const double y = ring.pushDelayed (i);
        EXPECT_EQ (y, i > 12 ? i - 12 : 0.0) << i;
    }
}

TEST (TubeFrame, ImpulsePeaksTwelveHostSamplesLater)
{
    for (const float rate : { 44100.0f, 48000.0f, 96000.0f, 192000.0f })
    {
        CircuitParameters block;
        block.processingMode = 1;
        block.rateIndex = 2;
        block.hostRate = (int) rate;
        IdentityCircuit circuit (block);

        std::vector<double> out;
        for (int i = 0; i < 64; ++i)
        {
            double y0 = 0.0, y1 = 0.0;
            // A small constant keeps the path active after the impulse.
            circuit.process (i == 0 ? 1.0 : 1e-9, 0.0, y0, y1);
            // The second path gets 0 in, so it must give exactly 0 out.
            EXPECT_EQ (y1, 0.0);
            out.push_back (y0);
        }
        const auto peak = std::max_element (out.begin(), out.end(),
                                            [] (double a, double b) { return std::abs (a) < std::abs (b); });
        // At every host rate, the largest output magnitude falls at index 12.
        EXPECT_EQ (peak - out.begin(), 12) << rate;
    }
}

TEST (TubeFrame, EngineFadesInLinearlyOverATwentiethOfTheRate)
{
    for (const float rate : { 44100.0f, 48000.0f })
    {
        ConstantEngine engine;
        // A tenth of a second of constant input. Because the processor always outputs 1, the
        // output is the fade gain alone.
        const auto out = runEngine (engine, std::vector<float> ((size_t) rate / 10, 0.5f), rate);
        const int length = (int) rate / 20;
        for (int n = 0; n < (int) out.size(); ++n)
            ASSERT_FLOAT_EQ (out[(size_t) n], (float) std::min (1.0, 20.0 * n / rate)) << rate << " " << n;
        // The ramp's last sample, at n = length - 1, is still just below 1.
        EXPECT_FLOAT_EQ (out[(size_t) length - 1], (float) (20.0 * (length - 1) / rate));
    }
}

TEST (TubeDiodeClipper, SilenceInGivesSilenceOut)
{
    DiodeClipperEngine engine;
    // 2000 samples of silence must give a peak of exactly 0, not merely a small one.
    const auto out = runEngine (engine, std::vector<float> (2000, 0.0f), 44100.0f);
    EXPECT_EQ (peakOf (out), 0.0f);
}

TEST (TubeDiodeClipper, LimitsSoftlyAndStaysFinite)
{
    struct Case
    {
        float rate;
    };
    for (const float rate : { 44100.0f, 48000.0f, 96000.0f, 192000.0f })
    {
        DiodeClipperEngine quiet, loud;
        const int length = (int) rate / 5;
        // Both runs use drive 1 and crunch 0.5. The second sine has 40 times the first one's
        // amplitude.
        const auto small = runEngine (quiet, sineInput (length, 200.0, rate, 0.05), rate, 1.0f, 0.5f);
        const auto large = runEngine (loud, sineInput (length, 200.0, rate, 2.0), rate, 1.0f, 0.5f);
        for (auto v : large)
            ASSERT_TRUE (std::isfinite (v));
        // Peaks are measured over the second half only, from a tenth of a second in.
        const auto from = (size_t) length / 2;
        EXPECT_GT (peakOf (small, from), 0.0f);
        EXPECT_TRUE (tolvane_test::hasSound (small, rate)) << rate;
        // 40 times the input gives far less than 40 times the output.
        EXPECT_LT (peakOf (large, from), 10.0f * peakOf (small, from)) << rate;
    }
}

TEST (TubeDiodeClipper, SolveFallsBackToThePredictionOnANaNCurrent)
{
    DiodeClipperDiode diode;
    // Two small currents first give the diode a prediction to fall back on.
    diode.solve (192000, 1e-7);
    diode.solve (192000, 2e-7);
    const auto expected = diode.prediction;
    // A NaN current returns the previous prediction exactly, and the prediction stays finite.
    EXPECT_EQ (diode.solve (192000, std::nan ("")), expected);
    EXPECT_TRUE (std::isfinite (diode.prediction));
}

// Plain Newton from the prediction would leave the table for |v / nVt| far above 700 on such a
// current and give up; the bracketed solve stays inside and finds the diodes' voltage, which
// grows only logarithmically with the current.
TEST (TubeDiodeClipper, SolveFindsTheVoltageOfAnAbsurdCurrent)
{
    for (const double current : { 1e30, -1e30, 1.0, -1.0 })
    {
        DiodeClipperDiode diode;
        diode.solve (192000, 1e-7);
        diode.solve (192000, 2e-7);
        const double v = diode.solve (192000, current);
        // The expected voltage comes from the asinh form with the constants written here. A
        // current of 1 gives 0.0453 × asinh(3.97e8) ≈ 0.93 V, and 1e30 gives about 4.06 V, with
        // the sign of the current.
        const double expected = std::copysign (0.0453 * std::asinh (std::abs (current) * 2.0 / (2.0 * 2.52e-9)),
                                               current);
        EXPECT_NEAR (v, expected, 0.05) << current;
        EXPECT_TRUE (std::isfinite (diode.prediction)) << current;
    }
}

TEST (TubeDiodeClipper, SinhTableMatchesTheRule)
{
    // 1000001 entries. Arguments of ±100 match std::sinh exactly, and a negative argument returns
    // the negated value.
    EXPECT_EQ (diodeSinhTable().size(), 1000001u);
    EXPECT_EQ (diodeSinh (100.0, true), std::sinh (100.0));
    EXPECT_EQ (diodeSinh (-100.0, true), -std::sinh (100.0));
    // A point between grid entries is only required to be within 1e-9.
    EXPECT_NEAR (diodeSinh (-0.53217, true), std::sinh (-0.53217), 1e-9);
    EXPECT_EQ (diodeSinh (0.0, true), 0.0);
}

// Shared by every instance of the process: one table, every entry exactly the library's sinh,
// and its memory read-only once built, so that nothing can write it.
TEST (TubeDiodeClipper, SinhTableIsOneReadOnlyTableOfExactValues)
{
    const auto& table = diodeSinhTable();
    EXPECT_EQ (&diodeSinhTable(), &table);
    ASSERT_EQ (table.size(), 1000001u);
    for (std::size_t j = 0; j < table.size(); ++j)
        ASSERT_EQ (table.data()[j], std::sinh ((int) j / 10000.0)) << j;

    // The mappings of the process, as "start-end perms ...": the table's must not be writable.
    const auto first = reinterpret_cast<std::uintptr_t> (table.data());
    const auto last = reinterpret_cast<std::uintptr_t> (table.data() + table.size() - 1);
    std::ifstream maps ("/proc/self/maps");
    std::string line;
    int covering = 0;
    while (std::getline (maps, line))
    {
        std::uintptr_t start = 0, end = 0;
        char permissions[5] {};
        // Skips lines that don't parse and mappings that don't overlap the table's first-to-last
        // element range.
        if (std::sscanf (line.c_str(), "%lx-%lx %4s", &start, &end, permissions) != 3 || end <= first || start > last)
            continue;
        ++covering;
        // The second permission character is 'w' when a mapping is writable, so here it must be
        // '-'.
        EXPECT_EQ (permissions[1], '-') << line;
    }
    // At least one mapping must cover the table, so an unreadable maps file makes the test fail.
    EXPECT_GE (covering, 1);
}

TEST (TubeTransistorTables, GridsReproduceTheTellingValues)
{
    const auto& t = TransistorTables::get();
    ASSERT_EQ (t.size, TransistorTableRules::fileValues);

    struct Case
    {
        int row, column;
        double i1, i2;
    };
    const Case cases[] {
        { 0, 0, -6.737e-14, 6.734e-14 },    { 0, 500, -6.737e-14, 6.734e-14 }, { 0, 1000, -6.737e-14, 6.734e-14 },
        { 800, 0, 2.576e-9, 5.152e-7 },     { 800, 1000, 2.576e-9, 5.152e-7 }, { 900, 0, 4.564e-7, 9.128e-5 },
        { 900, 1000, 4.564e-7, 9.128e-5 },  { 1000, 0, 7.349e-6, 1.47e-3 },    { 1000, 500, 1.811e-4, 1.215e-3 },
        { 1000, 1000, 8.526e-4, 2.358e-4 },
    };
    for (const auto& c : cases)
    {
        // Each current must be within 0.1% of its listed value.
        EXPECT_NEAR (t.baseCurrent (c.row, c.column) / c.i1, 1.0, 1e-3) << c.row << "," << c.column;
        EXPECT_NEAR (t.collectorCurrent (c.row, c.column) / c.i2, 1.0, 1e-3) << c.row << "," << c.column;
    }

    // The grid solves the equations it stands for, to about eight digits.
    for (const int row : { 300, 850, 950, 1000 })
        for (const int column : { 0, 333, 1000 })
        {
            // Row a maps to x = -0.64 + 0.00139a and column b to y = -10 + 0.0095b. Row 1000 is x
            // = 0.75 and column 1000 is y = -0.5.
            const double x = -0.64 + row * 0.00139, y = -10.0 + column * 0.0095;
            const double ib = t.baseCurrent (row, column), ic = t.collectorCurrent (row, column);
            // The two voltages are the grid point less the drops caused by both currents. The
            // exponential equations below, with the constants written here, must then give the
            // grid's own currents back.
            const double vbe = x - 77.218530842777234 * ib - 48.03440423109929 * ic;
            const double vbc = y - 29.184126611679055 * ib + 4790.996479931269 * ic;
            const double ebe = std::exp (vbe / 0.026), ebc = std::exp (vbc / 0.026);
            const double ibEq = 6.734e-15 / 200.0 * (ebe - 1.0) + 6.734e-15 / 0.1 * (ebc - 1.0);
            const double icEq = 6.734e-15 * (ebe - ebc) - 6.734e-15 / 0.1 * (ebc - 1.0);
            EXPECT_NEAR (ib, ibEq, 1e-8 * std::abs (ibEq) + 1e-22) << row << "," << column;
            EXPECT_NEAR (ic, icEq, 1e-8 * std::abs (icEq) + 1e-22) << row << "," << column;
        }
}

// The compiled-in tables are what the rules give now, bit for bit, in the layout the stage
// reads: a stale or misassembled build shows up here.
TEST (TubeTransistorTables, CompiledInDataIsWhatTheRulesGive)
{
    const auto& t = TransistorTables::get();
    ASSERT_EQ (t.size, TransistorTableRules::fileValues);

    // solveColumn fills column b as interleaved pairs: the base current at 2a and the collector
    // current at 2a + 1.
    std::vector<double> column (2 * 1001);
    for (const int b : { 0, 1, 517, 999, 1000 })
    {
        TransistorTableRules::solveColumn (b, column.data());
        for (int a = 0; a < 1001; ++a)
        {
            ASSERT_EQ (t.baseCurrent (a, b), column[(size_t) (2 * a)]) << a << "," << b;
            ASSERT_EQ (t.collectorCurrent (a, b), column[(size_t) (2 * a + 1)]) << a << "," << b;
        }
    }

    // Index m stands for -25 + 0.00045m, so m = 0 is -25 and m = 100000 is 20. Indices 55555 and
    // 55556 straddle 0, at -0.00025 and 0.0002.
    for (const int m : { 0, 1, 31337, 55555, 55556, 99999, 100000 })
        EXPECT_EQ (t.clipCurve[m], TransistorTableRules::solveClipCurrent (-25.0 + m * 0.00045)) << m;
}

TEST (TubeTransistorTables, ClippingCurveReproducesTheTellingValues)
{
    const auto* curve = TransistorTables::get().clipCurve;
    // Both ends of the curve, at -25 and at 20, must match to about 2e-17.
    EXPECT_NEAR (curve[0], -0.1039247015774012, 2e-17);
    EXPECT_NEAR (curve[100000], 0.08250257964214999, 2e-17);
    EXPECT_EQ (TransistorTableRules::solveClipCurrent (0.0), 0.0);
    for (const double u : { 1e-6, 0.0002, 0.3, 4.0 })
    {
        // Odd symmetry must hold exactly, not just approximately.
        EXPECT_EQ (TransistorTableRules::solveClipCurrent (-u), -TransistorTableRules::solveClipCurrent (u));
        const double i = TransistorTableRules::solveClipCurrent (u);
        // The current must solve 232.915i + 0.0453 asinh(i / 5.04e-9) = u, within a relative error
        // of 1e-14.
        EXPECT_NEAR (232.9154458465151 * i + 0.0453 * std::asinh (i / (2.0 * 2.52e-9)), u, 1e-14 * std::max (1.0, u));
    }
}

TEST (TubeTransistorStage, CrunchMapsThroughThePowerCache)
{
    // The cache answers what the power itself is, whichever of base and exponent changed
    // since the last call, and when neither did.
    PowerCache power;
    for (double exponent : { 1.2, 0.5, 1.2, 2.0 })
        for (double base : { 0.0, 0.25, 0.5, 0.5, 0.999, 1.0, 0.25 })
            EXPECT_EQ (power (base, exponent), std::pow (base, exponent)) << base << " ^ " << exponent;

    // Crunch 0 reaches the engine as 0.5, raised to the power 1.2.
    TransistorStageEngine engine;
    // Six thousand samples at 44.1 kHz with drive and crunch both at 0.5. Stage 0's toneControl is
    // read afterwards.
    runEngine (engine, std::vector<float> (6000, 0.1f), 44100.0f, 0.5f, 0.5f);
    EXPECT_NEAR (engine.getCurrentProcessor().getStage (0).toneControl, std::pow (0.5, 1.2), 1e-12);
}

TEST (TubeTransistorStage, SilenceInSilenceOutAndAPathStopsAfterTheSound)
{
    TransistorStageEngine engine;
    // A fresh engine fed silence must give a peak of exactly 0.
    EXPECT_EQ (peakOf (runEngine (engine, std::vector<float> (2000, 0.0f), 48000.0f)), 0.0f);

    const auto sound = runEngine (engine, sineInput (9600, 110.0, 48000.0, 0.5), 48000.0f);
    for (auto v : sound)
        ASSERT_TRUE (std::isfinite (v));
    // The peak is taken from sample 4800 on, a tenth of a second in.
    EXPECT_GT (peakOf (sound, 4800), 0.01f);
    EXPECT_TRUE (tolvane_test::hasSound (sound, 48000.0));

    // After the sound the output keeps decaying towards 0.
    const auto tail = runEngine (engine, std::vector<float> (48000 * 8, 0.0f), 48000.0f);
    const auto late = std::abs (tail.back());
    // After eight seconds of silence, the last value must be below a fifth of the value one second
    // in, and below 1e-4.
    EXPECT_LT (late, 0.2f * std::abs (tail[48000]));
    EXPECT_LT (late, 1e-4f);
}
