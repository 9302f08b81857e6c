#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace KST_NumberDisplayCursor
{
    // The cursor of a pressed number readout or stereo width control: a 30 x 22 image with
    // its hot spot at (14, 5).
    juce::MouseCursor dragCursor();
}
