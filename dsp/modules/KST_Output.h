#pragma once

#include "dsp/blocks/KST_SmoothedGain.h"
#include "dsp/modules/KST_ModulePorts.h"

#include <array>
#include <atomic>

// The output stage: renders the voice's stereo pair into the processor's buffer with the
// output level and the velocity gain, and measures the result for the output meters.
class KST_Output : public KST_ModulePorts<2, 0, 1>
{
public:
    // The parameters, in the order of the module's rows in the host parameter table.
    enum Parameter
    {
        levelParameter
    };

    // A mono destination takes the left input only.
    enum Input
    {
        leftInput = 0,
        rightInput = 1
    };

    KST_Output();
    ~KST_Output() override;

    void renderOutput (KST_AudioBuffer& destination, int numSamples) override;
    void processIdle (int numSamples) override;
    // Whether an idle step would change nothing: every meter has fallen as far as it can and no
    // peak-hold clear waits.
    bool isIdleSettled() const noexcept;

    // The parts of a step that rest on their own (planRestingParts).
    enum Part
    {
        meterWork = 0 // the level meters while no display shows them (the peaks always run)
    };
    juce::uint32 planRestingParts (int numSamples) noexcept override;
    void reset() override;
    // The meters as the audio thread last published them. Safe from any thread.
    float getMeterValue (int which) override;

    // Restarts the held peak. Safe from any thread: the meter reads 0 at once and the audio
    // thread clears the hold at the start of its next step.
    void clearPeakHold() noexcept;
    void initialise() override;

    KST_SmoothedGain gainRamp;
    float peakHold = 0.0f;
    KST_SmoothedGain rmsLeft, rmsRight, peakLeft, peakRight;

    // Set by the MIDI processor on every note-on (audio thread): the note's velocity while the
    // velocity mode is on, else 1.
    float velocityGain = 1.0f;

private:
    void publishMeters() noexcept;
    void takePeakHoldClear() noexcept;

    std::atomic<bool> peakHoldClearRequested { false };

    // What the editor reads: the meter values as of the last rendered or idle step.
    std::array<std::atomic<float>, 5> publishedMeters {};
};
