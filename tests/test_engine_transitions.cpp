// Automation that brings an idle module back: the engine rebuilds what it left out before the
// module is heard again, so its output stays within 1e-5 (-100 dBFS) of the reference mode's.
#include "test_engine_reference_fixture.h"

using namespace reference_test;

namespace
{
    // One automated change to check: the settings applied before the first block, the settings
    // applied at the change block, the rate, whether a sample is loaded at the start or at the
    // change, and when the change happens. Fields left unset give 48 kHz, no sample and a change
    // at 0.6 s.
    struct Transition
    {
        const char* name;
        std::vector<Setting> before; // from the start
        std::vector<Setting> change; // at the change
        // Used both to build the engines and to turn changeSeconds into a block index.
        double rate = 48000.0;
        bool sampleBefore = false; // a sample from the start
        bool sampleAtChange = false; // a sample loaded at the change
        // Truncated to a whole block with 512-sample blocks: 0.6 * 48000 / 512 = 56.25, so the
        // change lands at block 56.
        double changeSeconds = 0.6; // while the first note and its legato note are held
    };

    // Builds the table anew on each call. The test body, the Range size and the name generator
    // each call it, so an entry's position is its parameter index and must be the same on every
    // call.
    std::vector<Transition> transitions()
    {
        // Sets tube distortion type 0 with both dry/wet channels at 1. Cases that start from this
        // change only the bypass or the type.
        const Setting darkOff[] = { { KST_ParameterIdentifier::tubeDistortion1Type, 0.0f },
                                    { KST_ParameterIdentifier::tubeDistortion1DrywetCh0, 1.0f },
                                    { KST_ParameterIdentifier::tubeDistortion1DrywetCh1, 1.0f } };
        const Setting compressing[] = { { KST_ParameterIdentifier::compressor1Threshold, 0.55f },
                                        { KST_ParameterIdentifier::compressor1Ratio, 0.6f },
                                        { KST_ParameterIdentifier::compressor1Release, 0.3f } };
        std::vector<Setting> darkOffSettings (std::begin (darkOff), std::end (darkOff));
        std::vector<Setting> compressorSettings (std::begin (compressing), std::end (compressing));
        // Takes both lists by value and returns a's settings followed by b's.
        auto with = [] (std::vector<Setting> a, std::vector<Setting> b)
        {
            a.insert (a.end(), b.begin(), b.end());
            return a;
        };

        // Each entry fills the fields in declaration order, and trailing fields keep their
        // defaults. So a case that needs its own changeSeconds must also spell out the rate and
        // both sample flags, as the 2.2 s cases do (2.2 * 44100 / 512 = 189.48, so block 189).
        return {
            { "filter mixed in on the oscillator path",
              {},
              { { KST_ParameterIdentifier::analogFilter1DrywetCh1, 1.0f } } },
            { "filter mixed in at 96 kHz", {}, { { KST_ParameterIdentifier::analogFilter1DrywetCh1, 0.7f } }, 96000.0 },
            { "filter mixed in at 44.1 kHz after the notes",
              {},
              { { KST_ParameterIdentifier::analogFilter1DrywetCh1, 1.0f } },
              44100.0,
              false,
              false,
              2.2 },
            { "filter with resonance and a lower cutoff mixed in",
              { { KST_ParameterIdentifier::analogFilter1Res, 0.6f },
                { KST_ParameterIdentifier::analogFilter1Cutoff, 0.55f } },
              { { KST_ParameterIdentifier::analogFilter1DrywetCh1, 1.0f } } },
            { "filter mixed in on the sampler path",
              {},
              { { KST_ParameterIdentifier::analogFilter1DrywetCh0, 1.0f } },
              48000.0,
              true },
            { "\"Dark\" switched on", darkOffSettings, { { KST_ParameterIdentifier::tubeDistortion1Bypass, 1.0f } } },
            { "\"Dark\" switched on at 96 kHz with a sample",
              darkOffSettings,
              { { KST_ParameterIdentifier::tubeDistortion1Bypass, 1.0f } },
              96000.0,
              true },
            { "\"Dark\" mixed in",
              { { KST_ParameterIdentifier::tubeDistortion1Bypass, 1.0f } },
              { { KST_ParameterIdentifier::tubeDistortion1DrywetCh1, 1.0f } } },
            { "\"None\" to \"Dark\"",
              with (darkOffSettings, { { KST_ParameterIdentifier::tubeDistortion1Bypass, 1.0f },
                                       { KST_ParameterIdentifier::tubeDistortion1Type, 1.0f } }),
              { { KST_ParameterIdentifier::tubeDistortion1Type, 0.0f } } },
            { "\"Over\" switched on",
              with (darkOffSettings, { { KST_ParameterIdentifier::tubeDistortion1Type, 0.25f } }),
              { { KST_ParameterIdentifier::tubeDistortion1Bypass, 1.0f } } },
            { "\"Grunge\" switched on",
              with (darkOffSettings, { { KST_ParameterIdentifier::tubeDistortion1Type, 0.5f } }),
              { { KST_ParameterIdentifier::tubeDistortion1Bypass, 1.0f } } },
            { "compressor switched on",
              with (compressorSettings, { { KST_ParameterIdentifier::compressor1DrywetCh0, 1.0f },
                                          { KST_ParameterIdentifier::compressor1DrywetCh1, 1.0f } }),
              { { KST_ParameterIdentifier::compressor1Bypass, 1.0f } } },
            { "compressor mixed in",
              with (compressorSettings, { { KST_ParameterIdentifier::compressor1Bypass, 1.0f } }),
              { { KST_ParameterIdentifier::compressor1DrywetCh1, 1.0f } } },
            { "compressor switched on after the notes",
              with (compressorSettings, { { KST_ParameterIdentifier::compressor1DrywetCh0, 1.0f },
                                          { KST_ParameterIdentifier::compressor1DrywetCh1, 1.0f } }),
              { { KST_ParameterIdentifier::compressor1Bypass, 1.0f } },
              48000.0,
              false,
              false,
              2.2 },
            { "width moved from 100 %", {}, { { KST_ParameterIdentifier::limiter1Width, 0.5f } } },
            { "width moved to 0 % at 96 kHz", {}, { { KST_ParameterIdentifier::limiter1Width, 0.0f } }, 96000.0 },
            { "width moved at 44.1 kHz with a sample",
              {},
              { { KST_ParameterIdentifier::limiter1Width, 0.2f } },
              44100.0,
              true },
            { "sub channel raised from its bottom", {}, { { KST_ParameterIdentifier::mixer1LevelCh3, 0.78f } } },
            { "sub channel raised after the notes",
              {},
              { { KST_ParameterIdentifier::mixer1LevelCh3, 0.9f } },
              48000.0,
              false,
              false,
              1.5 },
            { "sample loaded", {}, {}, 48000.0, false, true },
            { "sample loaded at 96 kHz", {}, {}, 96000.0, false, true, 1.1 },
            // The next note's amplitude envelope enters its sustain at the first sample of a
            // sub-block; the samples after it hold the sustain level, not the decay's last value.
            { "envelope entering sustain at a sub-block's first sample",
              { { KST_ParameterIdentifier::adsr2Attack, 0.0f }, { KST_ParameterIdentifier::adsr2Sustain, 0.6f } },
              { { KST_ParameterIdentifier::adsr2Decay, 0.0485f } },
              48000.0,
              false,
              false,
              1.1 },
            // The smoothed threshold crosses the bypass point a few sub-blocks later, while the
            // sampler path is silent; the bypass fade starts in that sub-block, and the next note
            // plays the sample loaded at the change through it.
            { "sampler-path limiter threshold automated across its bypass point",
              { { KST_ParameterIdentifier::limiter2Threshold, 0.08f } },
              { { KST_ParameterIdentifier::limiter2Threshold, 0.0f } },
              48000.0,
              false,
              true,
              1.26 },
        };
    }

    // The PluginPair fixture with an int parameter that indexes transitions().
    struct TransitionCase : PluginPair,
                            ::testing::WithParamInterface<int>
    {
    };
}

// Beside the pair, a third plug-in in reference mode plays the same phrase without the change:
// the change must be heard (otherwise matching the reference after it proves nothing), and the
// pair's render must hold sound.
TEST_P (TransitionCase, StaysWithinOneHundredThousandthOfTheReference)
{
    // A copy, because transitions() returns a temporary vector.
    const auto t = transitions()[(size_t) GetParam()];
    // The pair is built at the case's rate with 512-sample blocks, the size that changeBlock and
    // every 512-sample slice below assume.
    create (t.rate, 512);
    // A third processor in reference mode. It gets the before settings and the starting sample,
    // but never t.change or the sample loaded at the change.
    MirelAudioProcessor unchanged;
    unchanged.setRateAndBufferSizeDetails (t.rate, 512);
    unchanged.prepareToPlay (t.rate, 512);
    unchanged.getEngine().setReferenceMode (true);
    set (t.before);
    setOn (unchanged, t.before);
    // Both the pair and the unchanged processor load the starting sample. The unchanged processor
    // also gets mixer1LevelCh1 at 0.78.
    if (t.sampleBefore)
    {
        loadSample();
        loadSampleInto (unchanged);
        setOn (unchanged, { { KST_ParameterIdentifier::mixer1LevelCh1, 0.78f } });
    }

    const auto phrase = Phrase::standard (t.rate, 512);
    // The same truncation as above. For example, 1.26 * 48000 / 512 = 118.125 gives block 118.
    const int changeBlock = (int) (t.changeSeconds * t.rate / 512);
    // Tracks the largest per-block difference. worstBlock stays -1 when every block difference is
    // 0.
    float largest = 0.0f;
    int worstBlock = -1;
    std::vector<float> rendered, afterChange, withoutChange;
    juce::AudioBuffer<float> unchangedBlock (2, 512);

    // Each block applies any change first, then renders the pair, then the unchanged processor,
    // then compares. So block changeBlock itself already plays with the change.
    for (int b = 0; b < phrase.blocks; ++b)
    {
        if (b == changeBlock)
        {
            // Only the pair receives the change and the sample loaded at it. The unchanged
            // processor keeps playing the phrase as it was.
            set (t.change);
            if (t.sampleAtChange)
                loadSample();
        }

        // The MIDI of the same phrase block drives the unchanged processor, so all three plug-ins
        // play the same notes in the same blocks.
        renderBlock (phrase, b);
        auto midi = midiOf (phrase, b);
        unchanged.processBlock (unchangedBlock, midi);
        // Only channel 0 of the pair's reference output is collected. rendered holds the whole
        // phrase, and afterChange holds the same blocks as withoutChange, from changeBlock on.
        const float* out = referenceBlock.getReadPointer (0);
        rendered.insert (rendered.end(), out, out + 512);
        if (b >= changeBlock)
        {
            afterChange.insert (afterChange.end(), out, out + 512);
            withoutChange.insert (withoutChange.end(), unchangedBlock.getReadPointer (0),
                                  unchangedBlock.getReadPointer (0) + 512);
        }

        // The comparison is strict, so when blocks tie the earliest worst block is the one
        // reported.
        const float difference = blockDifference();
        if (difference > largest)
        {
            largest = difference;
            worstBlock = b;
        }

        // Before the change the engine must match the reference bit for bit.
        if (b < changeBlock)
        {
            // An empty string means no bit differs. The assertion ends the case at the first
            // mismatching block before the change, so later blocks are not compared.
            ASSERT_EQ (firstBitDifference(), "") << "block " << b;
        }
    }

    // The bound covers every block, those before the change included.
    EXPECT_LE (largest, 1e-5f) << "worst block " << worstBlock << " (change at block " << changeBlock << ")";
    // The sound check runs on the pair's output over the whole phrase.
    EXPECT_TRUE (tolvane_test::hasSound (rendered, t.rate));
    // Compares only the blocks from the change on, the pair's output against the unchanged
    // processor's.
    EXPECT_TRUE (tolvane_test::soundsDifferent (afterChange, withoutChange, t.rate)) << "the change is not heard";
}

// One instance per table entry. Each instance is named from the entry's text with every
// non-alphanumeric character replaced by '_', so "filter mixed in at 96 kHz" becomes
// "filter_mixed_in_at_96_kHz". Entry names therefore need to stay distinct after this replacement.
INSTANTIATE_TEST_SUITE_P (Engine, TransitionCase, ::testing::Range (0, (int) transitions().size()),
                          [] (const ::testing::TestParamInfo<int>& caseInfo)
                          {
    std::string name;
    // The character is cast to unsigned char because std::isalnum is undefined for negative values
    // other than EOF.
    for (const char c : std::string (transitions()[(size_t) caseInfo.param].name))
        name += std::isalnum ((unsigned char) c) ? c : '_';
    return name;
});
