#include "dsp/modules/KST_AnalogFilter.h"

#include "dsp/blocks/KST_DynamicsHelpers.h"
#include "dsp/blocks/KST_SignalConventions.h"

#include <algorithm>
#include <cmath>

namespace
{
    // Weights of u, y1, y2, y3, y4 for "Lo-Pass", "Band" and "Hi-Pass".
    constexpr double tapTable[3][5] = {
        { 0.0, 0.0, 1.0, 0.0, 0.0 },
        { 0.0, 2.0, -2.0, 0.0, 0.0 },
        { 1.0, -2.0, 1.0, 0.0, 0.0 },
    };

    // Scales the signal into the saturating stage; the single-precision 0.00005.
    constexpr double stageScale = (double) 0.00005f;

    // The coefficient glide's remaining distance after a full block: 4 n steps of 0.99. Worked
    // out at load time, so the audio thread meets no initialisation guard.
    const double fullBlockGlide = std::pow (0.99, 4.0 * KST_AudioBuffer::defaultBlockSize);

    // The top of the cutoff range (20 kHz) relative to the doubled rate at 44.1 kHz.
    constexpr float maximumRelativeCutoff = 20000.0f / 88200.0f;

    // One step of the coefficient's glide while the level is idle.
    inline double idleGlideStep (double coefficient, double target) noexcept
    {
        return coefficient - (coefficient - target) * 0.01;
    }

    // Padé approximation of tanh.
    inline double saturate (double v) noexcept
    {
        const double v2 = v * v;
        return v * (v2 + 27.0) / (9.0 * v2 + 27.0);
    }

    // Keeps the resonance level steady across the cutoff range.
    float resonanceCompensation (float fc) noexcept
    {
        const double f = fc;
        return (float) (1.0003 + 4.1825e-05 * f - 1.9622e-09 * f * f + 2.0765e-14 * f * f * f
                        - 1.2589e-18 * f * f * f * f);
    }
}

KST_AnalogFilter::KST_AnalogFilter()
{
    initialise();
}

KST_AnalogFilter::~KST_AnalogFilter() = default;

void KST_AnalogFilter::initialise()
{
    initialisePorts ("AnalogFilter", 8, 8, 3);
    markInputUnread (amplitudeCompanionInput);
    markInputUnread (samplerCompanionInput);
    reset();
}

void KST_AnalogFilter::connectInput (KST_Connection* connection)
{
    // Wired in the graph but never read by the filter.
    if (connection != nullptr && connection->inputNumber == spareInput)
        return;

    KST_ModulePorts::connectInput (connection);
}

void KST_AnalogFilter::reset()
{
    kst::publish (meter, 0.0f);
    gs = cutoffCoefficient (getReal (cutoffParameter));
    smoothedDryWet[0] = getNormalised (dryWetCh0Parameter);
    smoothedDryWet[1] = getNormalised (dryWetCh1Parameter);
    ladders[0] = Ladder();
    ladders[1] = Ladder();
    firstSkipped = numSkipped = historyUsed = 0;
    clearOutputs();
}

double KST_AnalogFilter::cutoffCoefficient (float cutoffHz) const noexcept
{
    // The cutoff relative to the doubled rate, with the tuning polynomial of the ladder.
    // Relative cutoffs above what the cutoff range reaches at 44.1 kHz would make the ladder's
    // steps overshoot at lower host rates; the limit changes nothing at 44.1 kHz and above.
    const float x = juce::jmin ((float) ((cutoffHz * (1.0 / sampleRate)) * 0.5), maximumRelativeCutoff);
    const float x2 = x * x;
    const float x3 = x2 * x;
    const float p = (float) (1.873 * x3 + 0.4955 * x2 - 0.649 * x + 0.9988);
    return (float) ((1.0 - std::exp (p * -6.28318 * (float) (x * 0.5))) * 40000.0);
}

void KST_AnalogFilter::onBeginStep (int numSamples)
{
    auto& b = current;
    b.numSamples = juce::jmin (numSamples, KST_AudioBuffer::defaultBlockSize);

    if (b.numSamples <= 0)
        return;

    const int n = b.numSamples;
    pullInputs (n);

    b.dryWetTargets[0] = getNormalised (dryWetCh0Parameter);
    b.dryWetTargets[1] = getNormalised (dryWetCh1Parameter);

    for (int ch = 0; ch < 2; ++ch)
    {
        smoothedDryWet[ch] = kst::smoothTowards (smoothedDryWet[ch], b.dryWetTargets[ch], 0.001f);
        b.wet[ch] = dryWetCurve (smoothedDryWet[ch]);
        b.dry[ch] = dryWetCurve (1.0f - smoothedDryWet[ch]);
    }

    const float k = (float) (getNormalised (resonanceParameter) * 4.01);

    float modulation = 0.0f;
    if (auto* envelope = getInputBuffer (filterEnvelopeInput))
        modulation = envelope->getSample (0, 0);
    if (getReal (keyFollowParameter) != 0.0f)
        if (auto* pitch = getInputBuffer (pitchInput))
            modulation += pitch->getSample (0, 0);

    float fc = std::pow (kst::semitoneRatio, 48.0f * modulation) * getReal (cutoffParameter);
    if (fc > 12428.8477f)
        fc = maximumCutoffHz;

    // Below 44.1 kHz the fixed cap would put the ladder's steps past their stable range and the
    // resonance would scream at the doubled rate's Nyquist; keep the cap's share of the rate.
    const float rateCap = maximumCutoffHz * sampleRate / 44100.0f;
    if (fc > rateCap)
        fc = rateCap;

    b.feedbackGain = (double) k * (double) resonanceCompensation (fc);
    b.g = cutoffCoefficient (fc);
    b.type = juce::jlimit (0, 2, (int) getReal (typeParameter));

    if (! isResting (meterWork))
        kst::publish (meter, kst::rmsOf (getInputBuffer (samplerPathInput), n));

    b.amplitudeEnvelope = getInputBuffer (amplitudeEnvelopeInput);
    static const float silence[KST_AudioBuffer::defaultBlockSize] {};
    for (int ch = 0; ch < 2; ++ch)
    {
        const auto* input = getInputBuffer (ch);
        b.in[ch] = input != nullptr ? input->getReadPointer (0) : silence;
    }

    // Both paths fully dry: wet gain 0, dry gain 1 and no envelope, so each output is its
    // input, whatever the ladder holds.
    b.bothDry = smoothedDryWet[0] == 0.0f && smoothedDryWet[1] == 0.0f && b.dryWetTargets[0] == 0.0f
                && b.dryWetTargets[1] == 0.0f;
}

juce::uint32 KST_AnalogFilter::planRestingParts (int numSamples) noexcept
{
    juce::ignoreUnused (numSamples);
    return metersShown ? 0u : 1u << meterWork;
}

bool KST_AnalogFilter::isAtRest (int numSamples) noexcept
{
    juce::ignoreUnused (numSamples);
    const auto& b = current;
    return b.numSamples > 0 && b.bothDry
           && decayPerSample (juce::jmin (gs, b.g), b.feedbackGain) * historyLength >= forgottenAfter;
}

void KST_AnalogFilter::rest (int numSamples)
{
    juce::ignoreUnused (numSamples);
    const auto& b = current;
    recordSkippedBlock (b.in[0], b.in[1], b.numSamples, b.g, b.feedbackGain,
                        decayPerSample (juce::jmin (gs, b.g), b.feedbackGain));
    for (int ch = 0; ch < 2; ++ch)
        kst::copySamples (outputs[(size_t) ch].getWritePointer (0), b.in[ch], b.numSamples);
}

void KST_AnalogFilter::catchUp()
{
    if (numSkipped > 0)
        replaySkippedBlocks();
}

void KST_AnalogFilter::processStep (int numSamples)
{
    juce::ignoreUnused (numSamples);
    const auto& b = current;
    const int n = b.numSamples;

    if (n <= 0)
        return;

    // The cutoff glide is shared: the oscillator path continues where the sampler path's steps
    // left it. Laying the glide out first lets both paths' ladders run in one loop, so their
    // (long, serial) feedback chains overlap instead of following each other.
    double glide[4 * KST_AudioBuffer::defaultBlockSize];
    gs = fillGlide (glide, gs, b.g, n);

    ChannelRun runs[2];
    for (int ch = 0; ch < 2; ++ch)
        runs[ch] = { b.in[ch],           outputs[(size_t) ch].getWritePointer (0),
                     glide + 2 * n * ch, b.wet[ch],
                     b.dry[ch],          b.dryWetTargets[ch] >= 0.0001f };

    processChannels (runs, b.amplitudeEnvelope != nullptr ? b.amplitudeEnvelope->getReadPointer (0) : nullptr, n,
                     tapTable[b.type], b.feedbackGain);
}

namespace
{
    struct LadderStep
    {
        double u, fb, y1, y2, y3, y4, previousY4;

        // One ladder step at the doubled rate; returns the tapped output. The terms are grouped
        // so that the feedback path from one step to the next is as short as possible (the
        // same values up to double rounding).
        inline float step (double xFeedForward, double gs, double feedbackGain, const double* taps) noexcept
        {
            const double s = gs * stageScale;
            const double keep = 1.0 - s;
            u = xFeedForward - fb * feedbackGain;
            y1 = (y1 - gs * saturate (y1 * stageScale))
                 + gs * saturate ((xFeedForward * stageScale) - fb * (feedbackGain * stageScale));
            y2 = y2 * keep + y1 * s;
            y3 = y3 * keep + y2 * s;
            const double halfPrevious = previousY4 * 0.5 - 0.1;
            y4 = y4 * keep + y3 * s;
            const double v = y4 * 0.5 + halfPrevious;
            previousY4 = y4;
            fb = saturate (v);
            return (float) (taps[0] * u + taps[1] * y1 + taps[2] * y2 + taps[3] * y3 + taps[4] * y4);
        }
    };
}

void KST_AnalogFilter::processChannels (const ChannelRun* runs, const float* envelope, int numSamples,
                                        const double* taps, double feedbackGain) noexcept
{
    LadderStep state[2];
    for (int ch = 0; ch < 2; ++ch)
    {
        const auto& l = ladders[ch];
        state[ch] = { l.u, l.fb, l.y1, l.y2, l.y3, l.y4, l.previousY4 };
    }

    for (int j = 0; j < numSamples; ++j)
    {
        // Two ladder steps per host sample per path: the ladder runs at twice the rate.
        for (int ch = 0; ch < 2; ++ch)
        {
            const auto& run = runs[ch];
            const float x = run.in[j];
            const double xFeedForward = x + 0.5 * x * feedbackGain;
            const float t0 = state[ch].step (xFeedForward, run.glide[2 * j], feedbackGain, taps);
            const float t1 = state[ch].step (xFeedForward, run.glide[2 * j + 1], feedbackGain, taps);

            float y = (t0 + t1) * 0.5f * run.wet + run.dry * x;

            if (run.applyEnvelope)
                y *= envelope != nullptr ? envelope[j] : 0.0f;

            run.out[j] = y;
        }
    }

    for (int ch = 0; ch < 2; ++ch)
    {
        const auto& s = state[ch];
        ladders[ch] = { s.u, s.fb, s.y1, s.y2, s.y3, s.y4, s.previousY4 };
    }
}

double KST_AnalogFilter::fillGlide (double* glide, double from, double g, int numSamples) noexcept
{
    double current = from;
    int filled = 0;
    for (; filled < 4 * numSamples; ++filled)
    {
        const double next = current - (current - g) * 0.01;
        // Once a step no longer moves the coefficient, none of the following ones will.
        if (next == current)
            break;
        current = next;
        glide[filled] = current;
    }
    std::fill (glide + filled, glide + 4 * numSamples, current);
    return current;
}

double KST_AnalogFilter::decayPerSample (double g, double feedbackGain) const noexcept
{
    // Each ladder step keeps 1 - s of a stage's old value (s = gs x the stage scale); the
    // resonance feedback around the four stages slows the slowest mode to about
    // s (1 - cos (pi / 4) K^(1/4)) for a loop gain K. Two steps per sample.
    const double s = juce::jlimit (0.0, 1.0, g * stageScale);
    const double loop = 1.0 - 0.70710678 * std::sqrt (std::sqrt (std::abs (feedbackGain)));
    return loop > 0.0 ? 2.0 * s * loop : 0.0;
}

void KST_AnalogFilter::recordSkippedBlock (const float* in0, const float* in1, int numSamples, double g,
                                           double feedbackGain, double decay) noexcept
{
    // Room for the block: the oldest blocks make way.
    while (numSkipped > 0 && (numSkipped == maxSkippedBlocks || historyUsed + numSamples > historyLength))
    {
        historyUsed -= skipped[(size_t) firstSkipped].numSamples;
        firstSkipped = (firstSkipped + 1) % maxSkippedBlocks;
        --numSkipped;
    }

    auto& block = skipped[(size_t) ((firstSkipped + numSkipped) % maxSkippedBlocks)];
    block = { historyWrite, numSamples, gs, g, feedbackGain, decay * numSamples };
    ++numSkipped;

    // Into the ring, in at most two pieces.
    const int first = juce::jmin (numSamples, historyLength - historyWrite);
    for (int ch = 0; ch < 2; ++ch)
    {
        const auto* in = ch == 0 ? in0 : in1;
        auto* ring = history[(size_t) ch].data();
        std::copy (in, in + first, ring + historyWrite);
        std::copy (in + first, in + numSamples, ring);
    }
    historyWrite = (historyWrite + numSamples) % historyLength;
    historyUsed += numSamples;

    // The coefficient's glide over the block, 4 n steps of gs += (g - gs) x 0.01, in closed
    // form (the replay runs the steps themselves).
    gs = g
         + (gs - g)
               * (numSamples == KST_AudioBuffer::defaultBlockSize ? fullBlockGlide : std::pow (0.99, 4.0 * numSamples));
}

void KST_AnalogFilter::replaySkippedBlocks() noexcept
{
    // The latest blocks whose decay adds up to the forgetting point, or all of them.
    int count = 0;
    double decay = 0.0;
    while (count < numSkipped && decay < forgottenAfter)
        decay += skipped[(size_t) ((firstSkipped + numSkipped - 1 - count++) % maxSkippedBlocks)].decay;

    static const double noTaps[5] {};
    double glide[4 * KST_AudioBuffer::defaultBlockSize];
    float block[2][KST_AudioBuffer::defaultBlockSize];
    float unheard[2][KST_AudioBuffer::defaultBlockSize];

    for (int b = numSkipped - count; b < numSkipped; ++b)
    {
        const auto& record = skipped[(size_t) ((firstSkipped + b) % maxSkippedBlocks)];
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < record.numSamples; ++i)
                block[ch][i] = history[(size_t) ch][(size_t) ((record.start + i) % historyLength)];

        fillGlide (glide, record.glideStart, record.glideTarget, record.numSamples);
        ChannelRun runs[2];
        for (int ch = 0; ch < 2; ++ch)
            runs[ch] = { block[ch], unheard[ch], glide + 2 * record.numSamples * ch, 0.0f, 1.0f, false };
        processChannels (runs, nullptr, record.numSamples, noTaps, record.feedbackGain);
    }

    firstSkipped = numSkipped = historyUsed = 0;
}

void KST_AnalogFilter::processIdle (int numSamples)
{
    const float cutoff = getReal (cutoffParameter);
    if (cutoff != idleCutoff || sampleRate != idleRate)
    {
        idleCutoff = cutoff;
        idleRate = sampleRate;
        idleCoefficient = cutoffCoefficient (cutoff);
    }

    // Once a glide step no longer moves the coefficient, none of the following ones will.
    for (int i = 0; i < numSamples; ++i)
    {
        const double next = idleGlideStep (gs, idleCoefficient);
        if (next == gs)
            return;
        gs = next;
    }
}

bool KST_AnalogFilter::isIdleSettled() const noexcept
{
    return getReal (cutoffParameter) == idleCutoff && sampleRate == idleRate
           && idleGlideStep (gs, idleCoefficient) == gs;
}

float KST_AnalogFilter::getMeterValue (int which)
{
    juce::ignoreUnused (which);
    return kst::readMeter (meter);
}
