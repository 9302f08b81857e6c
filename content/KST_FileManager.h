#pragma once

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <functional>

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
    // The instance's folders, or none where there is no instance.
    static juce::File currentPatchesFolder();
    static juce::File currentSamplesFolder();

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
    // Both listings first give every bank folder and preset file whose name is not valid UTF-8
    // (from a pack or another system) a valid one: the framework's files cannot hold such
    // names, so they would vanish from the lists. See giveValidNames.

    // Renames every folder, and every ".mirl" file, at any depth below root whose name is not
    // valid UTF-8, under its parent folder's lock and without replacing anything: its bytes
    // read as Windows-1252 where they are not UTF-8 (undefined bytes as U+FFFD), cut to the
    // file system's limit, or the first free variant "name(2)", ... of that. Nothing is
    // copied; the file keeps its data. Hidden names and links are left alone. The number of
    // entries renamed.
    static int giveValidNames (const juce::File& root);
    // The name that giveValidNames gives to the bytes of a name (before any numbered variant).
    static juce::String validNameFromBytes (const char* bytes, size_t numBytes);

    // A name that the user typed or a file supplied, used as one path component below
    // Patches or Samples (a bank or tag folder, a preset or sample file name): refused when
    // empty, when it begins with "~" (the framework reads that as a home folder), when it ends
    // in a dot or a space (which covers "." and "..": Windows drops the
    // trailing dots and spaces, so "Deep." and "Deep" would be one folder there), or when it
    // holds a path separator or a control character, or when it is longer than a file system
    // takes (maxNameBytes of UTF-8).
    static bool isSafeName (const juce::String& name);
    static constexpr int maxNameBytes = 255;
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

    // True when the main folder could not be made, or cannot be written (its own folders could
    // not be made there, or it lies on a read-only volume): the user is then told so once,
    // with its full path (KST_ContentNotices).
    bool tellWhenMainFolderUnusable() const;

    // Writes data through KST_AtomicFile over the target: every byte and the flush checked, so
    // a failed write (a full disk, a file-size limit) never loses the previous file and never
    // passes for a success, and a power cut leaves the old file or the new one, never a short
    // one. Missing parent folders are created. False when the target is as it was.
    static bool replaceFileContents (const juce::File& target, const void* data, size_t size);
    // Copies every file of source into target (created when missing), each file whole or not
    // at all (KST_AtomicFile), replacing files of the same names; sub-folders likewise. False
    // when anything was not copied.
    static bool copyFolder (const juce::File& source, const juce::File& target);

    //==========================================================================
    // Durable file moves. Several instances, and several hosts, share one main folder: files
    // reach their place by one rename each, after their data is on the disk, and a rename that
    // must not replace anything fails instead of overwriting what another one has just put
    // there.

    // Forces a file's data, or a folder's entries, to the disk; false when it cannot be opened
    // or the disk does not confirm.
    static bool flushToDisk (const juce::File& fileOrFolder);
    // Flushes staged, renames it over target (replacing a file there in one step) and flushes
    // the folders of both. Both must lie on one volume; false, with target untouched, otherwise.
    static bool moveIntoPlace (const juce::File& staged, const juce::File& target);
    // Flushes staged and renames it to name in folder, or to the first free variant "name(2)",
    // "name(3)", ... when something is there, even when another process takes a name at the
    // same moment; then flushes the folder. The file it became, or an invalid File.
    static juce::File moveToFreeName (const juce::File& staged, const juce::File& folder, const juce::String& name);
    // Creates an empty file named name in folder, or the first free variant "name(2)", ...;
    // the file is made only where no file was, so a name that another process takes at the
    // same moment is never shared. The file, or an invalid File.
    static juce::File createFreeFile (const juce::File& folder, const juce::String& name);
    // Copies source to a new hidden file in folder whose name matches no pattern the plug-in
    // lists (a KST_AtomicFile temporary), every byte written counted and its data flushed to
    // the disk. The copy, or an invalid File (and no copy left).
    static juce::File stageCopy (const juce::File& source, const juce::File& folder);
    // Copies source into folder under its own name, or a free variant of it when a file of
    // that name is there; nothing is ever overwritten. The copy, or an invalid File.
    static juce::File copyToFreeName (const juce::File& source, const juce::File& folder);
    // A hidden second name (a hard link where the volume has them, else a flushed copy) of
    // file in its own folder, so that file can be brought back after it was replaced. An
    // invalid File when neither works.
    static juce::File keepAside (const juce::File& file);

    // An exclusive advisory lock on a folder, held for the holder's life: a lock of the open
    // file description on the folder's lock file (lockFileName, opened for writing, made when
    // missing and never removed), which network home folders honour too. It shuts out every
    // other holder of the same folder, in this process or another, on this machine or another,
    // so that two writers that read, merge and replace one shared file there take turns. It
    // waits up to timeoutMs; hasTimedOut tells whether another holder kept it that long, and
    // the caller should not go on.
    //
    // Where the folder takes no such lock (a file server without locking, a lock file that
    // cannot be made), nothing waits and the caller goes on without exclusion: an edit that is
    // lost is worse than one that another instance writing at the same moment may overwrite.
    // isUnavailable says so, and the user is told once per process (KST_ContentNotices). A
    // folder that does not exist, or that this user cannot write, has nothing to exclude: the
    // caller goes on, untold (its writes there fail on their own).
    class FolderLock
    {
    public:
        FolderLock (const juce::File& folder, int timeoutMs);
        ~FolderLock();
        bool hasTimedOut() const noexcept { return state == State::timedOut; }
        bool isHeld() const noexcept { return state == State::held; }
        bool isUnavailable() const noexcept { return state == State::unavailable; }

        // Hidden, and matching no pattern that lists banks, presets or samples.
        static constexpr const char* lockFileName = ".tolvane.lock";

    private:
        enum class State
        {
            held,
            timedOut,
            unavailable,
            noFolder
        };
        void becomeUnavailable (const juce::File& folder);

        State state = State::noFolder;
#if JUCE_WINDOWS
        bool locked = false;
        std::unique_ptr<juce::InterProcessLock> lock;
#else
        int fd = -1;
#endif
        JUCE_DECLARE_NON_COPYABLE (FolderLock)
    };

    // The plug-in's own bookkeeping files in the library's folders, which no bank, pack or
    // listing takes for content: folder lock files, the hidden temporaries of writes and
    // files kept aside while an import replaces them.
    static bool isWorkFileName (const juce::String& fileName);

    // Removes a folder that an operation made and that holds nothing but the lock file a
    // folder lock left there (the lock must be released); true when it is gone.
    static bool removeFolderIfEmpty (const juce::File& folder);

    // Tests see every flush (KST_AtomicFile's): the file or folder, in order. Null switches
    // it off.
    static void setFlushObserver (std::function<void (const juce::File&)> observer);

    //==========================================================================
    // Named steps, for operations that note in a journal what they are about to do before
    // they do it (so that the next start can finish or undo them).

    // The hidden name that keepAside ("kept") or a staged copy ("part") of file would get in
    // file's folder; a new one on every call.
    static juce::File hiddenSiblingOf (const juce::File& file, const char* kind);
    // True for a name made by hiddenSiblingOf, or for the step of a letter-case rename
    // ("rename"); kind and the file's own name are given back.
    static bool isHiddenSiblingName (const juce::String& fileName, juce::String& kind, juce::String& ownName);
    // stageCopy to the given name, which must not exist. False, with no copy left, on any
    // failure.
    static bool stageCopyAs (const juce::File& source, const juce::File& staged);
    // keepAside to the given name, which must not exist. False, with nothing left, on any
    // failure.
    static bool keepAsideAs (const juce::File& file, const juce::File& aside);

private:
    KST_FileManager();
    juce::StringArray getSearchRoots() const;

    enum class ClaimOutcome
    {
        claimed,
        taken,
        failed
    };
    // The first of name, "name(2)", "name(3)", ... in folder that claim takes; a name that
    // claim finds taken moves on to the next, a failure ends the search. The name claimed, or
    // an invalid File.
    static juce::File claimFreeName (const juce::File& folder, const juce::String& name,
                                     const std::function<ClaimOutcome (const juce::File&)>& claim);
    static ClaimOutcome renameWithoutReplacing (const juce::File& from, const juce::File& to);
    static juce::File hiddenSibling (const juce::File& folder, const juce::String& name, const char* kind);

    mutable juce::CriticalSection locationLock;
    juce::File mainFolder, patchesFolder, samplesFolder;

    JUCE_DECLARE_NON_COPYABLE (KST_FileManager)
};
