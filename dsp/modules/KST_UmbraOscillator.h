#pragma once

#include "dsp/blocks/KST_SmoothedGain.h"
#include "dsp/modules/KST_ModulePorts.h"

#include <atomic>

class KST_ADSR;

// The sub oscillator: the fundamental and its 2nd, 3rd and 4th harmonics, weighted by three
// level parameters. The fundamental either tracks the played pitch three octaves down or is
// folded into one fixed octave, with a special case for keys of pitch class 0.
// Inputs: 0 pitch value, 2 note number, 3 gate code. Outputs: 0 the weighted sum, 1 to 3 the
// raw (negated) sines of the fundamental, the 2nd and the 4th harmonic.
class KST_UmbraOscillator : public KST_ModulePorts<4, 4, 6>
{
public:
    // The parameters, in the order of the module's rows in the host parameter table.
    enum Parameter
    {
        vol,
        type,
        subLevel,
        overtonesLevel,
        intensity,
        phaseResetOn
    };

    static constexpr int numPartials = 4;

    enum Input
    {
        pitchInput = 0,
        spareInput = 1,
        noteInput = 2,
        gateInput = 3
    };
    // The weighted sum, then the raw (negated) sines of three partials.
    enum Output
    {
        sumOutput = 0,
        fundamentalOutput = 1,
        secondHarmonicOutput = 2,
        fourthHarmonicOutput = 3
    };

    KST_UmbraOscillator();
    ~KST_UmbraOscillator() override;

    // The pitch class as the audio thread last published it. Safe from any thread.
    int getPitchClass() const noexcept { return publishedPitchClass.load (std::memory_order_relaxed); }

    void reset() override;
    void initialise() override;

    // 1 keeps keys of pitch class 0 in the upper octave; any other value drops them an
    // octave. Set by the processor from the settings.
    std::atomic<int> umbraMode { 0 };

    std::array<float, numPartials> phases {};
    int pitchClass = 0;
    std::array<KST_SmoothedGain, numPartials> weights;
    float fundamentalGain = 1.0f;

    // Whether envelope 2 was active at the start of the rendered block; set by the level manager.
    bool envelopeActive = false;

    // Envelope 5, whose zero-reset setting the phase reset reads; set by the level manager.
    KST_ADSR* samplerEnvelope = nullptr;

protected:
    // While nothing hears it (the mixer leaves the sub channel at 0): only keeps the
    // oscillator's state where the full step would leave it, so it is heard again in phase.
    void rest (int numSamples) override;
    void processStep (int numSamples) override;

private:
    void render (int numSamples, bool heard);

    float fundamentalFrequency (float note, float pitch) noexcept;
    bool phaseResetDue (float resetOn, bool zeroResetOn, float gate) const noexcept;
    void advanceUnheard (const std::array<float, numPartials>& frequencies,
                         const std::array<float, numPartials>& targets, const float* gateIn, int numSamples) noexcept;

    std::atomic<int> publishedPitchClass { 0 };
};
