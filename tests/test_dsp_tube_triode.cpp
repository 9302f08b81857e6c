// The triode amplifier: the model-file generator, loading off the audio thread, and the
// engine's output with and without its model files.
#include <gtest/gtest.h>

#include "SoundCheck.h"
#include "TestHelpers.h"

#include "dsp/circuits/KST_TriodeAmp.h"
#include "dsp/tables/KST_TriodeModelGenerator.h"

#include <cmath>
#include <thread>
#include <vector>

namespace
{
    struct TempFolder
    {
        TempFolder() { folder.createDirectory(); }
        ~TempFolder() { folder.deleteRecursively(); }
        juce::File folder = tolvane_test::newScratchFolder ("tolvane-models-");
    };

    // Type b at the model rate, generated once for the test binary.
    const juce::File& triodeModelFolder()
    {
        static TempFolder temp;
        static const bool written = TriodeModelFiles::writeFiles (temp.folder.getFullPathName().toStdString(), 1,
                                                                  192000);
        EXPECT_TRUE (written);
        return temp.folder;
    }

    float runTriodeEngine (TriodeAmpEngine& engine, int samples, float rate, double frequency = 110.0,
                           float amplitude = 0.3f)
    {
        float peak = 0.0f;
        for (int i = 0; i < samples; ++i)
        {
            const auto x = (float) (amplitude * std::sin (2.0 * M_PI * frequency * i / rate));
            float y0 = 0.0f, y1 = 0.0f;
            engine.processSample (x, x, y0, y1, 0.5f, 0.5f, rate);
            EXPECT_TRUE (std::isfinite (y0));
            peak = std::max (peak, std::abs (y0));
        }
        return peak;
    }

    bool waitForModel (const std::function<bool()>& condition)
    {
        for (int i = 0; i < 400 * tolvane_test::waitFactor() && ! condition(); ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        return condition();
    }
}

TEST (TubeTriodeModels, GeneratorWritesThePairInTheExactFormat)
{
    const auto& folder = triodeModelFolder();
    for (const auto* name : { "tube_data_b_1.blob", "tube_data_b_2.blob" })
        EXPECT_EQ (folder.getChildFile (name).getSize(), 4008004) << name;

    EXPECT_EQ (TriodeModelFiles::fileName (0, 48000, 1), "Ua_table_a_48000.blob");
    EXPECT_EQ (TriodeModelFiles::fileName (3, 384000, 2), "Uk_table_d_384000.blob");
    EXPECT_EQ (TriodeModelFiles::fileName (2, 192000, 2), "tube_data_c_2.blob");
    EXPECT_EQ (TriodeModelFiles::fileName (1, 44100, 1), "");
    EXPECT_FALSE (TriodeModelFiles::writeFiles (folder.getFullPathName().toStdString(), 4, 192000));
}

TEST (TubeTriodeModels, RestingPointSettlesNearItsStart)
{
    const auto model = TriodeModel::load (triodeModelFolder(), 1, 192000);
    ASSERT_NE (model, nullptr);
    EXPECT_NEAR (model->restingCathode, TriodeModel::restingStart, 0.01);
    EXPECT_GT (model->restingPlate, 100.0);
    EXPECT_LT (model->restingPlate, 441.9);

    // The resting point is a fixed point of the table with zero input.
    double k = model->restingCathode;
    EXPECT_NEAR (model->lookup (0.0, k), model->restingPlate, 1e-9);
    EXPECT_NEAR (k, model->restingCathode, 1e-9);
}

TEST (TubeTriodeModels, MissingOrShortFilesDoNotLoad)
{
    TempFolder temp;
    EXPECT_EQ (TriodeModel::load (temp.folder, 1, 192000), nullptr);

    triodeModelFolder()
        .getChildFile ("tube_data_b_1.blob")
        .copyFileTo (temp.folder.getChildFile ("tube_data_b_1.blob"));
    juce::MemoryBlock shortFile (4008000, true);
    temp.folder.getChildFile ("tube_data_b_2.blob").replaceWithData (shortFile.getData(), shortFile.getSize());
    EXPECT_EQ (TriodeModel::load (temp.folder, 1, 192000), nullptr);
}

// The engine only asks for its model; until a thread that may wait has the store load it, the
// engine is silent, and it sounds as soon as the model is there.
TEST (TubeTriodeAmp, SilentUntilItsModelIsLoaded)
{
    TempFolder temp;
    TriodeModelStore store ([&temp] { return temp.folder; }, 20);
    TriodeAmpEngine engine (store);

    EXPECT_EQ (runTriodeEngine (engine, 4410, 44100.0f), 0.0f);
    std::this_thread::sleep_for (std::chrono::milliseconds (100));
    EXPECT_EQ (runTriodeEngine (engine, 4410, 44100.0f), 0.0f);

    for (const auto* name : { "tube_data_b_1.blob", "tube_data_b_2.blob" })
        triodeModelFolder().getChildFile (name).copyFileTo (temp.folder.getChildFile (name));

    engine.loadModelInBackground();
    ASSERT_TRUE (waitForModel ([&] { return store.acquire (1, 2) != nullptr; }));
    EXPECT_GT (runTriodeEngine (engine, 8820, 44100.0f), 0.01f);
    EXPECT_TRUE (engine.getCurrentProcessor().isLoaded());
    // Only type b at the model rate was asked for.
    EXPECT_EQ (store.acquire (0, 2), nullptr);
}

TEST (TubeTriodeAmp, SettledOutputHasTheSameLevelAtEveryRate)
{
    TriodeModelStore store ([] { return triodeModelFolder(); }, 20);
    std::vector<float> peaks;
    for (const float rate : { 44100.0f, 48000.0f, 96000.0f, 192000.0f })
    {
        TriodeAmpEngine engine (store);
        engine.loadModelInBackground();
        ASSERT_TRUE (waitForModel ([&] { return store.acquire (1, 2) != nullptr; }));

        // Silence in, silence out, even with the model loaded.
        EXPECT_EQ (runTriodeEngine (engine, 2000, rate, 110.0, 0.0f), 0.0f);

        // A settled tone: the same circuit at the model rate behind any host rate.
        const int length = (int) rate;
        float peak = 0.0f;
        std::vector<float> settled;
        for (int i = 0; i < length; ++i)
        {
            const auto x = (float) (0.05 * std::sin (2.0 * M_PI * 220.0 * i / rate));
            float y0 = 0.0f, y1 = 0.0f;
            engine.processSample (x, x, y0, y1, 0.5f, 0.5f, rate);
            ASSERT_EQ (y0, y1);
            if (i > length / 2)
            {
                peak = std::max (peak, std::abs (y0));
                settled.push_back (y0);
            }
        }
        EXPECT_GT (peak, 0.001f) << rate;
        EXPECT_TRUE (tolvane_test::hasSound (settled, rate)) << rate;
        peaks.push_back (peak);
    }
    for (const auto peak : peaks)
        EXPECT_NEAR (peak / peaks.back(), 1.0, 0.05);
}
