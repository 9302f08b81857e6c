// The "Tube" model loads as soon as the type selects it; a host's offline render waits for it,
// real-time processing never does.
#include <gtest/gtest.h>

#include "SoundCheck.h"
#include "TestHelpers.h"

#include "core/engine/MirelAudioProcessor.h"
#include "core/framework/KST_ParameterManager.h"
#include "dsp/KST_TriodeModelGenerator.h"
#include "dsp/KST_TubeDistortion.h"
#include "test_dsp_rig.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>
#include <vector>

namespace
{
    // The model files of type b at 192 kHz, written once per process.
    juce::File generatedModels()
    {
        static const juce::File folder = []
        {
            auto f = tolvane_test::newScratchFolder ("tolvane-loading-models-");
            f.createDirectory();
            TriodeModelFiles::writeFiles (f.getFullPathName().toStdString(), 1, 192000);
            return f;
        }();
        return folder;
    }

    bool eventually (const std::function<bool()>& condition)
    {
        for (int i = 0; i < 1000 * tolvane_test::waitFactor(); ++i)
        {
            if (condition())
                return true;
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }
        return false;
    }

    // The module fully wet on both paths, with a tone on the oscillator path.
    struct Distortion
    {
        explicit Distortion (TriodeModelStore& store) : module (store)
        {
            module.prepare (48000.0f, 64.0f);
            for (const auto& [index, real, normalised] :
                 { std::tuple { KST_TubeDistortion::driveParam, 5.0f, 0.5f },
                   std::tuple { KST_TubeDistortion::outputVolParam, 0.0f, 0.95f },
                   std::tuple { KST_TubeDistortion::lowcutParam, 6.0f, 0.0f },
                   std::tuple { KST_TubeDistortion::highcutParam, 20000.0f, 1.0f },
                   std::tuple { KST_TubeDistortion::drywetCh0Param, 1.0f, 1.0f },
                   std::tuple { KST_TubeDistortion::drywetCh1Param, 1.0f, 1.0f },
                   std::tuple { KST_TubeDistortion::bypassParam, 1.0f, 1.0f } })
                module.setParameter (index, real, normalised);
            module.reset();
        }

        void selectTube() { module.setParameter (KST_TubeDistortion::typeParam, 3.0f, 0.75f); }

        // The peak of one block of a tone.
        float blockPeak()
        {
            for (int i = 0; i < 64; ++i)
                in1.setSample (0, i, 0.5f * (float) std::sin (0.05 * (phase++)));
            module.process (64);
            return module.getOutputBuffer (KST_TubeDistortion::oscillatorPathOutput)->getMagnitude (0, 0, 64);
        }

        // The peak of the last of enough blocks for the engine's fade-in (host rate / 20); the
        // output of the blocks after the fade-in is kept in afterFadeIn.
        float peakAfterFadeIn()
        {
            float peak = 0.0f;
            afterFadeIn.clear();
            for (int b = 0; b < 60; ++b)
            {
                peak = blockPeak();
                if (b >= 40)
                {
                    const auto* out =
                        module.getOutputBuffer (KST_TubeDistortion::oscillatorPathOutput)->getReadPointer (0);
                    afterFadeIn.insert (afterFadeIn.end(), out, out + 64);
                }
            }
            return peak;
        }

        KST_TubeDistortion module;
        tolvane_test::DspRig rig;
        KST_AudioBuffer& in0 = rig.wire (module, KST_TubeDistortion::samplerPathInput);
        KST_AudioBuffer& in1 = rig.wire (module, KST_TubeDistortion::oscillatorPathInput);
        int phase = 0;
        std::vector<float> afterFadeIn;
    };
}

TEST (TubeLoading, SelectingTubeStartsTheLoadBeforeAnyBlock)
{
    TriodeModelStore store ([] { return generatedModels(); }, 20);
    Distortion d (store);

    // Other types ask for nothing.
    d.module.setParameter (KST_TubeDistortion::typeParam, 1.0f, 0.25f);
    std::this_thread::sleep_for (std::chrono::milliseconds (100));
    EXPECT_FALSE (store.isLoaded (1, 2));

    d.selectTube();
    EXPECT_TRUE (eventually ([&] { return store.isLoaded (1, 2); }));
    EXPECT_GT (d.peakAfterFadeIn(), 0.01f);
    EXPECT_TRUE (tolvane_test::hasSound (d.afterFadeIn, 48000.0));
}

TEST (TubeLoading, AnOfflineWaitGivesTheFirstBlockItsModel)
{
    // A slow retry: without the wait's wake-up the loader would not look before the block.
    TriodeModelStore store ([] { return generatedModels(); }, 60000);
    Distortion d (store);
    d.selectTube();
    d.module.waitForTubeModel (tolvane_test::scaledWait (20000));
    EXPECT_TRUE (store.isLoaded (1, 2));
    EXPECT_GT (d.peakAfterFadeIn(), 0.01f);
    EXPECT_TRUE (tolvane_test::hasSound (d.afterFadeIn, 48000.0));
}

TEST (TubeLoading, WithoutModelFilesTheWaitEndsAndIsNotRepeated)
{
    const auto empty = tolvane_test::newScratchFolder ("tolvane-loading-empty-");
    empty.createDirectory();
    TriodeModelStore store ([empty] { return empty; }, 60000);
    Distortion d (store);
    d.selectTube();

    // Ends with the loader's failed attempt, long before its timeout.
    const auto start = std::chrono::steady_clock::now();
    d.module.waitForTubeModel (60000);
    EXPECT_LT (std::chrono::steady_clock::now() - start, std::chrono::seconds (30));
    EXPECT_FALSE (store.isLoaded (1, 2));

    // Given up: the next offline block does not wait again; the tube stays silent.
    d.module.waitForTubeModel (60000);
    EXPECT_LT (std::chrono::steady_clock::now() - start, std::chrono::seconds (30));
    EXPECT_EQ (d.peakAfterFadeIn(), 0.0f);
    empty.deleteRecursively();
}

TEST (TubeLoading, RealTimeBlocksNeverWaitForALoadThatHangs)
{
    // The loader is stuck in its folder lookup until released.
    std::atomic<bool> released { false };
    TriodeModelStore store (
        [&released]
        {
        while (! released.load())
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        return generatedModels();
        },
        20);
    Distortion d (store);
    d.selectTube();

    for (int b = 0; b < 20; ++b)
        EXPECT_EQ (d.blockPeak(), 0.0f) << b;
    EXPECT_FALSE (store.isLoaded (1, 2));

    released.store (true);
    EXPECT_TRUE (eventually ([&] { return store.isLoaded (1, 2); }));
    EXPECT_GT (d.peakAfterFadeIn(), 0.01f);
    EXPECT_TRUE (tolvane_test::hasSound (d.afterFadeIn, 48000.0));
}

// Through the plug-in: an offline render with "Tube" on both paths is heard from its first
// block (the distortion fully wet gives silence without the model).
TEST (TubeLoading, AnOfflineRenderIsHeardFromItsFirstBlock)
{
    const auto models = juce::File (std::getenv ("TOLVANE_INSTALLDIR")).getChildFile ("Models");
    ASSERT_TRUE (TriodeModelFiles::writeFiles (models.getFullPathName().toStdString(), 1, 192000));

    MirelAudioProcessor processor;
    auto* parameters = processor.getParameterManager();
    for (const auto& [name, value] :
         { std::pair { "TubeDistortion1_type", 0.75f }, std::pair { "TubeDistortion1_bypass", 1.0f },
           std::pair { "TubeDistortion1_drywetCh0", 1.0f }, std::pair { "TubeDistortion1_drywetCh1", 1.0f } })
        parameters->setParameterValue (juce::String ("Synth_voice_0_") + name, value, false);

    processor.setNonRealtime (true);
    processor.setRateAndBufferSizeDetails (48000.0, 512);
    processor.prepareToPlay (48000.0, 512);

    juce::AudioBuffer<float> audio (2, 512);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 36, (juce::uint8) 100), 0);
    processor.processBlock (audio, midi);
    // The fade-in and the envelope's attack: the second block is loud enough to tell.
    midi.clear();
    processor.processBlock (audio, midi);
    EXPECT_GT (audio.getMagnitude (0, 0, 512), 1e-3f);
    EXPECT_TRUE (tolvane_test::hasSound (audio, 48000.0));
}
