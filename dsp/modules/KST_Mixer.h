#pragma once

#include "dsp/modules/KST_ModulePorts.h"

#include <atomic>

// Shapes the three sound sources as separate channels with level, mute and envelope: channel
// 1 the sampler path, channel 2 the analog oscillator, channel 3 the sub oscillator, which
// also passes a fixed 280 Hz low-pass. The channels are not summed.
class KST_Mixer : public KST_ModulePorts<10, 8, 8>
{
public:
    // The parameters, in the order of the module's rows in the host parameter table.
    enum Parameter
    {
        levelCh1,
        levelCh2,
        levelCh3,
        levelOutput,
        muteCh1,
        muteCh2,
        muteCh3,
        bypassSamplerEnv
    };

    // The sampler channel's envelope is envelope 2's companion or the sampler envelope's
    // (useSamplerEnvelope). The sampler path's second channel is kept but not read.
    enum Input
    {
        samplerInput = 0,
        oscillatorInput = 1,
        subInput = 2,
        amplitudeEnvelopeInput = 3,
        samplerCopyInput = 7,
        amplitudeCompanionInput = 8,
        samplerCompanionInput = 9
    };

    // The three channels after level, envelope and mute; then the sampler channel after its
    // level only and the other two before their mutes. The spare output is never written.
    enum Output
    {
        samplerOutput = 0,
        oscillatorOutput = 1,
        subOutput = 2,
        samplerLevelOutput = 3,
        oscillatorUnmutedOutput = 4,
        subUnmutedOutput = 5,
        spareOutput = 6
    };

    KST_Mixer();
    ~KST_Mixer() override;

    void processIdle (int numSamples) override;
    // Whether an idle step of numSamples would change nothing: the idle steps since the last
    // step or reset, one of them as long or longer, found every channel silent and left every
    // meter where a further step keeps it.
    bool isIdleSettled (int numSamples) const noexcept { return numSamples <= idleSettledLength; }
    void reset() override;
    void onPrepare (float newSampleRate, float newBlockSize) override;
    // The three channel meters as the audio thread last published them. Safe from any thread.
    float getMeterValue (int which) override;
    void initialise() override;

    // Levels at or below this gain (about -59.2 dB) are silent.
    static constexpr float silentGain = 0.0011f;
    static constexpr int subChannel = 2;

    // The parts of a step that rest on their own (planRestingParts).
    enum Part
    {
        subChannelWork = 0, // the sub channel while its smoothed level and target are both 0
        samplerLevelCopy, // output 3 while nothing reads it
        oscillatorUnmutedCopy, // output 4 while nothing reads it
        subUnmutedCopy, // output 5 while nothing reads it
        meterWork // the channel meters while no display shows them
    };

    // The sub channel rests while its smoothed level and the block's level target are both 0:
    // its input would be multiplied by 0, so it is left unread and the sub oscillator rests.
    juce::uint32 planRestingParts (int numSamples) noexcept override;
    juce::uint32 planInputs (int numSamples) noexcept override;

    KST_AudioBuffer envelopeBuffer;

    // True: the sampler channel follows the sampler envelope's companion instead of envelope
    // 2's. Set by the level manager.
    std::atomic<bool> useSamplerEnvelope { false };

    std::array<KST_AudioBuffer, 3> channelBuffers;
    std::array<float, 3> channelGain {};
    std::array<float, 3> meters {};
    std::array<float, 3> muteGain {};

    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
    double b0 = 0.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;

protected:
    // The channels' level and mute targets of the block, which the plan of the sub channel
    // reads too.
    void onBeginBlock (int numSamples) override;
    void processStep (int numSamples) override;

private:
    void computeLowPass() noexcept;
    void publishMeters() noexcept;

    // The longest idle step of those that settled the mixer since the last step or reset
    // (isIdleSettled), else 0.
    int idleSettledLength = 0;

    std::array<float, 3> levelTargets {};
    std::array<float, 3> muteTargets {};

    std::array<std::atomic<float>, 3> publishedMeters {};
};
