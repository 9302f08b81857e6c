/*
 * Renders one of four waveforms per block: a sine, or a triangle, saw or square built from a naive
 * phase-accumulator wave. For the last three, a band-limited correction is added at each jump or
 * corner, and the result passes through a one-pole smoother. processStep derives one frequency
 * from the octave table, the pitch input, the pitch parameter and the first pitch-envelope sample,
 * then picks a render routine by wave type and fills the scope history. Each non-sine wave keeps
 * its phase, increment and CorrectionRing across blocks; tablePosition, addStepCorrection and
 * addRampCorrection write corrections into that ring ahead of its read position. A phase restart
 * needs a gate start, the phaseResetOn parameter and a block-local envelope flag that
 * applyZeroReset can clear.
 */
#include "dsp/modules/KST_AnalogOscillator.h"

#include "dsp/blocks/KST_SignalConventions.h"
#include "dsp/modules/KST_ADSR.h"
#include "dsp/modules/KST_SourceInputs.h"
#include "dsp/tables/KST_BlepTables.h"

#include <cmath>

namespace
{
    // Indexed by the octave parameter plus 4, clamped to 0..7 in processStep.
    constexpr float octaveBase[8] = { 16.35f, 32.7f, 65.41f, 130.81f, 261.63f, 523.2511f, 1046.502f, 2093.0049f };

    constexpr float highestFrequency = 14000.0f; // the sine's limit
    // Caps the per-sample frequency of the corrected waves in sampleIncrement, so the phase
    // advances well under a cycle per sample and corrections stay inside the ring.
    constexpr float highestCorrectedFrequency = 2058.0f;
    // The triangle's base is capped a little lower; sampleIncrement still applies the 2058 cap
    // after the envelope.
    constexpr float highestTriangleBase = 2050.0f;

    // Coefficients of the one-pole smoothers, smoother += (y - smoother) * c, applied before the
    // matching output scale below.
    constexpr float sawSmoothing = 0.6f, squareSmoothing = 0.6f, triangleSmoothing = 0.92f;
    constexpr double sawScale = 1.84, squareScale = 1.45, triangleScale = 1.95;
    // Becomes the square's DC-blocker pole 1 - 126 / sampleRate; at 44100 Hz that is about
    // 0.99714.
    constexpr double dcBlockerFrequency = 126.0;
    constexpr float initialFrequency = 440.0f;
    // Length of both scope history vectors; the header's indexMask of 2047 relies on this power of
    // two.
    constexpr int scopeTableSize = 2048;

    constexpr int lastStepEntry = kst::blep::stepTableSize - 1; // 4607
    constexpr int lastRampEntry = kst::blep::rampTableSize - 2; // 4543: the last start of an interpolated pair

    // Turns how far the phase has passed a jump into a table entry e and the remaining fraction,
    // moving the ring position on when the jump lies more than one sample back.
    // Returns false when the jump lies beyond the table.
    bool tablePosition (float x, float increment, int lastEntry, int& ringPosition, int& e, float& frac) noexcept
    {
        // d counts samples since the jump at 64 table entries per sample: x = 0.005 with increment
        // 0.01 is half a sample, d = 32.
        const float d = x * 64.0f / increment;

        if (! std::isfinite (d))
            return false;

        // With default rounding this acts as a floor: d = 32.3 gives 31.8 rounded to 32, so e = 32
        // and frac = 0.3.
        const float rounded = std::nearbyint (d - 0.5f);

        // Bounds the value before the int conversion, so the step arithmetic below cannot
        // overflow.
        if (rounded > (float) lastEntry || rounded < (float) (-64 * KST_AnalogOscillator::ringSize))
            return false;

        e = (int) rounded;
        frac = d - rounded;

        if (e < 0)
        {
            // Whole samples needed to make e non-negative: e = -1 gives 1 step and e = 63; e = -65
            // gives 2 steps and e = 63.
            const int steps = (int) ((unsigned) (-1 - e) >> 6) + 1;
            ringPosition += steps;
            e += 64 * steps;
        }

        return e <= lastEntry;
    }
}

// Returns the slot at the read position, then adds the naive sample 4 slots ahead, so each output
// is the naive value from 4 samples earlier plus every correction added to that slot since.
float KST_AnalogOscillator::CorrectionRing::step (float naive) noexcept
{
    const float y = values[(size_t) position];
    values[(size_t) (position + ringLag)] += naive;

    if (++position == ringLength)
    {
        // At the end of the 256 positions, the 72 tail slots that corrections may already hold
        // move to the front, and every slot after them is zeroed for reuse.
        std::copy (values.begin() + ringLength, values.end(), values.begin());
        std::fill (values.begin() + (ringSize - ringLength), values.end(), 0.0f);
        position = 0;
    }

    return y;
}

// The scope tables point into the two vectors, which must keep their size for the object's
// lifetime.
KST_AnalogOscillator::KST_AnalogOscillator()
    : maxHistory ((size_t) scopeTableSize, 0.0f), minHistory ((size_t) scopeTableSize, 0.0f)
{
    scopeTables.maxTable = maxHistory.data();
    scopeTables.minTable = minHistory.data();
    initialise();
}

KST_AnalogOscillator::~KST_AnalogOscillator() = default;

const void* KST_AnalogOscillator::getScopeTables (int which)
{
    // Every caller gets the same table set, whatever the argument.
    juce::ignoreUnused (which);
    return &scopeTables;
}

void KST_AnalogOscillator::addStepCorrection (float* ring, int ringPosition, float x, float increment, float amplitude)
{
    int e = 0;
    float frac = 0.0f;

    if (! tablePosition (x, increment, lastStepEntry, ringPosition, e, frac))
        return;

    // Tap m is m samples later, so it reads 64 entries further on; the step table holds two floats
    // per entry, a value and its change across frac.
    for (int m = 0; e + 64 * m <= lastStepEntry && ringPosition + m < ringSize; ++m)
    {
        const auto* entry = kst::blep::stepTable + 2 * (e + 64 * m);
        ring[ringPosition + m] += amplitude * (entry[0] + frac * entry[1]);
    }
}

void KST_AnalogOscillator::addRampCorrection (float* ring, int ringPosition, float x, float increment, float amplitude)
{
    int e = 0;
    float frac = 0.0f;

    if (! tablePosition (x, increment, lastRampEntry, ringPosition, e, frac))
        return;

    // A corner changes slope, so the correction grows with the phase step per sample. Example: e =
    // 0 gives lastTap = 4543 >> 6 = 70, so 71 taps.
    const float scale = amplitude * increment;
    const int lastTap = (lastRampEntry - e) >> 6;

    for (int m = 0; m <= lastTap && ringPosition + m < ringSize; ++m)
    {
        const auto* entry = kst::blep::rampTable + (e + 64 * m);
        // Linear interpolation between neighbouring entries, which is why lastRampEntry stops one
        // entry before the table end.
        ring[ringPosition + m] += scale * (entry[0] + frac * (entry[1] - entry[0]));
    }
}

void KST_AnalogOscillator::applyZeroReset() noexcept
{
    // Clears only the block-local copy; ampEnvelopeActive, set from outside, is left alone.
    if (zeroResetEnvelope != nullptr && zeroResetEnvelope->getReal (KST_ADSR::zeroReset) != 0.0f)
        envelopeActiveInBlock = false;
}

bool KST_AnalogOscillator::phaseResetAt (const float* gate, int j) noexcept
{
    // Called on every sample, so a zero-reset setting takes effect from the sample it is seen on.
    applyZeroReset();
    return kst::gateCodeOf (gate[j]) == kst::gateStart && getReal (phaseResetOn) != 0.0f && ! envelopeActiveInBlock;
}

// Example: base 440, envelope 0 and sampleRate 44100 give about 0.009977 cycles per sample.
double KST_AnalogOscillator::sampleIncrement (float base, float envelopeSample) const noexcept
{
    const float fj = juce::jmin (highestCorrectedFrequency,
                                 base * std::pow (kst::semitoneRatio, 72.0f * envelopeSample));
    return (double) (fj * (1.0f / sampleRate));
}

void KST_AnalogOscillator::writeSample (int j, float value) noexcept
{
    // Both outputs always carry the same sample.
    outputs[signalOutput].getWritePointer (0)[j] = value;
    outputs[signalCopyOutput].getWritePointer (0)[j] = value;
}

void KST_AnalogOscillator::renderSine (float frequency, const float* gate, int n) noexcept
{
    const float w = (float) ((double) frequency * (double) kst::twoPi * (1.0 / (double) sampleRate));
    // k = 2cos w drives the recursion sin(a + w) = k sin(a) - sin(a - w), which needs one multiply
    // per sample.
    const double k = (float) (2.0 * (double) std::cos (w));

    // Seeding the two previous samples from the stored angle continues the sine from where the
    // last block stopped.
    double y1 = (double) std::sin (sineAngle - w);
    double y2 = (double) std::sin (sineAngle - 2.0f * w);

    // Keeps the stored angle bounded, so the seeding sin() calls stay precise.
    if (! std::isfinite (sineAngle))
        sineAngle = 0.0f;
    else if (sineAngle > kst::twoPi)
        sineAngle = std::fmod (sineAngle, kst::twoPi);

    // Without a gate start in the block no sample restarts the phase: the recursion runs
    // alone.
    int startInBlock = 0;
    for (int j = 0; j < n; ++j)
        startInBlock |= kst::gateCodeOf (gate[j]) == kst::gateStart ? 1 : 0;

    // The fast path writes output 0 alone and copies it to output 1 only when that copy is not
    // resting.
    if (startInBlock == 0 && isResting (phaseRestarts))
    {
        applyZeroReset();

        float angle = sineAngle;
        auto* out = outputs[signalOutput].getWritePointer (0);
        for (int j = 0; j < n; ++j)
        {
            const float y = (float) (k * y1 - y2);
            out[j] = y;
            y2 = y1;
            y1 = (double) y;
            // The angle only tracks the recursion so the next block can be seeded; the samples
            // come from y1 and y2.
            angle += w;
        }
        sineAngle = angle;

        if (! isResting (signalCopy))
            outputs[signalCopyOutput].copyFrom (0, 0, outputs[signalOutput], 0, 0, n);
        return;
    }

    for (int j = 0; j < n; ++j)
    {
        if (phaseResetAt (gate, j))
        {
            // Seeding with sin(-w) and sin(-2w) makes the next sample k sin(-w) - sin(-2w) =
            // sin(0) = 0.
            y1 = (double) std::sin (-w);
            y2 = (double) std::sin (-2.0f * w);
            sineAngle = 0.0f;
        }

        const float y = (float) (k * y1 - y2);
        writeSample (j, y);
        y2 = y1;
        y1 = (double) y;
        sineAngle += w;
    }
}

void KST_AnalogOscillator::renderSaw (float frequency, const float* envelope, const float* gate, int n) noexcept
{
    const float base = juce::jmin (frequency, highestCorrectedFrequency);

    for (int j = 0; j < n; ++j)
    {
        const double inc = sampleIncrement (base, envelope[j]);
        saw.increment = (float) inc;

        // The saw restarts at phase 0.5, where the naive value 0.5 - phase is 0; unlike the square
        // and triangle, it restarts before the phase advances.
        if (phaseResetAt (gate, j))
            saw.phase = 0.5f;

        saw.phase = (float) ((double) saw.phase + inc);

        // The naive value jumps from near -0.5 up to 0.5 at the wrap, a rise of 1; the phase left
        // after the wrap says how far back the jump lies.
        if (saw.phase >= 1.0f)
        {
            saw.phase -= 1.0f;
            addStepCorrection (saw.ring.values.data(), saw.ring.position, saw.phase, saw.increment, 1.0f);
        }

        const float y = saw.ring.step (0.5f - saw.phase);
        saw.smoother += (y - saw.smoother) * sawSmoothing;
        writeSample (j, (float) ((double) saw.smoother * sawScale));
    }
}

void KST_AnalogOscillator::renderSquare (float frequency, const float* envelope, const float* gate, int n) noexcept
{
    const float base = juce::jmin (frequency, highestCorrectedFrequency);
    auto& sq = square;

    for (int j = 0; j < n; ++j)
    {
        const double inc = sampleIncrement (base, envelope[j]);
        sq.increment = (float) inc;
        // The phase advances before the reset test, so a restart discards this sample's advance.
        sq.phase = (float) ((double) sq.phase + inc);

        float correctionIncrement = sq.increment;

        if (phaseResetAt (gate, j))
        {
            sq.phase = 0.0f;
            sq.level = 0.5f;
            sq.lowHalf = false;
            // On a restart sample, the corrections use an increment kept within [1e-5, 0.5].
            correctionIncrement = juce::jlimit (1.0e-5f, 0.5f, correctionIncrement);
        }

        // The jump down at half a cycle and the jump up at the wrap.
        const auto fall = [&]
        {
            addStepCorrection (sq.ring.values.data(), sq.ring.position, sq.phase - 0.5f, correctionIncrement, -1.0f);
            sq.level = -0.5f;
            sq.lowHalf = true;
        };
        const auto wrapAndRise = [&]
        {
            sq.phase -= 1.0f;
            addStepCorrection (sq.ring.values.data(), sq.ring.position, sq.phase, correctionIncrement, 1.0f);
            sq.level = 0.5f;
            sq.lowHalf = false;
        };

        // A high half that crosses 0.5 and 1.0 in one sample gets both jumps in order; a low half
        // that wraps and passes 0.5 again falls at once.
        if (! sq.lowHalf)
        {
            if (sq.phase >= 0.5f)
                fall();
            if (sq.phase >= 1.0f)
                wrapAndRise();
        }
        else if (sq.phase >= 1.0f)
        {
            wrapAndRise();
            if (sq.phase >= 0.5f)
                fall();
        }

        const float y = sq.ring.step (sq.level);
        sq.smoother += (y - sq.smoother) * squareSmoothing;

        // DC blocker: out = x - previous x + pole * previous out; the square's smoother output
        // does not pass through zero on its own.
        const double out = (double) sq.smoother - sq.dcIn + sq.dcPole * sq.dcOut;
        sq.dcIn = (double) sq.smoother;
        sq.dcOut = out;
        writeSample (j, (float) (out * squareScale));
    }
}

void KST_AnalogOscillator::renderTriangle (float frequency, const float* envelope, const float* gate, int n) noexcept
{
    const float base = juce::jmin (frequency, highestTriangleBase);
    auto& tri = triangle;

    // The rising half goes from -0.5 at phase 0 to 0.5 at phase 0.5; the falling half comes back
    // to -0.5 at phase 1.
    const auto rising = [] (float phase) { return 2.0f * phase - 0.5f; };
    const auto fallingValue = [] (float phase) { return 0.5f - 2.0f * (phase - 0.5f); };

    for (int j = 0; j < n; ++j)
    {
        const double inc = sampleIncrement (base, envelope[j]);
        tri.increment = (float) inc;
        tri.phase = (float) ((double) tri.phase + inc);

        // The ring and smoother are cleared so no pending correction lands on the restarted wave;
        // phase 0.25 on the rising half gives value 0.
        if (phaseResetAt (gate, j))
        {
            tri.ring.clear();
            tri.smoother = 0.0f;
            tri.falling = false;
            tri.phase = 0.25f;
        }

        // The corner at the top (half a cycle) and the corner at the bottom (the wrap).
        const auto turnDown = [&]
        {
            // The slope turns from +2 to -2 per cycle, a change of -4; the ramp correction scales
            // it by the increment.
            addRampCorrection (tri.ring.values.data(), tri.ring.position, tri.phase - 0.5f, tri.increment, -4.0f);
            tri.value = fallingValue (tri.phase);
            tri.falling = true;
        };
        const auto wrapAndTurnUp = [&]
        {
            tri.phase -= 1.0f;
            addRampCorrection (tri.ring.values.data(), tri.ring.position, tri.phase, tri.increment, 4.0f);
            tri.value = rising (tri.phase);
            tri.falling = false;
        };

        if (! tri.falling)
        {
            if (tri.phase >= 0.5f)
                turnDown();
            else
                tri.value = rising (tri.phase);

            if (tri.phase >= 1.0f)
                wrapAndTurnUp();
        }
        else if (tri.phase >= 1.0f)
        {
            wrapAndTurnUp();
            if (tri.phase >= 0.5f)
                turnDown();
        }
        else
        {
            tri.value = fallingValue (tri.phase);
        }

        const float y = tri.ring.step (tri.value);
        tri.smoother += (y - tri.smoother) * triangleSmoothing;
        writeSample (j, (float) ((double) tri.smoother * triangleScale));
    }
}

void KST_AnalogOscillator::recordScope (int n) noexcept
{
    auto& s = scopeTables;
    const auto* out = outputs[signalOutput].getReadPointer (0);
    // With decimation 1 this is 1 + 127 = 128; the counter passes it on the 129th sample, so one
    // (max, min) pair is written per 129 samples.
    const int limit = 1 - (int) (s.decimation * -127.0f);

    for (int j = 0; j < n; ++j)
    {
        s.currentMax = juce::jmax (s.currentMax, out[j]);
        s.currentMin = juce::jmin (s.currentMin, out[j]);

        if (++s.sampleCounter > limit)
        {
            // Masking before the write keeps the index within 0..2047; between writes it may rest
            // at 2048.
            s.writeIndex &= s.indexMask;
            s.maxTable[s.writeIndex] = s.currentMax;
            s.minTable[s.writeIndex] = s.currentMin;
            ++s.writeIndex;
            // The extremes go back to far-out sentinels, so the next window's first sample sets
            // both.
            s.currentMin = 1000000.0f;
            s.sampleCounter = 0;
            s.currentMax = -1000000.0f;
        }
    }
}

void KST_AnalogOscillator::processStep (int numSamples)
{
    juce::ScopedNoDenormals noDenormals;
    // Clamped to the buffer's block size; an empty or negative count renders nothing.
    const int n = juce::jlimit (0, KST_AudioBuffer::defaultBlockSize, numSamples);

    if (n <= 0)
        return;

    pullInputs (n);

    const float* envelope = kst::sources::inputSamples (*this, pitchEnvelopeInput);
    const float* pitchIn = kst::sources::inputSamples (*this, pitchInput);
    const float* gate = kst::sources::inputSamples (*this, gateInput);

    // An octave outside the selector's range would index past the table.
    const float octaveValue = getReal (octave) + 4.0f;
    // Example: octave 0 gives index 4, base 261.63; a NaN octave also falls back to index 4.
    const int octaveIndex = std::isfinite (octaveValue) ? juce::jlimit (0, 7, (int) octaveValue) : 4;

    // Only the first samples of the pitch and envelope inputs set the block's frequency; the
    // corrected waves apply envelope[j] again per sample in sampleIncrement.
    float f = octaveBase[octaveIndex] * std::pow (kst::semitoneRatio, 48.0f * pitchIn[0])
              * std::pow (kst::semitoneRatio, getReal (pitch)) * std::pow (kst::semitoneRatio, 72.0f * envelope[0]);

    // Written as a negated comparison, so a NaN frequency is replaced too.
    if (! (f < highestFrequency))
        f = highestFrequency;

    // A block-local copy lets applyZeroReset lift the suppression without changing the flag set
    // from outside.
    envelopeActiveInBlock = ampEnvelopeActive;

    const float waveType = getReal (wavetype);

    // Exact comparisons: only whole wave-type values select a wave.
    if (waveType == 0.0f)
        renderSine (f, gate, n);
    else if (waveType == 1.0f)
        renderTriangle (f, envelope, gate, n);
    else if (waveType == 2.0f)
        renderSaw (f, envelope, gate, n);
    else if (waveType == 3.0f)
        renderSquare (f, envelope, gate, n);
    else
        for (auto& output : outputs) // between two wave types: silence, not a stale block
            output.clear (0, n);

    if (! isResting (scopeWork))
        recordScope (n);
}

juce::uint32 KST_AnalogOscillator::planRestingParts (int numSamples) noexcept
{
    juce::ignoreUnused (numSamples);
    // The sine's restart test is always offered as resting; the copy rests while nothing reads
    // output 1, and the scope work rests while meters are hidden.
    juce::uint32 parts = 1u << phaseRestarts;
    if (! hasReader (signalCopyOutput))
        parts |= 1u << signalCopy;
    if (! metersShown)
        parts |= 1u << scopeWork;
    return parts;
}

void KST_AnalogOscillator::reset()
{
    // Only the sine angle and the envelope flag are cleared; the other waves keep their phases and
    // rings.
    sineAngle = 0.0f;
    ampEnvelopeActive = false;
}

void KST_AnalogOscillator::initialise()
{
    initialisePorts ("AnalogOscillator", 5, 3, 2);
    sineAngle = 0.0f;

    const float inc = initialFrequency / sampleRate;
    // The width is clamped to [inc, 1 - inc]; for any inc up to 0.5 it stays 0.5.
    const float width = juce::jlimit (inc, 1.0f - inc, 0.5f);

    saw = {};
    saw.phase = 0.5f;
    saw.increment = inc;

    square = {};
    square.increment = inc;
    square.width = width;
    square.dcPole = 1.0 - dcBlockerFrequency * (1.0 / (double) sampleRate);

    triangle = {};
    triangle.increment = inc;
    triangle.width = width;
    // Starts the triangle at a quarter cycle, where rising() gives 0.
    triangle.phase = width * 0.5f;

    ampEnvelopeActive = false;
    reset();
}
