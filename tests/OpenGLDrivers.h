#pragma once

// The OpenGL library loads its driver with the first context made on a display (an editor
// makes one to learn whether its display can draw with OpenGL) and unloads it as the display
// closes, when the framework shuts down. Mesa's driver keeps memory that only its own globals
// point to, which the leak check at exit then counts as leaked, in a module no longer there. So
// the test programs keep a driver loaded by then to the end: what it keeps stays reachable from
// its globals, and anything else left unreleased is still reported.
#include <juce_core/juce_core.h>

#include <dlfcn.h>
#include <link.h>

#include <string>
#include <vector>

namespace tolvane_test
{
    // Before the framework shuts down, once nothing makes contexts any more.
    inline void keepOpenGLDriversLoaded()
    {
        std::vector<std::string> drivers;
        dl_iterate_phdr (
            [] (dl_phdr_info* info, size_t, void* found)
            {
            if (juce::String (info->dlpi_name).endsWith ("_dri.so"))
                static_cast<std::vector<std::string>*> (found)->push_back (info->dlpi_name);
            return 0;
            },
            &drivers);
        // Outside the walk, which holds the loader's lock.
        for (const auto& driver : drivers)
            dlopen (driver.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    }
}
