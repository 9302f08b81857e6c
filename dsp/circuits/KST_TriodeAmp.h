#pragma once

#include "dsp/circuits/KST_CircuitEngine.h"
#include "dsp/circuits/KST_TriodeModels.h"

// The common-cathode triode stage, reading its behaviour from a loaded model.
struct TriodeStage
{
    // Takes over a model's type constants and resting point.
    void useModel (const TriodeModel& model) noexcept;
    double lookup (double g) noexcept { return model->lookup (g, cathodeVoltage); }

    const TriodeModel* model = nullptr;
    int tubeType = 0;
    double cathodeVoltage = 0.0;
    double restingPlate = 0.0;
    double inputScale = 45.0;
    double outputScale = 0.18;
};

// The passive treble-middle-bass tone stack, third order by the bilinear transform.
struct ToneStack
{
    void updateCoefficients (int rate, double bass, double middle, double treble) noexcept;
    double processSample (int rate, double x) noexcept;

    double B[4] {}, A0 = 0.0, A[4] {};
    double inputs[3] {}, outputs[3] {};
    double lastBass = 0.0, lastMiddle = 0.0, lastTreble = 0.0;
    int lastRate = 0;
    int stateRate = 0;
};

// A first-order low shelf: gain G at DC, 1 at the Nyquist frequency.
struct TriodeShelf
{
    double process (int rate, double x, int tubeType) noexcept;

    double previousInput = 0.0, previousOutput = 0.0;
    double corner = 100.0, cachedCorner = 100.0;
    double gain = 1.0, cachedGain = 1.0;
    double rootGain = 0.0, rootInverseGain = 0.0, warped = 0.0;
    int cachedRate = 0;
};

// The "Tube" processor: per path the triode stage and tone stack at the model rate, then the
// shelf at the host rate, mixed against the path's own delayed dry signal. Silent until the
// model it needs has been loaded (off the audio thread) by its store.
class TriodeAmpCircuit
{
public:
    TriodeAmpCircuit (TriodeAmpParameters& parameters, TriodeModelStore& store);

    void process (double x0, double x1, double& y0, double& y1) noexcept;

    bool isLoaded() const noexcept { return loaded != nullptr; }

    // How the rate conversions add up their taps (split sums unless told otherwise).
    void setSummation (SincResampler::Summation summation) noexcept
    {
        for (auto& path : paths)
            path.summation = summation;
    }
    TriodeStage& getStage (int path) noexcept { return stages[path]; }

private:
    double triodeStep (int path, int rate, double x) noexcept;

    TriodeAmpParameters& parameters;
    TriodeModelStore& store;
    ModelRateConverter paths[2];
    RingBuffer1024 dryDelays[2];
    const SincResampler::Kernel& kernel;
    ToneStack toneStacks[2];
    TriodeStage stages[2];
    TriodeShelf shelves[2];
    const TriodeModel* loaded = nullptr;
    bool silent[2] { true, true };
    double inputGain = 0.0, outputGain = 0.0;
    double cachedDrive11 = -1.0, cachedOutput11 = -1.0;
};

class TriodeAmpEngine : public CircuitEngine<TriodeAmpCircuit, TriodeAmpParameters>
{
public:
    explicit TriodeAmpEngine (TriodeModelStore& storeToUse = TriodeModelStore::getShared())
        : CircuitEngine<TriodeAmpCircuit, TriodeAmpParameters> (storeToUse), store (storeToUse)
    {
    }

    // The model the circuits read: tube type b at 192 kHz.
    static constexpr int modelTubeType = 1, modelRateIndex = 2;

    // Any thread, the audio thread included: asks for the model; the loader takes it up when
    // it is next started.
    void requestModel() noexcept { store.request (modelTubeType, modelRateIndex); }
    // Never on a real-time thread: asks for the model and starts the loader.
    void loadModelInBackground() { store.requestAndWake (modelTubeType, modelRateIndex); }
    bool isModelLoaded() const noexcept { return store.isLoaded (modelTubeType, modelRateIndex); }

    // Never on a real-time thread: waits (within the limit) until the model is loaded or an
    // attempt to load it has ended without it. True when it is loaded.
    bool waitForModel (const KST_WaitLimit& limit)
    {
        return store.waitUntilLoaded (modelTubeType, modelRateIndex, limit);
    }

    // The controls the engine writes into its current block on every call.
    static void writeControlsInto (TriodeAmpParameters& block, float drive, float crunch) noexcept;

protected:
    void writeControls (TriodeAmpParameters& block, float drive, float crunch) noexcept override;

private:
    TriodeModelStore& store;
};
