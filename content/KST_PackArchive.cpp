#include "content/KST_PackArchive.h"

#include "content/KST_BinaryXml.h"
#include "content/KST_FileManager.h"
#include "core/framework/KST_AtomicFile.h"
#include "core/framework/KST_GuardedRead.h"

#include <cstring>

namespace
{
    constexpr int compressionLevel = 4;
    constexpr int outputBufferSize = 32768;

    bool isFolderEntry (const juce::String& name)
    {
        return name.endsWithChar ('/') || name.endsWithChar ('\\');
    }

    juce::Result extractFile (juce::ZipFile& zip, int index, const juce::File& file)
    {
        if (! file.getParentDirectory().createDirectory())
            return juce::Result::fail ("cannot create " + file.getParentDirectory().getFullPathName());

        if (file.isDirectory())
            return juce::Result::fail ("cannot replace " + file.getFullPathName());

        {
            // Whole or not at all: an entry cut short by a full disk is not left as if it were
            // the pack's file.
            KST_AtomicFileStream out (file, KST_AtomicFile::Placement::replaceExisting, outputBufferSize);
            const auto copied = KST_PackArchive::copyEntry (zip, index, out);
            if (copied.failed())
                return copied;

            const auto committed = out.commit();
            if (committed.failed())
                return committed;
        }

        file.setLastModificationTime (zip.getEntry (index)->fileTime);
        return juce::Result::ok();
    }
}

juce::Result KST_PackArchive::copyEntry (juce::ZipFile& zip, int index, juce::OutputStream& out)
{
    const auto* entry = zip.getEntry (index);
    if (entry == nullptr)
        return juce::Result::fail ("no entry");

    std::unique_ptr<juce::InputStream> in (zip.createStreamForEntry (index));
    if (in == nullptr)
        return juce::Result::fail ("unreadable entry " + entry->filename);

    // The decompressor stops quietly at a damaged or cut-off stream: data shorter or longer
    // than the entry says is refused.
    const auto expected = entry->uncompressedSize;
    juce::int64 written = 0;
    juce::HeapBlock<char> buffer (outputBufferSize);

    for (;;)
    {
        const auto numRead = in->read (buffer, outputBufferSize);
        if (numRead <= 0)
            break;
        written += numRead;
        if (written > expected || ! out.write (buffer, (size_t) numRead))
            return juce::Result::fail ("damaged entry " + entry->filename);
    }

    if (written != expected)
        return juce::Result::fail ("damaged entry " + entry->filename);
    return juce::Result::ok();
}

bool KST_PackArchive::isSafeEntryName (const juce::String& name)
{
    // The archive's name bytes are taken as they are: text that is not valid UTF-8 would make
    // every step through its characters run past its end, so nothing else is asked of it. A
    // name longer than any path a file system takes is refused too: checking thousands of
    // nested parts would exhaust the stack.
    const auto* bytes = name.toRawUTF8();
    const auto numBytes = std::strlen (bytes);
    if (numBytes > maxEntryNameBytes || ! KST_BinaryXml::isStrictUtf8 (bytes, numBytes))
        return false;

    // "~" and "~user" name home folders to the framework.
    if (name.isEmpty() || name.startsWithChar ('/') || name.startsWithChar ('\\') || name.startsWithChar ('~'))
        return false;

    // "C:..." names a drive on Windows.
    if (name.length() >= 2 && name[1] == ':')
        return false;

    for (auto p = name.getCharPointer(); ! p.isEmpty(); ++p)
        if (*p < 0x20 || *p == 0x7f)
            return false;

    juce::StringArray parts;
    parts.addTokens (name, "/\\", {});
    if (isFolderEntry (name))
        parts.remove (parts.size() - 1);

    // A part ending in a dot or a space covers "." and ".." and also ".. " and "x.", which
    // Windows reads without their trailing dots and spaces.
    for (const auto& part : parts)
        if (part.isEmpty() || part.endsWithChar ('.') || part.endsWithChar (' ')
            || part.getNumBytesAsUTF8() > KST_FileManager::maxNameBytes)
            return false;

    return ! parts.isEmpty();
}

juce::Result KST_PackArchive::checkEntries (juce::ZipFile& zip, const juce::File& folder, juce::int64 maxTotalBytes,
                                            juce::int64& totalBytes)
{
    // The sizes are the archive's own claims; extractFile refuses data longer than claimed,
    // so their sum bounds the bytes written.
    totalBytes = 0;
    for (int i = 0; i < zip.getNumEntries(); ++i)
    {
        const auto* entry = zip.getEntry (i);
        const auto& name = entry->filename;
        if (! isSafeEntryName (name) || entry->isSymbolicLink
            || ! folder.getChildFile (name.replaceCharacter ('\\', '/')).isAChildOf (folder))
            return juce::Result::fail ("unsafe entry " + name);

        totalBytes += juce::jmax ((juce::int64) 0, entry->uncompressedSize);
        if (totalBytes > maxTotalBytes)
            return juce::Result::fail ("archive too large");
    }
    return juce::Result::ok();
}

juce::Result KST_PackArchive::extractAll (const juce::File& archive, const juce::File& folder,
                                          juce::int64 maxTotalBytes)
{
    // Read through a stream of its own: a pipe or a device chosen as the archive is never
    // opened as one.
    auto stream = KST_GuardedRead::openStream (archive, maxArchiveBytes);
    if (stream == nullptr)
        return juce::Result::fail ("no archive");

    juce::ZipFile zip (stream.release(), true);

    // Every entry is checked before the first one is written.
    juce::int64 totalBytes = 0;
    const auto checked = checkEntries (zip, folder, maxTotalBytes, totalBytes);
    if (checked.failed())
        return checked;

    // Zero means the volume could not be asked; the writes then fail where they fail.
    const auto bytesFree = folder.getBytesFreeOnVolume();
    if (bytesFree > 0 && totalBytes > bytesFree)
        return juce::Result::fail ("not enough free space");

    for (int i = 0; i < zip.getNumEntries(); ++i)
    {
        const auto name = zip.getEntry (i)->filename.replaceCharacter ('\\', '/');
        const auto target = folder.getChildFile (name);

        const auto result = isFolderEntry (name) ? target.createDirectory() : extractFile (zip, i, target);
        if (result.failed())
            return result;
    }

    return juce::Result::ok();
}

bool KST_PackArchive::write (const juce::Array<juce::File>& files, const juce::File& target)
{
    if (target.getFullPathName().isEmpty() || target.isDirectory())
        return false;

    // Each file is opened now, as only a regular file is: anything else under a name in the
    // bank (a pipe, a device) is no file of the bank and is left out.
    juce::ZipFile::Builder builder;
    for (const auto& file : files)
    {
        KST_GuardedRead::Outcome outcome;
        auto stream = KST_GuardedRead::openStream (file, maxArchiveBytes, &outcome);
        if (outcome == KST_GuardedRead::Outcome::notAFile)
            continue;
        if (stream == nullptr)
            return false;
        builder.addEntry (stream.release(), compressionLevel, file.getFileName(), file.getLastModificationTime());
    }

    // A hidden sibling first, moved over the target once whole and on the disk; every byte of
    // it checked, also those the builder writes without asking how it went.
    KST_AtomicFileStream out (target, KST_AtomicFile::Placement::replaceExisting, outputBufferSize);
    if (! builder.writeToStream (out, nullptr))
    {
        out.abandon();
        return false;
    }
    return out.commit().wasOk();
}
