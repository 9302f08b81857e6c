#include "core/framework/KST_ParameterDefinitionRanges.h"

#include <cmath>

namespace
{
    using Range = juce::NormalisableRange<float>;

    double roundHalfToEven (double x)
    {
        const double below = std::floor (x);
        const double fraction = x - below;

        if (fraction > 0.5)
            return below + 1.0;
        if (fraction < 0.5)
            return below;

        return std::fmod (below, 2.0) == 0.0 ? below : below + 1.0;
    }

    // Whole-number choices: the real value is the nearest integer, halves to the even one.
    Range createIntegerChoiceRange (float minimum, float maximum)
    {
        return Range (
            minimum, maximum,
            [] (float start, float end, float v)
            {
            const double span = (double) (float) (end - start);
            const double x = roundHalfToEven ((double) start + (double) v * span);
            return (float) juce::jlimit ((double) start, (double) end, x);
            },
            [] (float start, float end, float x) { return (juce::jlimit (start, end, x) - start) / (end - start); });
    }

    // Choices laid out evenly over the normalised travel. A host sees every parameter as
    // continuous (a generic slider, a ramp from one choice to the next), and the text of a value
    // between two choices names the lower one: its real value is that choice, so what the host
    // shows is what plays.
    Range createChoiceRange (float minimum, float maximum)
    {
        return Range (
            minimum, maximum, [] (float start, float end, float v) { return start + (end - start) * v; },
            [] (float start, float end, float x) { return (x - start) / (end - start); },
            [] (float start, float end, float x) { return juce::jlimit (start, end, std::floor (x)); });
    }

    // A decibel range read upside down: normalised 0 is the maximum, 1 the minimum.
    Range createInvertedDecibelRange (float minimum, float maximum)
    {
        return Range (
            minimum, maximum,
            [] (float start, float end, float v)
            {
            const double s = getDecibelSkew (start, end);
            const double h = juce::jlimit (0.0, 1.0, 1.0 - (double) v);
            const double shaped = (s == 1.0 || h == 0.0) ? h : std::pow (h, 1.0 / s);
            return (float) ((double) start + ((double) end - (double) start) * shaped);
            },
            [] (float start, float end, float x)
            {
            const double s = getDecibelSkew (start, end);
            const double b = juce::jlimit (0.0, 1.0, ((double) x - start) / ((double) end - start));
            return (float) (1.0 - (s == 1.0 ? b : std::pow (b, s)));
        });
    }
}

double getDecibelSkew (double minimum, double maximum)
{
    const double middle = (-5.0 - minimum) / (maximum - minimum);
    if (! (middle > 0.0 && middle < 1.0))
        return 1.0;

    return std::log (0.5) / std::log (middle);
}

bool isChoiceType (int type) noexcept
{
    return type == 10 || type == 17 || type == 18 || type == 19;
}

juce::NormalisableRange<float> createParameterRange (const ParameterDefinition& d)
{
    if (isChoiceType (d.type))
        return createChoiceRange (d.minimum, d.maximum);

    const float lo = d.minimum;
    const float hi = d.maximum;

    switch (d.type)
    {
        case 0:
        case 13: return Range (lo, hi, 0.0f, 0.3f, false);
        case 1: return Range (lo * 100.0f, hi * 100.0f, 1.0f, 1.0f, false);
        case 2:
        case 16: return Range (lo, hi, 1.0f, 1.0f, true);
        case 3: return Range (lo, hi, 1.0f, 0.3f, false);
        case 5: return Range (lo, hi, 0.1f, (float) getDecibelSkew (lo, hi), false);
        case 7:
        case 11: return createIntegerChoiceRange (lo, hi);
        case 14: return Range (lo, hi, 0.0f, 0.5f, true);
        case 15: return createInvertedDecibelRange (lo, hi);
        case 20: return Range (lo, hi, 0.1f, 1.0f, true);
        default: return Range (lo, hi, 0.0f, 1.0f, false);
    }
}

void copyParameterRange (juce::NormalisableRange<float>& destination, const juce::NormalisableRange<float>& source)
{
    destination = source;
}
