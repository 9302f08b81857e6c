// The engine leaves out idle work without changing the voice: with the same settings, sample
// and notes, its output equals the reference mode's bit for bit.
#include "test_engine_reference_fixture.h"

using namespace reference_test;

namespace
{
    struct SteadyCase
    {
        const char* name;
        std::vector<Setting> settings;
    };

    // The default sound (every optional stage off or dry), and each distortion type on.
    std::vector<SteadyCase> steadyCases()
    {
        std::vector<SteadyCase> cases { { "default", {} } };
        const char* names[] = { "Dark", "Over", "Grunge", "Tube", "None" };
        for (int type = 0; type < 5; ++type)
            cases.push_back ({ names[type], distortionOn (type) });
        return cases;
    }

    struct ReferenceEquality : PluginPair,
                               ::testing::WithParamInterface<int>
    {
    };
}

// Every distortion type (and the default sound) at 44.1, 48 and 96 kHz, without and with a
// sample, through a phrase of notes, rests and release tails; host blocks of 500 samples, so
// that sub-blocks of 52 samples run too.
TEST_P (ReferenceEquality, EveryRateWithAndWithoutASample)
{
    const auto steady = steadyCases()[(size_t) GetParam()];
    for (const double hostRate : { 44100.0, 48000.0, 96000.0 })
    {
        std::vector<float> withoutSample;
        for (const bool withSample : { false, true })
        {
            SCOPED_TRACE (std::string (steady.name) + " at " + std::to_string ((int) hostRate)
                          + (withSample ? " with a sample" : ""));
            create (hostRate, 500);
            // The plug-in tells the shared model store where the models are.
            if (std::string (steady.name) == "Tube")
            {
                ASSERT_TRUE (triodeModelReady());
            }
            set (steady.settings);
            if (withSample)
                loadSample();
            const auto rendered = renderIdentical (Phrase::standard (hostRate, 500));
            EXPECT_TRUE (tolvane_test::hasSound (rendered, hostRate));
            // The distortion type is in the path and sounds ("Tube" with its model), once its
            // mix has moved from dry to wet.
            if (! steady.settings.empty())
            {
                EXPECT_TRUE (tolvane_test::hasSound (distortionOutputFrom ((int) (0.1 * hostRate / 500)), hostRate));
            }
            // The sample is heard.
            if (withSample)
            {
                EXPECT_TRUE (tolvane_test::soundsDifferent (rendered, withoutSample, hostRate));
            }
            withoutSample = rendered;
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Engine, ReferenceEquality, ::testing::Range (0, 6),
                          [] (const ::testing::TestParamInfo<int>& caseInfo)
                          { return std::string (steadyCases()[(size_t) caseInfo.param].name); });

// Each distortion type, switched on and fully wet, shapes the sound its own way: the phrase
// rendered with each of the five holds sound, and no two of the renders are alike.
TEST (DistortionTypes, EachTypeSoundsItsOwn)
{
    constexpr double rate = 48000.0;
    constexpr int hostBlock = 512;
    const char* names[] = { "Dark", "Over", "Grunge", "Tube", "None" };
    const auto phrase = Phrase::standard (rate, hostBlock);

    std::vector<std::vector<float>> renders;
    for (int type = 0; type < 5; ++type)
    {
        SCOPED_TRACE (names[type]);
        MirelAudioProcessor processor;
        processor.setRateAndBufferSizeDetails (rate, hostBlock);
        processor.prepareToPlay (rate, hostBlock);
        if (type == 3)
        {
            ASSERT_TRUE (triodeModelReady());
        }
        PluginPair::setOn (processor, distortionOn (type));

        std::vector<float> out;
        juce::AudioBuffer<float> audio (2, hostBlock);
        for (int b = 0; b < phrase.blocks; ++b)
        {
            auto midi = PluginPair::midiOf (phrase, b);
            processor.processBlock (audio, midi);
            out.insert (out.end(), audio.getReadPointer (0), audio.getReadPointer (0) + hostBlock);
        }
        EXPECT_TRUE (tolvane_test::hasSound (out, rate));
        renders.push_back (std::move (out));
    }

    for (size_t a = 0; a < renders.size(); ++a)
        for (size_t b = a + 1; b < renders.size(); ++b)
            EXPECT_TRUE (tolvane_test::soundsDifferent (renders[a], renders[b], rate))
                << names[a] << " and " << names[b];
}
