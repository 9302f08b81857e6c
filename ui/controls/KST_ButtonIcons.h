#pragma once

// Monochrome icon artwork of the buttons, as SVG text; white is the colour the owners tint.
namespace KST_ButtonIcons
{
    // Wave-type buttons of the oscillator panel.
    extern const char* const sineWave; // 14 x 7
    extern const char* const triangleWave; // 14 x 7
    extern const char* const sawWave; // 14 x 7
    extern const char* const squareWave; // 14 x 8

    // The small up-right link arrow of the image-and-text button, 8 x 8.
    extern const char* const linkArrow;

    // The combo boxes' small grey down-arrow, 6 x 4, in 0xff646464.
    extern const char* const comboArrow;

    // The sound paths of the amount boxes, 12 x 12: the oscillator path as two concentric
    // rings, the sampler path as four bars of falling height.
    extern const char* const oscillatorPath;
    extern const char* const samplerPath;

    // The compressor's side-chain switch, 16 x 10: two overlapping rounded frames.
    extern const char* const sidechain;

    // The maker's logo, 103 x 26, in its single fill colour 0xffffd307.
    extern const char* const logo;
}
