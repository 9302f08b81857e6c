// An idle plug-in whose engine has come to rest renders its blocks of silence without its
// sub-blocks. Whatever happens while it rests (automation, a peak-hold clear, an editor), it
// must go on exactly as the reference mode, which renders every sub-block: the same output bit
// for bit, and the same meters.
#include "test_engine_reference_fixture.h"

#include "core/framework/KST_ModuleDescriptors.h"
#include "dsp/modules/KST_Output.h"

#include <string>

using namespace reference_test;

namespace
{
    struct RestingCase
    {
        double rate;
        int hostBlock;
    };

    struct RestingBlocks : PluginPair,
                           ::testing::WithParamInterface<RestingCase>
    {
        void TearDown() override
        {
            showEditor (false);
            PluginPair::TearDown();
        }

        void showEditor (bool shown)
        {
            for (auto* p : { fast.get(), reference.get() })
                if (p != nullptr && p->isEditorShowing() != shown)
                    shown ? p->editorOpened() : p->editorClosed();
        }

        int blocksOf (double seconds) const { return juce::jmax (1, (int) (seconds * rate / hostBlock)); }

        // Renders the blocks, a note held through the first noteBlocks of them, and requires each
        // block's output and every meter to match the reference mode's bit for bit.
        void renderMatching (const char* stage, int blocks, int noteBlocks = 0, int note = 36, int velocity = 100)
        {
            for (int b = 0; b < blocks && ! HasFatalFailure(); ++b)
            {
                Phrase phrase;
                phrase.blocks = 1;
                if (noteBlocks > 0 && b == 0)
                    phrase.events.push_back ({ 0, true, note });
                if (noteBlocks > 0 && b == noteBlocks)
                    phrase.events.push_back ({ 0, false, note });
                renderWithVelocity (phrase, velocity);
                heard.insert (heard.end(), referenceBlock.getReadPointer (0),
                              referenceBlock.getReadPointer (0) + hostBlock);

                const auto difference = firstBitDifference();
                ASSERT_TRUE (difference.empty()) << stage << ", block " << b << ": output differs at " << difference;
                ASSERT_EQ (meterDifference(), "") << stage << ", block " << b;
            }
        }

        // One host block of each plug-in, its notes at the given velocity.
        void renderWithVelocity (const Phrase& phrase, int velocity)
        {
            for (auto* out : { &fastBlock, &referenceBlock })
                out->setSize (2, hostBlock, false, false, true);
            const std::pair<MirelAudioProcessor*, juce::AudioBuffer<float>*> plugins[] = {
                { fast.get(), &fastBlock }, { reference.get(), &referenceBlock }
            };
            for (const auto& [plugin, out] : plugins)
            {
                juce::MidiBuffer midi;
                for (const auto& e : phrase.events)
                    midi.addEvent (e.on ? juce::MidiMessage::noteOn (1, e.note, (juce::uint8) velocity)
                                        : juce::MidiMessage::noteOff (1, e.note),
                                   0);
                plugin->processBlock (*out, midi);
            }
        }

        // The first meter of the mixer, the filter or the output that differs, or "".
        std::string meterDifference() const
        {
            struct Meter
            {
                int module, id;
            };
            const Meter meters[] = {
                { KST_ModuleIndex::mixer, KST_MeterId::mixerSampler },
                { KST_ModuleIndex::mixer, KST_MeterId::mixerSub },
                { KST_ModuleIndex::mixer, KST_MeterId::mixerOscillator },
                { KST_ModuleIndex::analogFilter, 0 },
                { KST_ModuleIndex::output, KST_MeterId::outputRmsLeft },
                { KST_ModuleIndex::output, KST_MeterId::outputRmsRight },
                { KST_ModuleIndex::output, KST_MeterId::outputPeakHold },
                { KST_ModuleIndex::output, KST_MeterId::outputPeakLeft },
                { KST_ModuleIndex::output, KST_MeterId::outputPeakRight },
            };
            for (const auto& m : meters)
            {
                const float a = fast->getEngine().getModuleByIndex (m.module)->getMeterValue (m.id);
                const float b = reference->getEngine().getModuleByIndex (m.module)->getMeterValue (m.id);
                if (a != b)
                    return "meter " + std::to_string (m.id) + " of module " + std::to_string (m.module) + ": "
                           + std::to_string (a) + ", reference " + std::to_string (b);
            }
            return {};
        }

        // As a block asks it: with denormals flushed, as the meters fall.
        bool fastAtRest()
        {
            const juce::ScopedNoDenormals noDenormals;
            return fast->getEngine().isAtRest (juce::jmin (hostBlock, KST_AudioBuffer::defaultBlockSize));
        }

        std::vector<float> heard;
    };
}

TEST_P (RestingBlocks, GoOnAsTheReferenceModeWhateverHappensAtRest)
{
    create (GetParam().rate, GetParam().hostBlock);
    // The filter is heard, so that where its idle glide has gone shows in the next note.
    set ({ { KST_ParameterIdentifier::analogFilter1DrywetCh1, 1.0f },
           { KST_ParameterIdentifier::analogFilter1Cutoff, 0.45f },
           { KST_ParameterIdentifier::analogFilter1Res, 0.4f } });

    renderMatching ("a fresh instance, idle", blocksOf (0.3));
    EXPECT_TRUE (fastAtRest());

    // Automation at rest: the filter's glide moves on to the new cutoff before the note.
    set ({ { KST_ParameterIdentifier::analogFilter1Cutoff, 0.8f } });
    renderMatching ("the cutoff's glide", blocksOf (0.05));

    // A note with the displays open, so that both meter it; then its release and a long idle
    // stretch with the editor closed, in which the meters fall until they stop moving.
    showEditor (true);
    renderMatching ("a note after the glide", blocksOf (1.2), blocksOf (0.4));
    for (int b = 0; b < blocksOf (10.0) && reference->getEngine().isSounding(); ++b)
        renderMatching ("the note's release", 1);
    ASSERT_FALSE (reference->getEngine().isSounding());
    showEditor (false);
    // The output meters take minutes to fall as far as they go.
    renderMatching ("the meters falling to rest", blocksOf (240.0));
    EXPECT_TRUE (fastAtRest());

    // A peak-hold clear at rest reaches the output stage; the next, quieter note's hold shows it.
    for (auto* p : { fast.get(), reference.get() })
        dynamic_cast<KST_Output*> (p->getEngine().getModuleByIndex (KST_ModuleIndex::output))->clearPeakHold();
    renderMatching ("the peak hold cleared at rest", 2);
    // An editor opened and closed at rest changes nothing either.
    showEditor (true);
    renderMatching ("an editor open at rest", 2);
    showEditor (false);
    renderMatching ("an editor closed at rest", 2);
    showEditor (true);
    renderMatching ("a quiet note", blocksOf (0.5), blocksOf (0.3), 43, 20);

    EXPECT_TRUE (tolvane_test::hasSound (heard, rate));
}

INSTANTIATE_TEST_SUITE_P (Engine, RestingBlocks,
                          ::testing::Values (RestingCase { 48000.0, 512 }, RestingCase { 44100.0, 100 },
                                             RestingCase { 96000.0, 64 }),
                          [] (const ::testing::TestParamInfo<RestingCase>& c) {
    return std::to_string ((int) c.param.rate) + "Hz_blocks_of_" + std::to_string (c.param.hostBlock);
});
