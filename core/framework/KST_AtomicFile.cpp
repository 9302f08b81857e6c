#include "core/framework/KST_AtomicFile.h"

#include "core/framework/KST_GuardedRead.h"

#if JUCE_WINDOWS
#error "Files are written through POSIX calls"
#endif

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace
{
    // Never destroyed: a detached thread (the "Tube" model's loader) may still write a file
    // while the process's statics go at its exit.
    juce::CriticalSection& atomicFileObserverLock()
    {
        static auto* lock = new juce::CriticalSection();
        return *lock;
    }

    std::function<void (const juce::File&)>& atomicFileObserver()
    {
        static auto* observer = new std::function<void (const juce::File&)>();
        return *observer;
    }

    // Called outside the lock: an observer may wait for another thread that flushes too.
    void notifyAtomicFileObserver (const juce::File& file)
    {
        std::function<void (const juce::File&)> observer;
        {
            const juce::ScopedLock sl (atomicFileObserverLock());
            observer = atomicFileObserver();
        }
        if (observer != nullptr)
            observer (file);
    }

    const char* rawPath (const juce::File& file)
    {
        return file.getFullPathName().toRawUTF8();
    }

    // Every byte, or the reason why not: write may take fewer bytes than it was given (a disk
    // that fills up, a file-size limit reached mid-way) and say why only on the next call.
    int writeEveryByte (int fd, const char* data, size_t numBytes)
    {
        while (numBytes > 0)
        {
            const auto written = ::write (fd, data, numBytes);
            if (written < 0)
            {
                if (errno == EINTR)
                    continue;
                return errno;
            }
            if (written == 0)
                return ENOSPC; // no progress, and no reason given
            data += written;
            numBytes -= (size_t) written;
        }
        return 0;
    }

    bool closeChecked (int fd)
    {
        // A network file system may report a failed write only here. On Linux the descriptor
        // is gone after an interrupted close, whatever it returns.
        return ::close (fd) == 0 || errno == EINTR;
    }

    bool syncChecked (int fd)
    {
        for (;;)
        {
            if (::fsync (fd) == 0)
                return true;
            if (errno != EINTR)
                return false;
        }
    }
}

//==============================================================================
KST_AtomicFile::KST_AtomicFile (const juce::File& targetToUse, Placement placementToUse)
    : target (targetToUse), placement (placementToUse)
{
    const auto folder = target.getParentDirectory();
    if (target.getFullPathName().isEmpty() || target.isDirectory() || ! folder.isDirectory())
    {
        status = juce::Result::fail ("cannot write " + target.getFullPathName() + ": no such folder, or a folder");
        return;
    }

    // A name that another writer has just taken is not shared: the next one is tried.
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt)
    {
        temporary = hiddenSibling (folder, target.getFileName(), "part");
        fd = ::open (rawPath (temporary), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0 && errno != EEXIST)
            break;
    }

    if (fd < 0)
    {
        const int error = errno;
        temporary = juce::File();
        fail ("cannot create a file in " + folder.getFullPathName(), error);
        return;
    }

    // A replaced file keeps who may read it.
    struct stat existing;
    if (placement == Placement::replaceExisting && ::stat (rawPath (target), &existing) == 0)
        ::fchmod (fd, existing.st_mode & 07777);
}

KST_AtomicFile::~KST_AtomicFile()
{
    if (! done)
        abandon();
}

bool KST_AtomicFile::fail (const juce::String& what, int error)
{
    if (status.wasOk())
        status = juce::Result::fail (what
                                     + (error != 0 ? ": " + juce::String (std::strerror (error)) : juce::String()));
    return false;
}

bool KST_AtomicFile::write (const void* data, size_t numBytes)
{
    if (status.failed() || fd < 0)
        return false;
    if (numBytes == 0)
        return true;

    if (const int error = writeEveryByte (fd, static_cast<const char*> (data), numBytes))
        return fail ("cannot write " + target.getFullPathName(), error);

    bytesWritten += (juce::int64) numBytes;
    return true;
}

bool KST_AtomicFile::writeFrom (juce::InputStream& source, juce::int64 maxNumBytes)
{
    constexpr int chunk = 65536;
    juce::HeapBlock<char> data (chunk);
    auto remaining = maxNumBytes < 0 ? std::numeric_limits<juce::int64>::max() : maxNumBytes;

    while (remaining > 0)
    {
        const auto numRead = source.read (data, (int) juce::jmin ((juce::int64) chunk, remaining));
        if (numRead < 0)
            return fail ("cannot read the data for " + target.getFullPathName(), 0);
        if (numRead == 0)
            break;
        if (! write (data, (size_t) numRead))
            return false;
        remaining -= numRead;
    }
    return status.wasOk();
}

bool KST_AtomicFile::copyFrom (const juce::File& source)
{
    if (status.failed())
        return false;

    // Only a regular file, opened without waiting: a pipe or a device under the name would
    // hold the copy for ever or fill the disk.
    const KST_GuardedRead in (source, std::numeric_limits<juce::int64>::max());
    if (! in.isOpen())
        return fail ("cannot read " + source.getFullPathName()
                         + (in.getOutcome() == KST_GuardedRead::Outcome::notAFile ? ": not a file" : ""),
                     0);

    const auto before = bytesWritten;
    constexpr size_t chunk = 65536;
    juce::HeapBlock<char> data (chunk);
    for (;;)
    {
        const auto numRead = ::read (in.getDescriptor(), data, chunk);
        if (numRead < 0 && errno == EINTR)
            continue;
        if (numRead < 0)
        {
            const int error = errno;
            fail ("cannot read " + source.getFullPathName(), error);
        }
        if (numRead <= 0 || ! write (data, (size_t) numRead))
            break;
    }

    if (status.wasOk() && bytesWritten - before != in.getSize())
        fail ("cannot copy " + source.getFullPathName() + ": its size changed", 0);
    return status.wasOk();
}

void KST_AtomicFile::closeFile()
{
    if (fd >= 0)
        ::close (fd);
    fd = -1;
}

juce::Result KST_AtomicFile::finishWriting()
{
    if (status.failed() || fd < 0)
        return status.failed() ? status : juce::Result::fail ("nothing written");

    // The data first: a rename that reaches the disk before the data would leave an empty or
    // short file under the target's name after a power cut.
    notifyAtomicFileObserver (temporary);
    if (! syncChecked (fd))
    {
        const int error = errno;
        fail ("cannot force " + target.getFullPathName() + " to the disk", error);
    }

    const int descriptor = std::exchange (fd, -1);
    if (! closeChecked (descriptor))
    {
        const int error = errno;
        fail ("cannot write " + target.getFullPathName(), error);
    }

    return status;
}

juce::Result KST_AtomicFile::finishOrAbandon()
{
    if (done)
        return juce::Result::fail ("already finished");

    const auto finished = finishWriting();
    if (finished.failed())
        abandon();
    return finished;
}

juce::Result KST_AtomicFile::commit()
{
    if (const auto finished = finishOrAbandon(); finished.failed())
        return finished;

    if (placement == Placement::replaceExisting)
    {
        if (::rename (rawPath (temporary), rawPath (target)) != 0)
        {
            const int error = errno;
            fail ("cannot replace " + target.getFullPathName(), error);
            abandon();
            return status;
        }
    }
    else
    {
        const auto moved = moveWithoutReplacing (temporary, target);
        if (moved != MoveOutcome::moved)
        {
            fail (moved == MoveOutcome::targetExists ? target.getFullPathName() + " is there already"
                                                     : "cannot move into " + target.getFullPathName(),
                  0);
            abandon();
            return status;
        }
    }

    done = true;
    // The file is in place now, whatever this says: the folder's flush only makes the new name
    // survive a power cut.
    flushToDisk (target.getParentDirectory());
    return status;
}

juce::Result KST_AtomicFile::stage (juce::File& staged)
{
    staged = juce::File();
    if (const auto finished = finishOrAbandon(); finished.failed())
        return finished;

    done = true;
    staged = temporary;
    return status;
}

void KST_AtomicFile::abandon()
{
    closeFile();
    if (! done && temporary != juce::File())
        ::unlink (rawPath (temporary));
    done = true;
    if (status.wasOk())
        status = juce::Result::fail ("abandoned");
}

//==============================================================================
juce::Result KST_AtomicFile::writeFile (const juce::File& target, const void* data, size_t numBytes,
                                        Placement placement)
{
    KST_AtomicFile file (target, placement);
    file.write (data, numBytes);
    return file.commit();
}

juce::Result KST_AtomicFile::copyFile (const juce::File& source, const juce::File& target, Placement placement)
{
    KST_AtomicFile file (target, placement);
    file.copyFrom (source);
    return file.commit();
}

//==============================================================================
bool KST_AtomicFile::moveIntoPlace (const juce::File& staged, const juce::File& target)
{
    if (! staged.existsAsFile() || target.getFullPathName().isEmpty() || target.isDirectory())
        return false;

    if (! flushToDisk (staged))
        return false;

    if (::rename (rawPath (staged), rawPath (target)) != 0)
        return false;

    // Then the folders, so that the rename itself survives a power cut.
    flushToDisk (target.getParentDirectory());
    if (staged.getParentDirectory() != target.getParentDirectory())
        flushToDisk (staged.getParentDirectory());
    return true;
}

KST_AtomicFile::MoveOutcome KST_AtomicFile::moveWithoutReplacing (const juce::File& from, const juce::File& to)
{
    const auto fromPath = from.getFullPathName(), toPath = to.getFullPathName();
    return moveWithoutReplacing (fromPath.toRawUTF8(), toPath.toRawUTF8());
}

KST_AtomicFile::MoveOutcome KST_AtomicFile::moveWithoutReplacing (const char* source, const char* destination)
{
#if JUCE_LINUX
    if (::renameat2 (AT_FDCWD, source, AT_FDCWD, destination, RENAME_NOREPLACE) == 0)
        return MoveOutcome::moved;
    if (errno == EEXIST)
        return MoveOutcome::targetExists;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return MoveOutcome::failed;
#endif

    // A second name fails when the name is taken; then the first name goes.
    if (::link (source, destination) == 0)
    {
        ::unlink (source);
        return MoveOutcome::moved;
    }
    if (errno == EEXIST)
        return MoveOutcome::targetExists;

    // A volume without links (or a folder, which takes no second name): a test and a rename,
    // which leaves a narrow window.
    struct stat existing;
    if (::lstat (destination, &existing) == 0)
        return MoveOutcome::targetExists;
    return ::rename (source, destination) == 0 ? MoveOutcome::moved : MoveOutcome::failed;
}

bool KST_AtomicFile::flushToDisk (const juce::File& fileOrFolder)
{
    notifyAtomicFileObserver (fileOrFolder);

    // Without waiting: a pipe put under the name would hold an ordinary open for ever (and the
    // disk cannot confirm it).
    const int descriptor = ::open (rawPath (fileOrFolder), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (descriptor < 0)
        return false;
    const bool flushed = syncChecked (descriptor);
    ::close (descriptor);
    return flushed;
}

void KST_AtomicFile::setFlushObserver (std::function<void (const juce::File&)> observer)
{
    const juce::ScopedLock sl (atomicFileObserverLock());
    atomicFileObserver() = std::move (observer);
}

bool KST_AtomicFile::isTemporaryName (const juce::String& fileName)
{
    constexpr int suffixLength = 12;
    const auto marker = fileName.lastIndexOf (".part-");
    if (! fileName.startsWithChar ('.') || marker <= 0 || fileName.length() != marker + 6 + suffixLength)
        return false;
    return fileName.substring (marker + 6).containsOnly ("0123456789abcdef");
}

juce::File KST_AtomicFile::hiddenSibling (const juce::File& folder, const juce::String& name, const char* kind)
{
    // Ends in neither a preset's nor a sample's extension, so no list picks it up meanwhile.
    return folder.getChildFile ("." + name + "." + kind + "-" + juce::Uuid().toString().substring (0, 12));
}

//==============================================================================
KST_AtomicFileStream::KST_AtomicFileStream (const juce::File& target, KST_AtomicFile::Placement placement, size_t size)
    : file (target, placement), buffer (juce::jmax ((size_t) 1, size)), bufferSize (juce::jmax ((size_t) 1, size))
{
}

KST_AtomicFileStream::~KST_AtomicFileStream() = default;

bool KST_AtomicFileStream::write (const void* data, size_t numBytes)
{
    if (file.failed())
        return false;

    if (buffered + numBytes > bufferSize)
    {
        flush();
        // Large pieces go straight to the file.
        if (numBytes >= bufferSize)
        {
            if (! file.write (data, numBytes))
                return false;
            position += (juce::int64) numBytes;
            return true;
        }
    }

    std::memcpy (buffer + buffered, data, numBytes);
    buffered += numBytes;
    position += (juce::int64) numBytes;
    return ! file.failed();
}

void KST_AtomicFileStream::flush()
{
    if (buffered > 0)
        file.write (buffer, buffered);
    buffered = 0;
}

juce::int64 KST_AtomicFileStream::writeFromInputStream (juce::InputStream& source, juce::int64 maxNumBytesToWrite)
{
    flush();
    const auto before = file.getBytesWritten();
    file.writeFrom (source, maxNumBytesToWrite);
    const auto written = file.getBytesWritten() - before;
    position += written;
    return written;
}

juce::Result KST_AtomicFileStream::getStatus() const
{
    return file.getStatus();
}

juce::Result KST_AtomicFileStream::commit()
{
    flush();
    return file.commit();
}

juce::Result KST_AtomicFileStream::stage (juce::File& staged)
{
    flush();
    return file.stage (staged);
}

void KST_AtomicFileStream::abandon()
{
    buffered = 0;
    file.abandon();
}
