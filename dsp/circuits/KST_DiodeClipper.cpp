#include "dsp/circuits/KST_DiodeClipper.h"

#include "core/framework/KST_MemoryPages.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <utility>

#include <sys/mman.h>

namespace
{
    constexpr int sinhTableLast = 1000000;
    constexpr double sinhTableScale = 10000.0;

    // The table's 8 MB, written once. Zeroing them first (as a vector does) and faulting them
    // in 4 KB at a time made up most of what creating the first instance cost: the memory
    // comes straight from the kernel, zero and untouched, in 2 MB pages where the system
    // allows them, and only the values are written.
    class DiodeSinhStorage
    {
        static constexpr std::size_t hugePage = 2u << 20;

    public:
        DiodeSinhStorage()
        {
            const std::size_t bytes = ((std::size_t) sinhTableLast + 1) * sizeof (double);
            mappedBytes = (bytes + 2 * hugePage - 1) / hugePage * hugePage;
            void* mapped = mmap (nullptr, mappedBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            double* values = nullptr;
            if (mapped != MAP_FAILED)
            {
                mapping = mapped;
                const auto aligned = (reinterpret_cast<std::uintptr_t> (mapped) + hugePage - 1) & ~(hugePage - 1);
#ifdef MADV_HUGEPAGE
                madvise (reinterpret_cast<void*> (aligned), mappedBytes - hugePage, MADV_HUGEPAGE);
#endif
                values = reinterpret_cast<double*> (aligned);
            }
            else
            {
                fallback = std::make_unique<double[]> ((std::size_t) sinhTableLast + 1);
                values = fallback.get();
            }

            for (int j = 0; j <= sinhTableLast; ++j)
                values[j] = std::sinh (j / sinhTableScale);
            // Every instance of the process reads it: nothing may write it from here on.
            if (mapping != nullptr)
            {
                mprotect (values, mappedBytes - hugePage, PROT_READ);
                // After a change of protection the first read of each page can cost a microsecond
                // or more (a virtual machine may rebuild its own map of the page then): read one
                // value of every page now, off the audio thread, rather than in the block that
                // first plays "Over" (some hundred pages at far-apart spots).
                KST_MemoryPages::readEveryPage (values, bytes);
            }

            table.values = values;
            table.count = (std::size_t) sinhTableLast + 1;
        }

        ~DiodeSinhStorage()
        {
            if (mapping != nullptr)
                munmap (mapping, mappedBytes);
        }

        DiodeSinhStorage (const DiodeSinhStorage&) = delete;
        DiodeSinhStorage& operator= (const DiodeSinhStorage&) = delete;

        DiodeSinhTable table;

    private:
        void* mapping = nullptr;
        std::size_t mappedBytes = 0;
        std::unique_ptr<double[]> fallback;
    };
}

const DiodeSinhTable& diodeSinhTable()
{
    static const DiodeSinhStorage storage;
    return storage.table;
}

namespace
{
    // The segment of the table that z falls in: its index, negated for negative z except in
    // segment 0, which is one straight line through 0 on both sides. Within one segment the
    // table's sinh is linear in z.
    inline int tableSegment (double z) noexcept
    {
        const auto index = (int) (std::abs (z) * sinhTableScale);
        return z < 0.0 ? -index : index;
    }

    // The table's linear interpolation at |z| * 10000, with the sign of z. slope receives its
    // derivative with respect to z: the slope of the segment read, from the same two entries.
    inline double tableSinh (const double* table, double z, double& slope) noexcept
    {
        const auto position = std::abs (z) * sinhTableScale;
        auto index = (int) position;
        double frac = position - index;
        if (index >= sinhTableLast)
        {
            index = sinhTableLast - 1;
            frac = 1.0;
        }
        const auto low = table[index], high = table[index + 1];
        slope = (high - low) * sinhTableScale;
        const auto value = (1.0 - frac) * low + frac * high;
        return z < 0.0 ? -value : value;
    }
}

double diodeSinh (double z, bool useTable) noexcept
{
    if (! useTable)
        return std::sinh (z);

    static const double* const table = diodeSinhTable().data();
    double slope = 0.0;
    return tableSinh (table, z, slope);
}

double DiodeClipperDiode::solve (int rate, double current) noexcept
{
    if (rate != lastRate)
    {
        lastRate = rate;
        prediction = 0.0;
        q1 = 0.0;
    }

    if (drive != conductanceDrive || thermalVoltage != inverseThermalSource)
    {
        // Both change at most once per host sample.
        resistance = 500000.0 * drive + 51000.0;
        conductance = 1.0 / resistance;
        conductanceDrive = drive;
        inverseThermal = 1.0 / thermalVoltage;
        inverseThermalSource = thermalVoltage;
    }

    const auto source = current * (1.0 + drive);
    const auto capacitorFactor = capacitance * rate;
    const auto diodeFactor = 2.0 * saturationCurrent;

    // F(v) = linearSlope * v + history + diodeFactor * sinh(v / thermalVoltage): the capacitor
    // and resistor currents plus the diodes', against the source.
    const auto linearSlope = capacitorFactor * 1.5 + conductance;
    const auto history = capacitorFactor * (-2.0 * q1 + 0.5 * q2) - source;

    // F rises strictly, and the diode term is at least diodeFactor * v / thermalVoltage in
    // magnitude with the sign of v, so the root lies between 0 and this voltage.
    const auto bound = -history / (linearSlope + diodeFactor * inverseThermal);
    double low = std::min (0.0, bound), high = std::max (0.0, bound);

    static const double* const table = diodeSinhTable().data();

    // Newton's method with the residual's own slope (the diode term's slope is that of the
    // table segment read, or cosh beyond the table), from the prediction and kept inside the
    // bracket of the root: a step that would leave it, or that shrinks too slowly (deep in the
    // exponential, where plain Newton crawls by one thermal voltage a step), halves the
    // bracket instead.
    double v = prediction;
    double lastStep = std::numeric_limits<double>::infinity();
    bool tightened = false, converged = false;

    // The negated comparisons also catch a NaN voltage or residual.
    for (int i = 0; i < maxIterations; ++i)
    {
        const double z = v * inverseThermal;
        if (! (std::abs (z) <= 700.0))
            break;

        double sinhValue = 0.0, sinhSlope = 0.0;
        const bool inTable = std::abs (z) < 100.0;
        if (inTable || std::abs (z) == 100.0)
        {
            sinhValue = tableSinh (table, z, sinhSlope);
        }
        else
        {
            sinhValue = std::sinh (z);
            sinhSlope = std::cosh (z);
        }

        const auto f = linearSlope * v + history + diodeFactor * sinhValue;
        if (std::abs (f) < 1e-12)
        {
            converged = true;
            break;
        }
        if (! std::isfinite (f))
            break;

        if (f > 0.0)
            high = std::min (high, v);
        else
            low = std::max (low, v);

        // Roots lie well inside the table's range (|z| of a few tens at the most): a step that
        // would leave it is as wild as one that leaves the bracket.
        const auto slope = linearSlope + diodeFactor * sinhSlope * inverseThermal;
        const auto step = f / slope;
        const auto next = v - step;
        if (next > low && next < high && std::abs (step) <= 0.5 * std::abs (lastStep)
            && std::abs (next * inverseThermal) < 100.0)
        {
            lastStep = step;
            v = next;

            // A step that stays on the table segment it started from lands on the root: the
            // residual is a straight line there, so checking it would only find rounding.
            if (inTable && tableSegment (next * inverseThermal) == tableSegment (z))
            {
                converged = true;
                break;
            }
        }
        else
        {
            if (! tightened)
            {
                // Halving from the first bracket could land far out in the exponential; the
                // diode term alone cannot exceed the rest of the residual, which bounds the
                // root much closer in (worked out only here, as it costs an asinh).
                tightened = true;
                const auto limit = thermalVoltage * std::asinh (std::abs (history) / diodeFactor);
                low = std::max (low, -limit);
                high = std::min (high, limit);
            }
            lastStep = 0.5 * (high - low);
            v = low + lastStep;
        }
    }

    if (! converged)
        v = prediction;

    q2 = q1;
    prediction = 2.0 * v - q1;
    q1 = v;

    // The next solve starts by reading the table at the prediction: ask for that line now, so
    // that it arrives while the rest of this model sample runs.
    const auto next = std::abs (prediction * inverseThermal) * sinhTableScale;
    if (next < sinhTableLast)
        __builtin_prefetch (table + (int) next);
    return v;
}

double DiodeClipperTone::process (int rate, double s) noexcept
{
    if (rate != lastRate)
    {
        lastRate = rate;
        for (int i = 0; i < 3; ++i)
            inputs[i] = outputs[i] = 0.0;
    }

    // The coefficients follow the controls, which change at most once per host sample.
    if (! (shape == coefficientShape && level == coefficientLevel))
    {
        coefficientShape = shape;
        coefficientLevel = level;

        const auto w = shape, a = level;
        const auto B = 0.94812537955992 * w;
        const auto D = 0.94812537955992 * a * w;
        const auto E = 0.9980267153262316 * a * w * w;
        const auto F = 0.9980267153262316 * w * w;

        b[0] = B - 0.06147031779501272 * a - D + E - F + 0.06147031779501272;
        b[1] = 0.060288941474787534 * a - B + D - E + F - 0.060288941474787534;
        b[2] = 0.06147031779501272 * a - B + D - E + F - 0.06147031779501272;
        b[3] = B - 0.060288941474787534 * a - D + E - F + 0.060288941474787534;
        const auto a0 = 1.0 + 86.31786345731369 * w - 86.26746180867576 * w * w;
        inverseA0 = 1.0 / a0;
        a1 = 256.58026438979715 * w * w - 256.6306634394072 * w - 2.8721256525896424;
        a2 = 2.746882982397195 + 254.30785606215693 * w - 254.35825771079485 * w * w;
        a3 = 84.04545512967344 * w * w - 83.99505608006342 * w - 0.8747571944415159;
    }

    const auto t = (b[0] * s + b[1] * inputs[0] + b[2] * inputs[1] + b[3] * inputs[2] - a1 * outputs[0]
                    - a2 * outputs[1] - a3 * outputs[2])
                   * inverseA0;

    inputs[2] = inputs[1];
    inputs[1] = inputs[0];
    inputs[0] = s;
    outputs[2] = outputs[1];
    outputs[1] = outputs[0];
    outputs[0] = t;
    return t;
}

void DiodeClipperStage::updateRateConstants (int rate) noexcept
{
    constexpr double couplingResistor = 4700.0;
    constexpr double couplingK = 4526.935264825714;

    constantsRate = rate;
    sampleTime = 1.0 / rate;
    const auto T = sampleTime;

    for (auto [tau, index] : { std::pair { 0.00682, 0 }, std::pair { 0.01, 1 } })
    {
        highPassGain[index] = 2.0 * tau / (T + 2.0 * tau);
        highPassPole[index] = (2.0 * tau - T) / (2.0 * tau + T);
    }

    const auto half = T * couplingK * 0.5;
    couplingScale = 1.0 / (couplingResistor * (1.0 + half));
    couplingPole = (1.0 - half) / (1.0 + half);
}

double DiodeClipperStage::processSample (int rate, double x) noexcept
{
    if (rate != constantsRate)
        updateRateConstants (rate);

    // First-order bilinear high-passes with time constants 6.82 ms and 10 ms.
    const auto u = inputGain * x;
    const auto h1 = highPassGain[0] * (u - hp1Input) + highPassPole[0] * hp1Output;
    hp1Input = u;
    hp1Output = h1;
    const auto h2 = highPassGain[1] * (h1 - hp2Input) + highPassPole[1] * hp2Output;
    hp2Input = h1;
    hp2Output = h2;

    const auto i = (h2 - couplingInput) * couplingScale + couplingPole * couplingOutput;
    couplingInput = h2;
    couplingOutput = i;

    const auto v = diode.solve (rate, i);
    const auto t = tone.process (rate, 1.25818 * v + h2);
    const auto o = outputHighPass.process (t, sampleTime);

    const auto mixSquared = mix * mix;
    return x * dryGain * (1.0 - mixSquared) + o * wetGain * mixSquared * 2.75;
}

DiodeClipperCircuit::DiodeClipperCircuit (CircuitParameters& sharedParameters)
    : CircuitFrame<DiodeClipperStage> (sharedParameters)
{
}

void DiodeClipperCircuit::mapControls (const CircuitParameters& controls, DiodeClipperStage& stage) noexcept
{
    mapInto (controls, stage);
}

void DiodeClipperEngine::writeControls (CircuitParameters& block, float drive, float crunch) noexcept
{
    block.processingMode = 1;
    block.crunchTarget = crunch;
    block.driveTarget = drive;
    block.levelTarget = (double) 0.6f;
    block.mixTarget = 1.0;
}
