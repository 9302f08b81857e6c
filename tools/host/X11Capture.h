#pragma once

#include <cstdint>
#include <vector>

// Reads what an X window shows, the contents of its child windows included (a plug-in draws
// its editor into a child window of its own). Plain C++, so the X headers stay out of every
// file that includes the framework.
namespace tolvane_host
{
    struct CapturedImage
    {
        int width = 0, height = 0;
        std::vector<std::uint32_t> argb; // row by row, opaque
    };

    // What a GUI application does before it opens its first window: Xlib made safe for threads
    // (a plug-in draws with OpenGL on a thread of its own) and X protocol errors ignored rather
    // than fatal (the framework asks for window-manager properties that a bare Xvfb lacks). The
    // framework does both only in applications it starts itself.
    void prepareX11 (bool reportErrors);

    // False when no display can be opened or the window cannot be read.
    bool captureX11Window (unsigned long window, CapturedImage& image);

    // How many windows of the screen (top-level ones, and those a window manager has framed)
    // carry that title; -1 when no display can be opened.
    int countX11WindowsTitled (const char* title);
} // namespace tolvane_host
