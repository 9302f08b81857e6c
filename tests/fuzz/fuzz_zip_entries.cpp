// libFuzzer harness for a pack archive's entry table, in memory: the archive is opened from
// the input bytes, its entries checked as an import checks them before writing anything, and
// the data of every accepted entry read as it would be unpacked. An accepted entry must come
// out exactly as long as the archive says.
#include "FuzzSupport.h"
#include "content/KST_PackArchive.h"

namespace
{
    // Larger than the compact seeds, small enough that no input inflates for long; an archive
    // that claims more is refused by the checks, as a real one over the import's limit is.
    constexpr juce::int64 maxBytes = 64 << 10;

    // Named only: nothing is written there.
    const juce::File& unpackFolder()
    {
        static const juce::File folder ("/tolvane-fuzz/unpacked");
        return folder;
    }
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    juce::ZipFile zip (new juce::MemoryInputStream (data, size, false), true);

    juce::int64 total = 0;
    if (KST_PackArchive::checkEntries (zip, unpackFolder(), maxBytes, total).failed())
        return 0;

    for (int i = 0; i < zip.getNumEntries(); ++i)
    {
        const auto* entry = zip.getEntry (i);
        if (entry->filename.endsWithChar ('/') || entry->filename.endsWithChar ('\\'))
            continue;

        juce::MemoryOutputStream out;
        if (KST_PackArchive::copyEntry (zip, i, out).wasOk()
            && (juce::int64) out.getDataSize() != entry->uncompressedSize)
            tolvane_fuzz::fail ("an entry was unpacked to another length than the archive says");
    }
    return 0;
}
