/*
 * Implements the shared button helpers on top of KST_ParameterFonts and JUCE drawables. SVG text
 * becomes a Drawable, white artwork is copied into tinted normal, hover and pressed versions, and
 * an icon with its caption is centred as one group within a span.
 */
#include "ui/controls/KST_ButtonStyle.h"

#include "ui/controls/KST_ParameterFonts.h"

namespace KST_ButtonStyle
{
    juce::Font defaultFont()
    {
        return KST_ParameterFonts::defaultFont();
    }
    // The title font is the default font's typeface at 20 pixels.
    juce::Font titleFont()
    {
        return KST_ParameterFonts::defaultFont().withHeight (20.0f);
    }

    int textWidth (const juce::Font& font, const juce::String& text)
    {
        return KST_ParameterFonts::textWidth (font, text);
    }

    std::unique_ptr<juce::Drawable> createIcon (const char* svgText)
    {
        // Text that does not parse as XML yields an empty pointer; parsed XML goes to
        // createFromSVG, and its result is returned as is.
        if (auto xml = juce::parseXML (juce::String::fromUTF8 (svgText)))
            return juce::Drawable::createFromSVG (*xml);
        return {};
    }

    std::unique_ptr<juce::Drawable> tintedCopy (const juce::Drawable& icon, juce::Colour from, juce::Colour to)
    {
        auto copy = icon.createCopy();
        copy->replaceColour (from, to);
        return copy;
    }

    // A null icon gives three empty pointers. Otherwise hover and down are the colour brightened
    // by their own amounts, so amounts 0.2 and 0.4 give two progressively lighter copies.
    StateIcons tintStates (const juce::Drawable* icon, juce::Colour colour, float hoverAmount, float downAmount)
    {
        if (icon == nullptr)
            return {};
        const auto white = juce::Colours::white;
        return { tintedCopy (*icon, white, colour), tintedCopy (*icon, white, colour.brighter (hoverAmount)),
                 tintedCopy (*icon, white, colour.brighter (downAmount)) };
    }

    juce::Rectangle<float> iconBounds (const juce::Drawable* icon)
    {
        return icon != nullptr ? icon->getDrawableBounds() : juce::Rectangle<float>();
    }

    // Centres the icon width plus the caption width in span with integer division. For example,
    // span 100, icon 14 and caption 50 give (100 - 64) / 2 = 18. A group wider than span gives a
    // negative start.
    int iconCaptionStart (const juce::Drawable* icon, const juce::String& caption, int span)
    {
        const int groupWidth = (int) iconBounds (icon).getWidth() + textWidth (defaultFont(), caption);
        return (span - groupWidth) / 2;
    }

    void drawIconAndCaption (juce::Graphics& g, const juce::Drawable* icon, const juce::String& caption,
                             juce::Colour captionColour, int span, int width, int height)
    {
        // The icon gets a 20-pixel slot at x0, left-aligned and not resized. The caption starts 6
        // pixels after the icon's own width.
        const int x0 = iconCaptionStart (icon, caption, span);
        if (icon != nullptr)
            icon->drawWithin (g, juce::Rectangle<int> (x0, 0, 20, height).toFloat(),
                              juce::RectanglePlacement::xLeft | juce::RectanglePlacement::yMid
                                  | juce::RectanglePlacement::doNotResize,
                              1.0f);

        g.setColour (captionColour);
        g.setFont (defaultFont());
        g.drawText (caption, x0 + (int) iconBounds (icon).getWidth() + 6, 0, width - 20, height,
                    juce::Justification::centredLeft, true);
    }
}
