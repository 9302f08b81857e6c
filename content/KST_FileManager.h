#pragma once

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

// The one place that knows where the plug-in keeps its files: the main folder, its
// "Patches" (one folder per bank) and "Samples" folders, and the other locations below it.
// A process-wide singleton shared by every plug-in instance; the framework deletes it at
// shutdown.
//
// The main folder is the folder named by the environment variable TOLVANE_INSTALLDIR when it
// is set; otherwise $XDG_DATA_HOME/KST/Tolvane (default ~/.local/share/KST/Tolvane) on Linux,
// the installation folder from the registry on Windows and the shared application-support
// folder on macOS.
class KST_FileManager : public juce::DeletedAtShutdown
{
public:
    // Created on first use; null only for a call made from inside the constructor itself.
    static KST_FileManager* getInstance();

    ~KST_FileManager() override;

    juce::File getMainFolder() const;
    juce::File getPatchesFolder() const;
    juce::File getSamplesFolder() const;
    juce::File getBonusSamplesFolder() const;
    // Created when missing.
    juce::File getRecordingsFolder() const;
    // Created when missing.
    juce::File getSamplesSubfolder (const juce::String& tagName) const;
    juce::File getDatabaseFile() const;

    // Every folder at any depth below Patches, by name, in natural order ignoring case (ties
    // by exact text); folders of the same name at different places all appear.
    juce::StringArray getBankNames() const;
    // Full paths of every ".mirl" file below Patches, one per file name (the greatest full
    // path wins among files of the same name), ordered by file name in code-point order.
    juce::StringArray findPresetFiles() const;

    // A name that the user typed or a file supplied, used as one path component below
    // Patches (a bank folder or a preset file name): refused when empty, when it ends in a
    // dot or a space (which covers "." and ".."), or when it holds a path separator or a
    // control character.
    static bool isSafeName (const juce::String& name);
    // Patches/bank/name.mirl, or an invalid File when either name is refused or the result
    // would not lie directly in the bank folder below Patches.
    juce::File getPresetFileFor (const juce::String& bank, const juce::String& name) const;

    // True when both name one existing file on disk, also where the paths differ (in letter
    // case on a file system that ignores it).
    static bool isSameFile (const juce::File& a, const juce::File& b);

    // Re-reads the main folder's location (and creates the folders again). The location is
    // otherwise fixed for the life of the process; tests that point TOLVANE_INSTALLDIR at a
    // fresh folder call this afterwards.
    void reloadLocations();

    // Writes data to a temporary sibling of the target and renames it over the target, so a
    // failed write never loses the previous file. Missing parent folders are created.
    static bool replaceFileContents (const juce::File& target, const void* data, size_t size);

private:
    KST_FileManager();
    juce::StringArray getSearchRoots() const;

    mutable juce::CriticalSection locationLock;
    juce::File mainFolder, patchesFolder, samplesFolder;

    JUCE_DECLARE_NON_COPYABLE (KST_FileManager)
};
