#pragma once

#include "core/engine/KST_LevelManager_Mirel.h"
#include "core/engine/MirelAudioProcessor.h"
#include "dsp/modules/KST_KeyboardFollow.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace voice_test
{
    // Records the voice messages in the order they arrive, with the note of each start.
    struct VoiceMessageLog : KST_MessageListener
    {
        struct Entry
        {
            int type, note;
            bool operator== (const Entry& other) const { return type == other.type && note == other.note; }
        };

        // Room enough that logging never allocates while the audio thread announces.
        VoiceMessageLog() { entries.reserve (256); }

        void messageReceived (KST_Message* m) override
        {
            if (m->type == KST_MessageTypes::voiceStarted || m->type == KST_MessageTypes::voiceStopped)
                entries.push_back ({ m->type, m->type == KST_MessageTypes::voiceStarted ? (int) m->payload[0] : 0 });
        }

        int count (int type) const
        {
            int n = 0;
            for (const auto& e : entries)
                n += e.type == type ? 1 : 0;
            return n;
        }

        std::vector<Entry> entries;
    };

    // The whole plug-in with its default preset; the engine is driven either directly or
    // through processBlock under the callback lock, as a host would.
    struct VoiceFixture : ::testing::Test
    {
        void SetUp() override { create (44100.0, 64); }
        void TearDown() override
        {
            if (processor != nullptr)
                engine().removeListener (&log);
            processor.reset();
        }

        void create (double rate, int hostBlock)
        {
            TearDown();
            log.entries.clear();
            processor = std::make_unique<MirelAudioProcessor>();
            sampleRate = rate;
            processor->setRateAndBufferSizeDetails (rate, hostBlock);
            processor->prepareToPlay (rate, hostBlock);
            engine().addListener (&log, false);
        }

        KST_LevelManager_Mirel& engine() { return processor->getEngine(); }
        KST_KeyboardFollow& keyboardFollow()
        {
            return *dynamic_cast<KST_KeyboardFollow*> (engine().getModule (KST_ModuleIndex::keyboardFollow));
        }

        // One sub-block straight through the engine; the buffer is filled with a marker first
        // so that a sub-block that is not written shows.
        void renderSubBlock (int n = 64)
        {
            subBlock.setSize (2, n, false, false, true);
            for (int ch = 0; ch < 2; ++ch)
                juce::FloatVectorOperations::fill (subBlock.getWritePointer (ch), 0.25f, n);
            engine().renderBlock (subBlock);
        }

        // Renders sub-blocks until the voice stops; false when it still sounds after maxSeconds.
        bool renderUntilStopped (double maxSeconds = 30.0)
        {
            const int stopsBefore = log.count (KST_MessageTypes::voiceStopped);
            const int limit = (int) (maxSeconds * sampleRate / 64.0);
            for (int i = 0; i < limit; ++i)
            {
                renderSubBlock();
                if (log.count (KST_MessageTypes::voiceStopped) > stopsBefore)
                    return true;
            }
            return false;
        }

        void processHostBlock (juce::AudioBuffer<float>& audio, juce::MidiBuffer& midi)
        {
            const juce::ScopedLock sl (processor->getCallbackLock());
            processor->processBlock (audio, midi);
        }

        std::unique_ptr<MirelAudioProcessor> processor;
        double sampleRate = 44100.0;
        VoiceMessageLog log;
        KST_AudioBuffer subBlock { 2, KST_AudioBuffer::defaultBlockSize };
    };
}
