/*
 * Defines the SVG text of the editor's small icons as constants, each joined from adjacent raw
 * string literals so the attribute quotes need no escaping. Most are white one-pixel strokes
 * placed on half-pixel coordinates, so each line covers whole pixels. KST_ButtonStyle::tintStates
 * later swaps that white for the owner's colours. The combo arrow and the logo are filled in their
 * own colours, so a white-to-tint swap leaves them unchanged.
 */
#include "ui/controls/KST_ButtonIcons.h"

namespace KST_ButtonIcons
{
    const char* const sineWave =
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="14" height="7" viewBox="0 0 14 7">)"
        R"(<path d="M0.5 3.5 C2 -0.5 5 -0.5 7 3.5 C9 7.5 12 7.5 13.5 3.5" fill="none" stroke="#ffffff" stroke-width="1"/>)"
        R"(</svg>)";

    const char* const triangleWave =
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="14" height="7" viewBox="0 0 14 7">)"
        R"(<path d="M0.5 6.5 L4 0.5 L10 6.5 L13.5 0.5" fill="none" stroke="#ffffff" stroke-width="1"/>)"
        R"(</svg>)";

    // The saw drops vertically at x 6.5 and again at the right edge, which gives two ramps across
    // the 14-unit width.
    const char* const sawWave =
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="14" height="7" viewBox="0 0 14 7">)"
        R"(<path d="M0.5 6.5 L6.5 0.5 L6.5 6.5 L13.5 0.5 L13.5 6.5" fill="none" stroke="#ffffff" stroke-width="1"/>)"
        R"(</svg>)";

    // Eight units high, one more than the other waves, so both the top stroke at 0.5 and the
    // bottom stroke at 7.5 stay inside the view box.
    const char* const squareWave =
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="14" height="8" viewBox="0 0 14 8">)"
        R"(<path d="M0.5 7.5 L0.5 0.5 L7 0.5 L7 7.5 L13.5 7.5 L13.5 0.5" fill="none" stroke="#ffffff" stroke-width="1"/>)"
        R"(</svg>)";

    // A corner along the top and right edges, plus a diagonal from that corner to the bottom-left.
    const char* const linkArrow =
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="8" height="8" viewBox="0 0 8 8">)"
        R"(<path d="M2 0.5 L7.5 0.5 L7.5 6 M7.5 0.5 L0.5 7.5" fill="none" stroke="#ffffff" stroke-width="1"/>)"
        R"(</svg>)";

    const char* const oscillatorPath =
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="12" height="12" viewBox="0 0 12 12">)"
        R"(<circle cx="6" cy="6" r="5.5" fill="none" stroke="#ffffff" stroke-width="1"/>)"
        R"(<circle cx="6" cy="6" r="2.5" fill="none" stroke="#ffffff" stroke-width="1"/>)"
        R"(</svg>)";

    // Filled bars 2 units wide that start at x 0, 3.33, 6.67 and 10, with heights 12, 9, 6 and 3.
    const char* const samplerPath =
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="12" height="12" viewBox="0 0 12 12">)"
        R"(<path d="M0 0 H2 V12 H0 Z M3.33 3 H5.33 V12 H3.33 Z M6.67 6 H8.67 V12 H6.67 Z M10 9 H12 V12 H10 Z" fill="#ffffff"/>)"
        R"(</svg>)";

    // The second frame is the first shifted 5 units right and 3 down, so the two overlap.
    const char* const sidechain =
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="10" viewBox="0 0 16 10">)"
        R"(<rect x="0.5" y="0.5" width="10" height="6" rx="2" fill="none" stroke="#ffffff" stroke-width="1"/>)"
        R"(<rect x="5.5" y="3.5" width="10" height="6" rx="2" fill="none" stroke="#ffffff" stroke-width="1"/>)"
        R"(</svg>)";

    // A filled grey triangle pointing down, with no white in it for a tint to replace.
    const char* const comboArrow = R"(<svg xmlns="http://www.w3.org/2000/svg" width="6" height="4" viewBox="0 0 6 4">)"
                                   R"(<path d="M0 0 L6 0 L3 4 Z" fill="#646464"/>)"
                                   R"(</svg>)";

    // "TOLVANE" in block letters, seven 12-unit cells 3 units apart.
    const char* const logo = R"(<svg xmlns="http://www.w3.org/2000/svg" width="103" height="26" viewBox="0 0 103 26">)"
                             R"(<path fill="#ffd307" fill-rule="evenodd" d="M0 4 H12 V8 H8 V22 H4 V8 H0 Z)"
                             R"( M15 4 H27 V22 H15 Z M19 8 V18 H23 V8 Z)"
                             R"( M30 4 H34 V18 H42 V22 H30 Z)"
                             R"( M45 4 H49 L51 15 L53 4 H57 L53.5 22 H48.5 Z)"
                             R"( M60 22 L64.5 4 H67.5 L72 22 H68 L67.2 18 H64.8 L64 22 Z M64.9 15 H67.1 L66 10.5 Z)"
                             R"( M75 4 H79 L83 13 V4 H87 V22 H83 L79 13 V22 H75 Z)"
                             R"( M90 4 H102 V8 H94 V11 H100 V15 H94 V18 H102 V22 H90 Z"/>)"
                             R"(</svg>)";
}
