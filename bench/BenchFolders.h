#pragma once

#include "content/KST_FileManager.h"

#include <cstdlib>

// Main folders for the benchmarks that need content of their own: made below the run's main
// folder, and pointed at while a benchmark uses them.
namespace bench
{
    // A new folder below the run's main folder (the temporary folder when there is none).
    inline juce::File newFolderInMainFolder (const juce::String& name)
    {
        const auto* outer = std::getenv ("TOLVANE_INSTALLDIR");
        const auto base = outer != nullptr ? juce::File (outer)
                                           : juce::File::getSpecialLocation (juce::File::tempDirectory);
        return base.getNonexistentChildFile (name, "", false);
    }

    // Points the plug-in's folders at `folder` for the life of the object, and back afterwards.
    class ScopedMainFolder
    {
    public:
        explicit ScopedMainFolder (const juce::File& folder) : previous (std::getenv ("TOLVANE_INSTALLDIR"))
        {
            setenv ("TOLVANE_INSTALLDIR", folder.getFullPathName().toRawUTF8(), 1);
            KST_FileManager::getInstance()->reloadLocations();
        }

        ~ScopedMainFolder()
        {
            setenv ("TOLVANE_INSTALLDIR", previous.toRawUTF8(), 1);
            KST_FileManager::getInstance()->reloadLocations();
        }

    private:
        juce::String previous;
    };
}
