#include "content/KST_LibraryRepair.h"

#include "content/KST_AudioFileRender.h"
#include "content/KST_BinaryXml.h"
#include "content/KST_ContentNotices.h"
#include "content/KST_FileManager.h"
#include "content/KST_OperationJournal.h"
#include "content/KST_PersistentStore.h"
#include "core/framework/KST_AtomicFile.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>

#include <juce_events/juce_events.h>

#if ! JUCE_WINDOWS
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace
{
    using Journal = KST_OperationJournal;

    constexpr int repairBankLockTimeoutMs = 2000;
    // A work folder without a journal may belong to an operation that has only just made it.
    constexpr juce::int64 youngWorkFolderMs = 60 * 1000;
    // How long a start waits for another start's repair before it goes on without the lock.
    constexpr int instanceLockWaitMs = 5000;

    // A start that could not share the folder's ".instances" file in time tries again in the
    // background, at growing intervals from the first, this many times.
    constexpr int instanceLockRetryFirstMs = 250;
    constexpr int instanceLockRetryLongestMs = 8000;
    constexpr int instanceLockRetries = 12;

    class RepairInstanceLockRetry;

    struct RepairProcessState
    {
        juce::CriticalSection lock;
        std::set<juce::String> repairedFolders; // where no lock file is held
        juce::String lockedFolder;
        int fd = -1;
        bool holding = false; // fd's lock, shared or exclusive, is held
        RepairInstanceLockRetry* retry = nullptr;
    };

    // Never destroyed: a retry that wakes while the process ends still finds it. So it holds
    // nothing that the framework counts as leaked at exit.
    RepairProcessState& repairState()
    {
        static auto* state = new RepairProcessState();
        return *state;
    }

    // True when this process holds the main folder's ".instances" file, as a start there
    // leaves it (with the state's lock held). The file stays open, so its identity cannot pass
    // to a file made later: a folder removed and made again under the same name is another one.
    bool repairHoldsFolder (const juce::File& mainFolder)
    {
        auto& state = repairState();
#if JUCE_WINDOWS
        return state.repairedFolders.count (mainFolder.getFullPathName()) > 0;
#else
        struct stat held, present;
        return state.fd >= 0 && state.lockedFolder == mainFolder.getFullPathName() && ::fstat (state.fd, &held) == 0
               && ::stat (mainFolder.getChildFile (".instances").getFullPathName().toRawUTF8(), &present) == 0
               && held.st_ino == present.st_ino && held.st_dev == present.st_dev;
#endif
    }

#if ! JUCE_WINDOWS
    bool repairTryFlock (int fd, int operation)
    {
        for (;;)
        {
            if (::flock (fd, operation | LOCK_NB) == 0)
                return true;
            if (errno != EINTR)
                return false;
        }
    }
#endif

    // Takes the shared lock again where it is not held (with the state's lock held); true
    // when it is held now.
    bool repairShareNow()
    {
        auto& state = repairState();
#if ! JUCE_WINDOWS
        if (state.fd >= 0 && ! state.holding)
            state.holding = repairTryFlock (state.fd, LOCK_SH);
#endif
        return state.holding;
    }

    // Tries to share the folder again at growing intervals, a bounded number of times, so that
    // a start that waited in vain does not run without the lock for its whole life (a later
    // start would then take the folder for its own). Stopped when the framework shuts down,
    // as the last instance goes; its waits end at once then.
    class RepairInstanceLockRetry final : public juce::Thread,
                                          private juce::DeletedAtShutdown
    {
    public:
        RepairInstanceLockRetry() : juce::Thread ("KST_InstLock") {}

        ~RepairInstanceLockRetry() override
        {
            // It waits for nothing but its interval (never for the state's lock), which the
            // stop ends at once.
            stopThread (2000);
            auto& state = repairState();
            const juce::ScopedLock sl (state.lock);
            if (state.retry == this)
                state.retry = nullptr;
        }

        // With the state's lock held.
        void again()
        {
            attempts = 0;
            startThread();
            notify();
        }

    private:
        void run() override
        {
            int delayMs = instanceLockRetryFirstMs;
            while (! threadShouldExit() && attempts.load() < instanceLockRetries)
            {
                wait (delayMs);
                if (threadShouldExit())
                    return;
                ++attempts;
                delayMs = juce::jmin (delayMs * 2, instanceLockRetryLongestMs);

                // A start that holds the state's lock decides for itself; this try counts.
                auto& state = repairState();
                const juce::ScopedTryLock sl (state.lock);
                if (sl.isLocked() && repairShareNow())
                    return;
            }
        }

        std::atomic<int> attempts { 0 };
    };

#if ! JUCE_WINDOWS
    // With the state's lock held.
    void repairRetryInBackground()
    {
        auto& state = repairState();
        if (state.retry == nullptr)
            state.retry = new RepairInstanceLockRetry();
        state.retry->again();
    }

    // Shared, waiting (bounded) while another start holds the folder exclusively; tried again
    // in the background when that start takes longer. With the state's lock held.
    void repairShareInstanceLock()
    {
        auto& state = repairState();
        state.holding = false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (instanceLockWaitMs);
        while (! repairShareNow() && errno == EWOULDBLOCK && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        if (! state.holding && state.fd >= 0)
            repairRetryInBackground();
    }
#endif

    // True when no other process uses the main folder: this one then holds it exclusively
    // until repairReleaseToShared. Otherwise it holds it shared, as every running process does.
    bool repairTakeInstanceLock (const juce::File& mainFolder)
    {
#if JUCE_WINDOWS
        juce::ignoreUnused (mainFolder);
        return false;
#else
        auto& state = repairState();
        const juce::ScopedLock sl (state.lock);
        // Opened again when the folder is another one, or the file is no longer the one held
        // (a folder removed and made again under the same name).
        if (! repairHoldsFolder (mainFolder))
        {
            if (state.fd >= 0)
                ::close (state.fd);
            state.fd = ::open (mainFolder.getChildFile (".instances").getFullPathName().toRawUTF8(),
                               O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
            state.lockedFolder = mainFolder.getFullPathName();
            state.holding = false;
        }
        if (state.fd < 0)
            return false;
        if (repairTryFlock (state.fd, LOCK_EX))
        {
            state.holding = true;
            return true;
        }
        // A failed conversion may have given up the shared lock: it is taken again.
        repairShareInstanceLock();
        return false;
#endif
    }

    void repairReleaseToShared()
    {
#if ! JUCE_WINDOWS
        auto& state = repairState();
        const juce::ScopedLock sl (state.lock);
        if (state.fd >= 0)
            repairShareInstanceLock();
#endif
    }

    // A link met where the repair would otherwise remove or move something: it is left as it
    // is (what it leads to is not the plug-in's), and the user is told once.
    void repairLeaveLinkAlone (const juce::File& link)
    {
        KST_ContentNotices::tellOnce ("library-repair-link",
                                      "We left \"" + link.getFullPathName()
                                          + "\" as it is: it is a link to another place, and we only tidy up "
                                            "folders that Tolvane made itself.");
    }

    // A work folder whose journal is not one to read (a pipe, a device, a folder, far too
    // large) stays as it is: what else it holds is not known to be the plug-in's.
    void repairLeaveOddJournalAlone (const juce::File& workFolder)
    {
        KST_ContentNotices::tellOnce ("library-repair-odd-journal",
                                      "We left \"" + workFolder.getFullPathName()
                                          + "\" as it is: the journal in it is not a file that Tolvane wrote, and we "
                                            "only tidy up what Tolvane made itself.");
    }

    //==========================================================================
    enum class RepairDirection
    {
        forward,
        back,
        unknown
    };

    // Whether the operation's database transaction committed: the journal notes what it would
    // leave behind, and the database shows whether it did.
    RepairDirection repairDecide (KST_PersistentStore& store, const Journal::Contents& contents)
    {
        if (contents.has ("committed"))
            return RepairDirection::forward;
        if (! contents.has ("placed"))
            return RepairDirection::back;

        juce::Array<SampleRecord> rows;
        if (! store.readAllSamples (rows))
            return RepairDirection::unknown;

        const auto rowOf = [&rows] (const juce::String& uuid) -> const SampleRecord*
        {
            for (const auto& row : rows)
                if (row.uuid == uuid)
                    return &row;
            return nullptr;
        };

        for (const auto& entry : contents.entries)
        {
            if (entry.type == "row-add")
                return rowOf (entry.fields[0]) != nullptr ? RepairDirection::forward : RepairDirection::back;

            if (entry.type == "row-move" && entry.fields[1] != entry.fields[2])
            {
                const auto* row = rowOf (entry.fields[0]);
                return row != nullptr && row->local_path == entry.fields[2] ? RepairDirection::forward
                                                                            : RepairDirection::back;
            }

            if (entry.type == "tag")
            {
                // A list that could not be read (a busy database) says nothing of the commit.
                const auto names = store.getTagNames();
                if (store.getAccess() != KST_PersistentStore::Access::ready)
                    return RepairDirection::unknown;
                return names.contains (entry.fields[0]) ? RepairDirection::forward : RepairDirection::back;
            }
        }

        // Nothing in the database changed: every file is in place, so the operation is done.
        return RepairDirection::forward;
    }

    //==========================================================================
    // A journal's paths name files only in the library's folders, each in the form its step
    // writes; anything else (a damaged or foreign journal) is left alone, never removed.

    // A path of a journal as a file in "Patches" or "Samples", where operations place files
    // and make folders, with no link on the way (one is told once); else an invalid File.
    juce::File repairResolve (const juce::File& mainFolder, const juce::String& path)
    {
        bool throughLink = false;
        const auto file = Journal::resolve (mainFolder, path, &throughLink);
        if (throughLink)
            repairLeaveLinkAlone (mainFolder.getChildFile (path));
        const bool inLibrary = file.isAChildOf (mainFolder.getChildFile ("Patches"))
                               || file.isAChildOf (mainFolder.getChildFile ("Samples"));
        return inLibrary ? file : juce::File();
    }

    // A hidden copy of the kind ("part", "kept") that hiddenSiblingOf gives; where beside is
    // given, it lies in beside's folder, and a kept one is beside's own (its name is in it).
    juce::File repairResolveHidden (const juce::File& mainFolder, const juce::String& path, const char* kind,
                                    const juce::File& beside = {})
    {
        const auto file = repairResolve (mainFolder, path);
        juce::String foundKind, ownName;
        if (file == juce::File() || ! KST_FileManager::isHiddenSiblingName (file.getFileName(), foundKind, ownName)
            || foundKind != kind)
            return {};
        if (beside != juce::File()
            && (file.getParentDirectory() != beside.getParentDirectory()
                || (foundKind == "kept" && ownName != beside.getFileName())))
            return {};
        return file;
    }

    // A file of the library as an operation places it: a plain, visible name.
    juce::File repairResolvePlaced (const juce::File& mainFolder, const juce::String& path)
    {
        const auto file = repairResolve (mainFolder, path);
        const auto name = file.getFileName();
        return file != juce::File() && KST_FileManager::isSafeName (name) && ! name.startsWithChar ('.') ? file
                                                                                                         : juce::File();
    }

    // A folder that an import makes: a bank, or a tag's folder of samples.
    juce::File repairResolveMadeFolder (const juce::File& mainFolder, const juce::String& path)
    {
        const auto folder = repairResolvePlaced (mainFolder, path);
        const auto parent = folder.getParentDirectory();
        return folder != juce::File()
                       && (parent == mainFolder.getChildFile ("Patches")
                           || parent == mainFolder.getChildFile ("Samples"))
                   ? folder
                   : juce::File();
    }

    // name itself, or a free variant of it ("name(2)", ...) as KST_FileManager::moveToFreeName
    // gives it.
    bool repairIsFreeVariant (const juce::String& fileName, const juce::String& name)
    {
        if (fileName == name)
            return true;
        const auto wanted = juce::File ("/").getChildFile (name);
        auto prefix = wanted.getFileNameWithoutExtension();
        const auto extension = wanted.getFileExtension();
        // A number already in brackets is replaced, not added to.
        const int open = prefix.lastIndexOfChar ('('), close = prefix.lastIndexOfChar (')');
        if (prefix.trim().endsWithChar (')') && open > 0 && close > open
            && prefix.substring (open + 1, close).containsOnly ("0123456789"))
            prefix = prefix.substring (0, open);
        if (! fileName.startsWith (prefix + "(") || ! fileName.endsWith (")" + extension))
            return false;
        const auto number = fileName.substring (prefix.length() + 1, fileName.length() - extension.length() - 1);
        return number.isNotEmpty() && number.containsOnly ("0123456789");
    }

    bool repairUndoReplace (const juce::File& mainFolder, const Journal::Entry& entry)
    {
        const auto target = repairResolvePlaced (mainFolder, entry.fields[0]);
        const auto staged = repairResolveHidden (mainFolder, entry.fields[1], "part", target);
        const auto aside = repairResolveHidden (mainFolder, entry.fields[2], "kept", target);
        if (target == juce::File() || staged == juce::File() || aside == juce::File())
            return true;

        // Bank files are restored under the bank's lock, as saves and renames change them.
        std::unique_ptr<KST_FileManager::FolderLock> bankLock;
        if (target.isAChildOf (mainFolder.getChildFile ("Patches")))
        {
            bankLock = std::make_unique<KST_FileManager::FolderLock> (target.getParentDirectory(),
                                                                      repairBankLockTimeoutMs);
            if (bankLock->hasTimedOut())
                return false;
        }

        if (staged.exists())
        {
            // Never moved: the target is as it was.
            staged.deleteFile();
            aside.deleteFile();
            return true;
        }

        // Only the file this operation put there is taken back; one that was saved over it
        // since stays.
        const bool ours = target.existsAsFile() && Journal::identityOf (target) == entry.fields[3];
        if (aside.existsAsFile())
            return ours ? KST_FileManager::moveIntoPlace (aside, target) : aside.deleteFile();
        if (ours)
            target.deleteFile();
        return true;
    }

    void repairUndoFreePlacement (const juce::File& mainFolder, const Journal::Entry& entry)
    {
        const auto destination = repairResolve (mainFolder, entry.fields[0]);
        const auto staged = repairResolveHidden (mainFolder, entry.fields[2], "part");
        const auto& name = entry.fields[1];
        if (destination == juce::File() || staged == juce::File() || ! KST_FileManager::isSafeName (name))
            return;

        if (staged.exists())
        {
            staged.deleteFile();
            return;
        }

        // The name it got is one of name, "name(2)", ...; the file is the staged one.
        for (const auto& file :
             destination.findChildFiles (juce::File::findFiles, false, "*", juce::File::FollowSymlinks::no))
            if (repairIsFreeVariant (file.getFileName(), name) && ! file.isSymbolicLink()
                && Journal::identityOf (file) == entry.fields[3])
                file.deleteFile();
    }

    // A staged copy, and the writer's temporary of it where the copy was cut short before it
    // took its staged name (the journal knows only that name; the temporary's is made from it).
    void repairRemoveStaged (const juce::File& staged)
    {
        if (staged == juce::File())
            return;
        staged.deleteFile();
        for (const auto& temporary : staged.getParentDirectory().findChildFiles (juce::File::findFiles, false,
                                                                                 "." + staged.getFileName() + ".part-*",
                                                                                 juce::File::FollowSymlinks::no))
            if (KST_AtomicFile::isTemporaryName (temporary.getFileName()) && ! temporary.isSymbolicLink())
                temporary.deleteFile();
    }

    // Applies one journal; false when it must wait for a later start.
    bool repairApplyJournal (KST_PersistentStore& store, const juce::File& mainFolder, const juce::File& workFolder,
                             const Journal::Contents& contents)
    {
        const auto direction = repairDecide (store, contents);
        if (direction == RepairDirection::unknown)
            return false;

        const auto& entries = contents.entries;
        if (direction == RepairDirection::forward)
        {
            for (const auto& entry : entries)
            {
                if (entry.type == "replace" && entry.fields.size() >= 3)
                    repairResolveHidden (mainFolder, entry.fields[2], "kept",
                                         repairResolvePlaced (mainFolder, entry.fields[0]))
                        .deleteFile();
                else if (entry.type == "stage" && entry.fields.size() >= 1)
                    repairRemoveStaged (repairResolveHidden (mainFolder, entry.fields[0], "part"));
                else if (entry.type == "free" && entry.fields.size() >= 3)
                    repairResolveHidden (mainFolder, entry.fields[2], "part").deleteFile();
            }

            // What an import does after its commit; not through a linked "ThirdParty".
            const auto thirdParty = workFolder.getChildFile ("ThirdParty");
            const auto ownThirdParty = mainFolder.getChildFile ("ThirdParty");
            if (Journal::isRealFolder (thirdParty))
            {
                if (Journal::liesInsideWithoutLink (mainFolder, ownThirdParty))
                    KST_FileManager::copyFolder (thirdParty, ownThirdParty);
                else
                    repairLeaveLinkAlone (ownThirdParty);
            }
            return true;
        }

        for (int i = entries.size(); --i >= 0;)
        {
            const auto& entry = entries.getReference (i);
            if (entry.type == "replace" && entry.fields.size() >= 4)
            {
                if (! repairUndoReplace (mainFolder, entry))
                    return false;
            }
            else if (entry.type == "free" && entry.fields.size() >= 4)
            {
                repairUndoFreePlacement (mainFolder, entry);
            }
            else if (entry.type == "stage" && entry.fields.size() >= 1)
            {
                repairRemoveStaged (repairResolveHidden (mainFolder, entry.fields[0], "part"));
            }
            else if (entry.type == "folder" && entry.fields.size() >= 1)
            {
                const auto folder = repairResolveMadeFolder (mainFolder, entry.fields[0]);
                if (folder != juce::File())
                    KST_FileManager::removeFolderIfEmpty (folder);
            }
        }
        return true;
    }

    // One work folder below "Temp" (a real folder of the plug-in's own form); false when it
    // stays.
    bool repairWorkFolder (KST_PersistentStore& store, const juce::File& mainFolder, const juce::File& workFolder,
                           bool sole)
    {
        // Held by its running operation, or by another start that repairs it now.
        const KST_FileManager::FolderLock lock (workFolder, 0);
        if (lock.hasTimedOut())
            return false;

        Journal::Contents contents;
        const bool hasJournal = Journal::read (workFolder, contents);
        if (contents.refused)
        {
            repairLeaveOddJournalAlone (workFolder);
            return false;
        }

        if (! sole)
        {
            if (hasJournal && contents.hasOwner)
            {
                if (Journal::isOwnerRunning (contents))
                    return false;
            }
            else
            {
                const auto age = juce::Time::getCurrentTime() - workFolder.getLastModificationTime();
                if (age.inMilliseconds() < youngWorkFolderMs)
                    return false;
            }
        }

        if (hasJournal && ! repairApplyJournal (store, mainFolder, workFolder, contents))
            return false;

        // Everything in it is the operation's; links in it are removed, never followed.
        workFolder.getChildFile (Journal::journalFileName).deleteFile();
        workFolder.deleteRecursively (false);
        return true;
    }

    // The entries of a folder as they are on the disk: links are links, never what they lead to.
    struct RepairEntry
    {
        juce::File file;
        bool isFolder = false, isLink = false;
    };

    std::vector<RepairEntry> repairListEntries (const juce::File& folder)
    {
        namespace fs = std::filesystem;
        std::vector<RepairEntry> entries;
        std::error_code error;
        for (fs::directory_iterator it (fs::path (folder.getFullPathName().toStdString()),
                                        fs::directory_options::skip_permission_denied, error),
             end;
             ! error && it != end; it.increment (error))
        {
            std::error_code typeError;
            const auto type = it->symlink_status (typeError).type();
            if (typeError)
                continue;
            entries.push_back ({ juce::File (juce::String::fromUTF8 (it->path().string().c_str())),
                                 type == fs::file_type::directory, type == fs::file_type::symlink });
        }
        return entries;
    }

    // The work folders below "Temp": "Temp" / kind / a folder named as an operation names it,
    // each a real folder of the main folder. Anything else there is left as it is; a link is
    // also told of once.
    std::vector<juce::File> repairWorkFolders (const juce::File& mainFolder)
    {
        std::vector<juce::File> found;
        const auto temp = mainFolder.getChildFile ("Temp");
        if (! Journal::liesInsideWithoutLink (mainFolder, temp))
        {
            repairLeaveLinkAlone (temp);
            return found;
        }
        if (! Journal::isRealFolder (temp))
            return found;

        for (const auto& kind : repairListEntries (temp))
        {
            if (kind.isLink)
                repairLeaveLinkAlone (kind.file);
            if (! kind.isFolder)
                continue;
            for (const auto& work : repairListEntries (kind.file))
            {
                if (work.isLink && Journal::isWorkFolderName (work.file.getFileName()))
                    repairLeaveLinkAlone (work.file);
                if (work.isFolder && Journal::isWorkFolderName (work.file.getFileName()))
                    found.push_back (work.file);
            }
        }
        return found;
    }

    void repairOperations (KST_PersistentStore& store, const juce::File& mainFolder, bool sole)
    {
        for (const auto& work : repairWorkFolders (mainFolder))
            repairWorkFolder (store, mainFolder, work, sole);

        // "Temp" and its kinds' folders go when they are empty real folders (a folder that is
        // not empty, or a link, stays as it is).
        const auto temp = mainFolder.getChildFile ("Temp");
        if (! Journal::isRealFolder (temp) || ! Journal::liesInsideWithoutLink (mainFolder, temp))
            return;
        for (const auto& kind : repairListEntries (temp))
            if (kind.isFolder)
                kind.file.deleteFile();
        temp.deleteFile();
    }

    // Every path that the journals of operations still below "Temp" name: those that run, and
    // those that a start could not finish yet. Their files are theirs until the journal goes.
    // Journals in a linked "Temp" count too: nothing is removed there, but what they name is
    // kept.
    std::set<juce::String> repairPathsOfUnfinishedOperations (const juce::File& mainFolder)
    {
        std::set<juce::String> paths;
        const auto temp = mainFolder.getChildFile ("Temp");
        for (const auto& kind : temp.findChildFiles (juce::File::findDirectories, false, "*"))
            for (const auto& work : kind.findChildFiles (juce::File::findDirectories, false, "*"))
            {
                Journal::Contents contents;
                if (! Journal::read (work, contents))
                    continue;
                for (const auto& entry : contents.entries)
                    for (const auto& field : entry.fields)
                        if (field.isNotEmpty() && ! juce::File::isAbsolutePath (field))
                            paths.insert (mainFolder.getChildFile (field).getFullPathName());
            }
        return paths;
    }

    //==========================================================================
    // Staged copies and kept-aside files that no journal accounts for (from operations that
    // keep none, or from earlier versions).
    // The files of folder (and below it, when recursive) whose names satisfy wanted. The
    // names come from the folder listing itself, without asking the file system about each
    // file: a library holds thousands. Links are not followed, nor listed: a folder or file
    // linked into the library lies outside it.
    juce::Array<juce::File> repairListFiles (const juce::File& folder, bool recursive,
                                             const std::function<bool (const std::string&)>& wanted)
    {
        namespace fs = std::filesystem;
        juce::Array<juce::File> found;
        std::error_code error;
        const fs::path root (folder.getFullPathName().toStdString());
        const auto take = [&] (const fs::directory_entry& entry)
        {
            std::error_code typeError;
            const auto name = entry.path().filename().string();
            if (wanted (name) && entry.symlink_status (typeError).type() == fs::file_type::regular && ! typeError)
                found.add (juce::File (juce::String::fromUTF8 (entry.path().string().c_str())));
        };

        const auto options = fs::directory_options::skip_permission_denied;
        if (recursive)
        {
            for (fs::recursive_directory_iterator it (root, options, error), end; ! error && it != end;
                 it.increment (error))
                take (*it);
        }
        else
        {
            for (fs::directory_iterator it (root, options, error), end; ! error && it != end; it.increment (error))
                take (*it);
        }
        return found;
    }

    // The hidden files of folder (and below it, when recursive) that staged copies and kept-aside
    // files could be.
    juce::Array<juce::File> repairHiddenFiles (const juce::File& folder, bool recursive)
    {
        return repairListFiles (folder, recursive,
                                [] (const std::string& name) { return name.size() > 1 && name[0] == '.'; });
    }

    // Staged copies and kept-aside files that no journal accounts for (from operations that
    // keep none, or from earlier versions). What the journal of an operation that is not over
    // names stays, and so does a writer's temporary of it.
    void repairSweepHiddenFiles (const juce::Array<juce::File>& files, const std::set<juce::String>& ofOperations)
    {
        for (const auto& file : files)
        {
            juce::String kind, ownName;
            // A rename's step holds the preset itself (repairInterruptedRenames).
            if (! KST_FileManager::isHiddenSiblingName (file.getFileName(), kind, ownName) || kind == "rename")
                continue;

            const auto original = file.getSiblingFile (ownName);
            if (ofOperations.count (file.getFullPathName()) > 0 || ofOperations.count (original.getFullPathName()) > 0)
                continue;

            // A kept-aside file is all that is left of its original when nothing took its
            // place; otherwise the newer file wins.
            if (kind == "kept" && ! original.exists() && KST_FileManager::moveIntoPlace (file, original))
                continue;
            file.deleteFile();
        }
    }

    // A change of a preset's letter case moves the file to a hidden step name, then onto the
    // new name (the file system may take both names for one). Cut short in between, the step
    // holds the preset, its info already renamed: it takes the new name (the one its info
    // holds, when that differs from the old one in letter case only), else its old name, else
    // a free variant of that; nothing is ever replaced. Under the bank's lock, which the rename
    // holds throughout, so a rename that still runs is left alone.
    void repairInterruptedRenames (const juce::File& patches)
    {
        const auto steps = repairListFiles (patches, true,
                                            [] (const std::string& name) {
            return name.size() > 1 && name[0] == '.' && name.find (".rename-") != std::string::npos;
        });
        for (const auto& step : steps)
        {
            juce::String kind, ownName;
            if (! KST_FileManager::isHiddenSiblingName (step.getFileName(), kind, ownName) || kind != "rename")
                continue;

            const KST_FileManager::FolderLock bankLock (step.getParentDirectory(), repairBankLockTimeoutMs);
            if (bankLock.hasTimedOut() || ! step.existsAsFile())
                continue;

            // Cut short between the second name and the removal of the first (a volume that
            // renames nothing without replacing): the preset is under its old name already.
            const auto original = step.getSiblingFile (ownName);
            if (KST_FileManager::isSameFile (step, original))
            {
                step.deleteFile();
                continue;
            }

            juce::StringArray names;
            if (auto xml = KST_BinaryXml::readFile (step))
                if (auto* info = xml->getChildByName ("info"))
                {
                    const auto renamedTo = info->getStringAttribute ("name") + ".mirl";
                    if (renamedTo.equalsIgnoreCase (ownName) && KST_FileManager::isSafeName (renamedTo))
                        names.add (renamedTo);
                }
            names.add (ownName);

            bool placed = false;
            for (const auto& name : names)
                if (! placed
                    && KST_AtomicFile::moveWithoutReplacing (step, step.getSiblingFile (name))
                           == KST_AtomicFile::MoveOutcome::moved)
                    placed = true;
            if (! placed && KST_FileManager::moveToFreeName (step, step.getParentDirectory(), ownName) == juce::File())
                continue;
            KST_FileManager::flushToDisk (step.getParentDirectory());
        }
    }

#if ! JUCE_WINDOWS
    juce::uint32 repairReadLittle32 (const juce::uint8* p)
    {
        return (juce::uint32) p[0] | ((juce::uint32) p[1] << 8) | ((juce::uint32) p[2] << 16)
               | ((juce::uint32) p[3] << 24);
    }

    bool repairWriteLittle32 (int fd, off_t offset, juce::uint32 value)
    {
        const juce::uint8 bytes[4] = { (juce::uint8) value, (juce::uint8) (value >> 8), (juce::uint8) (value >> 16),
                                       (juce::uint8) (value >> 24) };
        return ::pwrite (fd, bytes, 4, offset) == 4;
    }

    // The header that the recorder writes (the framework's WAV writer, two channels of 24 bits,
    // no metadata): "RIFF", "WAVE", a "JUNK" chunk of 52 bytes that keeps room for a 64-bit
    // header (zeros but for the take's token at its start), a "fmt " chunk of PCM, then the
    // "data" chunk's header; its samples begin at 104. The "RIFF" size counts the data chunk and
    // nothing after it.
    constexpr int recorderHeaderBytes = 104;
    constexpr int recorderFrameBytes = 6;

    bool repairIsRecorderHeader (const juce::uint8* h)
    {
        static const juce::uint8 junkChunk[8] = { 'J', 'U', 'N', 'K', 52, 0, 0, 0 };
        constexpr int tokenEnd = KST_AudioFileRender::takeTokenOffset + KST_AudioFileRender::takeTokenBytes;
        static const juce::uint8 zeros[72 - tokenEnd] = {};
        // PCM, two channels, then (after the rate and the bytes per second) six bytes a frame
        // of 24 bits each sample.
        static const juce::uint8 formatChunk[12] = { 'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 2, 0 };
        static const juce::uint8 frameFormat[4] = { 6, 0, 24, 0 };

        return std::memcmp (h, "RIFF", 4) == 0 && std::memcmp (h + 8, "WAVE", 4) == 0
               && std::memcmp (h + 12, junkChunk, 8) == 0 && std::memcmp (h + tokenEnd, zeros, sizeof (zeros)) == 0
               && std::memcmp (h + 72, formatChunk, 12) == 0 && repairReadLittle32 (h + 84) != 0
               && std::memcmp (h + 92, frameFormat, 4) == 0 && std::memcmp (h + 96, "data", 4) == 0;
    }

    // Whether the bytes from offset to the end of the file are whole chunks (names of four
    // printable characters), as a program that adds tags after the audio writes them.
    bool repairChunksFollow (int fd, juce::int64 offset, juce::int64 size)
    {
        // Far more than tags take; audio that happens to read as so many chunks, ending exactly
        // at the file's end, is left alone too.
        constexpr int maxChunks = 64;
        for (int i = 0; i < maxChunks; ++i)
        {
            if (offset == size)
                return true;
            juce::uint8 chunk[8];
            if (offset + 8 > size)
                return false;
            if (::pread (fd, chunk, 8, (off_t) offset) != 8)
                return true;
            for (int c = 0; c < 4; ++c)
                if (chunk[c] < 0x20 || chunk[c] > 0x7e)
                    return false;
            const auto chunkSize = (juce::int64) repairReadLittle32 (chunk + 4);
            // The last chunk may lack its pad byte.
            if (offset + 8 + chunkSize == size)
                return true;
            offset += 8 + chunkSize + (chunkSize & 1);
        }
        return true;
    }

    // The repair of a marked take, open and locked; false when a write failed. A file that is
    // whole already, or not of the recorder's form, is left as it is.
    bool repairOpenRecording (int fd)
    {
        struct stat info;
        if (::fstat (fd, &info) != 0)
            return false;
        const auto size = (juce::int64) info.st_size;

        juce::uint8 header[recorderHeaderBytes];
        if (size < recorderHeaderBytes || ::pread (fd, header, sizeof (header), 0) != (ssize_t) sizeof (header)
            || ! repairIsRecorderHeader (header))
            return true;

        // Whole (a take finished just before its mark would have gone), or not as the recorder
        // leaves a take: its header counts more than it holds, its sizes are not the
        // recorder's, or it holds tags after the audio.
        const auto dataSize = (juce::int64) repairReadLittle32 (header + 100);
        const auto countedEnd = recorderHeaderBytes + dataSize;
        if (countedEnd >= size || (juce::int64) repairReadLittle32 (header + 4) != countedEnd - 8
            || dataSize % recorderFrameBytes != 0 || repairChunksFollow (fd, countedEnd, size))
            return true;

        const auto dataBytes = (size - recorderHeaderBytes) / recorderFrameBytes * recorderFrameBytes;
        const auto end = recorderHeaderBytes + dataBytes;
        if (end > 0xffffffffLL)
            return true;

        return repairWriteLittle32 (fd, 100, (juce::uint32) dataBytes)
               && repairWriteLittle32 (fd, 4, (juce::uint32) (end - 8)) && ::ftruncate (fd, (off_t) end) == 0
               && ::fsync (fd) == 0;
    }

    bool repairSameFile (const struct stat& a, const struct stat& b)
    {
        return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
    }

    // Removes a mark, unless another file has taken its name since it was read (a recorder's
    // new mark).
    void repairRemoveMark (const juce::File& mark, const struct stat& read)
    {
        struct stat now;
        if (::lstat (mark.getFullPathName().toRawUTF8(), &now) == 0 && repairSameFile (now, read))
            ::unlink (mark.getFullPathName().toRawUTF8());
    }

    // The mark's contents when it is a regular file of the plug-in's form (never through a
    // link, never waiting on a pipe), with its identity in markInfo.
    bool repairReadMark (const juce::File& mark, struct stat& markInfo, KST_AudioFileRender::OpenMark& contents)
    {
        constexpr int maxMarkBytes = 256;
        const int fd = ::open (mark.getFullPathName().toRawUTF8(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return false;
        char text[maxMarkBytes + 1] = {};
        ssize_t length = -1;
        if (::fstat (fd, &markInfo) == 0 && S_ISREG (markInfo.st_mode) && markInfo.st_size <= maxMarkBytes)
            length = ::pread (fd, text, maxMarkBytes, 0);
        ::close (fd);
        return length > 0
               && KST_AudioFileRender::readOpenMarkText (juce::String::fromUTF8 (text, (int) length), contents);
    }

    enum class RepairTakeOutcome
    {
        done, // repaired, whole, or not the take its mark names: the mark is gone
        notAMark, // no mark of the plug-in's form: everything is left as it is
        held, // a recorder writes it now
        failed // a later start tries again
    };

    // Whether the open file is of the recorder's form with the token in its header.
    bool repairHoldsToken (int fd, const juce::uint8 (&token)[KST_AudioFileRender::takeTokenBytes])
    {
        juce::uint8 header[recorderHeaderBytes];
        return ::pread (fd, header, sizeof (header), 0) == (ssize_t) sizeof (header) && repairIsRecorderHeader (header)
               && std::memcmp (header + KST_AudioFileRender::takeTokenOffset, token, sizeof (token)) == 0;
    }

    // The take that a mark names, when the mark is the plug-in's and the file there is still the
    // one the mark names: repaired under its lock, then the mark goes. A mark that carries a token
    // names its take by the token alone, as numbers say nothing either way (a mount may number
    // the take anew; a file copied over its name keeps the inode, a new one may reuse it); one
    // without names it by its numbers. A mark whose take has gone (or become another file) goes
    // too; that other file is left as it is.
    RepairTakeOutcome repairMarkedTake (const juce::File& mark)
    {
        const auto take = KST_AudioFileRender::getTakeOfOpenMark (mark);
        struct stat markInfo;
        KST_AudioFileRender::OpenMark named;
        if (take == juce::File() || ! repairReadMark (mark, markInfo, named))
            return RepairTakeOutcome::notAMark;
        const auto path = take.getFullPathName();

        // Looked at before it is opened: a pipe, a device or a link under the take's name is
        // never opened, nor a file of other numbers under a mark without a token.
        struct stat found;
        if (::lstat (path.toRawUTF8(), &found) != 0)
        {
            if (errno != ENOENT)
                return RepairTakeOutcome::failed;
            repairRemoveMark (mark, markInfo);
            return RepairTakeOutcome::done;
        }
        const bool sameNumbers = (juce::uint64) found.st_dev == named.device
                                 && (juce::uint64) found.st_ino == named.inode;
        if (! S_ISREG (found.st_mode) || (! sameNumbers && ! named.hasToken))
        {
            repairRemoveMark (mark, markInfo);
            return RepairTakeOutcome::done;
        }

        const int fd = ::open (path.toRawUTF8(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return RepairTakeOutcome::failed;

        // A recorder holds its take locked while it writes it; the mark goes under the same
        // lock, so that a recorder that opens the take again meanwhile keeps its new mark.
        auto outcome = RepairTakeOutcome::held;
        struct stat opened;
        if (::fstat (fd, &opened) != 0 || ! repairSameFile (opened, found))
        {
            outcome = RepairTakeOutcome::failed;
        }
        else if (repairTryFlock (fd, LOCK_EX))
        {
            if (named.hasToken && ! repairHoldsToken (fd, named.token))
            {
                repairRemoveMark (mark, markInfo);
                outcome = RepairTakeOutcome::done;
            }
            else
            {
                outcome = repairOpenRecording (fd) ? RepairTakeOutcome::done : RepairTakeOutcome::failed;
                if (outcome == RepairTakeOutcome::done)
                    repairRemoveMark (mark, markInfo);
            }
        }
        ::close (fd);
        return outcome;
    }
#endif

    // The takes that the open marks in "Recordings" (a real folder of the main folder's) name.
    void repairRecordings (const juce::File& recordings)
    {
#if ! JUCE_WINDOWS
        const auto marks = repairListFiles (recordings, false,
                                            [] (const std::string& name) {
            return name.size() > 6 && name[0] == '.' && name.compare (name.size() - 5, 5, ".open") == 0;
        });
        for (const auto& mark : marks)
            repairMarkedTake (mark);
#else
        juce::ignoreUnused (recordings);
#endif
    }
}

//==============================================================================
bool KST_LibraryRepair::repairRecording (const juce::File& take)
{
#if JUCE_WINDOWS
    juce::ignoreUnused (take);
    return true;
#else
    const auto outcome = repairMarkedTake (KST_AudioFileRender::getOpenMark (take));
    return outcome == RepairTakeOutcome::done || outcome == RepairTakeOutcome::notAMark;
#endif
}

void KST_LibraryRepair::repairAbandonedOperations (KST_PersistentStore& store, const juce::File& mainFolder)
{
    // A start that could not share the folder in time, and whose tries in the background ran
    // out, tries once more before each operation.
    {
        auto& state = repairState();
        const juce::ScopedLock sl (state.lock);
        if (repairHoldsFolder (mainFolder))
            repairShareNow();
    }
    repairOperations (store, mainFolder, false);
}

void KST_LibraryRepair::repairNow (KST_PersistentStore& store, const juce::File& mainFolder)
{
    if (! mainFolder.isDirectory())
        return;

    const bool sole = repairTakeInstanceLock (mainFolder);
    repairOperations (store, mainFolder, sole);

    // The library's folders are tidied only where they are the main folder's own: a linked
    // one (samples kept on another disk) lies outside it.
    const auto ownFolder = [&mainFolder] (const char* name)
    {
        const auto folder = mainFolder.getChildFile (name);
        return Journal::liesInsideWithoutLink (mainFolder, folder) ? folder : juce::File();
    };
    const auto patches = ownFolder ("Patches"), samples = ownFolder ("Samples"), recordings = ownFolder ("Recordings");
    if (patches != juce::File())
        repairInterruptedRenames (patches);

    if (sole)
    {
        // Listed before the journals are read: an operation notes each file in its journal
        // before it makes it, so one that runs (in a process this start cannot see) and made a
        // file listed here names it in a journal read after.
        juce::Array<juce::File> hidden;
        hidden.addArray (repairHiddenFiles (mainFolder, false));
        for (const auto& [folder, recursive] :
             { std::pair { patches, true }, std::pair { samples, true }, std::pair { recordings, false } })
            if (folder != juce::File())
                hidden.addArray (repairHiddenFiles (folder, recursive));
        repairSweepHiddenFiles (hidden, repairPathsOfUnfinishedOperations (mainFolder));

        if (recordings != juce::File())
            repairRecordings (recordings);
        repairReleaseToShared();
    }
}

void KST_LibraryRepair::atFirstOpen (KST_PersistentStore& store, const juce::File& mainFolder)
{
    {
        auto& state = repairState();
        const juce::ScopedLock sl (state.lock);
        // The repair takes the folder's file first; the database it reads may be opened again
        // meanwhile, which then finds the folder taken.
        if (repairHoldsFolder (mainFolder))
            return;
#if JUCE_WINDOWS
        state.repairedFolders.insert (mainFolder.getFullPathName());
#endif
    }
    repairNow (store, mainFolder);
}

void KST_LibraryRepair::atStoreEnd()
{
    auto& state = repairState();
    const juce::ScopedLock sl (state.lock);
    state.repairedFolders.clear();
#if ! JUCE_WINDOWS
    if (state.fd >= 0)
        ::close (state.fd); // also ends the lock
    state.fd = -1;
    state.holding = false;
#endif
}
