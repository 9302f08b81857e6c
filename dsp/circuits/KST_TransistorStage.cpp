/*
 * Runs one path of a transistor circuit model per sample: an input high-pass, then a three-state
 * amplifier whose two currents come from a compiled-in two-dimensional table. A drive network and
 * a tone filter follow, and each rebuilds its coefficients only when its control changes. A
 * clipper reads a one-dimensional current curve, and an output high-pass and a dry/wet mix finish
 * the path. Every stage shares one TransistorTables, whose paging functions bring its pages into
 * memory off the audio thread. TransistorStageCircuit copies shared controls into each stage, and
 * TransistorStageEngine writes a block's control targets.
 */
#include "dsp/circuits/KST_TransistorStage.h"

#include "core/framework/KST_DetachedThread.h"
#include "core/framework/KST_MemoryPages.h"
#include "dsp/tables/KST_TransistorTableData.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>

namespace
{
    // Used twice in clipper: on the previous current in the prediction z0, and on the new current
    // in the correction. Changing it changes both uses together.
    constexpr double clipSeriesResistor = 232.9154458465151;

    // Set once a page-in has read every page in this process: pages that the system holds for
    // another process (or kept from an earlier run) are in memory but still cost this process a
    // fault each on first use, so the first page-in of a process always runs.
    std::atomic<bool> transistorTablesMapped { false };

    // Positions per volt on the grid's two axes and on the clipping curve.
    constexpr double gridXScale = 1000.0 / 1.39, gridYScale = 1000.0 / 9.5;
    // Example: a voltage 0.00045 above curveStart lands at position 1.0, the next curve entry.
    constexpr double curveScale = 100000.0 / 45.0;

    // Index and fraction of a table position, clamped to the table's last interval. Positions
    // that pass the first test are not negative, so truncation is the floor.
    inline void gridTablePosition (double position, int lastInterval, int& index, double& frac) noexcept
    {
        // The negated test also sends NaN to index 0, where a cast to int would be undefined.
        if (! (position >= 0.0))
        {
            index = 0;
            frac = 0.0;
            return;
        }
        // Callers pass the table length minus two, so index + 1 still reads inside the table, and
        // frac 1 returns exactly the final value.
        if (position >= lastInterval + 1.0)
        {
            index = lastInterval;
            frac = 1.0;
            return;
        }
        // Example: position 3.75 gives index 3 and frac 0.75.
        index = (int) position;
        frac = position - index;
    }
}

const TransistorTables& TransistorTables::get() noexcept
{
    // A function-local static, built once on first call with thread-safe initialization. Both
    // pointers point into one compiled array, and the curve starts right after the grid's
    // gridValues doubles.
    static const TransistorTables tables = []
    {
        TransistorTables t;
        t.currents = kstTransistorTableData;
        t.clipCurve = kstTransistorTableData + TransistorTableRules::gridValues;
        t.size = kstTransistorTableSize;
        return t;
    }();
    return tables;
}

// The flag is set only after every page has been read on this thread. A later request that sees it
// then only has to check residency.
void TransistorTables::pageIn() noexcept
{
    const auto& tables = get();
    const auto bytes = tables.size * sizeof (double);
    KST_MemoryPages::adviseWillNeed (tables.currents, bytes);
    KST_MemoryPages::readEveryPage (tables.currents, bytes);
    transistorTablesMapped.store (true);
}

namespace
{
    // The thread of pageInInBackground exists only while there are pages to bring in, and
    // nobody joins it: a page-in waits for the storage that holds the program's file.
    KST_DetachedWorker& tablePagerWorker()
    {
        static KST_DetachedWorker worker ("KST_TablePager", [] { TransistorTables::pageIn(); });
        return worker;
    }
}

bool TransistorTables::isInMemory() noexcept
{
    const auto& tables = get();
    return KST_MemoryPages::areAllInMemory (tables.currents, tables.size * sizeof (double));
}

void TransistorTables::pageInInBackground()
{
    // Both checks are needed: the flag alone misses pages the system has since dropped, and
    // residency alone misses the first page-in of the process.
    if (transistorTablesMapped.load() && isInMemory())
        return;
    tablePagerWorker().request();
}

bool TransistorTables::pageIn (const KST_WaitLimit& limit)
{
    // A further instance finds the tables in memory: no thread to start and nothing to wait for.
    if (transistorTablesMapped.load() && isInMemory())
        return true;
    return tablePagerWorker().requestAndWait (limit);
}

double PowerCache::operator() (double base, double exponent) noexcept
{
    if (base != lastBase || exponent != lastExponent)
    {
        lastBase = base;
        lastExponent = exponent;
        lastResult = std::pow (base, exponent);
    }
    return lastResult;
}

TransistorStage::TransistorStage() : tables (TransistorTables::get()) {}

double TransistorStage::amplifier (double h) noexcept
{
    static constexpr double A[3][3] { { 0.9931680893008865, -0.005603352309442401, -0.0005206592360383534 },
                                      { -1.0534302341751673, -0.07452532354375412, -0.09581462072114752 },
                                      { -5.2065923603969005e-05, -5.096522378785497e-05, 0.9998945279671986 } };
    static constexpr double bIn[3] { 0.003415955349556916, 0.526715117087584, 2.603296180199411e-05 };
    static constexpr double bSupply[3] { -0.0026034404231099293, -0.47909964799312704, 2.6688630307220655e-05 };
    static constexpr double c1[3] { 55.218530842777234, -29.184126611679055, -0.0014424291778576514 };
    static constexpr double c2[3] { 26.03440423109929, 4790.996479931269, -0.2668863030722065 };
    constexpr double supply = 9.0;

    // z predicts the state from last sample's values alone, with each input summed with its
    // previous value. The table then gives the currents at (h - z[0], z[1]), and the state is
    // corrected with them below.
    double z[3];
    for (int r = 0; r < 3; ++r)
        z[r] = A[r][0] * state[0] + A[r][1] * state[1] + A[r][2] * state[2] + bIn[r] * (h + previousInput)
               + bSupply[r] * (supply + previousSupply) + c1[r] * previousBaseCurrent
               + c2[r] * previousCollectorCurrent;

    const auto x = h - z[0];
    const auto y = z[1];
    int ax = 0, by = 0;
    double fx = 0.0, fy = 0.0;
    gridTablePosition ((x - TransistorTableRules::gridXStart) * gridXScale, TransistorTables::gridSize - 2, ax, fx);
    gridTablePosition ((y - TransistorTableRules::gridYStart) * gridYScale, TransistorTables::gridSize - 2, by, fy);

    // Both currents of the four neighbours: two pairs from row ax, two from row ax + 1.
    const auto* low = tables.currents + 2 * (ax * TransistorTables::gridSize + by);
    // One grid row later: each row holds gridSize pairs, which is 2 * gridSize doubles.
    const auto* high = low + 2 * TransistorTables::gridSize;
    const auto gx = 1.0 - fx, gy = 1.0 - fy;
    // Bilinear weights. Example: fx = 0.25 and fy = 0.5 give each ax corner 0.375 and each ax + 1
    // corner 0.125.
    const auto i1 = (gx * low[0] + fx * high[0]) * gy + (gx * low[2] + fx * high[2]) * fy;
    const auto i2 = (gx * low[1] + fx * high[1]) * gy + (gx * low[3] + fx * high[3]) * fy;

    for (int r = 0; r < 3; ++r)
        state[r] = z[r] + c1[r] * i1 + c2[r] * i2;

    previousInput = h;
    previousBaseCurrent = i1;
    previousCollectorCurrent = i2;
    return h - state[0] - state[1] - state[2];
}

double TransistorStage::driveNetwork (double a) noexcept
{
    // The coefficients follow the drive, which changes at most once per host sample.
    if (! (driveControl == driveCoefficientControl))
    {
        // driveCoefficientControl starts as NaN, which equals nothing, so the first call always
        // builds the coefficients. Later calls rebuild only when the drive changes.
        driveCoefficientControl = driveControl;

        constexpr double K = 4.974406677643524e-05;
        const auto w = driveControl;
        const auto E = 9.168826388232544 * w * w;
        const auto inverseA0 = 1.0 / (8.644913917892444 * w + 1.0 - E);
        driveB0 = (9.600000000000001 * w + 1.0 - E) * inverseA0;
        driveB1 = (K - 19.19952245695895 * w + 18.33765277646509 * w * w) * inverseA0;
        driveB2 = (9.599522456958947 * w - 0.9999502559332236 - E) * inverseA0;
        driveA2 = (10.5546085390665 * w - 0.9999502559332236 - E) * inverseA0;
        driveGain = 0.4 + 0.6 * w;
    }

    // Example: w = 0 gives b0 = 1, b1 = K, b2 and a2 both -0.99995..., and gain 0.4.
    const auto y = driveB0 * a + driveB1 * driveInputs[0] + driveB2 * driveInputs[1] - driveB1 * driveOutputs[0]
                   - driveA2 * driveOutputs[1];
    driveInputs[1] = driveInputs[0];
    driveInputs[0] = a;
    driveOutputs[1] = driveOutputs[0];
    driveOutputs[0] = y;
    // y is stored unscaled, so driveGain never enters the recursion.
    return y * driveGain;
}

double TransistorStage::clipper (double b) noexcept
{
    // Same predict-and-correct scheme as the amplifier, with two states and the curve's single
    // current in place of the grid's two.
    const auto z0 = 0.7887906241012363 * clipState[0] - 0.2112093758987634 * clipState[1]
                    + 0.1056046879493816 * (b + clipPreviousInput) - clipSeriesResistor * clipPreviousCurrent;
    const auto z1 = -0.004493816508484472 * clipState[0] + 0.9955061834915157 * clipState[1]
                    + 0.002246908254242143 * (b + clipPreviousInput) + 0.5851323578756064 * clipPreviousCurrent;

    int index = 0;
    double frac = 0.0;
    gridTablePosition ((z0 - TransistorTableRules::curveStart) * curveScale, TransistorTables::curveSize - 2, index,
                       frac);
    // index + 1 stays inside the curve because of the curveSize - 2 clamp.
    const auto j = (1.0 - frac) * tables.clipCurve[index] + frac * tables.clipCurve[index + 1];

    clipState[0] = z0 - clipSeriesResistor * j;
    clipState[1] = z1 + 0.5851323578756064 * j;
    clipPreviousInput = b;
    clipPreviousCurrent = j;
    return clipState[0];
}

double TransistorStage::toneFilter (double q) noexcept
{
    // The NaN start forces the first build, as in driveNetwork. Only the numerator follows k; the
    // poles a1 and a2 are fixed.
    if (! (toneControl == toneCoefficientControl))
    {
        toneCoefficientControl = toneControl;
        const auto k = toneControl;
        toneB0 = 0.6754501747565896 * k + 0.003712059165748678;
        toneB1 = 0.0001265949991806628 - 1.35000701589231 * k;
        toneB2 = 0.6743669486369489 * k - 0.003585464166568015;
    }
    constexpr double a1 = -1.956229466591808, a2 = 0.9565591410688413;

    const auto t = toneB0 * q + toneB1 * toneInputs[0] + toneB2 * toneInputs[1] - a1 * toneOutputs[0]
                   - a2 * toneOutputs[1];
    toneInputs[1] = toneInputs[0];
    toneInputs[0] = q;
    toneOutputs[1] = toneOutputs[0];
    toneOutputs[0] = t;
    return t;
}

double TransistorStage::processSample (int rate, double x) noexcept
{
    // Recomputes 1/rate only on a rate change. sampleTimeRate starts at 0, so the first call
    // always computes it.
    if (rate != sampleTimeRate)
    {
        sampleTimeRate = rate;
        sampleTime = 1.0 / rate;
    }

    const auto h = inputHighPass.process (x, sampleTime);
    const auto a = amplifier (h);
    const auto b = driveNetwork (a);
    const auto q = clipper (b);
    const auto t = toneFilter (q);
    const auto o = outputHighPass.process (t, sampleTime);

    // Example: mix 0.5 weights 3·x by 0.75 and 3·o by 0.25, and level 0.5 scales the sum by 0.125.
    const auto mixSquared = mix * mix;
    return level * level * level * ((1.0 - mixSquared) * 3.0 * x + mixSquared * 3.0 * o);
}

TransistorStageCircuit::TransistorStageCircuit (CircuitParameters& sharedParameters)
    : CircuitFrame<TransistorStage> (sharedParameters)
{
}

void TransistorStageCircuit::mapControls (const CircuitParameters& controls, TransistorStage& stage) noexcept
{
    stage.driveControl = controls.drive;
    // The PowerCache runs pow only when crunch changes. The values written here are what
    // driveNetwork and toneFilter compare against before rebuilding their coefficients.
    stage.toneControl = stage.power (controls.crunch, 1.2);
    stage.mix = controls.mix;
    stage.level = controls.level;
}

void TransistorStageEngine::writeControls (CircuitParameters& block, float drive, float crunch) noexcept
{
    block.processingMode = 1;
    block.crunchTarget = crunch;
    block.driveTarget = drive;
    block.levelTarget = 1.0;
    block.mixTarget = 1.0;
}
