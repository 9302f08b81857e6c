// Every distortion type sounds through the whole plug-in from the first blocks of a render,
// "Tube" included: on a fresh install without model files, in real time and offline, after a
// state that selects it, when automation selects it, and in an export that selects it right
// after the prepare.
#include "SoundCheck.h"
#include "TestHelpers.h"
#include "content/KST_BinaryXml.h"
#include "core/engine/MirelAudioProcessor.h"
#include "core/framework/KST_ParameterManager.h"
#include "dsp/circuits/KST_TriodeModels.h"
#include "dsp/tables/KST_TriodeModelGenerator.h"
#include "test_content_fixtures.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

namespace
{
    constexpr double typesRate = 48000.0;
    constexpr int hostBlock = 512;
    const char* const typeNames[5] { "Dark", "Over", "Grunge", "Tube", "None" };

    void setParameter (MirelAudioProcessor& p, const char* identifier, float normalised)
    {
        p.getParameterManager()->setParameterValue (identifier, normalised, false);
    }

    // The type (0 "Dark" to 4 "None") switched on and fully wet on both paths.
    void selectDistortion (MirelAudioProcessor& p, int type)
    {
        setParameter (p, KST_ParameterIdentifier::tubeDistortion1Type, (float) type / 4.0f);
        setParameter (p, KST_ParameterIdentifier::tubeDistortion1Bypass, 1.0f);
        setParameter (p, KST_ParameterIdentifier::tubeDistortion1DrywetCh0, 1.0f);
        setParameter (p, KST_ParameterIdentifier::tubeDistortion1DrywetCh1, 1.0f);
    }

    void prepare (MirelAudioProcessor& p)
    {
        p.setRateAndBufferSizeDetails (typesRate, hostBlock);
        p.prepareToPlay (typesRate, hostBlock);
    }

    // Host blocks of a held bass note from the first block on, both channels.
    juce::AudioBuffer<float> renderHeldNote (MirelAudioProcessor& p, int blocks)
    {
        juce::AudioBuffer<float> out (2, blocks * hostBlock), block (2, hostBlock);
        for (int b = 0; b < blocks; ++b)
        {
            juce::MidiBuffer midi;
            if (b == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, 36, (juce::uint8) 100), 0);
            block.clear();
            p.processBlock (block, midi);
            for (int ch = 0; ch < 2; ++ch)
                out.copyFrom (ch, b * hostBlock, block, ch, 0, hostBlock);
        }
        return out;
    }

    // "Tube" is silent without its model: with both paths fully wet it is all the voice plays,
    // so the render is silent too.
    ::testing::AssertionResult firstBlocksSound (const juce::AudioBuffer<float>& audio)
    {
        if (audio.getMagnitude (0, 0, hostBlock) <= 0.0f)
            return ::testing::AssertionFailure() << "the first block is silent";
        const juce::AudioBuffer<float> firstBlocks (const_cast<float* const*> (audio.getArrayOfReadPointers()), 2,
                                                    4 * hostBlock);
        return tolvane_test::hasSound (firstBlocks, typesRate);
    }

    bool tubeModelInMemory()
    {
        return TriodeModelStore::getShared().isLoaded (1, 2);
    }
}

TEST (DistortionTypes, EachSoundsAndDiffersFromTheOthers)
{
    std::vector<juce::AudioBuffer<float>> renders;
    for (int type = 0; type < 5; ++type)
    {
        SCOPED_TRACE (typeNames[type]);
        auto p = std::make_unique<MirelAudioProcessor>();
        selectDistortion (*p, type);
        prepare (*p);
        renders.push_back (renderHeldNote (*p, 30));
        EXPECT_TRUE (tolvane_test::hasSound (renders.back(), typesRate));
    }

    for (int a = 0; a < 5; ++a)
        for (int b = a + 1; b < 5; ++b)
            EXPECT_TRUE (tolvane_test::soundsDifferent (renders[(size_t) a], renders[(size_t) b], typesRate))
                << typeNames[a] << " and " << typeNames[b];
}

// A render that starts on "Tube" sounds from its first blocks because prepareToPlay returned
// with the model in memory, whether or not the host marks the render as non-real-time.
TEST (DistortionTypes, ARenderThatStartsOnTubeSoundsFromItsFirstBlock)
{
    for (const bool offline : { false, true })
    {
        SCOPED_TRACE (offline ? "offline" : "real time");
        auto p = std::make_unique<MirelAudioProcessor>();
        selectDistortion (*p, 3);
        p->setNonRealtime (offline);
        prepare (*p);
        EXPECT_TRUE (firstBlocksSound (renderHeldNote (*p, 8)));
    }
}

// A copied plug-in, or a host scanning it from a new folder: "Models" holds nothing, and the
// plug-in writes the model files there itself before "Tube" plays.
TEST (DistortionTypes, TubeSoundsOnAFreshInstallWithoutModelFiles)
{
    if (tubeModelInMemory())
        GTEST_SKIP() << "an earlier test of this process loaded the model; CTest runs this test alone";

    content_test::ScopedMainFolder install;
    const auto models = install.folder.getChildFile ("Models");
    ASSERT_FALSE (models.getChildFile ("tube_data_b_1.blob").exists());

    MirelAudioProcessor p;
    selectDistortion (p, 3);
    prepare (p);
    EXPECT_TRUE (firstBlocksSound (renderHeldNote (p, 8)));

    for (const int which : { 1, 2 })
        EXPECT_EQ (models.getChildFile (juce::String (TriodeModelFiles::fileName (1, 192000, which))).getSize(),
                   TriodeModelFiles::fileSize);
}

// A host that restores a state with "Tube" after prepareToPlay and plays at once.
TEST (DistortionTypes, AStateWithTubeSoundsFromTheFirstBlockAfterIt)
{
    MirelAudioProcessor p;
    selectDistortion (p, 0);
    prepare (p);

    juce::MemoryBlock state;
    p.getStateInformation (state);
    auto xml = KST_BinaryXml::decode (state);
    ASSERT_NE (xml, nullptr);
    auto* preset = xml->getChildByName ("mirel_preset");
    ASSERT_NE (preset, nullptr);
    int changed = 0;
    for (auto* parameter : preset->getChildWithTagNameIterator ("parameter"))
        if (parameter->getStringAttribute ("uniqueId") == KST_ParameterIdentifier::tubeDistortion1Type)
        {
            parameter->setAttribute ("value", 0.75);
            ++changed;
        }
    ASSERT_EQ (changed, 1);
    const auto tubeState = KST_BinaryXml::encode (*xml);

    p.setStateInformation (tubeState.getData(), (int) tubeState.getSize());
    EXPECT_TRUE (firstBlocksSound (renderHeldNote (p, 8)));
}

// Host automation selects "Tube" on the audio thread, which wakes nobody: on a fresh install
// the prepare already had the model's files generated and the model loaded, whatever the type,
// so nothing has to watch the type for it.
TEST (DistortionTypes, AutomationToTubeFindsItsModelOnAFreshInstall)
{
    if (tubeModelInMemory())
        GTEST_SKIP() << "an earlier test of this process loaded the model; CTest runs this test alone";

    content_test::ScopedMainFolder install;
    MirelAudioProcessor p;
    selectDistortion (p, 0);
    prepare (p);

    auto* type = p.getParameterManager()->getParameterByName (KST_ParameterIdentifier::tubeDistortion1Type);
    ASSERT_NE (type, nullptr);
    std::thread automation ([type] { type->setValue (0.75f); });
    automation.join();

    ASSERT_TRUE (tolvane_test::runMessageLoopUntil (tubeModelInMemory, tolvane_test::scaledWait (30000)));
    EXPECT_EQ (install.folder.getChildFile ("Models/tube_data_b_1.blob").getSize(), TriodeModelFiles::fileSize);
    // The loaded model is the one the plug-in plays: fully wet, "Tube" is all the voice has.
    EXPECT_TRUE (firstBlocksSound (renderHeldNote (p, 8)));
}

// An export that switches to "Tube" right after the host's prepare, on a fresh install: the
// first block of the non-real-time render waits for the model (generated meanwhile), so the
// render sounds from that block as a real-time pass after the load would.
TEST (DistortionTypes, AnOfflineRenderThatSwitchesToTubeSoundsFromThatBlock)
{
    if (tubeModelInMemory())
        GTEST_SKIP() << "an earlier test of this process loaded the model; CTest runs this test alone";

    content_test::ScopedMainFolder install;
    MirelAudioProcessor p;
    selectDistortion (p, 0);
    p.setNonRealtime (true);
    prepare (p);
    selectDistortion (p, 3);
    EXPECT_TRUE (firstBlocksSound (renderHeldNote (p, 8)));
}
