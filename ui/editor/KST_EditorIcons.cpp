/*
 * Holds the editor's icon artwork as SVG source strings, each joined at compile time from adjacent
 * raw string literals, and builds the maker's logo at run time as a filled text outline. The SVG
 * shapes are drawn in white. The logo function measures the name in the default button font,
 * lowers the height in proportion when the name would be wider than the box, then turns the
 * laid-out glyphs into a single path.
 */
#include "ui/editor/KST_EditorIcons.h"

#include "ui/controls/KST_ButtonStyle.h"

namespace KST_EditorIcons
{
    // An open stroke from the lower right, up to the top centre and down to the lower left, with
    // round caps and joins.
    const char* const chevronUp =
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="12" height="7" viewBox="0 0 12 7">)"
        R"(<path d="M11 6 L6 1 L1 6" fill="none" stroke="#ffffff" stroke-width="1.2" stroke-linecap="round" stroke-linejoin="round"/>)"
        R"(</svg>)";

    // The same stroke as chevronUp flipped vertically, with its apex at the bottom.
    const char* const chevronDown =
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="12" height="7" viewBox="0 0 12 7">)"
        R"(<path d="M1 1 L6 6 L11 1" fill="none" stroke="#ffffff" stroke-width="1.2" stroke-linecap="round" stroke-linejoin="round"/>)"
        R"(</svg>)";

    // Three filled bars 1.5 units tall at y 0, 4.75 and 9.5, which leaves two equal gaps of 3.25
    // units.
    const char* const menuLines =
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="13" height="11" viewBox="0 0 13 11">)"
        R"(<path d="M0 0 H13 V1.5 H0 Z M0 4.75 H13 V6.25 H0 Z M0 9.5 H13 V11 H0 Z" fill="#ffffff"/>)"
        R"(</svg>)";

    // A solid body with two reel holes and the tape window's lower edge cut out, so that it
    // still reads as a cassette at 13 x 8 pixels.
    const char* const cassette =
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="31" height="21" viewBox="0 0 31 21">)"
        R"(<path fill-rule="evenodd" fill="#ffffff" d="M3 0 H28 Q31 0 31 3 V18 Q31 21 28 21 H3 Q0 21 0 18 V3 Q0 0 3 0 Z)"
        R"( M10 5.5 A3.5 3.5 0 1 0 10 12.5 A3.5 3.5 0 1 0 10 5.5 Z)"
        R"( M21 5.5 A3.5 3.5 0 1 0 21 12.5 A3.5 3.5 0 1 0 21 5.5 Z)"
        R"( M8 16 H23 L25 19 H6 Z"/>)"
        R"(</svg>)";

    // The even-odd fill cuts four bars of heights 10, 30, 42 and 22 out of the page body. The
    // body's notch at the top right, x 46 to 71 and y 0 to 25, leaves room for the separate
    // triangle that draws the folded corner.
    const char* const waveFile =
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="71" height="85" viewBox="0 0 71 85">)"
        R"(<path fill-rule="evenodd" fill="#ffffff" d="M6 0 H46 V25 H71 V79 Q71 85 65 85 H6 Q0 85 0 79 V6 Q0 0 6 0 Z)"
        R"( M12 52 H18 V62 H12 Z M24 40 H30 V70 H24 Z M36 34 H42 V76 H36 Z M48 44 H54 V66 H48 Z"/>)"
        R"(<path fill="#ffffff" d="M52 0 L71 19 H52 Z"/>)"
        R"(</svg>)";

    // The circle's radius of 16.5 plus half of the 4-unit stroke reaches exactly 18.5, the box's
    // half width. The cross spans 12 to 25 on both axes.
    const char* const circledCross =
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="37" height="37" viewBox="0 0 37 37">)"
        R"(<circle cx="18.5" cy="18.5" r="16.5" fill="none" stroke="#ffffff" stroke-width="4"/>)"
        R"(<path d="M12 12 L25 25 M25 12 L12 25" fill="none" stroke="#ffffff" stroke-width="4" stroke-linecap="round"/>)"
        R"(</svg>)";

    // The glyphs are fitted into a box anchored at the origin, so the path lies within 0..width by
    // 0..height and the caller positions the drawable. Example: a height of 20 and a natural width
    // of 120 against a width of 90 give a font height of 20 * 90 / 120 = 15.
    std::unique_ptr<juce::Drawable> createMakerLogo (float width, float height)
    {
        const juce::String name ("kestrum");
        auto font = KST_ButtonStyle::defaultFont().withHeight (height);
        const float natural = font.getStringWidthFloat (name);
        // When the name already fits, the full height is kept and the text is centred in the box.
        if (natural > width)
            font = font.withHeight (height * width / natural);

        juce::GlyphArrangement glyphs;
        // Allows one line and a minimum horizontal scale of 1, so the glyphs are not squeezed
        // narrower; any size reduction comes from the height change above.
        glyphs.addFittedText (font, name, 0.0f, 0.0f, width, height, juce::Justification::centred, 1, 1.0f);
        juce::Path outline;
        glyphs.createPath (outline);

        auto logo = std::make_unique<juce::DrawablePath>();
        logo->setPath (outline);
        logo->setFill (juce::Colours::white);
        return logo;
    }
}
