#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

// Writes one file whole or not at all. The data goes to a new hidden temporary beside the
// target; every write is checked to its last byte (a short count, an interruption, a full
// disk or a file-size limit all count), the temporary is forced to the disk and closed (both
// checked), and only then does it take the target's name, in one rename: over a file that is
// there (replaceExisting), or only where no file is (keepExisting, which never replaces what
// another writer has put there meanwhile). Last the folder is forced to the disk, so that the
// new name survives a power cut too. On any failure the target stays as it was, the temporary
// goes, and the caller is told.
//
// No framework stream is involved (their flush drops the outcome of its last write), and this
// class holds none, so it may run on a thread that outlives the framework's leak checks. For
// the framework's writers (a zip builder, an image format) KST_AtomicFileStream below is the
// same as an OutputStream.
//
// The temporary is named "." + the target's name + ".part-" + twelve hexadecimal digits
// (isTemporaryName): hidden, and ending in no extension that anything lists. A process that
// is killed while writing leaves it behind.
class KST_AtomicFile
{
public:
    enum class Placement
    {
        replaceExisting,
        keepExisting
    };

    // Creates the temporary at once; the target's folder must exist. getStatus tells whether
    // that worked; every write then fails.
    KST_AtomicFile (const juce::File& target, Placement placement);
    // Abandons the file unless it was committed or staged.
    ~KST_AtomicFile();

    // Appends the bytes; true when every one of them reached the file. After the first failure
    // every write fails and so does commit.
    bool write (const void* data, size_t numBytes);
    // Appends the rest of source (or at most maxNumBytes of it, when not negative); true when
    // every byte read was written and the source ended cleanly.
    bool writeFrom (juce::InputStream& source, juce::int64 maxNumBytes = -1);
    // Appends the whole of source; true when as many bytes were written as it held when it was
    // opened (a file that another program cuts short meanwhile is not taken for whole).
    bool copyFrom (const juce::File& source);
    juce::int64 getBytesWritten() const noexcept { return bytesWritten; }

    // Ok, or the first failure.
    juce::Result getStatus() const { return status; }
    bool failed() const noexcept { return status.failed(); }

    // Forces the data to the disk, closes the file and moves it into place. Ok, or why the
    // target was left as it was (keepExisting: also because a file is there).
    juce::Result commit();
    // Forces the data to the disk and closes the file like commit, but leaves it under its
    // temporary name for the caller to move later (all files of an operation are staged before
    // any of them is placed); the caller then owns it and removes it when it is not placed.
    // Ok and the staged file, or the failure (and no file left).
    juce::Result stage (juce::File& staged);
    // Removes the temporary; the target stays as it was.
    void abandon();

    const juce::File& getTarget() const noexcept { return target; }

    //==========================================================================
    // The one-call forms.
    static juce::Result writeFile (const juce::File& target, const void* data, size_t numBytes,
                                   Placement placement = Placement::replaceExisting);
    // Copies source whole (the copy counts the bytes written, and must end with as many as the
    // source held when it was opened).
    static juce::Result copyFile (const juce::File& source, const juce::File& target,
                                  Placement placement = Placement::replaceExisting);

    //==========================================================================
    // Moves of files that are already written (staged copies, kept-aside files).

    enum class MoveOutcome
    {
        moved,
        targetExists,
        failed
    };
    // Forces staged to the disk and renames it to target, replacing a file there in one step;
    // then forces the folders of both. Both must lie on one volume; false, with target
    // untouched, otherwise (never a copy and a delete).
    static bool moveIntoPlace (const juce::File& staged, const juce::File& target);
    // Renames from to to unless something is there, also when another process takes the name
    // at the same moment (where the file system can say so). Neither forces anything.
    static MoveOutcome moveWithoutReplacing (const juce::File& from, const juce::File& to);
    // The same for paths given as bytes, which need not be valid UTF-8 (names that other
    // systems wrote), and for folders as well as files.
    static MoveOutcome moveWithoutReplacing (const char* fromPath, const char* toPath);

    // Forces a file's data, or a folder's entries, to the disk; false when it cannot be opened
    // or the disk does not confirm.
    static bool flushToDisk (const juce::File& fileOrFolder);
    // Tests see every flush (of a temporary before its move, of a folder after it), in order,
    // on the thread that flushes. Null switches it off.
    static void setFlushObserver (std::function<void (const juce::File&)> observer);

    // True for the names of the temporaries above.
    static bool isTemporaryName (const juce::String& fileName);
    // A new hidden name beside target's name in folder: "." + name + "." + kind + "-" + twelve
    // hexadecimal digits. The writer's temporaries are of the kind "part".
    static juce::File hiddenSibling (const juce::File& folder, const juce::String& name, const char* kind);

private:
    bool fail (const juce::String& what, int error);
    void closeFile();
    juce::Result finishWriting();
    // finishWriting for commit and stage: the temporary goes where it fails.
    juce::Result finishOrAbandon();

    juce::File target, temporary;
    Placement placement;
    juce::Result status { juce::Result::ok() };
    juce::int64 bytesWritten = 0;
    int fd = -1;
    bool done = false;

    JUCE_DECLARE_NON_COPYABLE (KST_AtomicFile)
};

// The same writer as a framework OutputStream, for writers that need one. Writes are
// gathered in a buffer and handed to KST_AtomicFile in large pieces; a failure sticks (every
// later write fails), and commit reports it, also for writers that ignore what write returns.
class KST_AtomicFileStream final : public juce::OutputStream
{
public:
    KST_AtomicFileStream (const juce::File& target, KST_AtomicFile::Placement placement, size_t bufferSize = 65536);
    ~KST_AtomicFileStream() override;

    bool write (const void* data, size_t numBytes) override;
    // Hands the buffer to the file; a failure is kept for commit.
    void flush() override;
    juce::int64 getPosition() override { return position; }
    // The file is only ever appended to.
    bool setPosition (juce::int64) override { return false; }
    // Counts the bytes that were written, not those read, and stops at the first failure.
    juce::int64 writeFromInputStream (juce::InputStream& source, juce::int64 maxNumBytesToWrite) override;

    juce::Result getStatus() const;
    juce::Result commit();
    juce::Result stage (juce::File& staged);
    void abandon();

private:
    KST_AtomicFile file;
    juce::HeapBlock<char> buffer;
    size_t bufferSize, buffered = 0;
    juce::int64 position = 0;

    JUCE_DECLARE_NON_COPYABLE (KST_AtomicFileStream)
};
