// The triode amplifier: the model-file generator, loading off the audio thread, and the
// engine's output with and without its model files.
#include <gtest/gtest.h>

#include "SoundCheck.h"
#include "TestHelpers.h"

#include "dsp/circuits/KST_TriodeAmp.h"
#include "dsp/tables/KST_TriodeModelGenerator.h"

#include <cmath>
#include <limits>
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
        static const bool written = writeModelFiles (temp.folder, 1, 192000);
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
    EXPECT_FALSE (writeModelFiles (folder, 4, 192000));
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

// Only a whole pair of model files loads: each file a full grid of finite values in the
// ranges the lookups take (the plate voltage of a stage, the cathode voltage on the grid).
TEST (TubeTriodeModels, OnlyWholeModelFilesLoad)
{
    juce::MemoryBlock good[2];
    for (int which : { 1, 2 })
        triodeModelFolder()
            .getChildFile (juce::String (TriodeModelFiles::fileName (1, 192000, which)))
            .loadFileAsData (good[which - 1]);
    ASSERT_EQ ((long long) good[0].getSize(), TriodeModelFiles::fileSize);

    auto withValue = [&] (int which, size_t index, float value)
    {
        juce::MemoryBlock block (good[which - 1]);
        static_cast<float*> (block.getData())[index] = value;
        return block;
    };
    auto longer = [] (juce::MemoryBlock block)
    {
        block.append ("\0\0\0\0", 4);
        return block;
    };
    struct Case
    {
        const char* name;
        int which;
        juce::MemoryBlock bytes; // empty: no file
        bool loads;
    };
    const Case cases[] {
        { "the generated pair", 1, good[0], true },
        { "missing", 2, {}, false },
        { "short", 2, juce::MemoryBlock (good[1].getData(), good[1].getSize() - 4), false },
        { "long", 1, longer (good[0]), false },
        { "not a number", 1, withValue (1, 1001 * 500 + 3, std::numeric_limits<float>::quiet_NaN()), false },
        { "infinite", 2, withValue (2, 0, -std::numeric_limits<float>::infinity()), false },
        { "negative plate voltage", 1, withValue (1, 17, -0.5f), false },
        { "plate voltage of 1000 V", 1, withValue (1, 17, 1000.0f), true },
        { "cathode voltage past the grid", 2, withValue (2, 1000, 7.01f), false },
        { "cathode voltage at the grid's end", 2, withValue (2, 1000, 7.0f), true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TempFolder temp;
        for (int which : { 1, 2 })
        {
            const auto file = temp.folder.getChildFile (juce::String (TriodeModelFiles::fileName (1, 192000, which)));
            const auto& bytes = which == c.which ? c.bytes : good[which - 1];
            if (bytes.getSize() > 0)
            {
                ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
            }
        }
        EXPECT_EQ (TriodeModel::load (temp.folder, 1, 192000) != nullptr, c.loads);

        // The same from memory, as the reader checks a file's bytes.
        const auto& plate = c.which == 1 ? c.bytes : good[0];
        const auto& cathode = c.which == 2 ? c.bytes : good[1];
        TriodeModel::FileCheck check {};
        const auto model = TriodeModel::fromFileBytes (plate.getData(), plate.getSize(), cathode.getData(),
                                                       cathode.getSize(), 1, &check);
        EXPECT_EQ (model != nullptr, c.loads);
        EXPECT_EQ (check, c.loads ? TriodeModel::FileCheck::good : TriodeModel::FileCheck::damaged);
    }
}

// Inputs off the grid, not-a-number included, read its border rows and columns and give
// finite values: a stray value upstream never sends the lookup off its tables.
TEST (TubeTriodeModels, ALookupOffTheGridReadsItsBorder)
{
    const auto model = TriodeModel::load (triodeModelFolder(), 1, 192000);
    ASSERT_NE (model, nullptr);
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();

    struct Case
    {
        double g, k, borderG, borderK;
    };
    for (const auto& c :
         { Case { nan, 2.0, -49.9, 2.0 }, Case { 1e9, 2.0, 49.9, 2.0 }, Case { -inf, 2.0, -49.9, 2.0 },
           Case { 3.0, nan, 3.0, 0.007 }, Case { 3.0, 1e9, 3.0, 6.993 }, Case { nan, nan, -49.9, 0.007 } })
    {
        double k = c.k, borderK = c.borderK;
        const auto plate = model->lookup (c.g, k);
        const auto borderPlate = model->lookup (c.borderG, borderK);
        EXPECT_TRUE (std::isfinite (plate) && std::isfinite (k)) << c.g << ", " << c.k;
        EXPECT_NEAR (plate, borderPlate, 1e-9) << c.g << ", " << c.k;
        EXPECT_NEAR (k, borderK, 1e-9) << c.g << ", " << c.k;
    }
}

// The engine only asks for its model; until a thread that may wait has the store load it, the
// engine is silent, and it sounds as soon as the model is there.
TEST (TubeTriodeAmp, SilentUntilItsModelIsLoaded)
{
    TempFolder temp;
    TriodeModelStore store ([&temp] { return temp.folder; });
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
    TriodeModelStore store ([] { return triodeModelFolder(); });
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
