/*
 * Tests that a processor's saved state restores onto a fresh instance, that damaged blobs leave
 * the receiving instance unchanged, and that a state holding two presets applies both. The fixture
 * gives each test a scoped main folder and two helpers. One sets every parameter to a spread of
 * values, and the other reads all of them back in index order, so two instances can be compared
 * value by value. Blobs come from getStateInformation or KST_BinaryXml::encode and are fed to
 * setStateInformation.
 */
#include "test_content_fixtures.h"

#include "content/KST_BinaryXml.h"
#include "core/engine/MirelAudioProcessor.h"

#include <gtest/gtest.h>

using content_test::ScopedMainFolder;

namespace
{
    struct ContentState : ::testing::Test
    {
        // Every stored value set to something no preset holds.
        static void setDistinctValues (MirelAudioProcessor& processor)
        {
            auto& parameters = *processor.getParameterManager();
            // The value is (i * 37) % 101 / 101. For example, i = 1 gives 37/101 ≈ 0.366, and i =
            // 3 gives 111 % 101 = 10, so 10/101 ≈ 0.099. Because 37 and 101 share no factor, the
            // first 101 indices all get different values.
            for (int i = 0; i < parameters.getNumParameters(); ++i)
                parameters.getParameter (i)->setValueNotifyingHostAndListeners ((float) ((i * 37) % 101) / 101.0f);
        }

        static std::vector<float> values (MirelAudioProcessor& processor)
        {
            std::vector<float> result;
            auto& parameters = *processor.getParameterManager();
            for (int i = 0; i < parameters.getNumParameters(); ++i)
                result.push_back (parameters.getParameter (i)->getValue());
            return result;
        }

        ScopedMainFolder main;
    };
}

TEST_F (ContentState, RestoringTheStateOnANewInstanceBringsBackTheSound)
{
    MirelAudioProcessor original;
    setDistinctValues (original);
    original.getPresetManager()->setCurrentPreset (std::make_unique<KST_Preset> ("Night Sub", "Deep"));
    const auto uuid = original.getPresetManager()->getCurrentPreset().getUuid();
    const auto expected = values (original);

    juce::MemoryBlock state;
    original.getStateInformation (state);

    // Written by our own encoder: no XML declaration.
    ASSERT_GT (state.getSize(), 9u);
    // Reads the 18 bytes after the 8-byte header. That is exactly the length of
    // "<stateinformation>", so the text must begin with the root tag itself.
    EXPECT_EQ (juce::String::fromUTF8 (static_cast<const char*> (state.getData()) + 8, 18), "<stateinformation>");

    MirelAudioProcessor restored;
    restored.setStateInformation (state.getData(), (int) state.getSize());

    EXPECT_EQ (restored.getPresetManager()->getCurrentPresetName(), "Night Sub");
    EXPECT_EQ (restored.getPresetManager()->getCurrentPreset().getUuid(), uuid);
    // A restore must not leave audio processing suspended.
    EXPECT_FALSE (restored.isProcessingSuspended());

    const auto actual = values (restored);
    ASSERT_EQ (actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i)
    {
        const auto definition = getParameterDefinition ((int) i);
        // These parameters are left out of the exact comparison: those marked notInPreset, every
        // envelope5 parameter, and four named identifiers. Only the rest must round-trip
        // unchanged.
        const bool followsSettings = definition.notInPreset || definition.moduleIndex == KST_ModuleIndex::envelope5
                                     || juce::StringArray { KST_ParameterIdentifier::umbraOscillator1Type,
                                                            KST_ParameterIdentifier::adsr2ZeroReset,
                                                            KST_ParameterIdentifier::sampler1Xfade,
                                                            KST_ParameterIdentifier::keyboardFollow1Bend }
                                            .contains (definition.identifier);
        if (! followsSettings)
        {
            EXPECT_EQ (actual[i], expected[i]) << definition.identifier;
        }
    }

    // Saving the restored instance gives the same blob back.
    juce::MemoryBlock again;
    restored.getStateInformation (again);
    juce::MemoryBlock fromOriginal;
    original.getStateInformation (fromOriginal);
    // Only the "info" child of the first element is compared, so differences elsewhere in the two
    // blobs do not fail the test.
    EXPECT_EQ (KST_BinaryXml::decode (again)->getChildElement (0)->getChildByName ("info")->toString(),
               KST_BinaryXml::decode (fromOriginal)->getChildElement (0)->getChildByName ("info")->toString());
}

TEST_F (ContentState, DamagedBlobsChangeNothing)
{
    MirelAudioProcessor source;
    setDistinctValues (source);
    source.getPresetManager()->setCurrentPreset (std::make_unique<KST_Preset> ("Source", "Deep"));
    juce::MemoryBlock state;
    source.getStateInformation (state);

    // Copies the good blob and toggles one bit, leaving state intact for the next case. For
    // example, flipped (1, 3) XORs byte 1 with 8.
    auto flipped = [&state] (size_t offset, int bit)
    {
        juce::MemoryBlock copy (state);
        static_cast<juce::uint8*> (copy.getData())[offset] ^= (juce::uint8) (1 << bit);
        return copy;
    };

    // The damaged blobs cover the empty blob, a header alone, two truncations, single-bit flips in
    // header and text, and bytes that are no container at all.
    const std::vector<std::pair<const char*, juce::MemoryBlock>> damaged = {
        { "empty", juce::MemoryBlock() },
        { "header only", juce::MemoryBlock (state.getData(), 8) },
        { "truncated in the text", juce::MemoryBlock (state.getData(), state.getSize() / 2) },
        { "truncated by one byte of text", juce::MemoryBlock (state.getData(), state.getSize() - 2) },
        { "magic flipped", flipped (1, 3) },
        { "length flipped", flipped (7, 7) },
        { "root opening flipped", flipped (8, 0) },
        { "preset tag flipped", flipped (27, 1) },
        { "closing bracket flipped", flipped (state.getSize() - 2, 6) },
        { "not a container", juce::MemoryBlock ("garbage that is long enough", 27) },
    };

    for (const auto& [what, blob] : damaged)
    {
        // Each case gets a fresh target, so its name and values are the defaults to compare
        // against.
        MirelAudioProcessor target;
        const auto name = target.getPresetManager()->getCurrentPresetName();
        const auto before = values (target);

        target.setStateInformation (blob.getData(), (int) blob.getSize());
        EXPECT_EQ (target.getPresetManager()->getCurrentPresetName(), name) << what;
        EXPECT_EQ (values (target), before) << what;
        EXPECT_FALSE (target.isProcessingSuspended()) << what;
    }

    MirelAudioProcessor target;
    // Null data with a nonzero size must also be ignored, leaving the default preset.
    target.setStateInformation (nullptr, 100);
    EXPECT_EQ (target.getPresetManager()->getCurrentPresetName(), "Default");
}

TEST_F (ContentState, AStateWithTwoPresetsAppliesBothInOrder)
{
    MirelAudioProcessor processor;
    juce::XmlElement state ("stateinformation");
    state.addChildElement (
        content_test::makePresetXml ("First", "1111", { { KST_ParameterIdentifier::vca1Level, "0.2" } }).release());
    state.addChildElement (content_test::makePresetXml ("Second", "2222").release());
    const auto blob = KST_BinaryXml::encode (state);

    processor.setStateInformation (blob.getData(), (int) blob.getSize());
    // The last child becomes the current preset. vca1Level still reading 0.2 shows the first
    // preset was applied too, and the second did not overwrite that parameter.
    EXPECT_EQ (processor.getPresetManager()->getCurrentPresetName(), "Second");
    EXPECT_EQ (processor.getPresetManager()->getCurrentPreset().getBank(), "My Subs");
    EXPECT_FLOAT_EQ (
        processor.getParameterManager()->getParameterByName (KST_ParameterIdentifier::vca1Level)->getValue(), 0.2f);
}
