#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>

namespace tolvane_test
{
    // Writes a snapshot as PNG into $TOLVANE_SNAPSHOT_DIR when that is set, for a look by eye;
    // nothing otherwise.
    inline void saveSnapshot (const juce::Image& image, const juce::String& name)
    {
        const auto* dir = std::getenv ("TOLVANE_SNAPSHOT_DIR");
        if (dir == nullptr || *dir == 0)
            return;
        const auto file = juce::File (juce::String (dir)).getChildFile (name + ".png");
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (image, out);
    }
}
