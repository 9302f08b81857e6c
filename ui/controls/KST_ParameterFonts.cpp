/*
 * Hands out the fonts the controls draw with. When the default look-and-feel is LookAndFeel_KST,
 * it calls that class's getter; otherwise it builds a plain font from a fixed typeface name and
 * height. textWidth measures a string in a font and rounds the width up to whole pixels.
 */
#include "ui/controls/KST_ParameterFonts.h"

#include "ui/controls/LookAndFeel_KST.h"

#include <cmath>

namespace KST_ParameterFonts
{
    namespace
    {
        // The getters live on the editor's look-and-feel; while no editor has installed it (a
        // control drawn on its own) the same typeface names and heights stand in.
        template <typename Getter>
        juce::Font fromLookAndFeel (Getter getter, const char* typefaceName, float height)
        {
            // The getter is a member-function pointer, so one helper serves all five fonts; the
            // fallback is used only when the cast fails.
            if (auto* lnf = dynamic_cast<LookAndFeel_KST*> (&juce::LookAndFeel::getDefaultLookAndFeel()))
                return (lnf->*getter)();
            return juce::Font (typefaceName, height, juce::Font::plain);
        }

        const char* const textFace = "AS Circular Book";
        const char* const numberFace = "Bebas Neue Book";
    }

    juce::Font defaultFont()
    {
        return fromLookAndFeel (&LookAndFeel_KST::getDefaultFont, textFace, 14.0f);
    }
    juce::Font smallFont()
    {
        return fromLookAndFeel (&LookAndFeel_KST::getSmallFont, textFace, 12.0f);
    }
    juce::Font valueFont()
    {
        return fromLookAndFeel (&LookAndFeel_KST::getValueFont, numberFace, 20.0f);
    }
    juce::Font numberFont()
    {
        return fromLookAndFeel (&LookAndFeel_KST::getNumberFont, numberFace, 20.0f);
    }
    juce::Font largeNumberFont()
    {
        return fromLookAndFeel (&LookAndFeel_KST::getLargeNumberFont, numberFace, 34.0f);
    }

    int textWidth (const juce::Font& font, const juce::String& text)
    {
        // Rounding up means a fitted box never cuts off the last glyph: a width of 41.2 gives 42.
        return (int) std::ceil (font.getStringWidthFloat (text));
    }
}
