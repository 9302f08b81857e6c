#include "content/KST_PackArchive.h"

namespace
{
    constexpr int compressionLevel = 4;
    constexpr int outputBufferSize = 32768;

    bool isFolderEntry (const juce::String& name)
    {
        return name.endsWithChar ('/') || name.endsWithChar ('\\');
    }

    // Copies the entry's data to file, refusing data that is shorter or longer than the
    // entry says: the decompressor stops quietly at a damaged or cut-off stream.
    juce::Result extractFile (juce::ZipFile& zip, int index, const juce::File& file)
    {
        const auto* entry = zip.getEntry (index);
        std::unique_ptr<juce::InputStream> in (zip.createStreamForEntry (index));
        if (in == nullptr)
            return juce::Result::fail ("unreadable entry " + entry->filename);

        if (! file.getParentDirectory().createDirectory())
            return juce::Result::fail ("cannot create " + file.getParentDirectory().getFullPathName());

        if (file.isDirectory() || (file.existsAsFile() && ! file.deleteFile()))
            return juce::Result::fail ("cannot replace " + file.getFullPathName());

        {
            juce::FileOutputStream out (file, outputBufferSize);
            if (! out.openedOk())
                return juce::Result::fail ("cannot write " + file.getFullPathName());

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

            out.flush();
            if (written != expected || out.getStatus().failed())
                return juce::Result::fail ("damaged entry " + entry->filename);
        }

        file.setLastModificationTime (entry->fileTime);
        return juce::Result::ok();
    }
}

bool KST_PackArchive::isSafeEntryName (const juce::String& name)
{
    if (name.isEmpty() || name.startsWithChar ('/') || name.startsWithChar ('\\'))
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

    for (const auto& part : parts)
        if (part.isEmpty() || part == "." || part == "..")
            return false;

    return ! parts.isEmpty();
}

juce::Result KST_PackArchive::extractAll (const juce::File& archive, const juce::File& folder,
                                          juce::int64 maxTotalBytes)
{
    if (! archive.existsAsFile())
        return juce::Result::fail ("no archive");

    juce::ZipFile zip (archive);

    // Every entry is checked before the first one is written. The sizes are the archive's
    // own claims; extractFile refuses data longer than claimed, so their sum bounds the
    // bytes written.
    juce::int64 totalBytes = 0;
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

    juce::ZipFile::Builder builder;
    for (const auto& file : files)
        builder.addFile (file, compressionLevel, file.getFileName());

    juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);
    {
        juce::FileOutputStream out (temporary.getFile(), outputBufferSize);
        if (! out.openedOk() || ! builder.writeToStream (out, nullptr))
            return false;
        out.flush();
        if (out.getStatus().failed())
            return false;
    }

    return temporary.overwriteTargetFileWithTemporary();
}
