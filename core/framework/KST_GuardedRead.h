#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>

// The one way the plug-in opens a file that it did not just make itself: a preset, the
// settings, a journal, a sample, a pack, a picture, a model table, a file chosen in a dialog.
// Such a name may hold anything. A named pipe makes an ordinary open wait for a writer that
// never comes, a device (a link to /dev/zero) gives bytes without end, a folder gives none; so
// only a regular file (or a link to one) is opened. The path is looked at first, and the open
// descriptor again, since something else may take the name in between; the open itself never
// waits (O_NONBLOCK, cleared once the descriptor is known to be a regular file). A file larger
// than the limit its caller gives for its kind is not read at all.
//
// No framework stream is held unless asked for (toStream, openStream), so that a reader that
// may outlive the framework's leak checks (a detached loader) can use the descriptor itself.
class KST_GuardedRead
{
public:
    enum class Outcome
    {
        opened, // a regular file of at most the limit, open for reading
        missing, // nothing under the name, or a folder on its path is missing
        notAFile, // a pipe, a device, a socket or a folder, or a link to one
        tooLarge, // a regular file larger than the limit
        unreadable // there, but it cannot be opened or asked (no permission, an I/O error)
    };

    // Which file was found (so that one put in its place later can be told apart).
    struct Identity
    {
        std::uint64_t device = 0, inode = 0;
    };

    // Looks at the path and opens it for reading when it is a regular file of at most
    // maxBytes.
    KST_GuardedRead (const juce::File& file, juce::int64 maxBytes);
    ~KST_GuardedRead();

    Outcome getOutcome() const noexcept { return outcome; }
    bool isOpen() const noexcept { return outcome == Outcome::opened; }
    // The open descriptor (-1 when not open); this object keeps it and closes it.
    int getDescriptor() const noexcept { return fd; }
    // The file's size when it was opened.
    juce::int64 getSize() const noexcept { return size; }
    // Of the open file; else of what the name led to, where that could be asked.
    bool hasIdentity() const noexcept { return identityKnown; }
    Identity getIdentity() const noexcept { return identity; }

    // Reads the rest of the file up to its end, or up to one byte past the limit (a regular
    // file that grows while it is read): opened with the bytes, tooLarge, or unreadable.
    Outcome readAll (juce::MemoryBlock& into);

    // Hands the descriptor over to a stream of the file's size at the open, positioned at its
    // start (this object is closed then); null when not open.
    std::unique_ptr<juce::InputStream> toStream();

    //==========================================================================
    // The one-call forms.
    static Outcome readWhole (const juce::File& file, juce::int64 maxBytes, juce::MemoryBlock& into);
    // A stream for the framework's readers (an audio format, a zip archive); null, with the
    // outcome, when the file is not to be read.
    static std::unique_ptr<juce::InputStream> openStream (const juce::File& file, juce::int64 maxBytes,
                                                          Outcome* outcome = nullptr);

private:
    void open (const juce::File& file);
    // The stat or open of path failed with error: missing, or unreadable (with the identity of
    // what the name leads to, where it can be asked).
    void failWith (int error, const char* path);
    void setIdentity (std::uint64_t device, std::uint64_t inode) noexcept;

    juce::int64 maxBytes = 0, size = 0;
    Outcome outcome = Outcome::missing;
    Identity identity;
    bool identityKnown = false;
    int fd = -1;

    JUCE_DECLARE_NON_COPYABLE (KST_GuardedRead)
};
