#pragma once

#include <juce_core/juce_core.h>

// The zip archive of a pack. Its entries come from outside, so nothing is extracted unless
// every entry of the archive is a plain relative path that stays inside the target folder.
namespace KST_PackArchive
{
    // True for a relative path in valid UTF-8 of at most maxEntryNameBytes whose every part is
    // a plain name of at most KST_FileManager::maxNameBytes: not empty, not absolute (nor
    // beginning with "~", a home folder), no drive prefix, no "." or ".." part, no control character, no part ending in a dot or a
    // space (Windows drops those, so ".. " would mean ".."). A trailing "/" marks a folder.
    bool isSafeEntryName (const juce::String& name);
    constexpr size_t maxEntryNameBytes = 1024;

    // Extracts every entry of the archive into folder, in archive order, overwriting files
    // (a later entry of the same name wins). Fails before writing anything when the archive
    // cannot be opened or any entry is unsafe, a symbolic link, or would land outside folder;
    // fails at the first entry whose data cannot be read in full (a damaged or truncated
    // archive), leaving the entries written so far. An archive whose entries together would
    // unpack to more than maxTotalBytes, or to more than the folder's volume has free, is
    // refused before writing anything: a small hostile archive must not fill the disk.
    constexpr juce::int64 defaultMaxTotalBytes = (juce::int64) 4 << 30;
    // The framework's reader takes the archive's offsets as 32 bits, so no archive it can read
    // is larger than 4 GiB; the same bound holds for each file written into one. Anything that
    // is not a regular file (a pipe, a device) is never opened as an archive.
    constexpr juce::int64 maxArchiveBytes = (juce::int64) 4 << 30;
    juce::Result extractAll (const juce::File& archive, const juce::File& folder,
                             juce::int64 maxTotalBytes = defaultMaxTotalBytes);

    // The checks that extractAll makes of the whole entry table before it writes anything:
    // every entry safe, no symbolic link, nothing outside folder (which is only named, not
    // touched), at most maxTotalBytes in all. totalBytes receives the sum of the claimed sizes.
    juce::Result checkEntries (juce::ZipFile& zip, const juce::File& folder, juce::int64 maxTotalBytes,
                               juce::int64& totalBytes);

    // Copies the data of one entry to out, refusing data that is shorter or longer than the
    // entry claims (a damaged or truncated archive).
    juce::Result copyEntry (juce::ZipFile& zip, int index, juce::OutputStream& out);

    // Writes the files, in order, as entries named by their bare file names (deflated at
    // level 4, stamped with each file's modification time) to target; a name that holds no
    // regular file (a pipe, a device) is left out, one that cannot be read fails the write. The archive is written
    // to a hidden sibling first, flushed to the disk, and then replaces target in one rename,
    // so a failed write leaves whatever was there before.
    bool write (const juce::Array<juce::File>& files, const juce::File& target);
}
