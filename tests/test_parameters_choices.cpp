// A host sees every parameter as continuous: a generic slider, an automation ramp from one
// choice to the next and a validator's random values all land between the choices of a switch,
// a wave, filter or distortion type, or a mode. Whatever the value, its module plays the choice
// that the value's text names, and the plug-in sounds.
#include "SoundCheck.h"
#include "test_parameters_fakes.h"

#include "core/engine/MirelAudioProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace KST_ParameterIndex;

namespace
{
    // The on/off switches and the wave, filter and distortion types: a value between two
    // choices names the lower one.
    bool snapsDown (const ParameterDefinition& d)
    {
        return d.type == 10 || d.type == 17 || d.type == 18 || d.type == 19;
    }

    // Types whose real values are whole-number choices: those above, and the modes (glide steps,
    // sustain and retrigger modes, octave), which round to the nearest choice.
    bool hasChoices (const ParameterDefinition& d)
    {
        return snapsDown (d) || d.type == 7 || d.type == 11;
    }

    // The number of the choice that v names, from the range's start: the lower one for the
    // types and switches (the text of a type is the whole part of the real value), the nearest
    // one for the modes (halves to the even one).
    float namedChoice (const ParameterDefinition& d, float v)
    {
        const float span = d.maximum - d.minimum;
        return snapsDown (d) ? std::floor (v * span) : (float) std::nearbyint ((double) v * (double) span);
    }

    // That choice's own normalised value.
    float choiceValue (const ParameterDefinition& d, float choice)
    {
        return choice / (d.maximum - d.minimum);
    }

    // Values strictly between the choices of the row's range: near each end of every gap and in
    // its middle.
    std::vector<float> valuesBetweenChoices (const ParameterDefinition& d)
    {
        const int span = juce::roundToInt (d.maximum - d.minimum);
        std::vector<float> values;
        for (int gap = 0; gap < span; ++gap)
            for (float within : { 0.001f, 0.25f, 0.5f, 0.75f, 0.999f })
                values.push_back (((float) gap + within) / (float) span);
        return values;
    }

    // The glide's module reads its normalised value, which picks the glide's length in beats;
    // its whole-number real value is never heard.
    bool heardAsChoice (const ParameterDefinition& d)
    {
        return hasChoices (d) && d.index != keyboardFollow1Glide;
    }
}

// The text names a choice for every value (0.3 of the wave type reads "Sine", 0.9 "Saw"), and
// the module receives exactly what that choice's own value gives it.
TEST (ChoiceParameters, ModulesReceiveTheChoiceTheTextNames)
{
    params_test::ParameterRig rig;

    struct Named
    {
        int row;
        float value;
        const char* text;
        float real;
    };
    const Named named[] = {
        { analogOscillator1Wavetype, 0.3f, "Sine", 0.0f },
        { analogOscillator1Wavetype, 0.9f, "Saw", 2.0f },
        { analogOscillator1Wavetype, 0.34f, "Triangle", 1.0f },
        { analogOscillator1Wavetype, 1.0f, "Square", 3.0f },
        { tubeDistortion1Type, 0.9f, "Tube", 3.0f },
        { tubeDistortion1Type, 0.1f, "Dark", 0.0f },
        { tubeDistortion1Type, 0.6f, "Grunge", 2.0f },
        { tubeDistortion1Type, 1.0f, "None", 4.0f },
        { analogFilter1Type, 0.7f, "Band", 1.0f },
        { analogFilter1Type, 0.2f, "Lo-Pass", 0.0f },
    };
    for (const auto& c : named)
    {
        auto& p = rig.at (c.row);
        p.setValue (c.value);
        EXPECT_EQ (p.getText (c.value, 100), c.text) << "row " << c.row << " at " << c.value;
        ASSERT_FALSE (rig.engine().calls.empty());
        EXPECT_EQ (rig.engine().calls.back().real, c.real) << "row " << c.row << " at " << c.value;
        EXPECT_EQ (p.getValue(), c.value) << "the host keeps the value it set";
    }

    int rowsSwept = 0;
    for (int row = 0; row < KST_NumParameters; ++row)
    {
        const auto d = getParameterDefinition (row);
        if (! hasChoices (d))
            continue;
        ++rowsSwept;
        auto& p = rig.at (row);
        for (const float v : valuesBetweenChoices (d))
        {
            p.setValue (v);
            const auto between = rig.engine().calls.back();
            const float k = namedChoice (d, v), choice = choiceValue (d, k);
            EXPECT_EQ (between.real, d.minimum + k) << "row " << row << " at " << v;
            EXPECT_EQ (p.getRealValue(), between.real) << "row " << row << " at " << v;
            EXPECT_EQ (p.getText (v, 100), p.getText (choice, 100)) << "row " << row << " at " << v;

            // The module sees what the choice's own value gives it (the modes' normalised value
            // is their setting as the host left it).
            p.setValue (choice);
            const auto exact = rig.engine().calls.back();
            EXPECT_EQ (between.real, exact.real) << "row " << row << " at " << v;
            if (snapsDown (d))
            {
                EXPECT_EQ (between.normalised, exact.normalised) << "row " << row << " at " << v;
            }
        }

        // Every choice's own value is that choice.
        for (int k = 0; k <= juce::roundToInt (d.maximum - d.minimum); ++k)
        {
            const float real = d.minimum + (float) k;
            EXPECT_EQ (p.convertToRealValue (p.getRange().convertTo0to1 (real)), real) << "row " << row;
        }
    }
    EXPECT_GT (rowsSwept, 40) << "switches, types and modes";
}

// Through the whole plug-in: one processor plays each value between choices while a second plays
// the choice its text names, note for note. They must sound, and sound the same to the bit.
class ChoiceParameterSweep : public ::testing::Test
{
protected:
    static constexpr double rate = 48000.0;
    static constexpr int hostBlock = 256;

    void SetUp() override
    {
        for (auto& p : { &between, &named })
        {
            *p = std::make_unique<MirelAudioProcessor>();
            auto& processor = **p;
            // A sound in which every choice of the types is heard, and which keeps sounding when
            // one source is switched off: the oscillator and the sub channel, both through the
            // filter and the distortion.
            set (processor, mixer1LevelCh3, 0.78f);
            set (processor, analogFilter1DrywetCh0, 1.0f);
            set (processor, analogFilter1DrywetCh1, 1.0f);
            set (processor, analogFilter1Cutoff, 0.45f);
            set (processor, analogFilter1Res, 0.6f);
            set (processor, tubeDistortion1Bypass, 1.0f);
            set (processor, tubeDistortion1DrywetCh0, 1.0f);
            set (processor, tubeDistortion1DrywetCh1, 1.0f);
            // "Tube" is ready from the prepare on, as for a host that starts on it.
            set (processor, tubeDistortion1Type, 0.75f);
            processor.setRateAndBufferSizeDetails (rate, hostBlock);
            processor.prepareToPlay (rate, hostBlock);
            set (processor, tubeDistortion1Type, 0.0f);
        }
    }

    static void set (MirelAudioProcessor& processor, int index, float value)
    {
        processor.getParameterManager()->getParameter (index)->setValueNotifyingHostAndListeners (value);
    }

    // A note of a bass key held for a few blocks and released, in both processors.
    std::pair<juce::AudioBuffer<float>, juce::AudioBuffer<float>> playNote()
    {
        constexpr int held = 10, released = 3;
        juce::AudioBuffer<float> outA (2, (held + released) * hostBlock), outB (2, (held + released) * hostBlock);
        juce::AudioBuffer<float> block (2, hostBlock);
        for (int b = 0; b < held + released; ++b)
        {
            for (auto [p, out] : { std::pair { between.get(), &outA }, std::pair { named.get(), &outB } })
            {
                juce::MidiBuffer midi;
                if (b == 0)
                    midi.addEvent (juce::MidiMessage::noteOn (1, 33, (juce::uint8) 100), 3);
                if (b == held)
                    midi.addEvent (juce::MidiMessage::noteOff (1, 33), 0);
                block.clear();
                p->processBlock (block, midi);
                for (int ch = 0; ch < 2; ++ch)
                    out->copyFrom (ch, b * hostBlock, block, ch, 0, hostBlock);
            }
        }
        return { std::move (outA), std::move (outB) };
    }

    static ::testing::AssertionResult sameToTheBit (const juce::AudioBuffer<float>& a,
                                                    const juce::AudioBuffer<float>& b)
    {
        for (int ch = 0; ch < a.getNumChannels(); ++ch)
            for (int i = 0; i < a.getNumSamples(); ++i)
                if (a.getSample (ch, i) != b.getSample (ch, i))
                    return ::testing::AssertionFailure() << "channel " << ch << " sample " << i << ": "
                                                         << a.getSample (ch, i) << " against " << b.getSample (ch, i);
        return ::testing::AssertionSuccess();
    }

    std::unique_ptr<MirelAudioProcessor> between, named;
};

TEST_F (ChoiceParameterSweep, ValuesBetweenChoicesPlayTheNamedChoice)
{
    int cases = 0;
    for (int row = 0; row < KST_NumParameters; ++row)
    {
        const auto d = getParameterDefinition (row);
        if (! heardAsChoice (d))
            continue;

        auto* parameter = between->getParameterManager()->getParameter (row);
        const float original = parameter->getValue();
        for (const float v : valuesBetweenChoices (d))
        {
            const float choice = choiceValue (d, namedChoice (d, v));
            set (*between, row, v);
            set (*named, row, choice);
            SCOPED_TRACE (d.identifier + " at " + juce::String (v) + " (\"" + parameter->getText (v, 100) + "\")");

            const auto [heard, expected] = playNote();
            ASSERT_TRUE (tolvane_test::hasSound (heard, rate));
            ASSERT_TRUE (sameToTheBit (heard, expected));
            ++cases;
        }
        set (*between, row, original);
        set (*named, row, original);
    }
    EXPECT_GT (cases, 200);
}

// The sweep above would notice a wrong choice: in its sound every choice of the three types
// plays differently from its neighbours.
TEST_F (ChoiceParameterSweep, EachChoiceOfTheTypesSoundsItsOwn)
{
    for (int row : { analogOscillator1Wavetype, analogFilter1Type, tubeDistortion1Type })
    {
        const auto d = getParameterDefinition (row);
        const int span = juce::roundToInt (d.maximum - d.minimum);
        std::vector<juce::AudioBuffer<float>> renders;
        for (int k = 0; k <= span; ++k)
        {
            set (*between, row, (float) k / (float) span);
            renders.push_back (playNote().first);
            EXPECT_TRUE (tolvane_test::hasSound (renders.back(), rate)) << d.identifier << " choice " << k;
        }
        for (int k = 1; k <= span; ++k)
            EXPECT_TRUE (tolvane_test::soundsDifferent (renders[(size_t) k - 1], renders[(size_t) k], rate))
                << d.identifier << " choices " << k - 1 << " and " << k;
        set (*between, row, d.defaultValue);
    }
}
