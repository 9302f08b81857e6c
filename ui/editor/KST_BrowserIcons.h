#pragma once

// Monochrome artwork of the preset browser, as SVG text; white is the colour the owners tint.
namespace KST_BrowserIcons
{
    // Five-pointed star of the favourite buttons and the "Favorites" tag, 20 x 19.
    extern const char* const star;
    // Plus sign of the new-pack button, 10 x 10.
    extern const char* const plus;
    // A box with a curved arrow pointing down into it: the import button, 12 x 12.
    extern const char* const importPack;
}
