/*
 * Turns a parameter's normalised and real values into the value text and unit text the host and
 * editor show, and reads typed text back into a normalised value. formatValueWithUnit picks a
 * format by the definition's type, with helpers for times, frequencies, gains and named choices.
 * parseValueText goes the other way. It tries choice names first, then minus infinity for decibel
 * types, then a number split off by splitNumber and scaled by the unit that readUnit recognises. A
 * bare number borrows the unit that formatValueWithUnit shows for the current value, so both
 * directions must agree on unit texts.
 */
#include "core/framework/KST_ParameterDefinitionTexts.h"

#include "core/framework/KST_DisplayTexts.h"

#include <cmath>
#include <initializer_list>

namespace
{
    // Truncates toward zero rather than rounding: 199.9 gives "199" and -3.9 gives "-3".
    juce::String whole (float y)
    {
        return juce::String ((int) y);
    }
    juce::String fixed (double y, int places)
    {
        return juce::String (y, places);
    }

    // Null for every type without a name list; parseValueText uses that to skip name matching.
    const juce::StringArray* getNameList (int type)
    {
        switch (type)
        {
            case 17: return &KST_DisplayTexts::waveTypeNames;
            case 18: return &KST_DisplayTexts::filterTypeNames;
            case 19: return &KST_DisplayTexts::distortionTypeNames;
            default: return nullptr;
        }
    }

    // Types whose text is in decibels; type 8 counts only when its unit is "dB". Only these accept
    // minus infinity as typed text.
    bool isDecibelType (const ParameterDefinition& d)
    {
        return d.type == 5 || d.type == 14 || d.type == 15 || (d.type == 8 && d.unit == "dB");
    }

    void formatTime (const ParameterDefinition& d, float x, juce::String& valueText, juce::String& unitText)
    {
        // Rows whose unit is "ms" hold milliseconds; the others hold seconds.
        const bool inMilliseconds = d.unit == "ms";
        // Both units are derived from x, so one comparison in seconds picks the format. For
        // example, x = 250 in an "ms" row gives seconds 0.25 and milliseconds 250.
        const float seconds = inMilliseconds ? x / 1000.0f : x;
        const float milliseconds = inMilliseconds ? x : x * 1000.0f;

        // One second and above shows seconds with one decimal: 1500 ms gives "1.5" s. Below one
        // second it shows whole milliseconds down to 10 ms and one decimal below that, so 0.005 s
        // gives "5.0" ms.
        if (seconds >= 1.0f)
        {
            valueText = fixed (seconds, 1);
            unitText = "s";
        }
        else
        {
            valueText = seconds >= 0.01f ? whole (milliseconds) : fixed (milliseconds, 1);
            unitText = "ms";
        }
    }

    void formatFrequency (float x, juce::String& valueText, juce::String& unitText)
    {
        if (x >= 1.0f && x < 1000.0f)
        {
            valueText = whole (x);
            unitText = "Hz";
        }
        else if (x >= 1000.0f && x <= 9999.9f)
        {
            // The band between 1 and 10 kHz shows two decimals and the upper band shows one: 1234
            // Hz gives "1.23" kHz and 15000 Hz gives "15.0" kHz.
            valueText = fixed (x / 1000.0f, 2);
            unitText = "kHz";
        }
        else if (x >= 10000.0f && x <= 22050.0f)
        {
            valueText = fixed (x / 1000.0f, 1);
            unitText = "kHz";
        }
    }

    //==============================================================================
    struct Reading
    {
        // Multiplies the typed number into the row's own real unit.
        double factor;
        bool normalised; // the number is a percentage of the normalised value
    };

    // How a number followed by unit text s (trimmed, lower case) is read for this parameter.
    std::optional<Reading> readUnit (const ParameterDefinition& d, const juce::String& s)
    {
        // Compares for exact equality against s, which the caller has already trimmed and
        // lower-cased.
        const auto is = [&s] (std::initializer_list<const char*> names)
        {
            for (auto* name : names)
                if (s == name)
                    return true;
            return false;
        };

        switch (d.type)
        {
            case 0:
            {
                // Converts the typed unit into the row's unit. In an "ms" row, "0.2 s" reads as
                // 0.2 × 1000 = 200, and "50 ms" reads as 50.
                const double unitInSeconds = d.unit == "ms" ? 0.001 : 1.0;
                if (is ({ "s", "sec", "sec.", "secs", "second", "seconds" }))
                    return Reading { 1.0 / unitInSeconds, false };
                if (is ({ "ms", "msec", "millisecond", "milliseconds" }))
                    return Reading { 0.001 / unitInSeconds, false };
                break;
            }
            case 1:
                if (is ({ "%" }))
                    return Reading { 1.0, false };
                break;
            case 2:
            case 20:
                if (is ({ "st", "semi", "semis", "semitone", "semitones", "semi tone", "semi tones" }))
                    return Reading { 1.0, false };
                break;
            case 3:
                if (is ({ "hz" }))
                    return Reading { 1.0, false };
                if (is ({ "khz", "k" }))
                    return Reading { 1000.0, false };
                break;
            case 5:
            case 14:
                if (is ({ "db" }))
                    return Reading { 1.0, false };
                break;
            case 8:
                if (d.unit == "dB" && is ({ "db" }))
                    return Reading { 1.0, false };
                // Non-decibel amounts of type 8 are stored as fractions and shown as percentages,
                // so "50 %" reads as 0.5.
                if (d.unit != "dB" && is ({ "%" }))
                    return Reading { 0.01, false };
                break;
            case 11:
                if (is ({ "oct", "octave", "octaves" }))
                    return Reading { 1.0, false };
                break;
            case 12:
                // A type 12 percentage is of the normalised value, not the real one. The
                // normalised flag makes parseValueText clamp it to 0..1 and bypass the range: "40
                // %" gives 0.4.
                if (is ({ "%" }))
                    return Reading { 0.01, true };
                break;
            case 15:
                // Type 15 shows a percentage of the normalised value but also takes decibels
                // through its range.
                if (is ({ "%" }))
                    return Reading { 0.01, true };
                if (is ({ "db" }))
                    return Reading { 1.0, false };
                break;
            case 16:
                if (is ({ "cents", "cent", "ct" }))
                    return Reading { 1.0, false };
                break;
            default: break;
        }

        // For any type, an empty unit or the definition's own unit reads with factor 1. Type 9's
        // unit text " " trims to empty and so passes here.
        if (s.isEmpty() || s == d.unit.trim().toLowerCase())
            return Reading { 1.0, false };

        // An unrecognised unit yields nothing, and parseValueText then fails.
        return {};
    }

    // "12", "-3.5", "+ 2.5 dB", ".5s": the signed number and the trimmed, lower-case rest.
    bool splitNumber (const juce::String& text, double& number, juce::String& rest)
    {
        auto p = text.getCharPointer();
        p.incrementToEndOfWhitespace();

        double sign = 1.0;
        // Takes the ASCII signs and the Unicode minus sign. Whitespace may follow the sign, which
        // formatGain's "+ 2.5" needs.
        if (*p == '+' || *p == '-' || *p == 0x2212)
        {
            sign = *p == '+' ? 1.0 : -1.0;
            ++p;
            p.incrementToEndOfWhitespace();
        }

        juce::String digits;
        bool seenPoint = false, seenDigit = false;
        // Collects digits and at most one decimal point, and a comma counts as the point. A second
        // point ends the number, so "1.2.3" splits into 1.2 and the rest ".3", which readUnit then
        // rejects.
        for (;; ++p)
        {
            const auto c = *p;
            if (c >= '0' && c <= '9')
                seenDigit = true;
            else if ((c == '.' || c == ',') && ! seenPoint)
                seenPoint = true;
            else
                break;

            // Writes a comma as '.', so that getDoubleValue reads "2,5" as 2.5.
            digits << (c == ',' ? juce::juce_wchar ('.') : c);
        }

        // ".5s" passes because a digit follows the point, while a lone "." or "-" fails.
        if (! seenDigit)
            return false;

        number = sign * digits.getDoubleValue();
        rest = juce::String (p).trim().toLowerCase();
        return true;
    }

    bool isMinusInfinity (const juce::String& text)
    {
        // Drops spaces, tabs and "db", and then one leading minus, so formatGain's own
        // tab-and-infinity text, "-inf dB" and "infinity" all match.
        auto t = text.toLowerCase().removeCharacters (" \t").replace ("db", "");
        if (t.startsWithChar ('-') || t.startsWithChar (0x2212))
            t = t.substring (1);

        return t == juce::String::charToString (0x221e) || t == "inf" || t == "infinity";
    }
}

//==============================================================================
void formatValueWithUnit (const ParameterDefinition& d, float v, float x, juce::String& valueText,
                          juce::String& unitText)
{
    // Normalised value as a percentage, for the types that show the normalised position: v = 0.257
    // gives 25.7, shown as "25".
    const float n = v * 100.0f;

    switch (d.type)
    {
        case 0: formatTime (d, x, valueText, unitText); break;
        case 1:
            valueText = whole (x);
            unitText = "%";
            break;
        case 2:
            valueText = whole (x);
            unitText = "st";
            break;
        case 3: formatFrequency (x, valueText, unitText); break;
        case 5:
            valueText = formatGain (x);
            unitText = "dB";
            break;
        case 6:
            valueText = juce::String ((double) x);
            unitText = {};
            break;
        case 8:
            // Decibels where the unit says so; otherwise the amount as a whole percentage.
            if (d.unit == "dB")
            {
                valueText = formatGain (x);
                unitText = "dB";
            }
            else
            {
                // Rounds to the nearest percent, where the other percentage texts truncate.
                valueText = juce::String (juce::roundToInt (x * 100.0f));
                unitText = "%";
            }
            break;
        case 9:
            valueText = whole (x);
            // A single space rather than an empty unit text; readUnit's trim treats it as no unit.
            unitText = " ";
            break;
        case 11:
            valueText = whole (x);
            unitText = "oct";
            break;
        case 12:
            valueText = whole (n);
            unitText = "%";
            break;
        case 14:
            valueText = fixed (x, 2);
            unitText = "dB";
            break;
        case 15:
            valueText = whole (n);
            unitText = "%";
            break;
        case 16:
            valueText = juce::String ((double) x);
            unitText = "cents";
            break;
        case 17:
        case 18:
        case 19:
            // The choice ranges snap real values down to whole numbers, so (int) x is the chosen
            // entry's index in the name list.
            valueText = (*getNameList (d.type))[(int) x];
            unitText = " ";
            break;
        case 20:
            valueText = juce::String::formatted ("%.1lf", (double) x);
            unitText = "st";
            break;
        default: break;
    }
}

bool isUnitChangingWithValue (const ParameterDefinition& d)
{
    // Only times and frequencies switch unit with the value; every other type keeps one unit text.
    return d.type == 0 || d.type == 3;
}

juce::String formatGain (float g)
{
    // -0.0f is neither above nor below zero, so it falls through to "0.0"; zero is never shown
    // with a sign.
    if (g > 0.0f)
        return "+ " + fixed (g, 1);
    if (g <= -60.0f)
        return "\t" + juce::String::charToString (0x221e);
    if (g < 0.0f)
        return "-" + fixed (std::abs (g), 1);

    return "0.0";
}

juce::String getUnitCaption (const ParameterDefinition& d)
{
    // Decided by the unit text alone, not by the type: "sec." and "ms" both give the time caption,
    // and any unit not listed gives "Amount".
    if (d.unit == "dB")
        return "Level ";
    if (d.unit == "sec." || d.unit == "ms")
        return "Time  ";
    if (d.unit == "cents")
        return "Tune  ";
    if (d.unit == " : 1")
        return "Ratio";

    return "Amount";
}

std::optional<float> parseValueText (const ParameterDefinition& d, const juce::NormalisableRange<float>& range,
                                     const juce::String& text, float currentNormalised)
{
    const auto trimmed = text.trim();
    if (trimmed.isEmpty())
        return {};

    // Names match case-insensitively, and the entry's index is the real value: the third name
    // gives 2, which is converted through the choice range.
    if (auto* names = getNameList (d.type))
    {
        const int index = names->indexOf (trimmed, true);
        if (index >= 0)
            return range.convertTo0to1 ((float) index);
    }

    // Minus infinity maps to the range's start, the real minimum. For the inverted type 15 that is
    // normalised 1.
    if (isDecibelType (d) && isMinusInfinity (trimmed))
        return range.convertTo0to1 (range.start);

    double number = 0.0;
    juce::String unit;
    if (! splitNumber (trimmed, number, unit))
        return {};

    // The unit comes from the current value's text. With the current value shown as "1.20 kHz",
    // typing "2" reads 2 kHz; with "850 Hz" shown, the same "2" reads 2 Hz.
    if (unit.isEmpty())
    {
        // A bare number is in the unit shown beside it for the current value.
        juce::String currentText, currentUnit;
        // The value is snapped first, so the unit is the one shown for the value that actually
        // plays.
        formatValueWithUnit (d, currentNormalised, range.snapToLegalValue (range.convertFrom0to1 (currentNormalised)),
                             currentText, currentUnit);
        unit = currentUnit.trim().toLowerCase();
    }

    const auto reading = readUnit (d, unit);
    if (! reading.has_value())
        return {};

    const double scaled = number * reading->factor;
    // A huge number times a factor can overflow to infinity, and is then rejected.
    if (! std::isfinite (scaled))
        return {};

    // Normalised readings skip the range entirely.
    if (reading->normalised)
        return (float) juce::jlimit (0.0, 1.0, scaled);

    // Clamping into the range first means an out-of-range number lands on the nearest end: "-90
    // dB" on a range starting at -60 gives the start.
    const float real = (float) juce::jlimit ((double) range.start, (double) range.end, scaled);
    float normalised = range.convertTo0to1 (real);
    if (! std::isfinite (normalised))
        return {};

    // Unsnapped ranges lose a little in the round trip through 0..1, and texts that truncate
    // would then read one less than what was typed ("199 ms" showing "198"): move by a few
    // steps of float precision until the real value is no longer short of the typed one.
    if (range.interval == 0.0f && d.type != 15)
    {
        // Truncation goes toward zero, so "short" means below the typed value for positive values
        // and above it for negative ones, and the step direction follows.
        const bool positive = real >= 0.0f;
        // At most 16 steps, so the loop ends even when the target is never reached.
        for (int step = 0; step < 16; ++step)
        {
            const float reached = range.snapToLegalValue (range.convertFrom0to1 (normalised));
            if (positive ? reached >= real : reached <= real)
                break;

            // nextafter moves one representable float toward 2 or -1, and the clamp keeps the
            // result inside 0..1.
            normalised = juce::jlimit (0.0f, 1.0f, std::nextafter (normalised, positive ? 2.0f : -1.0f));
        }
    }

    return normalised;
}
