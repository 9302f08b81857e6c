#pragma once

#include "dsp/circuits/KST_DiodeClipper.h"
#include "dsp/circuits/KST_TransistorStage.h"
#include "dsp/circuits/KST_TriodeAmp.h"
#include "dsp/modules/KST_ModulePorts.h"

// The distortion stage of the voice. It treats the sampler path (0) and the oscillator path
// (1) alike: a waveshaper or a circuit model chosen by the type ("Dark", "Over", "Grunge",
// "Tube", "None"), a high-cut and a low-cut filter, an output volume and a dry/wet mix per
// path. A third, uncabled output feeds the module's own level meter.
class KST_TubeDistortion : public KST_ModulePorts<3, 3, 12>
{
public:
    enum Parameter
    {
        driveParam = 0,
        crunchParam,
        outputVolParam,
        typeParam,
        lowcutParam,
        highcutParam,
        drywetParam,
        bypassCh0Param,
        bypassCh1Param,
        drywetCh0Param,
        drywetCh1Param,
        bypassParam
    };

    // The spare input is cabled but not kept; the meter output is not handed out.
    enum Input
    {
        samplerPathInput = 0,
        oscillatorPathInput = 1,
        spareInput = 2
    };
    enum Output
    {
        samplerPathOutput = 0,
        oscillatorPathOutput = 1,
        meterOutput = 2
    };

    explicit KST_TubeDistortion (TriodeModelStore& modelStore = TriodeModelStore::getShared());
    ~KST_TubeDistortion() override;

    void initialise() override;
    void reset() override;

    // The parts of a step that rest on their own (planRestingParts).
    enum Part
    {
        gainSteps = 0, // the per-sample steps of mix and output gains that no longer move
        samplerPathFilters, // a path's filters, at rest, while its shaped signal stays 0
        oscillatorPathFilters,
        meterSignal // the meter signal while no display shows it
    };
    juce::uint32 planRestingParts (int numSamples) noexcept override;

    // Also asks for the "Tube" model as soon as the type selects "Tube" (automation, a preset
    // or the editor), instead of at the first block that needs it. Safe on the audio thread:
    // the loader starts on it at the next prepareTypeData.
    void setParameter (int index, float realValue, float normalisedValue) override;

    // Never on a real-time thread. Gets the data of the selected type ready off the audio
    // thread: the model of "Tube" loaded in the background (generated and written into the
    // "Models" folder first when its files are missing or damaged), the compiled-in tables of
    // "Grunge" paged in. Unless the limit has already ended, it returns once that data is
    // ready, or when the limit ends the wait (its deadline or its cancellation) or the model
    // has failed to load; true when it is ready. With everyType the tables of "Grunge" are
    // paged in whatever the type (waited for within the limit), and the model of "Tube" is
    // loaded in the background, so that automation that switches to either on the audio thread
    // later finds its data in memory without anything having to watch the type.
    bool prepareTypeData (const KST_WaitLimit& limit, bool everyType = false);
    // The same with a wait of at most that long (none at 0).
    bool prepareTypeData (int waitMilliseconds, bool everyType = false)
    {
        return prepareTypeData (waitMilliseconds > 0
                                    ? KST_WaitLimit::within (std::chrono::milliseconds (waitMilliseconds))
                                    : KST_WaitLimit::none(),
                                everyType);
    }

    // Any thread: whether the selected type plays from data that is not in memory yet (the
    // model of "Tube" while it loads).
    bool isWaitingForTypeData() const noexcept;

    // Only the two paths' inputs are kept.
    void connectInput (KST_Connection* connection) override;
    KST_AudioBuffer* getInputBuffer (int input) override;
    // Only the two paths' outputs are handed out.
    KST_AudioBuffer* getOutputBuffer (int output) override;
    // The level meter (KST_MeterId::tubeDistortionLevel) as the audio thread last published
    // it. Safe from any thread.
    float getMeterValue (int which) override;

protected:
    // Switched off and settled (see processSwitchedOff).
    bool isAtRest (int numSamples) noexcept override;
    void rest (int numSamples) override;
    void processStep (int numSamples) override;

private:
    struct Biquad
    {
        double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
        double process (double x, const double* c) noexcept
        {
            const auto y = c[0] * x + c[1] * x1 + c[2] * x2 - c[3] * y1 - c[4] * y2;
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
            return y;
        }
        void clear() noexcept { x1 = x2 = y1 = y2 = 0.0; }
        bool isAtRest() const noexcept { return x1 == 0.0 && x2 == 0.0 && y1 == 0.0 && y2 == 0.0; }
    };

    void updateFilters() noexcept;
    void smoothMixAndGain (float outputTarget) noexcept;
    // The output gain one smoothing step further towards its target.
    double nextOutputGain (float outputTarget) const noexcept;
    // The "Dark" shaper before the path filters.
    double shapeDark (float x) const noexcept;
    // One sample of the circuit type's engine ("Over", "Grunge" or "Tube") into e.
    void runCircuit (float type, float x0, float x1, float (&e)[2], float drive, float crunch) noexcept;
    double filterPath (int path, double x) noexcept;
    // What one step's samples share. Beginning a step pulls the inputs and moves the smoothed
    // settings on by a block.
    struct Block
    {
        float drive = 0.0f, type = 0.0f, outputTarget = 0.0f;
        const float* in0 = nullptr;
        const float* in1 = nullptr;
    };
    void onBeginStep (int numSamples) override;
    // The outputs' marks and the meter signal, after either step.
    void endBlock (int numSamples) noexcept;
    Block block;

    bool isSwitchedOffAndSettled (float type, float outputTarget) const noexcept;
    void processSwitchedOff (const float* in0, const float* in1, int numSamples, float type) noexcept;

    float crunchCoefficient = 0.01f;
    double smoothedDrive = 0.001;
    double outputGain = 0.0;
    double smoothedLowCut = 6.0, smoothedHighCut = 22050.0;
    float mixGains[4] {}; // dry0, wet0, dry1, wet1
    float mixTargets[4] {};
    double lowPass[5] {}; // b0, b1, b2, a1, a2
    double highPass[5] {};
    Biquad pathLowPass[2], pathHighPass[2], meterLowPass[2], meterHighPass[2];
    float meterLevel = 0.0f;
    std::atomic<float> publishedMeterLevel { 0.0f };

    DiodeClipperEngine diodeEngine;
    TransistorStageEngine transistorEngine;
    TriodeAmpEngine triodeEngine;
};
