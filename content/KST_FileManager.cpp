#include "content/KST_FileManager.h"

#include "content/KST_ContentNotices.h"
#include "core/framework/KST_AtomicFile.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#if ! JUCE_WINDOWS
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <chrono>
#include <thread>

namespace
{
    const char* const pluginName = "Tolvane";

    juce::CriticalSection& singletonLock()
    {
        static juce::CriticalSection lock;
        return lock;
    }

    std::atomic<KST_FileManager*> instance { nullptr };
    bool creatingInstance = false;

    juce::File resolveMainFolder()
    {
        const auto* fromEnvironment = std::getenv ("TOLVANE_INSTALLDIR");
        if (fromEnvironment != nullptr && *fromEnvironment != 0)
            return juce::File (juce::String::fromUTF8 (fromEnvironment));

#if JUCE_WINDOWS
        const juce::String fallback = juce::String ("C:\\Program Files\\KST\\") + pluginName;
        auto path = juce::WindowsRegistry::getValue (juce::String ("HKEY_LOCAL_MACHINE\\Software\\KST\\") + pluginName
                                                         + "\\installdir",
                                                     fallback);
        return juce::File (path.isEmpty() ? fallback : path);
#elif JUCE_MAC
        return juce::File (juce::String ("/Library/Application Support/KST/") + pluginName);
#else
        const auto* dataHome = std::getenv ("XDG_DATA_HOME");
        // The base directory specification asks to ignore relative paths here.
        if (dataHome != nullptr && *dataHome == '/')
            return juce::File (juce::String::fromUTF8 (dataHome)).getChildFile ("KST").getChildFile (pluginName);

        return juce::File::getSpecialLocation (juce::File::userHomeDirectory)
            .getChildFile (".local/share/KST")
            .getChildFile (pluginName);
#endif
    }
}

namespace
{
    // How long a listing waits for a folder's lock before it leaves the names there for the
    // next listing: as long as a save waits for its bank.
    constexpr int namesLockTimeoutMs = 2000;

    // The length of the valid UTF-8 sequence at p (overlong forms, surrogates and code points
    // above U+10FFFF are not valid), or 0.
    int namesValidSequenceLength (const juce::uint8* p, size_t available)
    {
        const auto continuation = [&] (size_t i, juce::uint8 low = 0x80, juce::uint8 high = 0xbf)
        { return i < available && p[i] >= low && p[i] <= high; };

        const auto lead = p[0];
        if (lead < 0x80)
            return 1;
        if (lead >= 0xc2 && lead <= 0xdf)
            return continuation (1) ? 2 : 0;
        if (lead >= 0xe0 && lead <= 0xef)
        {
            const auto low = lead == 0xe0 ? 0xa0 : 0x80, high = lead == 0xed ? 0x9f : 0xbf;
            return continuation (1, (juce::uint8) low, (juce::uint8) high) && continuation (2) ? 3 : 0;
        }
        if (lead >= 0xf0 && lead <= 0xf4)
        {
            const auto low = lead == 0xf0 ? 0x90 : 0x80, high = lead == 0xf4 ? 0x8f : 0xbf;
            return continuation (1, (juce::uint8) low, (juce::uint8) high) && continuation (2) && continuation (3) ? 4
                                                                                                                   : 0;
        }
        return 0;
    }

    bool namesIsValidUtf8 (const std::string& name)
    {
        const auto* bytes = reinterpret_cast<const juce::uint8*> (name.data());
        for (size_t i = 0; i < name.size();)
        {
            const auto length = namesValidSequenceLength (bytes + i, name.size() - i);
            if (length == 0)
                return false;
            i += (size_t) length;
        }
        return true;
    }

    // Windows-1252, which most names from other systems are in; its five undefined bytes
    // become U+FFFD.
    juce::juce_wchar namesWindows1252 (juce::uint8 byte)
    {
        static constexpr juce::juce_wchar high[32] = {
            0x20ac, 0xfffd, 0x201a, 0x0192, 0x201e, 0x2026, 0x2020, 0x2021, 0x02c6, 0x2030, 0x0160,
            0x2039, 0x0152, 0xfffd, 0x017d, 0xfffd, 0xfffd, 0x2018, 0x2019, 0x201c, 0x201d, 0x2022,
            0x2013, 0x2014, 0x02dc, 0x2122, 0x0161, 0x203a, 0x0153, 0xfffd, 0x017e, 0x0178,
        };
        return byte >= 0x80 && byte < 0xa0 ? high[byte - 0x80] : (juce::juce_wchar) byte;
    }

    bool namesHasPresetExtension (const std::string& name)
    {
        // Compared as bytes: the rest of the name need not be UTF-8. Any letter case, as the
        // listing's pattern takes it.
        if (name.size() <= 5)
            return false;
        const char* extension = ".mirl";
        for (size_t i = 0; i < 5; ++i)
            if (std::tolower ((unsigned char) name[name.size() - 5 + i]) != extension[i])
                return false;
        return true;
    }
}

juce::File KST_FileManager::currentPatchesFolder()
{
    auto* files = getInstance();
    return files != nullptr ? files->getPatchesFolder() : juce::File();
}

juce::File KST_FileManager::currentSamplesFolder()
{
    auto* files = getInstance();
    return files != nullptr ? files->getSamplesFolder() : juce::File();
}

KST_FileManager* KST_FileManager::getInstance()
{
    if (auto* existing = instance.load())
        return existing;

    const juce::ScopedLock sl (singletonLock());

    if (instance.load() == nullptr)
    {
        if (creatingInstance)
            return nullptr;

        creatingInstance = true;
        instance.store (new KST_FileManager());
        creatingInstance = false;
    }

    return instance.load();
}

KST_FileManager::KST_FileManager()
{
    reloadLocations();
}

KST_FileManager::~KST_FileManager()
{
    auto* self = this;
    instance.compare_exchange_strong (self, nullptr);
}

void KST_FileManager::reloadLocations()
{
    const auto main = resolveMainFolder();

    // The locations are still handed out when a folder cannot be made, and later reads and
    // writes in them fail where they are attempted; the user is told once where the main
    // folder is and that it cannot be used.
    if (main.getFullPathName().isEmpty() || ! main.exists())
        main.createDirectory();

    const auto patches = main.getChildFile ("Patches");
    if (! patches.exists())
        patches.createDirectory();

    const auto samples = main.getChildFile ("Samples");
    if (! samples.exists())
    {
        samples.createDirectory();
        samples.getChildFile ("Imported").createDirectory();
    }

    {
        const juce::ScopedLock sl (locationLock);
        mainFolder = main;
        patchesFolder = patches;
        samplesFolder = samples;
    }
    tellWhenMainFolderUnusable();
}

bool KST_FileManager::tellWhenMainFolderUnusable() const
{
    const auto main = getMainFolder();
    const auto path = main.getFullPathName();
    if (! main.isDirectory())
    {
        KST_ContentNotices::tellOnce ("main-folder", "We were not able to make the folder \"" + path
                                                         + "\", where Tolvane keeps its presets, samples, settings "
                                                           "and recordings, so nothing can be saved.");
        return true;
    }

    // Its own folders could not be made there, or a read-only volume (which turns even an
    // administrator away) holds it.
#if ! JUCE_WINDOWS
    const bool writable = ::access (path.toRawUTF8(), W_OK) == 0;
#else
    const bool writable = true;
#endif
    if (writable && getPatchesFolder().isDirectory() && getSamplesFolder().isDirectory())
        return false;

    KST_ContentNotices::tellOnce ("main-folder", "We were not able to write in the folder \"" + path
                                                     + "\", where Tolvane keeps its presets, samples, settings "
                                                       "and recordings, so nothing can be saved.");
    return true;
}

juce::File KST_FileManager::getMainFolder() const
{
    const juce::ScopedLock sl (locationLock);
    return mainFolder;
}

juce::File KST_FileManager::getPatchesFolder() const
{
    const juce::ScopedLock sl (locationLock);
    return patchesFolder;
}

juce::File KST_FileManager::getSamplesFolder() const
{
    const juce::ScopedLock sl (locationLock);
    return samplesFolder;
}

juce::File KST_FileManager::getBonusSamplesFolder() const
{
    return getMainFolder().getChildFile ("Bonus Samples");
}

juce::File KST_FileManager::getRecordingsFolder() const
{
    const auto folder = getMainFolder().getChildFile ("Recordings");
    if (folder.getFullPathName().isEmpty() || ! folder.exists())
        folder.createDirectory();
    return folder;
}

juce::File KST_FileManager::getSamplesSubfolder (const juce::String& tagName) const
{
    const auto folder = getSamplesFolder().getChildFile (tagName);
    folder.createDirectory();
    return folder;
}

juce::File KST_FileManager::getDatabaseFile() const
{
    return getMainFolder().getChildFile (juce::String (pluginName) + ".db");
}

juce::StringArray KST_FileManager::getSearchRoots() const
{
    // The Patches path is read as a search path: ";" separates roots, double quotes protect
    // separators. An ordinary path is exactly one root.
    juce::StringArray roots;
    roots.addTokens (getPatchesFolder().getFullPathName(), ";", "\"");
    roots.trim();
    roots.removeEmptyStrings();
    for (auto& root : roots)
        root = root.unquoted();
    return roots;
}

juce::StringArray KST_FileManager::getBankNames() const
{
    juce::StringArray names;
    for (const auto& root : getSearchRoots())
        giveValidNames (juce::File (root));
    for (const auto& root : getSearchRoots())
        for (const auto& folder : juce::File (root).findChildFiles (juce::File::findDirectories, true, "*"))
            names.add (folder.getFileName());

    // The walk order of the file system is not stable; ties of the natural order are broken
    // by the exact text so that the list is the same on every run.
    std::sort (names.begin(), names.end(),
               [] (const juce::String& a, const juce::String& b)
               {
        const int natural = a.compareNatural (b);
        return natural != 0 ? natural < 0 : a.compare (b) < 0;
    });
    return names;
}

juce::StringArray KST_FileManager::findPresetFiles() const
{
    juce::Array<juce::File> found;
    for (const auto& root : getSearchRoots())
        giveValidNames (juce::File (root));
    for (const auto& root : getSearchRoots())
        found.addArray (juce::File (root).findChildFiles (juce::File::findFiles, true, "*.mirl"));

    // Sorted first so that, of two files with the same name, the same one wins on every run.
    juce::StringArray paths;
    for (const auto& f : found)
        paths.add (f.getFullPathName());
    std::sort (paths.begin(), paths.end(),
               [] (const juce::String& a, const juce::String& b) { return a.compare (b) < 0; });

    std::map<juce::String, juce::String> byName;
    for (const auto& path : paths)
        byName[juce::File (path).getFileName()] = path;

    juce::StringArray result;
    for (const auto& entry : byName)
        result.add (entry.second);
    return result;
}

juce::String KST_FileManager::validNameFromBytes (const char* bytes, size_t numBytes)
{
    const auto* p = reinterpret_cast<const juce::uint8*> (bytes);
    // A preset's extension stays, and room is left for a number: "(999)".
    const bool preset = namesHasPresetExtension (std::string (bytes, numBytes));
    const size_t stemBytes = preset ? numBytes - 5 : numBytes;
    const int roomForStem = maxNameBytes - (preset ? 5 : 0) - 5;

    std::vector<juce::juce_wchar> characters;
    for (size_t i = 0; i < stemBytes;)
    {
        const auto length = (size_t) namesValidSequenceLength (p + i, stemBytes - i);
        if (length == 0)
        {
            characters.push_back (namesWindows1252 (p[i++]));
            continue;
        }
        characters.push_back (juce::CharPointer_UTF8 (bytes + i).getAndAdvance());
        i += length;
    }

    // Each byte may take up to three in UTF-8: the name is cut to what a file system takes.
    int used = 0;
    size_t kept = 0;
    for (; kept < characters.size(); ++kept)
    {
        const auto size = (int) juce::CharPointer_UTF8::getBytesRequiredFor (characters[kept]);
        if (used + size > roomForStem)
            break;
        used += size;
    }
    characters.resize (kept);
    // The framework reads a leading "~" as a home folder.
    if (! characters.empty() && characters.front() == '~')
        characters.front() = '-';
    characters.push_back (0);

    juce::String name (juce::CharPointer_UTF32 (characters.data()));
    return preset ? name + juce::String (std::string (bytes + stemBytes, 5)) : name;
}

int KST_FileManager::giveValidNames (const juce::File& root)
{
#if JUCE_WINDOWS
    // Names there are UTF-16, which the framework's files hold whole.
    juce::ignoreUnused (root);
    return 0;
#else
    int renamed = 0;
    std::vector<juce::File> folders { root };
    while (! folders.empty())
    {
        const auto folder = folders.back();
        folders.pop_back();
        const auto folderPath = folder.getFullPathName().toStdString();

        // Read by bytes: the framework's listing turns a name that is not UTF-8 into another.
        std::vector<std::string> refused;
        if (auto* listing = ::opendir (folderPath.c_str()))
        {
            while (const auto* entry = ::readdir (listing))
            {
                const std::string name (entry->d_name);
                // Hidden names (the plug-in's work files among them) are listed by nothing.
                if (name.empty() || name[0] == '.')
                    continue;

                bool isFolder = entry->d_type == DT_DIR, isFile = entry->d_type == DT_REG;
                struct stat info;
                if (entry->d_type == DT_UNKNOWN && ::lstat ((folderPath + "/" + name).c_str(), &info) == 0)
                {
                    isFolder = S_ISDIR (info.st_mode);
                    isFile = S_ISREG (info.st_mode);
                }

                if (namesIsValidUtf8 (name))
                {
                    // Made from the path, never as a child: a name such as "~" would lead away.
                    if (isFolder)
                        folders.push_back (juce::File (folder.getFullPathName() + "/"
                                                       + juce::String::fromUTF8 (name.c_str(), (int) name.size())));
                }
                else if (isFolder || (isFile && namesHasPresetExtension (name)))
                {
                    refused.push_back (name);
                }
            }
            ::closedir (listing);
        }

        if (refused.empty())
            continue;

        // Renamed under the folder's lock, as saves and renames change it; another listing
        // that renamed it first leaves nothing to do.
        const FolderLock lock (folder, namesLockTimeoutMs);
        if (lock.hasTimedOut())
            continue;

        int renamedHere = 0;
        for (const auto& name : refused)
        {
            const auto from = folderPath + "/" + name;
            struct stat info;
            if (::lstat (from.c_str(), &info) != 0)
                continue;

            const auto placed = claimFreeName (folder, validNameFromBytes (name.data(), name.size()),
                                               [&from] (const juce::File& candidate)
                                               {
                switch (KST_AtomicFile::moveWithoutReplacing (from.c_str(), candidate.getFullPathName().toRawUTF8()))
                {
                    case KST_AtomicFile::MoveOutcome::moved: return ClaimOutcome::claimed;
                    case KST_AtomicFile::MoveOutcome::targetExists: return ClaimOutcome::taken;
                    case KST_AtomicFile::MoveOutcome::failed: break;
                }
                return ClaimOutcome::failed;
            });
            if (placed == juce::File())
                continue;

            ++renamedHere;
            if (S_ISDIR (info.st_mode))
                folders.push_back (placed);
        }

        if (renamedHere > 0)
            flushToDisk (folder);
        renamed += renamedHere;
    }
    return renamed;
#endif
}

bool KST_FileManager::isSafeName (const juce::String& name)
{
    // A leading "~" makes the framework read the name as a home folder ("~" or "~user"), which
    // would lead a bank or a tag folder out of the main folder.
    if (name.isEmpty() || name.endsWithChar ('.') || name.endsWithChar (' ') || name.startsWithChar ('~')
        || (int) name.getNumBytesAsUTF8() > maxNameBytes)
        return false;

    for (auto p = name.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (c == '/' || c == '\\' || c < 0x20 || c == 0x7f)
            return false;
    }
    return true;
}

juce::File KST_FileManager::getPresetFileFor (const juce::String& bank, const juce::String& name) const
{
    if (! isSafeName (bank) || ! isSafeName (name))
        return {};

    const auto bankFolder = getPatchesFolder().getChildFile (bank);
    // The extension is appended: cutting the name at its last dot would give "Deep 2.0" and
    // "Deep 2.1" the same file, and saving one would overwrite the other.
    const auto file = bankFolder.getChildFile (name + ".mirl");

    if (file.getParentDirectory() != bankFolder || bankFolder.getParentDirectory() != getPatchesFolder())
        return {};

    return file;
}

bool KST_FileManager::isSameFile (const juce::File& a, const juce::File& b)
{
    if (a == b)
        return true;
    if (! a.exists() || ! b.exists() || a.getParentDirectory() != b.getParentDirectory())
        return false;
    const auto id = a.getFileIdentifier();
    return id != 0 && id == b.getFileIdentifier();
}

bool KST_FileManager::replaceFileContents (const juce::File& target, const void* data, size_t size)
{
    if (target.getFullPathName().isEmpty() || target.isDirectory())
        return false;

    if (! target.getParentDirectory().createDirectory())
        return false;

    return KST_AtomicFile::writeFile (target, data, size, KST_AtomicFile::Placement::replaceExisting).wasOk();
}

//==============================================================================
KST_FileManager::FolderLock::FolderLock (const juce::File& folder, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
#if JUCE_WINDOWS
    lock = std::make_unique<juce::InterProcessLock> (
        "KST_Tolvane_" + juce::String::toHexString (folder.getFullPathName().toLowerCase().hashCode64()));
    locked = lock->enter (timeoutMs);
    state = locked ? State::held : State::timedOut;
    juce::ignoreUnused (deadline);
#else
    // Nothing is there to take turns over; whatever writes there fails on its own.
    if (! folder.isDirectory())
    {
        state = State::noFolder;
        return;
    }

    // A lock on a file of the folder, opened for writing: network file systems lock such
    // files (never folders opened for reading). Locks of an open file description shut out
    // every other opening of the file, in this process as in any other, on this machine or
    // (through the file server) another.
    const auto lockFile = folder.getChildFile (lockFileName);
    fd = ::open (lockFile.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0)
    {
        // A folder that this user cannot write (read-only, another user's, a read-only volume)
        // is only read: nothing written there can be overwritten, and a write that is tried
        // there fails and says so itself.
        if (::faccessat (AT_FDCWD, folder.getFullPathName().toRawUTF8(), W_OK, AT_EACCESS) != 0)
        {
            state = State::unavailable;
            return;
        }
        becomeUnavailable (folder);
        return;
    }

    for (;;)
    {
        struct flock request;
        std::memset (&request, 0, sizeof (request));
        request.l_type = F_WRLCK;
        request.l_whence = SEEK_SET;
#ifdef F_OFD_SETLK
        const int locked = ::fcntl (fd, F_OFD_SETLK, &request);
#else
        const int locked = ::flock (fd, LOCK_EX | LOCK_NB);
#endif
        if (locked == 0)
        {
            state = State::held;
            return;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EACCES)
        {
            becomeUnavailable (folder);
            return;
        }
        if (std::chrono::steady_clock::now() >= deadline)
        {
            state = State::timedOut;
            return;
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
#endif
}

KST_FileManager::FolderLock::~FolderLock()
{
#if JUCE_WINDOWS
    if (locked)
        lock->exit();
#else
    if (fd >= 0)
        ::close (fd); // also ends the lock; the file stays for the next holder
#endif
}

void KST_FileManager::FolderLock::becomeUnavailable (const juce::File& folder)
{
#if ! JUCE_WINDOWS
    if (fd >= 0)
        ::close (fd);
    fd = -1;
#endif
    state = State::unavailable;
    // The write goes on: an edit that is lost is worse than one that another instance, writing
    // at the same moment, may overwrite. The user is told that writes are not shut out here.
    KST_ContentNotices::tellOnce (
        "folder-lock", "We were not able to lock the folder \"" + folder.getFullPathName()
                           + "\". Your changes are saved, but another copy of Tolvane writing there at the same "
                             "time could overwrite them.");
}

bool KST_FileManager::removeFolderIfEmpty (const juce::File& folder)
{
    if (! folder.isDirectory())
        return ! folder.exists();

    const auto lockFile = folder.getChildFile (FolderLock::lockFileName);
    const int lockFiles = lockFile.existsAsFile() ? 1 : 0;
    if (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*") != lockFiles)
        return false;
    lockFile.deleteFile();
    return folder.deleteFile();
}

bool KST_FileManager::isWorkFileName (const juce::String& fileName)
{
    if (fileName == FolderLock::lockFileName || KST_AtomicFile::isTemporaryName (fileName))
        return true;

    // Files kept aside while an import replaces them: "." + name + ".kept-" + 12 digits.
    const auto marker = fileName.lastIndexOf (".kept-");
    return fileName.startsWithChar ('.') && marker > 0 && fileName.length() == marker + 6 + 12
           && fileName.substring (marker + 6).containsOnly ("0123456789abcdef");
}

void KST_FileManager::setFlushObserver (std::function<void (const juce::File&)> observer)
{
    KST_AtomicFile::setFlushObserver (std::move (observer));
}

bool KST_FileManager::flushToDisk (const juce::File& fileOrFolder)
{
    return KST_AtomicFile::flushToDisk (fileOrFolder);
}

bool KST_FileManager::moveIntoPlace (const juce::File& staged, const juce::File& target)
{
    return KST_AtomicFile::moveIntoPlace (staged, target);
}

juce::File KST_FileManager::moveToFreeName (const juce::File& staged, const juce::File& folder,
                                            const juce::String& name)
{
    if (! staged.existsAsFile() || ! folder.isDirectory() || ! isSafeName (name) || ! flushToDisk (staged))
        return {};

    const auto placed = claimFreeName (folder, name,
                                       [&] (const juce::File& candidate)
                                       { return renameWithoutReplacing (staged, candidate); });
    if (placed != juce::File())
        flushToDisk (folder);
    return placed;
}

juce::File KST_FileManager::createFreeFile (const juce::File& folder, const juce::String& name)
{
    if (! folder.isDirectory() || ! isSafeName (name))
        return {};

    return claimFreeName (folder, name,
                          [] (const juce::File& candidate)
                          {
#if JUCE_WINDOWS
        // A test and a create, which leaves a narrow window.
        if (candidate.exists())
            return ClaimOutcome::taken;
        return candidate.create().wasOk() ? ClaimOutcome::claimed : ClaimOutcome::failed;
#else
                              const int fd = ::open (candidate.getFullPathName().toRawUTF8(),
                                                     O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
                              if (fd < 0)
                                  return errno == EEXIST ? ClaimOutcome::taken : ClaimOutcome::failed;
                              ::close (fd);
                              return ClaimOutcome::claimed;
#endif
    });
}

juce::File KST_FileManager::claimFreeName (const juce::File& folder, const juce::String& name,
                                           const std::function<ClaimOutcome (const juce::File&)>& claim)
{
    const juce::File wanted (folder.getChildFile (name));
    const auto prefix = wanted.getFileNameWithoutExtension();
    const auto extension = wanted.getFileExtension();

    // Another process may take the free name between the test and the claim; the claim then
    // finds it taken and the next free name is tried.
    for (int attempt = 0; attempt < 1000; ++attempt)
    {
        const auto candidate = folder.getNonexistentChildFile (prefix, extension, true);
        const auto outcome = claim (candidate);
        if (outcome == ClaimOutcome::claimed)
            return candidate;
        if (outcome == ClaimOutcome::failed)
            return {};
    }
    return {};
}

juce::File KST_FileManager::stageCopy (const juce::File& source, const juce::File& folder)
{
    if (! source.existsAsFile() || ! folder.isDirectory())
        return {};

    // Every byte written is counted, not read; the copy is on the disk before it is handed out.
    KST_AtomicFile copy (folder.getChildFile (source.getFileName()), KST_AtomicFile::Placement::replaceExisting);
    copy.copyFrom (source);
    juce::File staged;
    return copy.stage (staged).wasOk() ? staged : juce::File();
}

juce::File KST_FileManager::copyToFreeName (const juce::File& source, const juce::File& folder)
{
    const auto staged = stageCopy (source, folder);
    if (staged == juce::File())
        return {};

    const auto placed = moveToFreeName (staged, folder, source.getFileName());
    if (placed == juce::File())
        staged.deleteFile();
    return placed;
}

juce::File KST_FileManager::keepAside (const juce::File& file)
{
    if (! file.existsAsFile())
        return {};

    const auto folder = file.getParentDirectory();
    const auto aside = hiddenSibling (folder, file.getFileName(), "kept");

#if ! JUCE_WINDOWS
    if (::link (file.getFullPathName().toRawUTF8(), aside.getFullPathName().toRawUTF8()) == 0)
        return aside;
#endif

    if (KST_AtomicFile::copyFile (file, aside, KST_AtomicFile::Placement::keepExisting).wasOk())
        return aside;
    return {};
}

KST_FileManager::ClaimOutcome KST_FileManager::renameWithoutReplacing (const juce::File& from, const juce::File& to)
{
    switch (KST_AtomicFile::moveWithoutReplacing (from, to))
    {
        case KST_AtomicFile::MoveOutcome::moved: return ClaimOutcome::claimed;
        case KST_AtomicFile::MoveOutcome::targetExists: return ClaimOutcome::taken;
        case KST_AtomicFile::MoveOutcome::failed: break;
    }
    return ClaimOutcome::failed;
}

juce::File KST_FileManager::hiddenSibling (const juce::File& folder, const juce::String& name, const char* kind)
{
    return KST_AtomicFile::hiddenSibling (folder, name, kind);
}

bool KST_FileManager::copyFolder (const juce::File& source, const juce::File& target)
{
    if (! source.isDirectory() || ! target.createDirectory().wasOk())
        return false;

    bool copied = true;
    for (const auto& file : source.findChildFiles (juce::File::findFiles, false, "*"))
        copied = KST_AtomicFile::copyFile (file, target.getChildFile (file.getFileName())).wasOk() && copied;
    for (const auto& folder : source.findChildFiles (juce::File::findDirectories, false, "*"))
        copied = copyFolder (folder, target.getChildFile (folder.getFileName())) && copied;
    return copied;
}

//==============================================================================
juce::File KST_FileManager::hiddenSiblingOf (const juce::File& file, const char* kind)
{
    return hiddenSibling (file.getParentDirectory(), file.getFileName(), kind);
}

bool KST_FileManager::isHiddenSiblingName (const juce::String& fileName, juce::String& kind, juce::String& ownName)
{
    // "." + name + "." + kind + "-" + twelve hexadecimal digits, as hiddenSibling makes it.
    constexpr int idLength = 12;
    const int dash = fileName.length() - idLength - 1;
    if (! fileName.startsWithChar ('.') || dash < 3 || fileName[dash] != '-'
        || ! fileName.substring (dash + 1).containsOnly ("0123456789abcdef"))
        return false;

    const auto front = fileName.substring (1, dash);
    const int dot = front.lastIndexOfChar ('.');
    if (dot <= 0)
        return false;

    kind = front.substring (dot + 1);
    ownName = front.substring (0, dot);
    return kind == "part" || kind == "kept" || kind == "rename";
}

bool KST_FileManager::stageCopyAs (const juce::File& source, const juce::File& staged)
{
    if (! source.existsAsFile() || staged.exists() || ! staged.getParentDirectory().isDirectory())
        return false;
    return KST_AtomicFile::copyFile (source, staged, KST_AtomicFile::Placement::keepExisting).wasOk();
}

bool KST_FileManager::keepAsideAs (const juce::File& file, const juce::File& aside)
{
    if (! file.existsAsFile() || aside.exists())
        return false;

#if ! JUCE_WINDOWS
    if (::link (file.getFullPathName().toRawUTF8(), aside.getFullPathName().toRawUTF8()) == 0)
        return true;
#endif

    return KST_AtomicFile::copyFile (file, aside, KST_AtomicFile::Placement::keepExisting).wasOk();
}
