#include "content/KST_OperationJournal.h"

#include "core/framework/KST_GuardedRead.h"

#include <cerrno>

#if ! JUCE_WINDOWS
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace
{
    const juce::String journalHeader { "tolvane-journal 1" };

    // How long a new work folder waits for its own lock, which a repair that looks at the
    // folder holds for a moment.
    constexpr int journalLockTimeoutMs = 2000;

    // True when the file itself (not what it may point to) is a symbolic link.
    bool journalIsLink (const juce::File& file)
    {
#if JUCE_WINDOWS
        return file.isSymbolicLink();
#else
        struct stat info;
        return ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISLNK (info.st_mode);
#endif
    }

    juce::String escapeJournalField (const juce::String& text)
    {
        return text.replace ("\\", "\\\\").replace ("\t", "\\t").replace ("\n", "\\n").replace ("\r", "\\r");
    }

    juce::String unescapeJournalField (const juce::String& text)
    {
        juce::String result;
        for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        {
            auto c = *p;
            if (c == '\\')
            {
                auto next = p;
                ++next;
                if (! next.isEmpty())
                {
                    p = next;
                    c = *p;
                    c = c == 't'   ? (juce::juce_wchar) '\t'
                        : c == 'n' ? (juce::juce_wchar) '\n'
                        : c == 'r' ? (juce::juce_wchar) '\r'
                                   : c;
                }
            }
            result += juce::String::charToString (c);
        }
        return result;
    }

    juce::String journalBootId()
    {
#if JUCE_LINUX
        return juce::File ("/proc/sys/kernel/random/boot_id").loadFileAsString().trim();
#else
        return {};
#endif
    }

    // When the process started, in the kernel's clock ticks since the boot; 0 when unknown.
    juce::int64 journalProcessStart (juce::int64 pid)
    {
#if JUCE_LINUX
        const auto stat = juce::File ("/proc/" + juce::String (pid) + "/stat").loadFileAsString();
        // The command name, in parentheses, may hold spaces; the fields after it do not.
        const auto afterName = stat.fromLastOccurrenceOf (")", false, false);
        juce::StringArray fields;
        fields.addTokens (afterName, " ", {});
        fields.removeEmptyStrings();
        // The start time is the 22nd field of the line, the 20th after the name.
        return fields.size() > 19 ? fields[19].getLargeIntValue() : 0;
#else
        juce::ignoreUnused (pid);
        return 0;
#endif
    }

    juce::int64 journalOwnPid()
    {
#if JUCE_WINDOWS
        return 0;
#else
        return (juce::int64)::getpid();
#endif
    }
}

//==============================================================================
KST_OperationJournal::KST_OperationJournal (const juce::String& kind)
{
    auto* files = KST_FileManager::getInstance();
    if (files == nullptr)
        return;

    mainFolder = files->getMainFolder();
    base = mainFolder.getChildFile ("Temp").getChildFile (kind);

    for (int attempt = 0; attempt < 5 && folder == juce::File(); ++attempt)
    {
        const auto candidate = base.getChildFile (juce::Uuid().toString());
        if (candidate.createDirectory().wasOk() && candidate.isDirectory())
            folder = candidate;
    }
    if (folder == juce::File())
        return;

    // Held for the operation's life: a repair in another instance leaves a locked folder alone.
    // One that looked at the new folder first (and, finding no journal, may have removed it)
    // is waited for; the journal then cannot be written into a folder that is gone.
    lock = std::make_unique<KST_FileManager::FolderLock> (folder, journalLockTimeoutMs);
    journal = folder.getChildFile (journalFileName);
    if (lock->hasTimedOut())
        return;

    const auto pid = journalOwnPid();
    pending << journalHeader << "\n";
    pending << "owner\t" << escapeJournalField (juce::SystemStats::getComputerName()) << "\t"
            << escapeJournalField (journalBootId()) << "\t" << juce::String (pid) << "\t"
            << juce::String (journalProcessStart (pid)) << "\n";
    valid = writePending() && KST_FileManager::flushToDisk (folder);
}

KST_OperationJournal::~KST_OperationJournal()
{
    if (folder == juce::File())
        return;

    // The journal first: a folder left without one holds nothing that needs repairing. The
    // folder is this operation's own; links in it are removed, never followed.
    journal.deleteFile();
    if (isRealFolder (folder))
        folder.deleteRecursively (false);
    lock.reset();

    // "Temp" and the kind's folder are shared by every instance and host, so they are removed
    // only when empty (removing a folder that is not empty fails and leaves it as it is); a
    // link there (to a folder of the user's) stays, and so does what lies in the folder it
    // names, as neither was made here.
    for (auto shared : { base, base.getParentDirectory() })
        if (isRealFolder (shared) && liesInsideWithoutLink (mainFolder, shared))
            shared.deleteFile();
}

juce::String KST_OperationJournal::relative (const juce::File& file) const
{
    if (! file.isAChildOf (mainFolder))
        return {};
    return file.getRelativePathFrom (mainFolder);
}

juce::File KST_OperationJournal::resolve (const juce::File& main, const juce::String& relativePath, bool* throughLink)
{
    if (throughLink != nullptr)
        *throughLink = false;
    if (relativePath.isEmpty() || juce::File::isAbsolutePath (relativePath) || relativePath.startsWithChar ('~'))
        return {};

    juce::StringArray parts;
    parts.addTokens (relativePath, "/", {});
    for (const auto& part : parts)
        if (part.isEmpty() || part == "." || part == "..")
            return {};

    const auto file = main.getChildFile (relativePath);
    if (! file.isAChildOf (main))
        return {};
    if (! liesInsideWithoutLink (main, file))
    {
        if (throughLink != nullptr)
            *throughLink = true;
        return {};
    }
    return file;
}

bool KST_OperationJournal::liesInsideWithoutLink (const juce::File& main, const juce::File& file)
{
    if (! file.isAChildOf (main))
        return false;
    for (auto part = file; part != main; part = part.getParentDirectory())
        if (journalIsLink (part))
            return false;
    return true;
}

bool KST_OperationJournal::isRealFolder (const juce::File& folder)
{
    return folder.isDirectory() && ! journalIsLink (folder);
}

bool KST_OperationJournal::isWorkFolderName (const juce::String& name)
{
    // juce::Uuid::toString: 32 hexadecimal digits.
    return name.length() == 32 && name.containsOnly ("0123456789abcdef");
}

juce::String KST_OperationJournal::identityOf (const juce::File& file)
{
    return juce::String ((juce::int64) file.getFileIdentifier());
}

bool KST_OperationJournal::note (const juce::String& type, const juce::StringArray& fields)
{
    if (! valid)
        return false;

    pending << type;
    for (const auto& field : fields)
        pending << "\t" << escapeJournalField (field);
    pending << "\n";
    return writePending();
}

bool KST_OperationJournal::writePending()
{
    if (pending.isEmpty())
        return true;

    const auto* bytes = pending.toRawUTF8();
    const auto size = pending.getNumBytesAsUTF8();
    bool written = false;

#if JUCE_WINDOWS
    {
        juce::FileOutputStream out (journal);
        written = out.openedOk() && out.write (bytes, size);
        out.flush();
        written = written && out.getStatus().wasOk();
    }
#else
    const int fd = ::open (journal.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0)
    {
        size_t done = 0;
        while (done < size)
        {
            const auto n = ::write (fd, bytes + done, size - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += (size_t) n;
        }
        written = ::close (fd) == 0 && done == size;
    }
#endif

    pending.clear();
    // Once a note is lost the journal no longer tells the whole story: nothing more is done.
    if (written && KST_FileManager::flushToDisk (journal))
        return true;
    valid = false;
    return false;
}

bool KST_OperationJournal::willMakeFolder (const juce::File& folderToMake)
{
    const auto path = relative (folderToMake);
    return path.isNotEmpty() && note ("folder", { path });
}

bool KST_OperationJournal::willStage (const juce::Array<juce::File>& stagedFiles)
{
    if (stagedFiles.isEmpty())
        return valid;

    for (const auto& staged : stagedFiles)
    {
        const auto path = relative (staged);
        if (path.isEmpty())
            return false;
        pending << "stage\t" << escapeJournalField (path) << "\n";
    }
    return valid && writePending();
}

bool KST_OperationJournal::willReplace (const juce::File& target, const juce::File& staged, const juce::File& aside)
{
    const auto t = relative (target), s = relative (staged), a = relative (aside);
    return t.isNotEmpty() && s.isNotEmpty() && a.isNotEmpty() && staged.existsAsFile()
           && note ("replace", { t, s, a, identityOf (staged) });
}

bool KST_OperationJournal::willPlaceUnderFreeName (const juce::File& staged, const juce::File& destination,
                                                   const juce::String& name)
{
    const auto s = relative (staged), d = relative (destination);
    return s.isNotEmpty() && d.isNotEmpty() && staged.existsAsFile()
           && note ("free", { d, name, s, identityOf (staged) });
}

void KST_OperationJournal::rowAdded (const juce::String& uuid)
{
    pending << "row-add\t" << escapeJournalField (uuid) << "\n";
}

void KST_OperationJournal::rowMoved (const juce::String& uuid, const juce::String& oldPath, const juce::String& newPath)
{
    pending << "row-move\t" << escapeJournalField (uuid) << "\t" << escapeJournalField (oldPath) << "\t"
            << escapeJournalField (newPath) << "\n";
}

void KST_OperationJournal::tagAdded (const juce::String& tag)
{
    pending << "tag\t" << escapeJournalField (tag) << "\n";
}

bool KST_OperationJournal::placed()
{
    return note ("placed", {});
}

bool KST_OperationJournal::committed()
{
    return note ("committed", {});
}

//==============================================================================
bool KST_OperationJournal::Contents::has (const juce::String& type) const
{
    for (const auto& entry : entries)
        if (entry.type == type)
            return true;
    return false;
}

bool KST_OperationJournal::read (const juce::File& workFolder, Contents& contents)
{
    contents = {};
    const auto file = workFolder.getChildFile (journalFileName);
    juce::MemoryBlock data;
    const auto outcome = KST_GuardedRead::readWhole (file, maxJournalBytes, data);
    if (outcome != KST_GuardedRead::Outcome::opened)
    {
        // Not a journal an operation wrote (a pipe, a device, a folder, far too large): what
        // it belongs to is not the plug-in's to judge.
        contents.refused = outcome != KST_GuardedRead::Outcome::missing;
        return false;
    }

    const auto text = juce::String::createStringFromData (data.getData(), (int) data.getSize());
    juce::StringArray lines;
    lines.addTokens (text, "\n", {});
    // The last line is whole only when the text ends with its line break.
    if (! text.endsWithChar ('\n') && ! lines.isEmpty())
        lines.remove (lines.size() - 1);
    if (lines.isEmpty() || lines[0] != journalHeader)
        return false;

    for (int i = 1; i < lines.size(); ++i)
    {
        if (lines[i].isEmpty())
            continue;
        juce::StringArray fields;
        fields.addTokens (lines[i], "\t", {});
        for (auto& field : fields)
            field = unescapeJournalField (field);

        const auto type = fields[0];
        fields.remove (0);
        if (type == "owner" && fields.size() >= 4)
        {
            contents.hasOwner = true;
            contents.host = fields[0];
            contents.boot = fields[1];
            contents.pid = fields[2].getLargeIntValue();
            contents.start = fields[3].getLargeIntValue();
        }
        else
        {
            contents.entries.add ({ type, fields });
        }
    }
    return true;
}

bool KST_OperationJournal::isOwnerRunning (const Contents& contents)
{
    if (! contents.hasOwner)
        return false;

    // Another machine's process (a shared home folder) cannot be asked.
    if (contents.host != juce::SystemStats::getComputerName())
        return true;
    if (contents.boot != journalBootId())
        return false;

#if JUCE_WINDOWS
    return contents.pid == journalOwnPid();
#elif JUCE_LINUX
    // A process id is reused; with its start time it names one process.
    return contents.pid > 0 && contents.start != 0 && journalProcessStart (contents.pid) == contents.start;
#else
    return contents.pid > 0 && (::kill ((pid_t) contents.pid, 0) == 0 || errno == EPERM);
#endif
}
