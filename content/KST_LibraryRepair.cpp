#include "content/KST_LibraryRepair.h"

#include "content/KST_BinaryXml.h"
#include "content/KST_FileManager.h"
#include "content/KST_OperationJournal.h"
#include "content/KST_PersistentStore.h"
#include "core/framework/KST_AtomicFile.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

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

    struct RepairProcessState
    {
        juce::CriticalSection lock;
        juce::StringArray repairedFolders; // where no lock file is held
        juce::String lockedFolder;
        int fd = -1;
    };

    RepairProcessState& repairState()
    {
        static RepairProcessState state;
        return state;
    }

    // True when this process holds the main folder's ".instances" file, as a start there
    // leaves it (with the state's lock held). The file stays open, so its identity cannot pass
    // to a file made later: a folder removed and made again under the same name is another one.
    bool repairHoldsFolder (const juce::File& mainFolder)
    {
        auto& state = repairState();
#if JUCE_WINDOWS
        return state.repairedFolders.contains (mainFolder.getFullPathName());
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

    // Shared, waiting (bounded) while another start holds the folder exclusively.
    void repairShareInstanceLock (int fd)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (instanceLockWaitMs);
        while (! repairTryFlock (fd, LOCK_SH) && errno == EWOULDBLOCK && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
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
                               O_RDWR | O_CREAT | O_CLOEXEC, 0644);
            state.lockedFolder = mainFolder.getFullPathName();
        }
        if (state.fd < 0)
            return false;
        if (repairTryFlock (state.fd, LOCK_EX))
            return true;
        // A failed conversion may have given up the shared lock: it is taken again.
        repairShareInstanceLock (state.fd);
        return false;
#endif
    }

    void repairReleaseToShared()
    {
#if ! JUCE_WINDOWS
        auto& state = repairState();
        const juce::ScopedLock sl (state.lock);
        if (state.fd >= 0)
            repairShareInstanceLock (state.fd);
#endif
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

    bool repairUndoReplace (const juce::File& mainFolder, const Journal::Entry& entry)
    {
        const auto target = Journal::resolve (mainFolder, entry.fields[0]);
        const auto staged = Journal::resolve (mainFolder, entry.fields[1]);
        const auto aside = Journal::resolve (mainFolder, entry.fields[2]);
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
        const auto destination = Journal::resolve (mainFolder, entry.fields[0]);
        const auto staged = Journal::resolve (mainFolder, entry.fields[2]);
        if (destination == juce::File() || staged == juce::File())
            return;

        if (staged.exists())
        {
            staged.deleteFile();
            return;
        }

        // The name it got is one of name, "name(2)", ...; the file is the staged one.
        const auto stem = juce::File (destination.getChildFile (entry.fields[1])).getFileNameWithoutExtension();
        for (const auto& file : destination.findChildFiles (juce::File::findFiles, false, "*"))
            if (file.getFileName().startsWith (stem) && Journal::identityOf (file) == entry.fields[3])
                file.deleteFile();
    }

    // Applies one journal; false when it must wait for a later start.
    // A staged copy, and the writer's temporary of it where the copy was cut short before it
    // took its staged name (the journal knows only that name; the temporary's is made from it).
    void repairRemoveStaged (const juce::File& staged)
    {
        staged.deleteFile();
        for (const auto& temporary :
             staged.getParentDirectory().findChildFiles (juce::File::findFiles, false,
                                                         "." + staged.getFileName() + ".part-*"))
            if (KST_AtomicFile::isTemporaryName (temporary.getFileName()))
                temporary.deleteFile();
    }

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
                if (entry.type == "replace")
                    Journal::resolve (mainFolder, entry.fields[2]).deleteFile();
                else if (entry.type == "stage")
                    repairRemoveStaged (Journal::resolve (mainFolder, entry.fields[0]));
                else if (entry.type == "free")
                    Journal::resolve (mainFolder, entry.fields[2]).deleteFile();
            }

            // What an import does after its commit.
            const auto thirdParty = workFolder.getChildFile ("ThirdParty");
            if (thirdParty.isDirectory())
                thirdParty.copyDirectoryTo (mainFolder.getChildFile ("ThirdParty"));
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
                repairRemoveStaged (Journal::resolve (mainFolder, entry.fields[0]));
            }
            else if (entry.type == "folder" && entry.fields.size() >= 1)
            {
                KST_FileManager::removeFolderIfEmpty (Journal::resolve (mainFolder, entry.fields[0]));
            }
        }
        return true;
    }

    // One work folder below "Temp"; false when it stays.
    bool repairWorkFolder (KST_PersistentStore& store, const juce::File& mainFolder, const juce::File& workFolder,
                           bool sole)
    {
        // Held by its running operation, or by another start that repairs it now.
        const KST_FileManager::FolderLock lock (workFolder, 0);
        if (lock.hasTimedOut())
            return false;

        Journal::Contents contents;
        const bool hasJournal = Journal::read (workFolder, contents);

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

        workFolder.getChildFile (Journal::journalFileName).deleteFile();
        workFolder.deleteRecursively();
        return true;
    }

    void repairOperations (KST_PersistentStore& store, const juce::File& mainFolder, bool sole)
    {
        const auto temp = mainFolder.getChildFile ("Temp");
        if (! temp.isDirectory())
            return;

        for (const auto& kindFolder : temp.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
        {
            if (! kindFolder.isDirectory())
            {
                if (sole)
                    kindFolder.deleteFile();
                continue;
            }

            for (const auto& item : kindFolder.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
            {
                if (item.isDirectory())
                    repairWorkFolder (store, mainFolder, item, sole);
                else if (sole)
                    item.deleteFile();
            }
            kindFolder.deleteFile(); // only when empty
        }
        temp.deleteFile(); // only when empty
    }

    //==========================================================================
    // Staged copies and kept-aside files that no journal accounts for (from operations that
    // keep none, or from earlier versions).
    // The files of folder (and below it, when recursive) whose names satisfy wanted. The
    // names come from the folder listing itself, without asking the file system about each
    // file: a library holds thousands. Links are not followed: a folder linked into the library
    // lies outside it.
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
            if (wanted (name) && entry.is_regular_file (typeError) && ! typeError)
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

    // Staged copies and kept-aside files that no journal accounts for (from operations that
    // keep none, or from earlier versions).
    void repairSweepHiddenFiles (const juce::File& folder, bool recursive)
    {
        const auto files = repairListFiles (folder, recursive,
                                            [] (const std::string& name) { return name.size() > 1 && name[0] == '.'; });
        for (const auto& file : files)
        {
            juce::String kind, ownName;
            // A rename's step holds the preset itself (repairInterruptedRenames).
            if (! KST_FileManager::isHiddenSiblingName (file.getFileName(), kind, ownName) || kind == "rename")
                continue;

            const auto original = file.getSiblingFile (ownName);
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

    void repairRecordings (const juce::File& mainFolder)
    {
        const auto files = repairListFiles (mainFolder.getChildFile ("Recordings"), false,
                                            [] (const std::string& name) {
            return name.size() > 4 && name[0] != '.' && name.compare (name.size() - 4, 4, ".wav") == 0;
        });
        for (const auto& file : files)
            KST_LibraryRepair::repairRecording (file);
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
    // no metadata): "RIFF", "WAVE", a "JUNK" chunk of 52 zeros that keeps room for a 64-bit
    // header, a "fmt " chunk of PCM, then the "data" chunk's header; its samples begin at 104.
    // The "RIFF" size counts the data chunk and nothing after it.
    constexpr int recorderHeaderBytes = 104;
    constexpr int recorderFrameBytes = 6;

    bool repairIsRecorderHeader (const juce::uint8* h)
    {
        static const juce::uint8 junkChunk[8] = { 'J', 'U', 'N', 'K', 52, 0, 0, 0 };
        static const juce::uint8 zeros[52] = {};
        // PCM, two channels, then (after the rate and the bytes per second) six bytes a frame
        // of 24 bits each sample.
        static const juce::uint8 formatChunk[12] = { 'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 2, 0 };
        static const juce::uint8 frameFormat[4] = { 6, 0, 24, 0 };

        return std::memcmp (h, "RIFF", 4) == 0 && std::memcmp (h + 8, "WAVE", 4) == 0
               && std::memcmp (h + 12, junkChunk, 8) == 0 && std::memcmp (h + 20, zeros, 52) == 0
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

    // The repair of an open, locked recording; see repairRecording.
    bool repairOpenRecording (int fd)
    {
        struct stat info;
        if (::fstat (fd, &info) != 0)
            return false;
        const auto size = (juce::int64) info.st_size;

        juce::uint8 header[recorderHeaderBytes];
        if (size < recorderHeaderBytes || ::pread (fd, header, sizeof (header), 0) != (ssize_t) sizeof (header)
            || ! repairIsRecorderHeader (header))
            return false;

        // A take that the recorder finished, or any file it did not leave unfinished: its
        // header counts all it holds, or its sizes are not the recorder's, or it holds tags
        // after the audio.
        const auto dataSize = (juce::int64) repairReadLittle32 (header + 100);
        const auto countedEnd = recorderHeaderBytes + dataSize;
        if (countedEnd >= size)
            return countedEnd == size;
        if ((juce::int64) repairReadLittle32 (header + 4) != countedEnd - 8 || dataSize % recorderFrameBytes != 0
            || repairChunksFollow (fd, countedEnd, size))
            return false;

        const auto dataBytes = (size - recorderHeaderBytes) / recorderFrameBytes * recorderFrameBytes;
        const auto end = recorderHeaderBytes + dataBytes;
        if (end > 0xffffffffLL)
            return false;

        return repairWriteLittle32 (fd, 100, (juce::uint32) dataBytes)
               && repairWriteLittle32 (fd, 4, (juce::uint32) (end - 8)) && ::ftruncate (fd, (off_t) end) == 0
               && ::fsync (fd) == 0;
    }
#endif
}

//==============================================================================
bool KST_LibraryRepair::repairRecording (const juce::File& wav)
{
#if JUCE_WINDOWS
    juce::ignoreUnused (wav);
    return false;
#else
    const int fd = ::open (wav.getFullPathName().toRawUTF8(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return false;

    // A recorder holds its file locked while it writes it.
    bool repaired = false;
    if (repairTryFlock (fd, LOCK_EX))
        repaired = repairOpenRecording (fd);
    ::close (fd);
    return repaired;
#endif
}

void KST_LibraryRepair::repairAbandonedOperations (KST_PersistentStore& store, const juce::File& mainFolder)
{
    repairOperations (store, mainFolder, false);
}

void KST_LibraryRepair::repairNow (KST_PersistentStore& store, const juce::File& mainFolder)
{
    if (! mainFolder.isDirectory())
        return;

    const bool sole = repairTakeInstanceLock (mainFolder);
    repairOperations (store, mainFolder, sole);
    repairInterruptedRenames (mainFolder.getChildFile ("Patches"));

    if (sole)
    {
        repairSweepHiddenFiles (mainFolder, false);
        repairSweepHiddenFiles (mainFolder.getChildFile ("Patches"), true);
        repairSweepHiddenFiles (mainFolder.getChildFile ("Samples"), true);
        repairSweepHiddenFiles (mainFolder.getChildFile ("Recordings"), false);
        repairRecordings (mainFolder);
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
        state.repairedFolders.add (mainFolder.getFullPathName());
#endif
    }
    repairNow (store, mainFolder);
}
