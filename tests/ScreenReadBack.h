#pragma once

// What the screen shows, read back from the window system as a musician sees it: through a
// connection of its own, so that reading leaves the framework's connection and its queue of
// events untouched. Compiled on its own: the window system's headers define names that the
// framework's headers use.
#include <juce_graphics/juce_graphics.h>

namespace tolvane_test
{
    // The screen's pixels in that area (screen pixels); a null image without a display.
    juce::Image readScreen (juce::Rectangle<int> area);
} // namespace tolvane_test
