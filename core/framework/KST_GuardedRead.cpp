#include "core/framework/KST_GuardedRead.h"

#if JUCE_WINDOWS
#error "Files are read through POSIX calls"
#endif

#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace
{
    int guardedOpen (const char* path, int flags)
    {
        int opened = -1;
        do
            opened = ::open (path, O_RDONLY | O_CLOEXEC | O_NOCTTY | flags);
        while (opened < 0 && errno == EINTR);
        return opened;
    }

    // The file as the framework's readers see it: the bytes it held when it was opened, read
    // at their offsets. A file cut short meanwhile, or one that fails to read, ends there:
    // readers that read until the stream is exhausted must not wait for bytes that never come.
    class GuardedReadStream final : public juce::InputStream
    {
    public:
        GuardedReadStream (int descriptor, juce::int64 length) : fd (descriptor), total (length) {}
        ~GuardedReadStream() override { ::close (fd); }

        juce::int64 getTotalLength() override { return total; }
        bool isExhausted() override { return position >= total; }
        juce::int64 getPosition() override { return position; }

        bool setPosition (juce::int64 newPosition) override
        {
            position = juce::jlimit ((juce::int64) 0, total, newPosition);
            return true;
        }

        int read (void* destination, int maxBytes) override
        {
            const auto wanted = (size_t) juce::jlimit ((juce::int64) 0, total - position, (juce::int64) maxBytes);
            size_t done = 0;
            while (done < wanted)
            {
                const auto got = ::pread (fd, static_cast<char*> (destination) + done, wanted - done,
                                          (off_t) (position + (juce::int64) done));
                if (got < 0 && errno == EINTR)
                    continue;
                if (got <= 0)
                {
                    total = position + (juce::int64) done;
                    break;
                }
                done += (size_t) got;
            }
            position += (juce::int64) done;
            return (int) done;
        }

    private:
        const int fd;
        juce::int64 total;
        juce::int64 position = 0;
    };
}

KST_GuardedRead::KST_GuardedRead (const juce::File& file, juce::int64 limit)
    : maxBytes (juce::jmax ((juce::int64) 0, limit))
{
    open (file);
}

KST_GuardedRead::~KST_GuardedRead()
{
    if (fd >= 0)
        ::close (fd);
}

void KST_GuardedRead::setIdentity (std::uint64_t device, std::uint64_t inode) noexcept
{
    identity = { device, inode };
    identityKnown = true;
}

void KST_GuardedRead::failWith (int error, const char* path)
{
    outcome = error == ENOENT || error == ENOTDIR ? Outcome::missing : Outcome::unreadable;
    // Something is there that cannot be read: which file it is, where the name can still tell.
    if (struct stat there = {}; outcome == Outcome::unreadable && ::lstat (path, &there) == 0)
        setIdentity ((std::uint64_t) there.st_dev, (std::uint64_t) there.st_ino);
}

void KST_GuardedRead::open (const juce::File& file)
{
    const auto path = file.getFullPathName();
    if (path.isEmpty())
        return;
    const auto* raw = path.toRawUTF8();

    // The path first: what it leads to must be a regular file.
    struct stat there = {};
    if (::stat (raw, &there) != 0)
    {
        failWith (errno, raw);
        return;
    }
    if (! S_ISREG (there.st_mode))
    {
        setIdentity ((std::uint64_t) there.st_dev, (std::uint64_t) there.st_ino);
        outcome = Outcome::notAFile;
        return;
    }

    // Should a pipe take the name between the look and the open, the open does not wait for
    // it either.
    fd = guardedOpen (raw, O_NONBLOCK);
    // A lease that another program (a file server) holds on the regular file refuses an open
    // that does not wait: opened as any file then, when the name still leads to a regular file.
    if (fd < 0 && (errno == EWOULDBLOCK || errno == EAGAIN) && ::stat (raw, &there) == 0 && S_ISREG (there.st_mode))
        fd = guardedOpen (raw, 0);
    if (fd < 0)
    {
        failWith (errno, raw);
        return;
    }

    // Then the descriptor: what was opened is what is read.
    struct stat info = {};
    outcome = Outcome::unreadable;
    if (::fstat (fd, &info) == 0)
    {
        setIdentity ((std::uint64_t) info.st_dev, (std::uint64_t) info.st_ino);
        outcome = ! S_ISREG (info.st_mode)                ? Outcome::notAFile
                  : (juce::int64) info.st_size > maxBytes ? Outcome::tooLarge
                                                          : Outcome::opened;
    }

    if (outcome != Outcome::opened)
    {
        ::close (fd);
        fd = -1;
        return;
    }

    size = (juce::int64) info.st_size;
    // A regular file: read as any other.
    if (const int flags = ::fcntl (fd, F_GETFL); flags != -1)
        ::fcntl (fd, F_SETFL, flags & ~O_NONBLOCK);
}

KST_GuardedRead::Outcome KST_GuardedRead::readAll (juce::MemoryBlock& into)
{
    into.reset();
    if (fd < 0)
        return outcome;

    // Room for the size it had when it was opened, and more only as it grows.
    const auto bound = (size_t) juce::jmin (maxBytes, (juce::int64) std::numeric_limits<ssize_t>::max() - 1) + 1;
    into.setSize ((size_t) juce::jmin ((juce::int64) bound, size + 1), false);
    size_t done = 0;
    for (;;)
    {
        if (done == into.getSize())
        {
            if (done >= bound)
                break;
            into.setSize (juce::jmin (bound, done + juce::jmax (done / 2, (size_t) 65536)), false);
        }

        const auto got = ::read (fd, static_cast<char*> (into.getData()) + done, into.getSize() - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
        {
            into.reset();
            return Outcome::unreadable;
        }
        if (got == 0)
            break;
        done += (size_t) got;
    }

    if ((juce::int64) done > maxBytes)
    {
        into.reset();
        return Outcome::tooLarge;
    }
    into.setSize (done);
    return Outcome::opened;
}

std::unique_ptr<juce::InputStream> KST_GuardedRead::toStream()
{
    if (fd < 0)
        return {};
    return std::make_unique<GuardedReadStream> (std::exchange (fd, -1), size);
}

KST_GuardedRead::Outcome KST_GuardedRead::readWhole (const juce::File& file, juce::int64 maxBytes,
                                                     juce::MemoryBlock& into)
{
    KST_GuardedRead opened (file, maxBytes);
    if (! opened.isOpen())
    {
        into.reset();
        return opened.getOutcome();
    }
    return opened.readAll (into);
}

std::unique_ptr<juce::InputStream> KST_GuardedRead::openStream (const juce::File& file, juce::int64 maxBytes,
                                                                Outcome* outcome)
{
    KST_GuardedRead opened (file, maxBytes);
    if (outcome != nullptr)
        *outcome = opened.getOutcome();
    return opened.toStream();
}
