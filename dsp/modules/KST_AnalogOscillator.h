#pragma once

#include "dsp/modules/KST_ModulePorts.h"

#include <vector>

class KST_ADSR;

// The oscilloscope history of the analog oscillator: one (max, min) pair of its output per
// 129 samples in a circular table of 2048 pairs. Written on the audio thread without a lock.
struct AnalogOscillatorScopeTables
{
    float* maxTable = nullptr;
    float* minTable = nullptr;
    int indexMask = 2047;
    float currentMax = -1.0f;
    float currentMin = 1.0f;
    int writeIndex = 0;
    int reserved = 0;
    int tableSize = 2048;
    int sampleCounter = 0;
    float lowerBound = -1.0f;
    float upperBound = 1.0f;
    float decimation = 1.0f;
};

// The analog-style oscillator of the synth path: sine, triangle, saw or square at the pitch
// of the keyboard follower, shifted by octave and semitones and modulated by a pitch envelope.
// Triangle, saw and square are a naive wave plus band-limited corrections from the shared
// step and ramp tables, so the output lags the naive wave by 4 samples.
// Inputs: 0 pitch-envelope amount, 1 pitch value, 2 gate code. Outputs 0 and 1 carry the wave.
class KST_AnalogOscillator : public KST_ModulePorts<3, 2, 9>
{
public:
    // The parameters, in the order of the module's rows in the host parameter table.
    enum Parameter
    {
        pitch,
        octave,
        vol,
        wavetype,
        bypass,
        subon,
        sublevel,
        glide,
        phaseResetOn
    };

    // 256 ring positions plus the 72 taps a correction may reach ahead.
    static constexpr int ringSize = 328;
    static constexpr int ringLength = 256;
    static constexpr int ringLag = 4;

    enum Input
    {
        pitchEnvelopeInput = 0,
        pitchInput = 1,
        gateInput = 2
    };
    enum Output
    {
        signalOutput = 0,
        signalCopyOutput = 1
    };

    KST_AnalogOscillator();
    ~KST_AnalogOscillator() override;

    // The parts of a step that rest on their own (planRestingParts).
    enum Part
    {
        phaseRestarts = 0, // the sine's per-sample restart test, in a block without a gate start
        signalCopy, // output 1, which feeds nothing in the voice, while nothing reads it
        scopeWork // the scope tables, which feed only the editor's oscilloscope
    };
    juce::uint32 planRestingParts (int numSamples) noexcept override;

    void reset() override;
    const void* getScopeTables (int which) override;
    void initialise() override;

    // Add the band-limited correction of a jump (step) or a corner (ramp) that the phase passed
    // x cycles ago into the ring from position ringPosition on.
    virtual void addStepCorrection (float* ring, int ringPosition, float x, float increment, float amplitude);
    virtual void addRampCorrection (float* ring, int ringPosition, float x, float increment, float amplitude);

    // True while the amplitude envelope is neither idle nor finished; set by the level manager
    // before every rendered block. Suppresses the phase reset.
    bool ampEnvelopeActive = false;

    // Envelope 5, whose zero-reset setting the phase reset reads; set by the level manager.
    KST_ADSR* zeroResetEnvelope = nullptr;

    AnalogOscillatorScopeTables scopeTables;

protected:
    void processStep (int numSamples) override;

private:
    // A correction ring and its read position: the naive wave enters 4 positions ahead.
    struct CorrectionRing
    {
        std::array<float, ringSize> values {};
        int position = 0;

        void clear() noexcept
        {
            values.fill (0.0f);
            position = 0;
        }
        float step (float naive) noexcept;
    };

    struct Saw
    {
        float phase = 0.5f, increment = 0.0f, smoother = 0.0f;
        CorrectionRing ring;
    };

    struct Square
    {
        float phase = 0.0f, increment = 0.0f, width = 0.5f, level = 0.5f, smoother = 0.0f;
        bool lowHalf = false;
        CorrectionRing ring;
        double dcOut = 0.0, dcIn = 0.0, dcPole = 0.0;
    };

    struct Triangle
    {
        float phase = 0.25f, increment = 0.0f, width = 0.5f, value = 0.0f, smoother = 0.0f;
        bool falling = false;
        CorrectionRing ring;
    };

    void renderSine (float frequency, const float* gate, int n) noexcept;
    void renderSaw (float frequency, const float* envelope, const float* gate, int n) noexcept;
    void renderSquare (float frequency, const float* envelope, const float* gate, int n) noexcept;
    void renderTriangle (float frequency, const float* envelope, const float* gate, int n) noexcept;
    void recordScope (int n) noexcept;

    // Clears the local envelope copy once the ADSR5 zero-reset option is on.
    void applyZeroReset() noexcept;
    // Whether the wave restarts on sample j (after applyZeroReset).
    bool phaseResetAt (const float* gate, int j) noexcept;
    double sampleIncrement (float base, float envelopeSample) const noexcept;
    void writeSample (int j, float value) noexcept;

    float sineAngle = 0.0f;
    Saw saw;
    Square square;
    Triangle triangle;
    bool envelopeActiveInBlock = false;
    std::vector<float> maxHistory, minHistory;
};
