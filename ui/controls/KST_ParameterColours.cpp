/*
 * Blends each shared control colour toward a dimmed target by fadeAmount: 0 keeps the colour, 1
 * gives the target, and 0.5 gives the midpoint of the two.
 */
#include "ui/controls/KST_ParameterColours.h"

#include "ui/controls/LookAndFeel_KST.h"

namespace KST_ParameterColours
{
    juce::Colour trackColour (bool hover, float fadeAmount)
    {
        const juce::Colour base (hover ? 0xff686868 : 0xff575757);
        // Hover only chooses the base grey, and the dimmed target is derived from that same base,
        // so a hovered track stays lighter at every fade amount.
        return base.interpolatedWith (base.darker (0.65f), fadeAmount);
    }

    juce::Colour valueColour (juce::Colour colour, float fadeAmount)
    {
        return colour.interpolatedWith (juce::Colour (KST_Colours::dimmedText).darker (0.25f), fadeAmount);
    }

    juce::Colour thumbColour (float fadeAmount)
    {
        return juce::Colour (0xfffffae2)
            .interpolatedWith (juce::Colour (KST_Colours::dimmedText).withBrightness (0.3f), fadeAmount);
    }

    juce::Colour textColour (juce::Colour colour, float fadeAmount)
    {
        return colour.interpolatedWith (juce::Colour (KST_Colours::dimmedText), fadeAmount);
    }
}
