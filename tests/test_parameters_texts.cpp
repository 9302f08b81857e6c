// Value texts and labels per unit, typed values read back, and the shared display texts.
#include "test_parameters_fakes.h"

#include "core/framework/KST_DisplayTexts.h"
#include "core/framework/KST_ParameterDefinitionTexts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace KST_ParameterIndex;

using params_test::makeStandalone;

namespace
{
    // The text formatGain gives at or below the -60 dB floor: a tab followed by a single
    // character.
    const juce::String infinity = "\t" + juce::String::charToString (0x221e);

    struct TextCase
    {
        int row;
        // byReal cases skip the parameter and format an exact real value directly.
        float value; // normalised, or real when byReal
        bool byReal;
        juce::String text, label;
    };

    // Cases with empty text and label cover rows these calls leave blank. Choice rows return a
    // single space as their label, and seconds rows switch to milliseconds below one second, as
    // the attack cases show: 0.5 s reads "500" ms.
    const TextCase textCases[] = {
        { output1Level, 0.78f, false, "0.0", "dB" }, // output level default
        { output1Level, 0.0f, false, infinity, "dB" },
        { output1Level, 1.0f, false, "+ 3.0", "dB" },
        { output1Level, 0.5f, false, "-5.0", "dB" },
        { adsr1Attack, 0.5f, true, "500", "ms" }, // seconds rows
        { adsr1Attack, 2.0f, true, "2.0", "s" },
        { adsr1Attack, 0.005f, true, "5.0", "ms" },
        { compressor1Attack, 100.0f, true, "100", "ms" }, // milliseconds rows stay milliseconds
        { compressor1Release, 500.0f, true, "500", "ms" },
        { compressor1Attack, 5.0f, true, "5.0", "ms" },
        { adsr1Sustain, 0.5f, false, "50", "%" },
        { keyboardFollow1Bpm, 0.5f, false, "10050", "%" },
        { analogOscillator1Pitch, 0.75f, false, "6", "st" },
        { analogFilter1Cutoff, 440.0f, true, "440", "Hz" },
        { analogFilter1Cutoff, 2000.0f, true, "2.00", "kHz" },
        { analogFilter1Cutoff, 1.0f, false, "20.0", "kHz" },
        { tubeDistortion1Drive, 0.25f, false, "2.5", "" },
        { sidechain1Amount, 0.5f, false, "50", "%" }, // amounts in 0..1
        { compressor1Threshold, 1.0f, false, "+ 6.0", "dB" }, // compressor threshold in dB
        { compressor1Threshold, 0.0f, false, infinity, "dB" },
        { analogOscillator1Octave, 0.5f, false, "-1", "oct" },
        { keyboardFollow1Curve, 0.5f, false, "50", "%" },
        { compressor1OutGain, 0.75f, false, "2.50", "dB" },
        { limiter2Threshold, 0.3f, false, "30", "%" }, // inverted threshold shows the position
        { sampler1Pitch, 0.75f, false, "50", "cents" },
        { analogOscillator1Wavetype, 2.0f, true, "Saw", " " },
        { analogOscillator1Wavetype, 1.0f, false, "Square", " " },
        { analogFilter1Type, 1.0f, false, "Hi-Pass", " " },
        { tubeDistortion1Type, 0.75f, false, "Tube", " " },
        { keyboardFollow1GlobalTune, 0.6f, false, "4.8", "st" },
        { keyboardFollow1LegatoOn, 1.0f, false, "", "" }, // on/off has no text
        { keyboardFollow1RetriggMode, 0.5f, false, "", "" }, // choices of type 7 neither
        { compressor1Ratio, 0.5f, false, "", "" }, // nor the ratio
    };
}

TEST (ParameterTexts, ValueTextAndLabelPerUnit)
{
    for (const auto& c : textCases)
    {
        if (c.byReal)
        {
            // The texts of an exact real value (a range's round trip may land a hair below it).
            const auto d = getParameterDefinition (c.row);
            juce::String text, label;
            // The normalised argument is fixed at 0.5. Each expected text here depends only on the
            // real value passed after it.
            formatValueWithUnit (d, 0.5f, c.value, text, label);
            EXPECT_EQ (text, c.text) << "row " << c.row << " real " << c.value;
            EXPECT_EQ (label, c.label) << "row " << c.row << " real " << c.value;
            continue;
        }

        auto p = makeStandalone (c.row);
        // The value is set first because the label follows the stored value: an attack row's label
        // is "ms" or "s" depending on where it currently stands.
        p->setValue (c.value);

        EXPECT_EQ (p->getText (c.value, 1024), c.text) << "row " << c.row << " value " << c.value;
        EXPECT_EQ (p->getCurrentValueAsText(), c.text) << "row " << c.row;
        EXPECT_EQ (p->getLabel(), c.label) << "row " << c.row << " value " << c.value;
    }
}

// Neither the name nor the text is cut to the requested length, even at lengths 4 and 1.
TEST (ParameterTexts, NameAndTextIgnoreTheLengthLimit)
{
    auto p = makeStandalone (keyboardFollow1TriggerDelayTime);
    EXPECT_EQ (p->getName (4), "Keyboard 1 : TRIGGER_DELAY_TIME");
    EXPECT_EQ (p->getText (1.0f, 1), "300");
}

// A value that falls between the hertz and kilohertz cases writes nothing, so the caller's
// prefilled strings survive and the caller must supply sensible ones.
TEST (ParameterTexts, FrequencyBetweenTheBandsKeepsTheCallersTexts)
{
    const auto d = getParameterDefinition (analogFilter1Cutoff);
    juce::String text ("keep"), unit ("this");
    formatValueWithUnit (d, 0.5f, 9999.95f, text, unit);
    EXPECT_EQ (text, "keep");
    EXPECT_EQ (unit, "this");
}

// Positive gains get a "+ " prefix, and every value keeps one decimal. Anything at or below -60
// gives the floor text, and NaN falls back to "0.0".
TEST (ParameterTexts, GainText)
{
    EXPECT_EQ (formatGain (2.5f), "+ 2.5");
    EXPECT_EQ (formatGain (-12.0f), "-12.0");
    EXPECT_EQ (formatGain (0.0f), "0.0");
    EXPECT_EQ (formatGain (-59.9f), "-59.9");
    EXPECT_EQ (formatGain (-60.0f), infinity);
    EXPECT_EQ (formatGain (-100.0f), infinity);
    EXPECT_EQ (formatGain (std::numeric_limits<float>::quiet_NaN()), "0.0");
}

// The exact comparisons pin the padding: the level, time and tune captions carry trailing spaces
// to six characters. The cutoff is captioned Amount.
TEST (ParameterTexts, UnitCaptions)
{
    EXPECT_EQ (getUnitCaption (getParameterDefinition (compressor1Ratio)), "Ratio");
    EXPECT_EQ (getUnitCaption (getParameterDefinition (analogFilter1Cutoff)), "Amount");
    EXPECT_EQ (getUnitCaption (getParameterDefinition (output1Level)), "Level ");
    EXPECT_EQ (getUnitCaption (getParameterDefinition (adsr1Attack)), "Time  ");
    EXPECT_EQ (getUnitCaption (getParameterDefinition (compressor1Attack)), "Time  ");
    EXPECT_EQ (getUnitCaption (getParameterDefinition (sampler1Pitch)), "Tune  ");
}

// getValueForText returns a normalised value, which is converted back to compare in real units.
// Typed units are honoured, "1.2 kHz" becomes 1200 and "0.2 s" becomes 200 ms, and values outside
// the range clamp: "5 s" gives 2 and "-75 dB" gives -60.
TEST (ParameterTexts, TypedValuesAreReadInTheParametersUnits)
{
    struct Case
    {
        int row;
        const char* text;
        float expectedReal;
        float tolerance;
    };
    const Case cases[] = {
        { output1Level, "-6 dB", -6.0f, 1.0e-4f },
        { output1Level, "-6", -6.0f, 1.0e-4f },
        { output1Level, "+ 2.5", 2.5f, 1.0e-4f },
        { output1Level, "\t\xe2\x88\x9e", -60.0f, 0.0f },
        { output1Level, "-inf dB", -60.0f, 0.0f },
        { output1Level, "-75 dB", -60.0f, 0.0f },
        { adsr1Attack, "250 ms", 0.25f, 1.0e-5f },
        { adsr1Attack, "1.5 s", 1.5f, 1.0e-5f },
        { adsr1Attack, "5 s", 2.0f, 1.0e-5f }, // clamped to the range
        { compressor1Release, "0.2 s", 200.0f, 1.0e-3f },
        { compressor1Release, "20 ms", 20.0f, 1.0e-3f },
        { analogFilter1Cutoff, "1.2 kHz", 1200.0f, 0.0f },
        { analogFilter1Cutoff, "440 Hz", 440.0f, 0.0f },
        { adsr1Sustain, "25 %", 25.0f, 0.0f },
        { keyboardFollow1Curve, "30%", 0.3f, 1.0e-4f }, // type 12 reads the position
        { limiter2Threshold, "30 %", -1.252f, 1.0e-3f }, // inverted: 30 % of the travel
        { limiter2Threshold, "-12 dB", -12.0f, 1.0e-3f },
        { sidechain1Amount, "75 %", 0.75f, 1.0e-6f },
        { compressor1Threshold, "-20 dB", -20.0f, 1.0e-4f },
        { analogOscillator1Pitch, "-7 st", -7.0f, 0.0f },
        { sampler1Pitch, "-25 cents", -25.0f, 0.0f },
        { analogOscillator1Octave, "1 oct", 1.0f, 0.0f },
        { analogOscillator1Wavetype, "saw", 2.0f, 0.0f },
        { analogFilter1Type, "Band", 1.0f, 0.0f },
        { tubeDistortion1Type, "None", 4.0f, 0.0f },
        { keyboardFollow1GlobalTune, "-3.7 st", -3.7f, 1.0e-4f },
        { compressor1Ratio, "4 : 1", 4.0f, 1.0e-4f },
        { keyboardFollow1LegatoOn, "0", 0.0f, 0.0f },
    };

    for (const auto& c : cases)
    {
        auto p = makeStandalone (c.row);
        // CharPointer_UTF8 makes the escaped bytes of the floor-text case read as UTF-8.
        const float v = p->getValueForText (juce::CharPointer_UTF8 (c.text));
        EXPECT_NEAR (p->convertToRealValue (v), c.expectedReal, c.tolerance) << "row " << c.row << " text " << c.text;
    }
}

// Text with no usable number leaves the parameter where it was, returning its current normalised
// value of 0.42 here.
TEST (ParameterTexts, TextThatDoesNotParseGivesTheCurrentValue)
{
    for (const char* text : { "", "   ", "abc", "dB", "12 parsecs", "-", "." })
    {
        // Created afresh for each text, so one failing parse cannot move the value seen by the
        // next.
        auto p = makeStandalone (output1Level);
        p->setValue (0.42f);
        EXPECT_EQ (p->getValueForText (text), 0.42f) << "'" << text << "'";
    }
}

// Every parameter's text, with and without its label, reads back to the same text.
TEST (ParameterTexts, TextsRoundTripForEveryParameter)
{
    for (int row = 0; row < KST_NumParameters; ++row)
    {
        for (float v : { 0.0f, 0.1f, 0.25f, 0.5f, 0.78f, 0.9f, 1.0f })
        {
            auto p = makeStandalone (row);
            p->setValue (v);
            const auto shown = p->getText (v, 1024);
            const auto label = p->getLabel();
            // Empty texts belong to the on/off, type 7 and ratio rows, which have nothing to read
            // back.
            if (shown.isEmpty())
                continue;

            // Compared as text rather than as a value, because snapping and rounding may return a
            // slightly different normalised value that still shows the same thing.
            const float withLabel = p->getValueForText (shown + " " + label);
            EXPECT_EQ (p->getText (withLabel, 1024), shown)
                << "row " << row << " v " << v << " '" << shown << " " << label << "'";

            // A bare number must be read in the unit currently shown. For an attack showing "500"
            // with label ms, that means 500 ms, not 500 s.
            const float bare = p->getValueForText (shown);
            EXPECT_EQ (p->getText (bare, 1024), shown) << "row " << row << " v " << v << " '" << shown << "'";
        }
    }
}

// For the VST3, whose host copies a parameter's unit once, a unit that changes with the value
// is part of the value text and none is given beside it; the texts read back as typed values.
TEST (ParameterTexts, UnitsThatChangeWithTheValueAreInTheVst3Text)
{
    struct Case
    {
        int row;
        float value;
        const char* text;
    };
    // Rows whose unit switches, shown with the unit inside the text. For example, adsr1Decay at
    // 0.3093 reads "200 ms" and at 0.6435 reads "2.3 s".
    const Case cases[] = {
        { adsr1Decay, 0.3093f, "200 ms" },
        { adsr1Decay, 0.6435f, "2.3 s" },
        { adsr2Decay, 0.0f, "0.1 ms" },
        { compressor1Release, 1.0f, "500 ms" },
        { analogFilter1Cutoff, 0.3295f, "500 Hz" },
        { analogFilter1Cutoff, 0.6596f, "5.00 kHz" },
        { analogFilter1Cutoff, 1.0f, "20.0 kHz" },
        { eq2LowCut, 0.66f, "1.25 kHz" },
    };
    for (const auto& c : cases)
    {
        // The third argument selects the mode that moves changing units into the text. The
        // two-argument calls below give the default, with the unit beside the text.
        auto p = createParameter (getParameterDefinition (c.row), nullptr, KST_HostUnits::inTheTextWhereTheyChange);
        p->setValue (c.value);
        EXPECT_EQ (p->getText (c.value, 1024), c.text) << "row " << c.row << " value " << c.value;
        EXPECT_EQ (p->getLabel(), juce::String()) << "row " << c.row << " value " << c.value;
    }

    int changing = 0;
    for (int row = 0; row < KST_NumParameters; ++row)
    {
        const auto definition = getParameterDefinition (row);
        // isUnitChangingWithValue decides which rows take the in-text form, and its count is
        // pinned below.
        const bool changes = isUnitChangingWithValue (definition);
        changing += changes ? 1 : 0;
        auto beside = createParameter (definition, nullptr);
        auto inText = createParameter (definition, nullptr, KST_HostUnits::inTheTextWhereTheyChange);
        ASSERT_NE (inText, nullptr) << "row " << row;
        for (float v : { 0.0f, 0.1f, 0.3093f, 0.5f, 0.6435f, 0.9f, 1.0f })
        {
            beside->setValue (v);
            inText->setValue (v);
            const auto text = inText->getText (v, 1024);
            if (! changes)
            {
                // Every other parameter keeps its texts, as the VST2 gives them.
                EXPECT_EQ (text, beside->getText (v, 1024)) << "row " << row << " v " << v;
                EXPECT_EQ (inText->getLabel(), beside->getLabel()) << "row " << row << " v " << v;
                continue;
            }

            // In-text is exactly the default text, a space, and the default label, with the label
            // itself left empty.
            EXPECT_EQ (text, beside->getText (v, 1024) + " " + beside->getLabel()) << "row " << row << " v " << v;
            EXPECT_EQ (inText->getLabel(), juce::String()) << "row " << row << " v " << v;
            // A host that sends a text back (typed, or the one it showed) gets that value.
            EXPECT_EQ (inText->getText (inText->getValueForText (text), 1024), text) << "row " << row << " v " << v;
        }
    }
    // The thirteen envelope times, the trigger delay, the compressor's two times and eight
    // frequencies.
    EXPECT_EQ (changing, 25);
}

// Indices past the end of a list, and negative ones, read as empty text rather than failing.
TEST (DisplayTexts, Lists)
{
    EXPECT_EQ (KST_DisplayTexts::distortionCharacterLabels[4], "amount");
    EXPECT_EQ (KST_DisplayTexts::distortionCharacterLabels[5], "");
    EXPECT_EQ (KST_DisplayTexts::distortionCharacterLabels[-1], "");
    // The three spectrum band labels, in order.
    EXPECT_EQ (KST_DisplayTexts::spectrumBandLabels.joinIntoString ("|"), "sub|main bass|harmonics");
}
