#pragma once

#include "dsp/circuits/KST_Resampler.h"

#include <cmath>
#include <memory>
#include <utility>

// The circuit models run at a fixed model rate whatever the host rate.
namespace kst_circuit
{
    constexpr double activityThreshold = 1e-12;

    // 0 selects 48 kHz, 1 96 kHz, 2 192 kHz, 3 384 kHz, anything else 48 kHz.
    inline int modelRateOf (int rateIndex) noexcept
    {
        switch (rateIndex)
        {
            case 1: return 96000;
            case 2: return 192000;
            case 3: return 384000;
            default: return 48000;
        }
    }

    // One smoothing step of a control towards its target, with a = 441 / host rate.
    inline void smooth (double& value, double target, double a) noexcept
    {
        value = a * target + (1.0 - a) * value;
    }
}

// The controls of the diode clipper and of the transistor stage.
struct CircuitParameters
{
    int smoothingCountdown = 0;
    int hostRate = 44100;
    int processingMode = 0; // 1 = process; anything else outputs silence
    int rateIndex = 0;
    double crunch = 0.0, drive = 0.0, mix = 0.0, level = 0.0;
    double crunchTarget = 0.0, driveTarget = 0.0, levelTarget = 0.0, mixTarget = 0.0;

    // Moves the four controls towards their targets (every call: nothing sets the countdown).
    void smoothControls() noexcept
    {
        if (smoothingCountdown != 0)
        {
            --smoothingCountdown;
            return;
        }
        const auto a = 441.0 / hostRate;
        kst_circuit::smooth (crunch, crunchTarget, a);
        kst_circuit::smooth (drive, driveTarget, a);
        kst_circuit::smooth (mix, mixTarget, a);
        kst_circuit::smooth (level, levelTarget, a);
    }
};

// The controls of the triode amplifier.
struct TriodeAmpParameters
{
    int smoothingCountdown = 0;
    int hostRate = 44100;
    int processingMode = 0;
    int tubeType = 0;
    int shelfSwitch = 0;
    int toneStackSwitch = 0;
    double bassTarget = 0.0, middleTarget = 0.0, trebleTarget = 0.0;
    int rateIndex = 0;
    double drive = 0.0, drive11 = 0.0;
    double mix = 0.0;
    double output = 0.0, output11 = 0.0;
    double bass = 0.0, middle = 0.0, treble = 0.0;
    double driveTarget = 0.0, outputTarget = 0.0, mixTarget = 0.0;
};

// The host-rate/model-rate conversion of one path around a per-sample circuit step, plus the
// 12-sample delay that stands in for the conversion delay when the host runs at the model rate.
struct ModelRateConverter
{
    // Passes over one host sample until the down-converter yields a value; more than a few
    // passes only happen at host rates above the model rate, and then the cap ends the loop.
    static constexpr int maxPasses = 8;

    template <typename Step>
    double process (const SincResampler::Kernel& kernel, double x, int hostRate, int modelRate, Step&& step) noexcept
    {
        const auto upRatio = (double) modelRate / (double) hostRate;
        const auto downRatio = (double) hostRate / (double) modelRate;

        for (int pass = 0; pass < maxPasses && down.available() < 1; ++pass)
        {
            input.push (x);
            const auto count = SincResampler::process (kernel, input, up, 1.0, upRatio, upPhase, &upTaps, summation);
            for (int i = 0; i < count; ++i)
                processed.push (step (up.pop()));

            SincResampler::process (kernel, processed, down, (double) processed.available(), downRatio, downPhase,
                                    &downTaps, summation);
        }

        return down.available() >= 1 ? down.pop() : 0.0;
    }

    RingBuffer1024 input, up, processed, down;
    double upPhase = 0.0, downPhase = 0.0;
    SincResampler::TapCache upTaps, downTaps;
    SincResampler::Summation summation = SincResampler::Summation::split;
};

// The processor frame shared by the diode clipper and the transistor stage: activity gating,
// control smoothing and the rate conversion around the stage of each path.
template <typename Stage>
class CircuitFrame
{
public:
    explicit CircuitFrame (CircuitParameters& parametersToUse)
        : parameters (parametersToUse), kernel (SincResampler::sharedKernel())
    {
    }

    virtual ~CircuitFrame() = default;

    void process (double x0, double x1, double& y0, double& y1) noexcept
    {
        y0 = y1 = 0.0;
        if (parameters.processingMode != 1)
            return;

        const int modelRate = kst_circuit::modelRateOf (parameters.rateIndex);
        const double inputs[2] { x0, x1 };
        double outputs[2] { 0.0, 0.0 };

        for (int p = 0; p < 2; ++p)
            if (std::abs (inputs[p]) > kst_circuit::activityThreshold)
                active[p] = true;

        parameters.smoothControls();
        mapControls (parameters, stages[0]);
        mapControls (parameters, stages[1]);

        for (int p = 0; p < 2; ++p)
        {
            if (! active[p])
                continue;

            auto& stage = stages[p];
            auto& path = paths[p];
            auto circuitStep = [&stage, modelRate] (double v) { return stage.processSample (modelRate, v); };

            if (parameters.hostRate == modelRate)
                outputs[p] = delays[p].pushDelayed (circuitStep (inputs[p]));
            else
                outputs[p] = path.process (kernel, inputs[p], parameters.hostRate, modelRate, circuitStep);
        }

        for (int p = 0; p < 2; ++p)
            active[p] = std::abs (outputs[p]) > kst_circuit::activityThreshold;

        y0 = outputs[0];
        y1 = outputs[1];
    }

    Stage& getStage (int path) noexcept { return stages[path]; }
    CircuitParameters& getParameters() noexcept { return parameters; }

    // How the rate conversions add up their taps (split sums unless told otherwise).
    void setSummation (SincResampler::Summation summation) noexcept
    {
        for (auto& path : paths)
            path.summation = summation;
    }

protected:
    // Maps the smoothed controls into one path's stage.
    virtual void mapControls (const CircuitParameters& controls, Stage& stage) noexcept = 0;

private:
    CircuitParameters& parameters;
    Stage stages[2];
    ModelRateConverter paths[2];
    RingBuffer1024 delays[2];
    const SincResampler::Kernel& kernel;
    bool active[2] { false, false };
};

// An engine owns two parameter blocks and two processors bound to them. Its first call swaps
// them and fades the output in over host rate / 20 samples; the processor that was current
// before never receives processing mode 1, so it contributes silence.
template <typename Processor, typename Parameters>
class CircuitEngine
{
public:
    template <typename... Args>
    explicit CircuitEngine (Args&&... args)
    {
        for (int i = 0; i < 2; ++i)
        {
            blocks[i] = std::make_unique<Parameters>();
            processors[i] = std::make_unique<Processor> (*blocks[i], args...);
        }
    }

    virtual ~CircuitEngine() = default;

    void processSample (float x0, float x1, float& y0, float& y1, float drive, float crunch, float sampleRate) noexcept
    {
        blocks[current]->hostRate = (int) sampleRate;
        blocks[current]->rateIndex = 2;

        if (swapState != 1)
        {
            const int previousCurrent = current;
            current = 1 - current;
            *blocks[current] = *blocks[previousCurrent];
            crossfadeActive = true;
            crossfadePosition = 0.0;
            swapState = 1;
        }

        writeControls (*blocks[current], drive, crunch);

        double c0 = 0.0, c1 = 0.0;
        processors[current]->process (x0, x1, c0, c1);

        if (crossfadeActive)
        {
            double p0 = 0.0, p1 = 0.0;
            processors[1 - current]->process (x0, x1, p0, p1);

            const int hostRate = blocks[current]->hostRate;
            const double f = crossfadePosition / hostRate;
            y0 = (float) (p0 * (1.0 - f) + c0 * f);
            y1 = (float) (p1 * (1.0 - f) + c1 * f);

            if (crossfadePosition < hostRate)
            {
                crossfadePosition += crossfadeStep;
                if (crossfadePosition >= hostRate)
                    crossfadeActive = false;
            }
        }
        else
        {
            y0 = (float) c0;
            y1 = (float) c1;
        }
    }

    Processor& getCurrentProcessor() noexcept { return *processors[current]; }
    Parameters& getCurrentParameters() noexcept { return *blocks[current]; }

protected:
    virtual void writeControls (Parameters& block, float drive, float crunch) noexcept = 0;

private:
    std::unique_ptr<Parameters> blocks[2];
    std::unique_ptr<Processor> processors[2];
    int current = 0;
    double crossfadePosition = 0.0;
    double crossfadeStep = 20.0;
    bool crossfadeActive = false;
    int swapState = 2;
};
