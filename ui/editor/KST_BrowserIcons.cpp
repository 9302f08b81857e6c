/*
 * Defines the preset browser's icon artwork as SVG text constants, each built from adjacent string
 * literals joined at compile time and drawn in white only.
 */
#include "ui/editor/KST_BrowserIcons.h"

namespace KST_BrowserIcons
{
    // One closed ten-vertex polygon, filled; its viewBox equals its width and height, so one unit
    // is one pixel at the native size.
    const char* const star =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"20\" height=\"19\" viewBox=\"0 0 20 19\">"
        "<path d=\"M10 0 L12.53 7.02 L20 7.26 L14.1 11.84 L16.18 19 L10 14.81 L3.82 19 L5.9 11.84"
        " L0 7.26 L7.47 7.02 Z\" fill=\"#ffffff\"/>"
        "</svg>";

    // A single closed outline traced around both bars, so the cross is one filled shape with no
    // overlap.
    const char* const plus =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\" viewBox=\"0 0 10 10\">"
        "<path d=\"M4.25 0 H5.75 V4.25 H10 V5.75 H5.75 V10 H4.25 V5.75 H0 V4.25 H4.25 Z\" fill=\"#ffffff\"/>"
        "</svg>";

    // Two stroked, unfilled paths for the box and the arrow's curved shaft, then a filled triangle
    // for the arrow's head.
    const char* const importPack =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"12\" height=\"12\" viewBox=\"0 0 12 12\">"
        "<path d=\"M3.5 5.5 H0.75 V11.25 H11.25 V5.5 H8.5\" fill=\"none\" stroke=\"#ffffff\" stroke-width=\"1.2\"/>"
        "<path d=\"M9.5 0.75 C6.5 0.75 6 2.5 6 5.5\" fill=\"none\" stroke=\"#ffffff\" stroke-width=\"1.2\"/>"
        "<path d=\"M3.8 5.6 L6 8.6 L8.2 5.6 Z\" fill=\"#ffffff\"/>"
        "</svg>";
}
