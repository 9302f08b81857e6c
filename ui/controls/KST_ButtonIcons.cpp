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

    const char* const sawWave =
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="14" height="7" viewBox="0 0 14 7">)"
        R"(<path d="M0.5 6.5 L6.5 0.5 L6.5 6.5 L13.5 0.5 L13.5 6.5" fill="none" stroke="#ffffff" stroke-width="1"/>)"
        R"(</svg>)";

    const char* const squareWave =
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="14" height="8" viewBox="0 0 14 8">)"
        R"(<path d="M0.5 7.5 L0.5 0.5 L7 0.5 L7 7.5 L13.5 7.5 L13.5 0.5" fill="none" stroke="#ffffff" stroke-width="1"/>)"
        R"(</svg>)";

    const char* const linkArrow =
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="8" height="8" viewBox="0 0 8 8">)"
        R"(<path d="M2 0.5 L7.5 0.5 L7.5 6 M7.5 0.5 L0.5 7.5" fill="none" stroke="#ffffff" stroke-width="1"/>)"
        R"(</svg>)";

    const char* const oscillatorPath =
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="12" height="12" viewBox="0 0 12 12">)"
        R"(<circle cx="6" cy="6" r="5.5" fill="none" stroke="#ffffff" stroke-width="1"/>)"
        R"(<circle cx="6" cy="6" r="2.5" fill="none" stroke="#ffffff" stroke-width="1"/>)"
        R"(</svg>)";

    const char* const samplerPath =
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="12" height="12" viewBox="0 0 12 12">)"
        R"(<path d="M0 0 H2 V12 H0 Z M3.33 3 H5.33 V12 H3.33 Z M6.67 6 H8.67 V12 H6.67 Z M10 9 H12 V12 H10 Z" fill="#ffffff"/>)"
        R"(</svg>)";

    const char* const sidechain =
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="10" viewBox="0 0 16 10">)"
        R"(<rect x="0.5" y="0.5" width="10" height="6" rx="2" fill="none" stroke="#ffffff" stroke-width="1"/>)"
        R"(<rect x="5.5" y="3.5" width="10" height="6" rx="2" fill="none" stroke="#ffffff" stroke-width="1"/>)"
        R"(</svg>)";

    const char* const comboArrow =
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="6" height="4" viewBox="0 0 6 4">)"
        R"(<path d="M0 0 L6 0 L3 4 Z" fill="#646464"/>)"
        R"(</svg>)";

    const char* const logo =
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="103" height="26" viewBox="0 0 103 26">)"
        R"(<path fill="#ffd307" d="M0 4 H14 V8 H9 V22 H5 V8 H0 Z)"
        R"( M17 4 H29 V22 H17 Z M21 8 V18 H25 V8 Z)"
        R"( M32 4 H36 V18 H44 V22 H32 Z)"
        R"( M46 4 H50 L54 16 L58 4 H62 L56 22 H52 Z)"
        R"( M64 22 L70 4 H74 L80 22 H76 L74.7 18 H69.3 L68 22 Z M70.6 14 H73.4 L72 9.5 Z)"
        R"( M82 4 H86 L94 15 V4 H98 V22 H94 L86 11 V22 H82 Z)"
        R"( M100 4 H103 V22 H100 Z"/>)"
        R"(</svg>)";
}
