/*
 * Holds the panel icons as SVG text and turns each one into a coloured Drawable. The source icons
 * draw only in pure black (#000000), which create swaps for the requested colour. The keyboard
 * uses white and grey instead, so create would leave it unchanged; it is passed to createIcon
 * directly.
 */
#include "ui/editor/KST_SoundIcons.h"

#include "ui/controls/KST_ButtonStyle.h"

namespace KST_SoundIcons
{
    const char* const rings16 =
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16" viewBox="0 0 16 16">)"
        R"(<circle cx="8" cy="8" r="7.25" fill="none" stroke="#000000" stroke-width="1.5"/>)"
        R"(<circle cx="8" cy="8" r="3.25" fill="none" stroke="#000000" stroke-width="1.5"/></svg>)";

    const char* const rings12 =
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="12" height="12" viewBox="0 0 12 12">)"
        R"(<circle cx="6" cy="6" r="5.25" fill="none" stroke="#000000" stroke-width="1.5"/>)"
        R"(<circle cx="6" cy="6" r="2.25" fill="none" stroke="#000000" stroke-width="1.5"/></svg>)";

    const char* const bars13x16 =
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="13" height="16" viewBox="0 0 13 16">)"
        R"(<path d="M0 0 H2.5 V16 H0 Z M3.5 4 H6 V16 H3.5 Z M7 8 H9.5 V16 H7 Z M10.5 11 H13 V16 H10.5 Z")"
        R"( fill="#000000"/></svg>)";

    const char* const bars12 =
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="12" height="12" viewBox="0 0 12 12">)"
        R"(<path d="M0 0 H2.25 V12 H0 Z M3.25 3 H5.5 V12 H3.25 Z M6.5 6 H8.75 V12 H6.5 Z M9.75 8.5 H12 V12 H9.75 Z")"
        R"( fill="#000000"/></svg>)";

    const char* const waves14 =
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="14" height="14" viewBox="0 0 14 14">)"
        R"(<path d="M0.75 3 Q3.75 0.25 6.75 3 T12.75 3 M0.75 7 Q3.75 4.25 6.75 7 T12.75 7)"
        R"( M0.75 11 Q3.75 8.25 6.75 11 T12.75 11" fill="none" stroke="#000000" stroke-width="1.5"/></svg>)";

    const char* const keyboard =
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="14" height="12" viewBox="0 0 14 12">)"
        R"(<rect x="0.5" y="0.5" width="13" height="11" fill="none" stroke="#ffffff" stroke-width="1"/>)"
        R"(<path d="M4.5 7 V11.5 M7.5 7 V11.5 M10.5 7 V11.5" fill="none" stroke="#ffffff" stroke-width="1"/>)"
        R"(<path d="M3.5 0.5 H5.5 V7 H3.5 Z M6.5 0.5 H8.5 V7 H6.5 Z M9.5 0.5 H11.5 V7 H9.5 Z")"
        R"( fill="#646464" stroke="#ffffff" stroke-width="0.5"/></svg>)";

    // Parses the text with KST_ButtonStyle::createIcon and replaces only exact black. For example,
    // create(rings16, white) gives two white rings. If parsing fails, the null result is passed
    // through as it is.
    std::unique_ptr<juce::Drawable> create (const char* svgText, juce::Colour colour)
    {
        auto icon = KST_ButtonStyle::createIcon (svgText);
        if (icon != nullptr)
            icon->replaceColour (juce::Colours::black, colour);
        return icon;
    }
}
