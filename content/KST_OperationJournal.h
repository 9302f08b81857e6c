#pragma once

#include "content/KST_FileManager.h"

#include <juce_core/juce_core.h>

#include <memory>

// The work folder of one export, pack import or sample import: a new, uniquely named folder
// below the main folder's "Temp" / kind, holding the operation's journal. The operation notes
// in the journal what it is about to change in the library, and each note is on the disk
// before the change is made; so when the process dies half-way, the next start
// (KST_LibraryRepair) can tell what was done and finish or undo it.
//
// The folder is locked (KST_FileManager::FolderLock) and the journal names its owner (host,
// boot and process), so that a repair in another instance never touches the work of an
// operation that is still running. The folder, with everything in it, goes when the object
// does: the journal first, so that a folder without one holds nothing to repair. "Temp" and
// the kind's folder go only when they are empty folders of their own (never a link there).
//
// Paths are noted relative to the main folder. A journal that cannot be written makes the
// operation fail before the step: an unrecorded step could not be undone.
class KST_OperationJournal
{
public:
    // kind: the folder below "Temp" ("Import", "Export").
    explicit KST_OperationJournal (const juce::String& kind);
    ~KST_OperationJournal();

    // False when the folder or its journal could not be made.
    bool isValid() const noexcept { return valid; }
    const juce::File& getFolder() const noexcept { return folder; }

    //==========================================================================
    // Steps, each noted and on the disk before the call returns; false when the note cannot be
    // written, and the step must then not be taken.

    // A folder of the library about to be made; undone: removed again when it is empty.
    bool willMakeFolder (const juce::File& folderToMake);
    // Hidden copies about to be made (their names from KST_FileManager::hiddenSiblingOf);
    // undone or finished: removed where they are left.
    bool willStage (const juce::Array<juce::File>& stagedFiles);
    // staged (which exists) about to replace target, whose present file is kept aside as
    // aside first; undone: aside goes back, or a target that was not there goes again.
    bool willReplace (const juce::File& target, const juce::File& staged, const juce::File& aside);
    // staged (which exists) about to be moved into folder under name or a free variant of it;
    // undone: the file it became goes again (found by its identity).
    bool willPlaceUnderFreeName (const juce::File& staged, const juce::File& destination, const juce::String& name);

    // What the database will hold once the operation's transaction commits, so that the next
    // start can tell whether it did: noted with the next step.
    void rowAdded (const juce::String& uuid);
    void rowMoved (const juce::String& uuid, const juce::String& oldPath, const juce::String& newPath);
    void tagAdded (const juce::String& tag);

    // Every file is in place; the database's commit comes next.
    bool placed();
    // The database committed (or had nothing to commit): only tidying is left, which the
    // next start finishes.
    bool committed();

    //==========================================================================
    // Reading, for the repair.
    static constexpr const char* journalFileName = "journal";

    struct Entry
    {
        juce::String type;
        juce::StringArray fields;
    };
    struct Contents
    {
        juce::String host, boot;
        juce::int64 pid = 0, start = 0;
        bool hasOwner = false;
        juce::Array<Entry> entries;
        // Something is under the journal's name, but not a journal to read: a pipe, a device,
        // a folder, a file far larger than any journal, or one that cannot be opened.
        bool refused = false;
        bool has (const juce::String& type) const;
    };
    // The journal of a work folder; false when there is none (or it is refused). A line cut
    // short by a crash is left out.
    static bool read (const juce::File& workFolder, Contents& contents);
    // A journal is a few lines per file of a pack; anything far larger is not one.
    static constexpr juce::int64 maxJournalBytes = 16 * 1024 * 1024;
    // True when the owner is this process or a process that runs now on this machine; a
    // journal of another machine counts as running.
    static bool isOwnerRunning (const Contents& contents);

    // A path of the journal and the main folder it is relative to, as a file inside it with no
    // link on the way (a linked folder leads outside); an invalid File for anything else, and
    // throughLink (when given) tells whether a link was the reason.
    static juce::File resolve (const juce::File& mainFolder, const juce::String& relativePath,
                               bool* throughLink = nullptr);
    // True when file lies inside mainFolder and neither it nor any folder between them is a
    // symbolic link (parts that do not exist are none).
    static bool liesInsideWithoutLink (const juce::File& mainFolder, const juce::File& file);
    // True for a folder on the disk itself, not a link to one.
    static bool isRealFolder (const juce::File& folder);
    // True for the name of a work folder as an operation makes it.
    static bool isWorkFolderName (const juce::String& name);
    // The identity of a file (0 when there is none), as the journal notes it.
    static juce::String identityOf (const juce::File& file);

private:
    bool note (const juce::String& type, const juce::StringArray& fields);
    bool writePending();
    juce::String relative (const juce::File& file) const;

    juce::File mainFolder, base, folder, journal;
    std::unique_ptr<KST_FileManager::FolderLock> lock;
    juce::String pending;
    bool valid = false;

    JUCE_DECLARE_NON_COPYABLE (KST_OperationJournal)
};
