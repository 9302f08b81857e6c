#pragma once

// Monochrome icon artwork of the buttons, as SVG text; white is the colour the owners tint.
namespace KST_ButtonIcons
{
    // Wave-type buttons of the oscillator panel.
    extern const char* const sineWave;      // 14 x 7
    extern const char* const triangleWave;  // 14 x 7
    extern const char* const sawWave;       // 14 x 7
    extern const char* const squareWave;    // 14 x 8

    // The small up-right link arrow of the image-and-text button, 8 x 8.
    extern const char* const linkArrow;

    // The combo boxes' small grey down-arrow, 6 x 4, in 0xff646464.
    extern const char* const comboArrow;

    // The maker's logo, 103 x 26, in its single fill colour 0xffffd307.
    extern const char* const logo;
}
