/*
 * Turns the embedded PNG bytes into the drag cursor that the number readout sets while it is
 * pressed.
 */
#include "ui/controls/KST_NumberDisplayCursor.h"

namespace
{
    // A 30 x 22 white up/down arrow with a dark outline, as PNG.
    const unsigned char dragCursorPng[] = {
        137, 80,  78,  71,  13,  10,  26,  10,  0,   0,   0,   13, 73,  72,  68,  82,  0,   0,  0,   30,  0,   0,
        0,   22,  8,   6,   0,   0,   0,   215, 99,  44,  207, 0,  0,   0,   97,  73,  68,  65, 84,  120, 218, 237,
        214, 187, 9,   0,   48,  8,   4,   80,  39,  113, 255, 45, 19,  82,  8,   22,  18,  36, 120, 30,  1,   15,
        172, 31,  22,  126, 68,  30,  162, 170, 203, 74,  186, 98, 224, 73,  27,  238, 81,  11, 28,  143, 80,  56,
        126, 67,  97,  120, 6,   133, 224, 89,  212, 227, 165, 29, 251, 138, 186, 132, 143, 88, 4,   183, 205, 241,
        192, 3,   255, 61,  78,  244, 5,   210, 190, 50,  105, 71, 130, 122, 22,  169, 143, 0,  245, 245, 169, 124,
        246, 54,  80,  30,  237, 18,  0,   142, 80,  230, 0,   0,  0,   0,   73,  69,  78,  68, 174, 66,  96,  130,
    };
}

juce::MouseCursor KST_NumberDisplayCursor::dragCursor()
{
    // The image cache decodes the data once and keeps the image.
    const auto image = juce::ImageCache::getFromMemory (dragCursorPng, (int) sizeof (dragCursorPng));
    // The final argument is the image's scale: 1.0 draws one image pixel per logical pixel, which
    // keeps the hot spot at (14, 5).
    return juce::MouseCursor (image, 14, 5, 1.0f);
}
