#pragma once

// Two whole plug-ins side by side, one with the engine in its reference mode: the same
// parameters, sample and notes go to both, and the fixture compares what they render.
#include "SoundCheck.h"
#include "TestHelpers.h"
#include "core/engine/KST_LevelManager_Mirel.h"
#include "core/engine/MirelAudioProcessor.h"
#include "core/framework/KST_ParameterManager.h"
#include "dsp/circuits/KST_TriodeModels.h"
#include "dsp/tables/KST_TriodeModelGenerator.h"
#include "test_dsp_sampler_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace reference_test
{
    // A parameter by its identifier, and a normalised value.
    struct Setting
    {
        const char* parameter;
        float value;
    };

    // Distortion type t (0 "Dark" to 4 "None") switched on and fully wet on both paths.
    inline std::vector<Setting> distortionOn (int type)
    {
        return { { KST_ParameterIdentifier::tubeDistortion1Type, (float) type / 4.0f },
                 { KST_ParameterIdentifier::tubeDistortion1Bypass, 1.0f },
                 { KST_ParameterIdentifier::tubeDistortion1DrywetCh0, 1.0f },
                 { KST_ParameterIdentifier::tubeDistortion1DrywetCh1, 1.0f } };
    }

    // The "Tube" model tables in the main folder, loaded by the shared store before any render
    // that needs them, so that both plug-ins get them at the same block. Needs a plug-in to
    // exist: it names the store's folder.
    inline bool triodeModelReady()
    {
        static const bool written = []
        {
            const auto folder = juce::File (std::getenv ("TOLVANE_INSTALLDIR")).getChildFile ("Models");
            return writeModelFiles (folder, 1, 192000);
        }();
        return written && TriodeModelStore::getShared().waitUntilLoaded (1, 2, tolvane_test::scaledWait (20000));
    }

    // A bass sample: a decaying mix of harmonics with a little noise, half a second long.
    inline std::unique_ptr<KST_Sample> bassSample (double rate)
    {
        std::vector<float> frames ((size_t) (rate * 0.5));
        std::uint32_t noise = 12345;
        for (size_t i = 0; i < frames.size(); ++i)
        {
            const double t = (double) i / rate;
            noise = noise * 1664525u + 1013904223u;
            const double n = ((double) (noise >> 8) / (double) (1u << 24) - 0.5) * 0.02;
            frames[i] = (float) (std::exp (-3.0 * t)
                                     * (0.6 * std::sin (2.0 * M_PI * 55.0 * t)
                                        + 0.3 * std::sin (2.0 * M_PI * 110.0 * t + 0.3)
                                        + 0.1 * std::sin (2.0 * M_PI * 330.0 * t))
                                 + n);
        }
        return sampler_test::makeSample ({ std::move (frames) }, rate, 55.0, "33");
    }

    // A phrase of host blocks with their note events: a note held, a legato note over it,
    // both released, a rest, a low note, its release tail.
    struct Phrase
    {
        struct Event
        {
            int block;
            bool on;
            int note;
        };
        std::vector<Event> events;
        int blocks = 0;

        static Phrase standard (double rate, int hostBlock)
        {
            auto at = [rate, hostBlock] (double seconds) { return (int) (seconds * rate / hostBlock); };
            Phrase p;
            p.blocks = at (3.0);
            p.events = { { at (0.0), true, 36 },  { at (0.5), true, 43 }, { at (0.8), false, 36 },
                         { at (1.0), false, 43 }, { at (1.3), true, 31 }, { at (2.0), false, 31 } };
            return p;
        }
    };

    struct PluginPair : ::testing::Test
    {
        void TearDown() override
        {
            fast.reset();
            reference.reset();
            samples.clear();
        }

        void create (double newRate, int newHostBlock)
        {
            TearDown();
            referenceOutput.clear();
            distortionOutput.clear();
            rate = newRate;
            hostBlock = newHostBlock;
            for (auto* p : { &fast, &reference })
            {
                *p = std::make_unique<MirelAudioProcessor>();
                (*p)->setRateAndBufferSizeDetails (rate, hostBlock);
                (*p)->prepareToPlay (rate, hostBlock);
            }
            reference->getEngine().setReferenceMode (true);
            ASSERT_FALSE (fast->getEngine().isReferenceMode());
        }

        void set (const std::vector<Setting>& settings)
        {
            for (auto* p : { fast.get(), reference.get() })
                setOn (*p, settings);
        }

        static void setOn (MirelAudioProcessor& p, const std::vector<Setting>& settings)
        {
            for (const auto& s : settings)
            {
                ASSERT_NE (p.getParameterManager()->getParameterByName (s.parameter), nullptr) << s.parameter;
                p.getParameterManager()->setParameterValue (s.parameter, s.value, false);
            }
        }

        // Both plug-ins play the same sample, audibly on the sampler's mixer channel.
        void loadSample()
        {
            for (auto* p : { fast.get(), reference.get() })
                loadSampleInto (*p);
            set ({ { KST_ParameterIdentifier::mixer1LevelCh1, 0.78f } });
        }

        // A plug-in gets a sample object of its own: the sampler writes its crossfades into
        // the sample's audio, so one object played by two plug-ins would carry what either
        // wrote into the other's sound. The object lives as long as the fixture.
        void loadSampleInto (MirelAudioProcessor& p, std::unique_ptr<KST_Sample> newSample = {})
        {
            samples.push_back (newSample != nullptr ? std::move (newSample) : bassSample (rate));
            ASSERT_TRUE (p.getEngine().loadSample (samples.back().get(), false));
        }

        // The phrase's note events of one host block.
        static juce::MidiBuffer midiOf (const Phrase& phrase, int block)
        {
            juce::MidiBuffer midi;
            for (const auto& e : phrase.events)
                if (e.block == block)
                    midi.addEvent (e.on ? juce::MidiMessage::noteOn (1, e.note, (juce::uint8) 100)
                                        : juce::MidiMessage::noteOff (1, e.note),
                                   0);
            return midi;
        }

        // Renders one host block of each plug-in with the phrase's events of that block.
        void renderBlock (const Phrase& phrase, int block)
        {
            for (auto* out : { &fastBlock, &referenceBlock })
                out->setSize (2, hostBlock, false, false, true);
            auto midi = midiOf (phrase, block);
            fast->processBlock (fastBlock, midi);
            midi = midiOf (phrase, block);
            reference->processBlock (referenceBlock, midi);

            // What was heard, so that two silent renders do not pass for equal ones: the output
            // and, from the last sub-block of each block, the distortion's oscillator path.
            referenceOutput.insert (referenceOutput.end(), referenceBlock.getReadPointer (0),
                                    referenceBlock.getReadPointer (0) + hostBlock);
            if (auto* path = reference->getEngine().getModuleOutputBuffer (KST_ModuleIndex::tubeDistortion, 1))
                distortionOutput.insert (distortionOutput.end(), path->getReadPointer (0),
                                         path->getReadPointer (0) + lastSubBlock());
        }

        int lastSubBlock() const
        {
            const int rest = hostBlock % KST_AudioBuffer::defaultBlockSize;
            return rest == 0 ? KST_AudioBuffer::defaultBlockSize : rest;
        }

        // The distortion's oscillator path from a host block on: before the mix has moved
        // to the settings made after create, the dry signal still passes.
        std::vector<float> distortionOutputFrom (int block) const
        {
            const auto start = (size_t) juce::jmin ((int) distortionOutput.size(), block * lastSubBlock());
            return std::vector<float> (distortionOutput.begin() + (std::ptrdiff_t) start, distortionOutput.end());
        }

        // The largest difference of this block between the two plug-ins.
        float blockDifference() const
        {
            float largest = 0.0f;
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < hostBlock; ++i)
                {
                    const float a = fastBlock.getSample (ch, i), b = referenceBlock.getSample (ch, i);
                    const float d = std::isnan (a) != std::isnan (b) ? INFINITY
                                                                     : (std::isnan (a) ? 0.0f : std::abs (a - b));
                    largest = std::max (largest, d);
                }
            return largest;
        }

        // The first sample of this block whose bits differ, or -1: "ch:index fast reference".
        std::string firstBitDifference() const
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < hostBlock; ++i)
                {
                    const float a = fastBlock.getSample (ch, i), b = referenceBlock.getSample (ch, i);
                    if (std::memcmp (&a, &b, sizeof (float)) != 0)
                        return std::to_string (ch) + ":" + std::to_string (i) + " " + std::to_string (a) + " "
                               + std::to_string (b);
                }
            return {};
        }

        // Renders the phrase; every block must match bit for bit. Returns the first channel of
        // the output, so that a caller can require it to hold sound.
        std::vector<float> renderIdentical (const Phrase& phrase)
        {
            std::vector<float> out;
            out.reserve ((size_t) (phrase.blocks * hostBlock));
            for (int b = 0; b < phrase.blocks; ++b)
            {
                renderBlock (phrase, b);
                const auto difference = firstBitDifference();
                if (! difference.empty())
                {
                    ADD_FAILURE() << "block " << b << " differs at " << difference;
                    return out;
                }
                out.insert (out.end(), referenceBlock.getReadPointer (0),
                            referenceBlock.getReadPointer (0) + hostBlock);
            }
            return out;
        }

        std::unique_ptr<MirelAudioProcessor> fast, reference;
        // Every sample object handed to a plug-in, one per plug-in and load.
        std::vector<std::unique_ptr<KST_Sample>> samples;
        juce::AudioBuffer<float> fastBlock, referenceBlock;
        // Everything renderBlock has rendered since create: the reference's first channel, and
        // the last sub-block of each block of the distortion's oscillator path.
        std::vector<float> referenceOutput, distortionOutput;
        double rate = 48000.0;
        int hostBlock = 512;
    };
}
