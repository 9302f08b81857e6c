// The circuits' fast arithmetic against the arithmetic they were first written with: the
// diode's Newton solve with a finite-difference slope, the transistor stage's per-sample
// coefficients, divisions and floors, and the conversions' single serial chain of taps.
// Renders of a bass note and a sweep through "Over", "Grunge" and "Tube" at several host rates
// stay within 2e-7 of the reference on every sample.
//
// The diode's reference is its first solve with the cap of 50 iterations lifted. With the cap,
// that solve gave up (and took the linear prediction) on one or two samples in a hundred of a
// loud bass note: plain Newton overshoots deep into the diodes' exponential and then crawls
// back by one thermal voltage a step. Which samples it gave up on is chaotic, so no other
// slope could follow it; without the cap it converges to the root that the bracketed solve
// finds directly.
#include <gtest/gtest.h>

#include "SoundCheck.h"
#include "TestHelpers.h"

#include "dsp/circuits/KST_DiodeClipper.h"
#include "dsp/circuits/KST_TransistorStage.h"
#include "dsp/circuits/KST_TriodeAmp.h"
#include "dsp/tables/KST_TriodeModelGenerator.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

namespace reference
{
    // Two cascaded bilinear first-order high-passes, dividing by the normaliser per sample.
    struct HighPassPair
    {
        HighPassPair (double t1, double t2) : tau1 (t1), tau2 (t2) {}

        // Both bilinear high-passes are folded into one second-order section whose coefficients
        // are rebuilt from T on every call, so a new host rate takes effect at once and keeps the
        // history. The numerator t - 2 in1 + in2 is a double zero at DC: a constant input gives 0
        // there, and the output decays to zero.
        double process (double t, double T) noexcept
        {
            const auto product = 4.0 * tau1 * tau2;
            const auto sum = 2.0 * T * (tau1 + tau2);
            const auto norm = T * T + sum + product;
            const auto feedback1 = 2.0 * T * T - 2.0 * product;
            const auto feedback2 = T * T - sum + product;
            // norm = T^2 + 2T(tau1 + tau2) + 4 tau1 tau2 is the a0 of the folded section, and each
            // output is divided by it.
            const auto o = (product * (t - 2.0 * in1 + in2) - feedback1 * out1 - feedback2 * out2) / norm;
            in2 = in1;
            in1 = t;
            out2 = out1;
            out1 = o;
            return o;
        }

        double tau1, tau2;
        double in1 = 0.0, in2 = 0.0, out1 = 0.0, out2 = 0.0;
    };

    // The diode pair solved by Newton's method with a numerical slope of step 1e-13.
    struct Diode
    {
        // Solves for the diode voltage v each sample. The residual balances the capacitor current,
        // which uses the second-order backward difference 1.5v - 2q1 + 0.5q2 times
        // capacitorFactor, against the resistor current, the diode pair's sinh term and the source
        // current scaled by 1 + drive. A change of rate clears the prediction and q1 but leaves
        // q2.
        double solve (int rate, double current) noexcept
        {
            if (rate != lastRate)
            {
                lastRate = rate;
                prediction = 0.0;
                q1 = 0.0;
            }

            const auto resistance = 500000.0 * drive + 51000.0;
            const auto source = current * (1.0 + drive);
            const auto capacitorFactor = 5.1e-11 * rate;
            auto residual = [&] (double v, double z, bool useTable)
            {
                return capacitorFactor * (1.5 * v - 2.0 * q1 + 0.5 * q2) + v / resistance
                       + 2.0 * 2.52e-9 * diodeSinh (z, useTable) - source;
            };

            constexpr double h = 1e-13, thermalVoltage = 0.0453;
            double v = prediction;
            bool converged = false;
            // Newton steps start from the linear prediction. A solve that fails to converge within
            // maxIterations gives up and returns the prediction.
            for (int i = 0; i < maxIterations; ++i)
            {
                const double z = v / thermalVoltage;
                // Written as a negated <= so that a NaN voltage also stops the loop; beyond 700
                // thermal voltages the exponential in sinh nears double overflow.
                if (! (std::abs (z) <= 700.0))
                    break;

                // The choice between table and direct evaluation is made once from v and kept for
                // v + h, so both residuals use the same path and the difference between them stays
                // a true slope.
                const bool useTable = std::abs (z) <= 100.0;
                const auto f = residual (v, z, useTable);
                if (std::abs (f) < 1e-12)
                {
                    converged = true;
                    break;
                }
                const auto fh = residual (v + h, (v + h) / thermalVoltage, useTable);
                const auto slope = fh - f;
                // The negated comparison rejects both a zero slope and NaN; infinities are caught
                // by isfinite.
                if (! (slope != 0.0) || ! std::isfinite (slope))
                    break;
                // A Newton step taken from v + h with the slope (fh - f) / h; h cancels into fh x
                // h / slope.
                v = (v + h) - fh * h / slope;
            }

            if (! converged)
            {
                ++fallbacks;
                v = prediction;
            }

            q2 = q1;
            // Linear extrapolation from the last two voltages: q1 = 0.3 and v = 0.4 predict 0.5
            // for the next sample.
            prediction = 2.0 * v - q1;
            q1 = v;
            return v;
        }

        double prediction = 0.0, q1 = 0.0, q2 = 0.0;
        int lastRate = 0;
        double drive = 1.0;
        // The tests lift this cap to INT_MAX; see the file's opening comment.
        int maxIterations = 50;
        int fallbacks = 0; // solves that ended with the prediction
    };

    struct DiodeTone
    {
        // A third-order filter whose coefficients are rebuilt from shape and level on every sample
        // and divided by a0. Its history is cleared when the rate changes.
        double process (int rate, double s) noexcept
        {
            if (rate != lastRate)
            {
                lastRate = rate;
                for (int i = 0; i < 3; ++i)
                    inputs[i] = outputs[i] = 0.0;
            }

            const auto w = shape, a = level;
            const auto B = 0.94812537955992 * w;
            const auto D = 0.94812537955992 * a * w;
            const auto E = 0.9980267153262316 * a * w * w;
            const auto F = 0.9980267153262316 * w * w;
            const double b[4] { B - 0.06147031779501272 * a - D + E - F + 0.06147031779501272,
                                0.060288941474787534 * a - B + D - E + F - 0.060288941474787534,
                                0.06147031779501272 * a - B + D - E + F - 0.06147031779501272,
                                B - 0.060288941474787534 * a - D + E - F + 0.060288941474787534 };
            const auto a0 = 1.0 + 86.31786345731369 * w - 86.26746180867576 * w * w;
            const auto a1 = 256.58026438979715 * w * w - 256.6306634394072 * w - 2.8721256525896424;
            const auto a2 = 2.746882982397195 + 254.30785606215693 * w - 254.35825771079485 * w * w;
            const auto a3 = 84.04545512967344 * w * w - 83.99505608006342 * w - 0.8747571944415159;

            // Direct form I: three past inputs and three past outputs, normalised by a0 because a0
            // varies with shape.
            const auto t = (b[0] * s + b[1] * inputs[0] + b[2] * inputs[1] + b[3] * inputs[2] - a1 * outputs[0]
                            - a2 * outputs[1] - a3 * outputs[2])
                           / a0;
            inputs[2] = inputs[1];
            inputs[1] = inputs[0];
            inputs[0] = s;
            outputs[2] = outputs[1];
            outputs[1] = outputs[0];
            outputs[0] = t;
            return t;
        }

        double inputs[3] {}, outputs[3] {};
        int lastRate = 0;
        double shape = 0.0, level = 0.5;
    };

    struct DiodeStage
    {
        // The chain scales by 1.5 and runs two first-order high-passes. A coupling section turns
        // the result into a current, which the diode solves for a voltage. The tone filter takes a
        // weighted voltage plus the high-passed signal, and the output high-pass follows. All
        // coefficients come from T on each sample.
        double processSample (int rate, double x) noexcept
        {
            const auto T = 1.0 / rate;
            double gain[2], pole[2];
            // For each time constant, gain = 2 tau / (T + 2 tau) and pole = (2 tau - T) / (2 tau +
            // T). For example, at 44100 Hz with tau = 0.01 s the gain is about 0.99887 and the
            // pole is about 0.99774.
            for (auto [tau, index] : { std::pair { 0.00682, 0 }, std::pair { 0.01, 1 } })
            {
                gain[index] = 2.0 * tau / (T + 2.0 * tau);
                pole[index] = (2.0 * tau - T) / (2.0 * tau + T);
            }
            const auto half = T * 4526.935264825714 * 0.5;

            const auto u = 1.5 * x;
            const auto h1 = gain[0] * (u - hp1Input) + pole[0] * hp1Output;
            hp1Input = u;
            hp1Output = h1;
            const auto h2 = gain[1] * (h1 - hp2Input) + pole[1] * hp2Output;
            hp2Input = h1;
            hp2Output = h2;

            // A first-order section with feedforward 1 / (4700 (1 + half)) and feedback (1 - half)
            // / (1 + half), where half grows with T.
            const auto i = (h2 - couplingInput) / (4700.0 * (1.0 + half))
                           + (1.0 - half) / (1.0 + half) * couplingOutput;
            couplingInput = h2;
            couplingOutput = i;

            const auto v = diode.solve (rate, i);
            const auto t = tone.process (rate, 1.25818 * v + h2);
            const auto o = outputHighPass.process (t, T);
            const auto mixSquared = mix * mix;
            // The crossfade uses the mix squared: mix 1 gives wet only, while mix 0.5 gives 0.75
            // of the dry input plus 0.25 x 2.75 of the wet output scaled by wetGain.
            return x * dryGain * (1.0 - mixSquared) + o * wetGain * mixSquared * 2.75;
        }

        double hp1Input = 0.0, hp1Output = 0.0, hp2Input = 0.0, hp2Output = 0.0;
        double couplingInput = 0.0, couplingOutput = 0.0;
        Diode diode;
        DiodeTone tone;
        HighPassPair outputHighPass { 0.032811188811188816, 1.0 };
        double wetGain = 0.5, dryGain = 1.0, mix = 1.0;
    };

    // The "Grunge" stage with floors, divisions by constants and the drive network's
    // coefficients worked out on every sample.
    struct TransistorStage
    {
        // Splits a table position into an index and a fraction. A negative or NaN position gives
        // (0, 0), and a position past lastInterval gives (lastInterval, 1), so index + 1 never
        // passes lastInterval + 1. For example, 3.25 gives (3, 0.25) and 1200 with 999 gives (999,
        // 1).
        static void tablePosition (double position, int lastInterval, int& index, double& frac) noexcept
        {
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

        // Interpolates the four grid points around (ax, by) with weights fx along the first axis
        // and fy along the second.
        template <typename Grid>
        static double bilinear (Grid grid, int ax, int by, double fx, double fy) noexcept
        {
            return ((1.0 - fx) * grid (ax, by) + fx * grid (ax + 1, by)) * (1.0 - fy)
                   + ((1.0 - fx) * grid (ax, by + 1) + fx * grid (ax + 1, by + 1)) * fy;
        }

        // Advances a three-state linear model by one sample. First comes a prediction from the
        // state, the sum of the current and previous inputs, the supply and the previous currents.
        // The base and collector currents are then looked up at that prediction, and the state is
        // corrected with them. The output is the input minus all three states.
        double amplifier (double h) noexcept
        {
            static constexpr double A[3][3] { { 0.9931680893008865, -0.005603352309442401, -0.0005206592360383534 },
                                              { -1.0534302341751673, -0.07452532354375412, -0.09581462072114752 },
                                              { -5.2065923603969005e-05, -5.096522378785497e-05, 0.9998945279671986 } };
            static constexpr double bIn[3] { 0.003415955349556916, 0.526715117087584, 2.603296180199411e-05 };
            static constexpr double bSupply[3] { -0.0026034404231099293, -0.47909964799312704, 2.6688630307220655e-05 };
            static constexpr double c1[3] { 55.218530842777234, -29.184126611679055, -0.0014424291778576514 };
            static constexpr double c2[3] { 26.03440423109929, 4790.996479931269, -0.2668863030722065 };

            double z[3];
            for (int r = 0; r < 3; ++r)
                z[r] = A[r][0] * state[0] + A[r][1] * state[1] + A[r][2] * state[2] + bIn[r] * (h + previousInput)
                       + bSupply[r] * (9.0 + 9.0) + c1[r] * previousBaseCurrent + c2[r] * previousCollectorCurrent;

            int ax = 0, by = 0;
            double fx = 0.0, fy = 0.0;
            // The first axis spans 1.39 units from -0.64 in 1000 intervals, and the second spans
            // 9.5 units from -10. Both are clamped to 999 intervals, so the lookups read up to
            // index 1000.
            tablePosition ((h - z[0] + 0.64) * 1000.0 / 1.39, 999, ax, fx);
            tablePosition ((z[1] + 10.0) * 1000.0 / 9.5, 999, by, fy);

            const auto& tables = TransistorTables::get();
            const auto i1 = bilinear ([&] (int a, int b) { return tables.baseCurrent (a, b); }, ax, by, fx, fy);
            const auto i2 = bilinear ([&] (int a, int b) { return tables.collectorCurrent (a, b); }, ax, by, fx, fy);

            for (int r = 0; r < 3; ++r)
                state[r] = z[r] + c1[r] * i1 + c2[r] * i2;
            previousInput = h;
            previousBaseCurrent = i1;
            previousCollectorCurrent = i2;
            return h - state[0] - state[1] - state[2];
        }

        double driveNetwork (double a) noexcept
        {
            // A second-order filter whose coefficients are rebuilt from driveControl on every
            // sample and divided by a0. Its output is scaled by 0.4 + 0.6w, so w = 0.5 gives 0.7.
            const auto w = driveControl;
            const auto E = 9.168826388232544 * w * w;
            const auto a0 = 8.644913917892444 * w + 1.0 - E;
            const auto b0 = 9.600000000000001 * w + 1.0 - E;
            const auto b1 = 4.974406677643524e-05 - 19.19952245695895 * w + 18.33765277646509 * w * w;
            const auto b2 = 9.599522456958947 * w - 0.9999502559332236 - E;
            const auto a2 = 10.5546085390665 * w - 0.9999502559332236 - E;
            const auto y = (b0 * a + b1 * driveInputs[0] + b2 * driveInputs[1] - b1 * driveOutputs[0]
                            - a2 * driveOutputs[1])
                           / a0;
            driveInputs[1] = driveInputs[0];
            driveInputs[0] = a;
            driveOutputs[1] = driveOutputs[0];
            driveOutputs[0] = y;
            return y * (0.4 + 0.6 * w);
        }

        double clipper (double b) noexcept
        {
            // The two-state update uses the sum of the current and previous inputs and the
            // previous clip current. The current j is then interpolated from the 100001-point
            // curve and fed back into both states.
            const auto z0 = 0.7887906241012363 * clipState[0] - 0.2112093758987634 * clipState[1]
                            + 0.1056046879493816 * (b + clipPreviousInput) - 232.9154458465151 * clipPreviousCurrent;
            const auto z1 = -0.004493816508484472 * clipState[0] + 0.9955061834915157 * clipState[1]
                            + 0.002246908254242143 * (b + clipPreviousInput) + 0.5851323578756064 * clipPreviousCurrent;
            int index = 0;
            double frac = 0.0;
            // The curve covers 45 units from -25 in 100000 intervals: z0 = -2.5 gives position
            // 50000 with no fraction.
            tablePosition ((z0 + 25.0) * 100000.0 / 45.0, 99999, index, frac);
            const auto* curve = TransistorTables::get().clipCurve;
            const auto j = (1.0 - frac) * curve[index] + frac * curve[index + 1];
            clipState[0] = z0 - 232.9154458465151 * j;
            clipState[1] = z1 + 0.5851323578756064 * j;
            clipPreviousInput = b;
            clipPreviousCurrent = j;
            return clipState[0];
        }

        double toneFilter (double q) noexcept
        {
            // The poles are fixed and only the numerator follows toneControl, so this filter needs
            // no division.
            const auto k = toneControl;
            const auto b0 = 0.6754501747565896 * k + 0.003712059165748678;
            const auto b1 = 0.0001265949991806628 - 1.35000701589231 * k;
            const auto b2 = 0.6743669486369489 * k - 0.003585464166568015;
            constexpr double a1 = -1.956229466591808, a2 = 0.9565591410688413;
            const auto t = b0 * q + b1 * toneInputs[0] + b2 * toneInputs[1] - a1 * toneOutputs[0] - a2 * toneOutputs[1];
            toneInputs[1] = toneInputs[0];
            toneInputs[0] = q;
            toneOutputs[1] = toneOutputs[0];
            toneOutputs[0] = t;
            return t;
        }

        double processSample (int rate, double x) noexcept
        {
            // The order of the stages matters because each keeps its own history: input high-pass,
            // amplifier, drive network, clipper, tone filter, output high-pass.
            const auto T = 1.0 / rate;
            const auto o = outputHighPass.process (
                toneFilter (clipper (driveNetwork (amplifier (inputHighPass.process (x, T))))), T);
            const auto mixSquared = mix * mix;
            // The level is cubed, so 0.5 gives 0.125. The dry and wet terms share the factor 3 and
            // are crossfaded by the mix squared.
            return level * level * level * ((1.0 - mixSquared) * 3.0 * x + mixSquared * 3.0 * o);
        }

        HighPassPair inputHighPass { 0.014399407407407408, 0.047 };
        double state[3] { -0.655481753, -4.06590807, 4.72138982 };
        double previousInput = 0.0, previousBaseCurrent = 2.0960507e-6, previousCollectorCurrent = 0.00041921015;
        double driveInputs[2] {}, driveOutputs[2] {}, driveControl = 0.5;
        double clipState[2] {}, clipPreviousInput = 0.0, clipPreviousCurrent = 0.0;
        double toneInputs[2] {}, toneOutputs[2] {}, toneControl = 0.5;
        double level = 1.0, mix = 1.0;
        HighPassPair outputHighPass { 0.038454545454545457, 0.1 };
    };

    // The processors around the reference stages, mapping the controls as the real ones do,
    // with the conversions adding their taps in one serial chain.
    struct DiodeCircuit : CircuitFrame<DiodeStage>
    {
        explicit DiodeCircuit (CircuitParameters& p) : CircuitFrame<DiodeStage> (p)
        {
            setSummation (SincResampler::Summation::serial);
        }

        void mapControls (const CircuitParameters& controls, DiodeStage& stage) noexcept override
        {
            // Uses the fast circuit's own control mapping, so both renders get identical stage
            // controls and any difference comes from the stage arithmetic.
            DiodeClipperCircuit::mapInto (controls, stage);
        }
    };

    struct TransistorCircuit : CircuitFrame<TransistorStage>
    {
        explicit TransistorCircuit (CircuitParameters& p) : CircuitFrame<TransistorStage> (p)
        {
            setSummation (SincResampler::Summation::serial);
        }

        void mapControls (const CircuitParameters& controls, TransistorStage& stage) noexcept override
        {
            stage.driveControl = controls.drive;
            // With the engine's 0.5 + 0.5 x crunch, a crunch of 0.85 arrives as 0.925, and
            // 0.925^1.2 is about 0.911.
            stage.toneControl = std::pow (controls.crunch, 1.2);
            stage.mix = controls.mix;
            stage.level = controls.level;
        }
    };
}

namespace
{
    // An absolute bound on every sample of both paths.
    constexpr double circuitTolerance = 2e-7;
    // Input stops at 2.0 s, so the last half second tests how each circuit decays into silence.
    constexpr double renderSeconds = 2.5;

    // The two paths' inputs and the controls at sample i of a render at the host rate: a bass
    // note gliding from 41 Hz to 110 Hz on path 0, a sine sweep from 30 Hz to 300 Hz on path 1
    // that starts late, both ending in silence; the drive and crunch jump twice, so that the
    // smoothed controls (and the coefficients that follow them) move on every sample.
    struct Scene
    {
        explicit Scene (double hostRate) : rate (hostRate) {}

        // The phases accumulate, so the calls must come with i = 0, 1, 2 in order. At t = 1.25 s,
        // for example, the note is at 41 + 69 x 0.5 = 75.5 Hz and the sweep at 30 x 10^0.5, about
        // 95 Hz. The note's envelope rises over 5 ms and then decays from 1 toward 0.5.
        void at (int i, double& x0, double& x1, double& drive, double& crunch) noexcept
        {
            const double t = i / rate;
            const bool sounding = t < renderSeconds - 0.5;

            const double noteFrequency = 41.0 + (110.0 - 41.0) * t / renderSeconds;
            notePhase += noteFrequency / rate;
            // Keeps the note's phase in [0, 1) so that 2 x notePhase - 1 stays a saw from -1 to 1.
            notePhase -= std::floor (notePhase);
            const double envelope = std::min (1.0, t / 0.005) * (0.5 + 0.5 * std::exp (-3.0 * t));
            x0 = sounding ? 0.9 * envelope * (2.0 * notePhase - 1.0) : 0.0;

            const double sweepFrequency = 30.0 * std::pow (10.0, t / renderSeconds);
            sweepPhase += sweepFrequency / rate;
            x1 = sounding && t > 0.25 ? 0.7 * std::sin (2.0 * M_PI * sweepPhase) : 0.0;

            drive = t < 0.8 ? 0.3 : (t < 1.6 ? 0.95 : 0.05);
            crunch = t < 1.2 ? 0.2 : 0.85;
        }

        double rate, notePhase = 0.0, sweepPhase = 0.0;
    };

    struct Render
    {
        std::vector<double> paths[2];
        double peak = 0.0;
    };

    // Renders the scene through a processor; write puts the controls into its block as the
    // engine does before each call.
    template <typename Processor, typename Block, typename Write>
    Render renderPaths (Processor& processor, Block& block, double hostRate, Write&& write)
    {
        // Renders sample by sample, 110250 samples at 44.1 kHz. The rate fields and controls are
        // written before every call, as the engine writes them, so both processors see the same
        // block state.
        Render out;
        Scene scene (hostRate);
        const int length = (int) (renderSeconds * hostRate);
        for (int i = 0; i < length; ++i)
        {
            double x0 = 0.0, x1 = 0.0, drive = 0.0, crunch = 0.0;
            scene.at (i, x0, x1, drive, crunch);
            block.hostRate = (int) hostRate;
            block.rateIndex = 2;
            block.processingMode = 1;
            write (block, (float) drive, (float) crunch);

            // The module hands the engines single-precision samples.
            double y0 = 0.0, y1 = 0.0;
            processor.process ((float) x0, (float) x1, y0, y1);
            out.paths[0].push_back (y0);
            out.paths[1].push_back (y1);
            // The largest magnitude over both paths; tests use it to prove the reference render is
            // not near silence.
            out.peak = std::max ({ out.peak, std::abs (y0), std::abs (y1) });
        }
        return out;
    }

    // Both paths of a render hold sound: renders that agree prove nothing when they are silent.
    ::testing::AssertionResult pathsHaveSound (const Render& r, double rate)
    {
        for (int p = 0; p < 2; ++p)
        {
            // Copied to float because the sound check takes float samples.
            const std::vector<float> path (r.paths[p].begin(), r.paths[p].end());
            if (auto sound = tolvane_test::hasSound (path, rate); ! sound)
                return ::testing::AssertionFailure() << "path " << p << ": " << sound.message();
        }
        return ::testing::AssertionSuccess();
    }

    double largestDifference (const Render& a, const Render& b)
    {
        // The largest absolute difference over every sample of both paths, with a size mismatch
        // reported as a failed expectation.
        double largest = 0.0;
        for (int p = 0; p < 2; ++p)
        {
            EXPECT_EQ (a.paths[p].size(), b.paths[p].size());
            for (size_t i = 0; i < a.paths[p].size(); ++i)
                largest = std::max (largest, std::abs (a.paths[p][i] - b.paths[p][i]));
        }
        return largest;
    }

    void writeCircuitControls (CircuitParameters& block, float drive, float crunch, double level)
    {
        block.crunchTarget = crunch;
        block.driveTarget = drive;
        block.levelTarget = level;
        // With mix at 1, the mix-squared crossfade drops the dry term in both reference stages, so
        // only the circuit's output is compared.
        block.mixTarget = 1.0;
    }

    const double hostRates[] { 44100.0, 48000.0, 96000.0 };
}

TEST (CircuitReference, OverStaysWithinToleranceOfTheFiniteDifferenceSolve)
{
    // For each host rate, the fast diode circuit and the reference circuit render the same scene
    // with the reference's iteration cap lifted on both paths' stages.
    for (const double rate : hostRates)
    {
        SCOPED_TRACE (rate);
        auto write = [] (CircuitParameters& block, float drive, float crunch)
        { writeCircuitControls (block, drive, crunch, (double) 0.6f); };

        CircuitParameters fastBlock, referenceBlock;
        DiodeClipperCircuit fast (fastBlock);
        reference::DiodeCircuit slow (referenceBlock);
        for (int p = 0; p < 2; ++p)
            slow.getStage (p).diode.maxIterations = std::numeric_limits<int>::max();
        const auto a = renderPaths (fast, fastBlock, rate, write);
        const auto b = renderPaths (slow, referenceBlock, rate, write);

        // The reference converged on every sample, so there is one answer to agree with.
        EXPECT_EQ (slow.getStage (0).diode.fallbacks + slow.getStage (1).diode.fallbacks, 0);
        EXPECT_GT (b.peak, 0.05);
        EXPECT_TRUE (pathsHaveSound (b, rate));
        EXPECT_LE (largestDifference (a, b), circuitTolerance);
    }
}

// A sample on which the solve with the cap gave up: from a prediction on the wrong side of a
// steep diode current, plain Newton lands at about -3.2 V and needs some seventy steps back.
// The bracketed solve finds the root.
TEST (CircuitReference, TheSolveConvergesWhereTheCappedOneGaveUp)
{
    // A generic lambda that sets the same fields on the reference diode and on the fast one.
    // lastRate is set to the rate passed to solve, so neither clears its history. The prediction
    // equals 2 x 0.369047 - 0.469453 = 0.268641.
    auto setUp = [] (auto& diode)
    {
        diode.lastRate = 192000;
        diode.drive = 1.3718;
        diode.q2 = 0.469453;
        diode.q1 = 0.369047;
        diode.prediction = 0.268641;
    };
    constexpr double current = -5.39144e-05;

    reference::Diode capped;
    setUp (capped);
    // The capped solve returns exactly the prediction and counts one fallback.
    EXPECT_EQ (capped.solve (192000, current), 0.268641);
    EXPECT_EQ (capped.fallbacks, 1);

    DiodeClipperDiode diode;
    setUp (diode);
    const double v = diode.solve (192000, current);
    // The residual is rebuilt from the reference's formula at the fast solve's voltage: it must be
    // below 1e-12, and the root lies between -1 V and 0, on the other side of zero from the
    // positive prediction.
    const double residual = 5.1e-11 * 192000 * (1.5 * v - 2.0 * 0.369047 + 0.5 * 0.469453)
                            + v / (500000.0 * 1.3718 + 51000.0) + 2.0 * 2.52e-9 * diodeSinh (v / 0.0453, true)
                            - current * (1.0 + 1.3718);
    EXPECT_LT (std::abs (residual), 1e-12);
    EXPECT_LT (v, 0.0);
    EXPECT_GT (v, -1.0);
}

TEST (CircuitReference, GrungeStaysWithinToleranceOfThePerSampleArithmetic)
{
    // 192 kHz too: the stage without any conversion around it.
    for (const double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        SCOPED_TRACE (rate);
        // The engine hands the stage 0.5 + 0.5 * crunch.
        auto write = [] (CircuitParameters& block, float drive, float crunch)
        { writeCircuitControls (block, drive, 0.5f * crunch + 0.5f, 1.0); };

        CircuitParameters fastBlock, referenceBlock;
        TransistorStageCircuit fast (fastBlock);
        reference::TransistorCircuit slow (referenceBlock);
        const auto a = renderPaths (fast, fastBlock, rate, write);
        const auto b = renderPaths (slow, referenceBlock, rate, write);

        EXPECT_GT (b.peak, 0.05);
        EXPECT_TRUE (pathsHaveSound (b, rate));
        EXPECT_LE (largestDifference (a, b), circuitTolerance);
    }
}

TEST (CircuitReference, TubeStaysWithinToleranceOfTheSerialTapSums)
{
    // The model files are written to a new scratch folder that the store reads from.
    const auto folder = tolvane_test::newScratchFolder ("tolvane-reference-models-");
    ASSERT_TRUE (writeModelFiles (folder, 1, 192000));
    {
        // The store lives in this inner scope, so it is destroyed before the folder is deleted.
        TriodeModelStore store ([folder] { return folder; });
        ASSERT_TRUE (store.waitUntilLoaded (1, 2, tolvane_test::scaledWait (20000)));
        ASSERT_NE (store.acquire (1, 2), nullptr);

        auto write = [] (TriodeAmpParameters& block, float drive, float crunch)
        { TriodeAmpEngine::writeControlsInto (block, drive, crunch); };

        for (const double rate : hostRates)
        {
            SCOPED_TRACE (rate);
            TriodeAmpParameters fastBlock, referenceBlock;
            // Both sides are the same circuit class on the same models; only the slow one sums its
            // conversion taps serially, so the test compares summation orders alone.
            TriodeAmpCircuit fast (fastBlock, store), slow (referenceBlock, store);
            slow.setSummation (SincResampler::Summation::serial);
            const auto a = renderPaths (fast, fastBlock, rate, write);
            const auto b = renderPaths (slow, referenceBlock, rate, write);

            EXPECT_GT (b.peak, 0.05);
            EXPECT_TRUE (pathsHaveSound (b, rate));
            EXPECT_LE (largestDifference (a, b), circuitTolerance);
        }
    }
    // Runs after the store's scope has closed.
    folder.deleteRecursively();
}
