// The smoothers' shortcuts: a settled envelope parameter or ramp skips its per-sample chain and
// still gives the same output bit for bit; the mixer's fading gains end at their target
// instead of stalling just above it under flush-to-zero.
#include "DspSourceFixture.h"

#include "dsp/blocks/KST_SignalConventions.h"
#include "dsp/blocks/KST_SmoothedGain.h"
#include "dsp/modules/KST_ADSR.h"
#include "dsp/modules/KST_Mixer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace
{
    bool sameBits (float a, float b)
    {
        return std::memcmp (&a, &b, sizeof (float)) == 0;
    }

    // The envelope's per-sample step as first written, both parameter chains on every sample,
    // applied to the same public state as the module's.
    struct ReferenceEnvelope
    {
        void process (const float* gate, int n, float sustainTarget, float levelTarget, float zeroResetValue,
                      bool samplerForm, double kAttack, double kDecay, double kRelease, float* out)
        {
            constexpr double overshoot = (double) 0.02f;
            for (int i = 0; i < n; ++i)
            {
                smoothedSustain = (float) (smoothedSustain - (smoothedSustain - (double) sustainTarget) * 0.002);
                smoothedLevel = (float) (smoothedLevel - (smoothedLevel - (double) levelTarget) * 0.002);

                switch ((int) gate[i])
                {
                    case 1:
                        retriggerLevel = samplerForm ? lastCompanionValue : 1.0f;
                        stage = KST_ADSR::attackStage;
                        if (zeroResetValue != 0.0f || envelope < 0.0f)
                            envelope = 0.0f;
                        else if (envelope >= 1.0f)
                            envelope = 0.9999f;
                        break;
                    case 2:
                        if (stage == KST_ADSR::attackStage)
                        {
                            envelope = (float) ((1.0 - kAttack) * (1.0 + overshoot) + kAttack * envelope);
                            if (envelope >= 1.0f)
                            {
                                stage = KST_ADSR::decayStage;
                                envelope = 1.0f;
                            }
                        }
                        else if (stage == KST_ADSR::decayStage)
                        {
                            envelope = (float) (((double) smoothedSustain - overshoot) * (1.0 - kDecay)
                                                + kDecay * envelope);
                            if (sustainTarget >= envelope)
                            {
                                smoothedSustain = sustainTarget;
                                stage = KST_ADSR::sustainStage;
                            }
                        }
                        else if (stage == KST_ADSR::sustainStage)
                        {
                            envelope = smoothedSustain;
                        }
                        break;
                    case 3: stage = KST_ADSR::releaseStage; break;
                    case 0:
                        envelope = (float) ((1.0 - kRelease) * -overshoot + kRelease * envelope);
                        if (envelope < 0.00001f)
                        {
                            stage = KST_ADSR::finished;
                            envelope = 0.0f;
                        }
                        break;
                    default: break;
                }

                out[i] = smoothedLevel * envelope;
                lastCompanionValue = samplerForm
                                         ? (stage == KST_ADSR::attackStage ? levelTarget
                                                                           : levelTarget * smoothedSustain * envelope)
                                         : envelope * smoothedLevel;
            }
        }

        int stage = KST_ADSR::idle;
        float envelope = 0.0f, smoothedSustain = 0.0f, smoothedLevel = 0.0f, lastCompanionValue = 0.0f,
              retriggerLevel = 0.0f;
    };

    double coefficient (float seconds, float rate)
    {
        return KST_ADSR::segmentCoefficient (std::max (seconds, 0.0001f), rate);
    }
}

// Notes with their releases, in blocks of varying length, through settled stretches (after
// each reset, and once the decay puts the sustain at its target) and through parameter changes
// that set one or both chains moving, for both forms of the companion signal.
TEST (SmootherShortcuts, EnvelopeMatchesTheChainOnEverySampleBitForBit)
{
    for (const bool samplerForm : { false, true })
    {
        SCOPED_TRACE (samplerForm);
        KST_ADSR adsr;
        tolvane_test::InputFeeds feeds { adsr, { KST_ADSR::gateInput } };
        adsr.prepare (48000.0f, 64.0f);
        adsr.isSamplerEnvelope = samplerForm;

        float parameters[KST_ADSR::numParameters] {};
        parameters[KST_ADSR::attack] = 0.004f;
        parameters[KST_ADSR::decay] = 0.05f;
        parameters[KST_ADSR::sustain] = 0.6f;
        parameters[KST_ADSR::release] = 0.03f;
        parameters[KST_ADSR::level] = 0.8f;
        for (int p = 0; p < KST_ADSR::numParameters; ++p)
            adsr.setParameter (p, parameters[p], parameters[p]);
        adsr.reset();

        ReferenceEnvelope reference;
        reference.smoothedSustain = adsr.smoothedSustain;
        reference.smoothedLevel = adsr.smoothedLevel;
        reference.envelope = adsr.envelope;

        std::mt19937 random (11);
        int sample = 0;
        bool skipped = false;
        float highest = 0.0f;
        for (int block = 0; block < 600; ++block)
        {
            if (block == 150 || block == 420)
            {
                // New sustain and level: both chains run from here on.
                auto& sustain = parameters[KST_ADSR::sustain];
                auto& level = parameters[KST_ADSR::level];
                sustain = block == 150 ? 0.3f : 0.7f;
                level = block == 150 ? 0.55f : 1.0f;
                adsr.setParameter (KST_ADSR::sustain, sustain, sustain);
                adsr.setParameter (KST_ADSR::level, level, level);
            }
            if (block == 330)
            {
                // The level alone: its chain runs while the sustain's stays settled.
                parameters[KST_ADSR::level] = 0.35f;
                adsr.setParameter (KST_ADSR::level, 0.35f, 0.35f);
            }
            if (block == 300)
            {
                adsr.reset();
                reference.stage = adsr.stage;
                reference.envelope = adsr.envelope;
                reference.smoothedSustain = adsr.smoothedSustain;
                reference.smoothedLevel = adsr.smoothedLevel;
            }

            const int n = 1 + (int) (random() % 64);
            for (int i = 0; i < n; ++i, ++sample)
            {
                const int t = sample % 9000;
                feeds[KST_ADSR::gateInput][i] = (float) (t == 0 ? 1 : (t < 6000 ? 2 : (t == 6000 ? 3 : 0)));
            }

            skipped |= kst::isSettled (adsr.smoothedSustain, parameters[KST_ADSR::sustain])
                       && kst::isSettled (adsr.smoothedLevel, parameters[KST_ADSR::level]);
            // Planned as the engine plans a block, so that the envelope may take its shortcuts.
            adsr.plan (n, ~0u);
            adsr.process (n);

            float expected[64];
            reference.process (feeds[KST_ADSR::gateInput], n, parameters[KST_ADSR::sustain],
                               parameters[KST_ADSR::level], parameters[KST_ADSR::zeroReset], samplerForm,
                               coefficient (parameters[KST_ADSR::attack], 48000.0f),
                               coefficient (parameters[KST_ADSR::decay], 48000.0f),
                               coefficient (parameters[KST_ADSR::release], 48000.0f), expected);

            const auto* out = adsr.getOutputBuffer (KST_ADSR::envelopeOutput)->getReadPointer (0);
            for (int i = 0; i < n; ++i)
            {
                ASSERT_TRUE (sameBits (out[i], expected[i]))
                    << "block " << block << " sample " << i << ": " << out[i] << " vs " << expected[i];
                highest = std::max (highest, out[i]);
            }
            ASSERT_EQ (adsr.stage, reference.stage) << block;
            ASSERT_TRUE (sameBits (adsr.smoothedSustain, reference.smoothedSustain)) << block;
            ASSERT_TRUE (sameBits (adsr.smoothedLevel, reference.smoothedLevel)) << block;
            ASSERT_TRUE (sameBits (adsr.lastCompanionValue, reference.lastCompanionValue)) << block;
            ASSERT_TRUE (sameBits (adsr.retriggerLevel, reference.retriggerLevel)) << block;
        }
        EXPECT_TRUE (skipped);
        // Two envelopes that never rose would match too.
        EXPECT_GT (highest, 0.5f);
    }
}

// A held note whose decay reaches the sustain at the first sample of a block, planned as the
// engine plans it: that block's samples after the first hold the sustain level, not the
// decay's last value (the first sample is the one that enters the stage), for decays that
// reach it in either of the first two samples of a block and for both forms of the companion.
TEST (SmootherShortcuts, EnvelopeEnteringItsSustainAtABlocksStartHoldsTheSustain)
{
    for (const bool samplerForm : { false, true })
        for (const int entryOffset : { 0, 1 })
        {
            SCOPED_TRACE (testing::Message() << "sampler form " << samplerForm << ", entry at sample " << entryOffset);
            constexpr float attack = 0.001f, decay = 0.003f, sustain = 0.6f, level = 0.8f;
            const auto setUp = [&] (KST_ADSR& adsr)
            {
                const float values[KST_ADSR::numParameters] { attack, decay, sustain, 0.03f, level, 0.0f };
                for (int p = 0; p < KST_ADSR::numParameters; ++p)
                    adsr.setParameter (p, values[p], values[p]);
                adsr.prepare (48000.0f, 64.0f);
                adsr.isSamplerEnvelope = samplerForm;
                adsr.reset();
            };

            // Where the decay enters the sustain, one sample at a time (no shortcut in 1-sample
            // blocks).
            int entry = -1;
            {
                KST_ADSR probe;
                tolvane_test::InputFeeds feeds { probe, { KST_ADSR::gateInput } };
                setUp (probe);
                for (int i = 0; i < 4000 && entry < 0; ++i)
                {
                    feeds[KST_ADSR::gateInput][0] = (float) (i == 0 ? kst::gateStart : kst::gateHeld);
                    probe.process (1);
                    if (probe.stage == KST_ADSR::sustainStage)
                        entry = i;
                }
            }
            ASSERT_GT (entry, 64) << "the decay ends within the first block";

            KST_ADSR adsr;
            tolvane_test::InputFeeds feeds { adsr, { KST_ADSR::gateInput } };
            setUp (adsr);
            ReferenceEnvelope reference;
            reference.smoothedSustain = adsr.smoothedSustain;
            reference.smoothedLevel = adsr.smoothedLevel;
            reference.envelope = adsr.envelope;
            reference.stage = adsr.stage;

            // Blocks up to the one that starts entryOffset samples before the entry, then whole
            // ones.
            const int boundary = entry - entryOffset;
            for (int start = 0; start < boundary + 256;)
            {
                const int n = start < boundary ? std::min (64, boundary - start) : 64;
                for (int i = 0; i < n; ++i)
                    feeds[KST_ADSR::gateInput][i] = (float) (start + i == 0 ? kst::gateStart : kst::gateHeld);

                adsr.plan (n, ~0u);
                adsr.process (n);
                float expected[64];
                reference.process (feeds[KST_ADSR::gateInput], n, sustain, level, 0.0f, samplerForm,
                                   coefficient (attack, 48000.0f), coefficient (decay, 48000.0f),
                                   coefficient (0.03f, 48000.0f), expected);

                const auto* out = adsr.getOutputBuffer (KST_ADSR::envelopeOutput)->getReadPointer (0);
                for (int i = 0; i < n; ++i)
                    ASSERT_TRUE (sameBits (out[i], expected[i]))
                        << "sample " << start + i << " (entry at " << entry << "): " << out[i] << " vs " << expected[i];
                ASSERT_TRUE (sameBits (adsr.lastCompanionValue, reference.lastCompanionValue)) << start;
                start += n;
            }
            EXPECT_EQ (adsr.stage, KST_ADSR::sustainStage);
            EXPECT_GT (adsr.envelope, 0.5f);
        }
}

TEST (SmootherShortcuts, RampMatchesTheChainBitForBit)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        float value, target, coefficient;
        int n;
    };
    const Case cases[] {
        { 0.25f, 0.25f, 0.005f, 64 }, { 0.0f, 0.0f, 0.005f, 64 },  { -0.0f, -0.0f, 0.005f, 17 },
        { -0.0f, 0.0f, 0.005f, 64 },  { 0.0f, -0.0f, 0.005f, 64 }, { 0.25f, 0.25f, -0.5f, 64 },
        { -0.0f, -0.0f, -0.5f, 64 },  { 0.25f, 0.25f, nan, 8 },    { inf, inf, 0.005f, 8 },
        { nan, nan, 0.005f, 8 },      { 1.0f, 0.0f, 0.005f, 64 },  { 1e-30f, 1e-30f, 1.0f, 1 },
        { 0.7f, 0.7f, 0.005f, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.value << " -> " << c.target << " k " << c.coefficient << " n " << c.n);
        KST_SmoothedGain gain;
        gain.value = c.value;
        gain.rampCoefficient = c.coefficient;
        gain.buffer.clear();
        const auto& buffer = gain.renderRamp (c.target, c.n);

        float value = c.value;
        for (int i = 0; i < c.n; ++i)
        {
            value = kst::smoothTowards (value, c.target, c.coefficient);
            ASSERT_TRUE (sameBits (buffer.getSample (0, i), value)) << i;
        }
        EXPECT_TRUE (sameBits (gain.value, value));
        EXPECT_FALSE (buffer.hasBeenCleared());
    }
}

// A channel level turned to the bottom of its range and a mute: each gain follows its
// smoothing step by step until it is within 1e-30 of 0, then is exactly 0, and so is the
// channel's output. Without the snap the gains stall near 1e-36 under flush-to-zero.
TEST (SmootherShortcuts, MixerGainsEndExactlyAtTheirTargets)
{
    KST_Mixer mixer;
    const std::initializer_list<int> sources {
        KST_Mixer::samplerInput,           KST_Mixer::oscillatorInput,         KST_Mixer::subInput,
        KST_Mixer::amplitudeEnvelopeInput, KST_Mixer::amplitudeCompanionInput, KST_Mixer::samplerCompanionInput
    };
    tolvane_test::InputFeeds feeds { mixer, sources };
    for (int level : { KST_Mixer::levelCh1, KST_Mixer::levelCh2, KST_Mixer::levelCh3 })
        mixer.setParameter (level, 0.0f, 0.95f); // 0 dB
    for (int mute : { KST_Mixer::muteCh1, KST_Mixer::muteCh2, KST_Mixer::muteCh3 })
        mixer.setParameter (mute, 1.0f, 1.0f);
    mixer.prepare (48000.0f, 64.0f);
    for (int input : sources)
        feeds.fill (input, 0.5f);

    mixer.setParameter (KST_Mixer::levelCh2, -60.0f, 0.0f); // oscillator level: silent
    mixer.setParameter (KST_Mixer::muteCh3, 0.0f, 0.0f); // sub channel muted

    float expectedLevel = mixer.channelGain[1], expectedMute = mixer.muteGain[2];
    int snappedAt = -1;
    for (int block = 0; block < 400; ++block)
    {
        mixer.process (64);
        {
            juce::ScopedNoDenormals flushToZero;
            for (int i = 0; i < 64; ++i)
            {
                expectedLevel = kst::smoothTowards (expectedLevel, 0.0f, 0.008f);
                expectedMute = kst::smoothTowards (expectedMute, 0.0f, 0.008f);
            }
        }

        if (std::abs (expectedLevel) >= 1e-30f)
        {
            ASSERT_TRUE (sameBits (mixer.channelGain[1], expectedLevel)) << block;
            ASSERT_TRUE (sameBits (mixer.muteGain[2], expectedMute)) << block;
        }
        else
        {
            ASSERT_EQ (mixer.channelGain[1], 0.0f) << block;
            ASSERT_EQ (mixer.muteGain[2], 0.0f) << block;
            // The snap comes at the end of a block: the blocks after it are silent.
            if (snappedAt < 0)
            {
                snappedAt = block;
                continue;
            }
            for (int i = 0; i < 64; ++i)
            {
                ASSERT_EQ (mixer.getOutputBuffer (KST_Mixer::oscillatorOutput)->getSample (0, i), 0.0f);
                ASSERT_EQ (mixer.getOutputBuffer (KST_Mixer::subOutput)->getSample (0, i), 0.0f);
            }
        }
    }

    // The reference itself stalls above 0: the snap is what ends the fade.
    EXPECT_GT (expectedLevel, 0.0f);
    EXPECT_GT (snappedAt, 100);
    // The other channels keep their gains.
    EXPECT_EQ (mixer.getOutputBuffer (KST_Mixer::samplerOutput)->getSample (0, 63), 0.5f * 0.5f);
}
