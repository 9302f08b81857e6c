/*
 * Builds in-memory samples for the sample-player tests, and a player that is driven block by block
 * through test input feeds. MemoryReader serves vectors of floats as an AudioFormatReader.
 * makeSample loads a KST_Sample from such a reader and sets its frequency and MIDI note, and
 * channelOf copies a loaded channel back out. Player sets its parameters before calling prepare
 * and reset. Its run method then fills the pitch and gate feeds for each block of at most 64
 * samples and collects the signal output of each block.
 */
#pragma once

// Samples made in memory for the sample-player tests, and a player wired to test inputs.
#include "DspSourceFixture.h"

#include "content/KST_Sample.h"
#include "dsp/blocks/KST_SignalConventions.h"
#include "dsp/modules/KST_Sampler.h"

#include <functional>
#include <memory>
#include <vector>

namespace sampler_test
{
    // Serves fixed channels as a 32-bit float file; frames past the end read as zeros.
    class MemoryReader : public juce::AudioFormatReader
    {
    public:
        MemoryReader (std::vector<std::vector<float>> channelData, double rate)
            : juce::AudioFormatReader (nullptr, "memory"), data (std::move (channelData))
        {
            sampleRate = rate;
            numChannels = (unsigned int) data.size();
            // The length comes from the first channel. An empty channel list gives zero channels
            // and zero frames.
            lengthInSamples = data.empty() ? 0 : (juce::int64) data[0].size();
            bitsPerSample = 32;
            usesFloatingPointData = true;
        }

        bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                          juce::int64 startSampleInFile, int numSamples) override
        {
            for (int c = 0; c < numDestChannels; ++c)
            {
                if (destChannels[c] == nullptr)
                    continue;
                // The destination ints are reinterpreted as floats because usesFloatingPointData
                // is set. Null destination channels are skipped and left untouched.
                auto* dest = reinterpret_cast<float*> (destChannels[c]) + startOffsetInDestBuffer;
                for (int i = 0; i < numSamples; ++i)
                {
                    const auto frame = startSampleInFile + i;
                    // Frames before 0, frames at or past the length, and channels beyond the data
                    // all read as 0. For example, with 10 frames, a start of 8 and numSamples 4,
                    // the last two outputs are zeros.
                    const bool inside = c < (int) data.size() && frame >= 0 && frame < lengthInSamples;
                    dest[i] = inside ? data[(size_t) c][(size_t) frame] : 0.0f;
                }
            }
            // Reports success for every request, including reads that lie wholly outside the data.
            return true;
        }

    private:
        std::vector<std::vector<float>> data;
    };

    inline std::unique_ptr<KST_Sample> makeSample (std::vector<std::vector<float>> channels, double rate = 48000.0,
                                                   double frequency = 261.62, const juce::String& midiNote = "60")
    {
        MemoryReader reader (std::move (channels), rate);
        // The reader is a local, so it ends when this function returns. The sample's frequency and
        // MIDI note are overwritten after construction.
        auto sample = std::make_unique<KST_Sample> ("test.wav", reader, 20.0, "/Imported/test.wav");
        sample->frequency = frequency;
        sample->record.midiNote = midiNote;
        return sample;
    }

    // A mono sample whose frame k holds value(k).
    inline std::unique_ptr<KST_Sample> makeSample (int frames, const std::function<float (int)>& value,
                                                   double rate = 48000.0, double frequency = 261.62)
    {
        std::vector<float> data ((size_t) frames);
        for (int k = 0; k < frames; ++k)
            data[(size_t) k] = value (k);
        // The single vector becomes channel 0, and the MIDI note keeps its default of "60".
        return makeSample ({ data }, rate, frequency);
    }

    inline std::vector<float> channelOf (const KST_Sample& sample, int channel)
    {
        // Copies every sample of the given channel from the sample's audio buffer, so the channel
        // must exist in that buffer.
        const auto* p = sample.audio->getReadPointer (channel);
        return { p, p + sample.audio->getNumSamples() };
    }

    // A player at 48 kHz with the parameter table's defaults (whole sample, no loop, no fades,
    // key follow and retrigger crossfade on), fed a pitch value and a gate code.
    struct Player
    {
        explicit Player (float rate = 48000.0f)
        {
            // Pitch is set to the middle of its normalised range, and end, loop end and decay to
            // the top of theirs. All of this happens before prepare and reset.
            setNormalised (KST_Sampler::pitchParam, 0.5f);
            setNormalised (KST_Sampler::endParam, 1.0f);
            setNormalised (KST_Sampler::loopEndParam, 1.0f);
            setNormalised (KST_Sampler::decayParam, 1.0f);
            setSwitch (KST_Sampler::keyfollowParam, true);
            setSwitch (KST_Sampler::xfadeParam, true);
            sampler.prepare (rate, 64.0f);
            sampler.reset();
        }

        // The same value is passed as both arguments of setParameter.
        void setNormalised (int index, float value) { sampler.setParameter (index, value, value); }
        void setSwitch (int index, bool on) { sampler.setParameter (index, on ? 1.0f : 0.0f, on ? 1.0f : 0.0f); }

        // Processes n samples at the pitch of note, starting the sample on the first when asked.
        std::vector<float> run (int n, bool trigger = false, int note = 60)
        {
            std::vector<float> out;
            for (int done = 0; done < n;)
            {
                // Blocks are at most 64 samples, the figure passed to prepare. For example, n =
                // 150 runs blocks of 64, 64 and 22.
                const int block = std::min (64, n - done);
                for (int i = 0; i < block; ++i)
                {
                    feeds[KST_Sampler::pitchInput][i] = kst::pitchOfNote (note);
                    // Only the first sample of the whole run carries gateStart. Every other
                    // sample, including all of an untriggered run, carries gateHeld.
                    feeds[KST_Sampler::delayedGateInput][i] = (trigger && done == 0 && i == 0) ? (float) kst::gateStart
                                                                                               : (float) kst::gateHeld;
                }
                sampler.process (block);
                // Reads channel 0 of the signal output, taking only this block's samples.
                const auto* p = sampler.getOutputBuffer (KST_Sampler::signalOutput)->getReadPointer (0);
                out.insert (out.end(), p, p + block);
                done += block;
            }
            return out;
        }

        // Frames advanced by one output sample right after a start.
        double stepAfterTrigger (int note = 60)
        {
            run (1, true, note);
            // After one output sample since the start, position minus triggerPosition is the step
            // for that note.
            return sampler.position - sampler.triggerPosition;
        }

        KST_Sampler sampler;
        // Declared after sampler, so the sampler is already constructed when the feeds for its
        // pitch and delayed-gate inputs are attached.
        tolvane_test::InputFeeds feeds { sampler, { KST_Sampler::pitchInput, KST_Sampler::delayedGateInput } };
    };
}
