#include "core/framework/KST_ImagePager.h"

#include "core/framework/KST_DetachedThread.h"
#include "core/framework/KST_MemoryPages.h"

#include <algorithm>
#include <atomic>
#include <cstdint>

#if defined(__linux__)
#include <link.h>
#endif

namespace
{
    constexpr auto imagePageBytes = (std::uintptr_t) KST_MemoryPages::pageBytes;

    struct ImageRange
    {
        std::uintptr_t start = 0, end = 0; // page-aligned
    };

    // The loaded segments of the file that holds this code, found once.
    struct LoadedImage
    {
        static constexpr int maxRanges = 16;
        ImageRange ranges[maxRanges];
        int numRanges = 0;
        std::size_t bytes = 0;
    };

#if defined(__linux__)
    int collectImageSegments (dl_phdr_info* info, size_t, void* data)
    {
        auto& image = *static_cast<LoadedImage*> (data);
        const auto self = reinterpret_cast<std::uintptr_t> (&collectImageSegments);

        bool ours = false;
        for (int i = 0; i < info->dlpi_phnum; ++i)
        {
            const auto& header = info->dlpi_phdr[i];
            const auto start = (std::uintptr_t) (info->dlpi_addr + header.p_vaddr);
            if (header.p_type == PT_LOAD && self >= start && self < start + header.p_memsz)
                ours = true;
        }
        if (! ours)
            return 0;

        for (int i = 0; i < info->dlpi_phnum && image.numRanges < LoadedImage::maxRanges; ++i)
        {
            const auto& header = info->dlpi_phdr[i];
            // Code and constant data only: what other threads may write is never read here (that
            // would race with them), and a write brings its page in by itself.
            if (header.p_type != PT_LOAD || header.p_filesz == 0 || (header.p_flags & PF_W) != 0)
                continue;
            const auto start = (std::uintptr_t) (info->dlpi_addr + header.p_vaddr);
            ImageRange range;
            range.start = start & ~(imagePageBytes - 1);
            range.end = (start + header.p_filesz + imagePageBytes - 1) & ~(imagePageBytes - 1);
            const auto room = KST_ImagePager::maxBytes - image.bytes;
            range.end = std::min (range.end, range.start + (std::uintptr_t) room);
            if (range.end <= range.start)
                break;
            image.bytes += (std::size_t) (range.end - range.start);
            image.ranges[image.numRanges++] = range;
        }
        return 1;
    }
#endif

    const LoadedImage& loadedImage() noexcept
    {
        static const LoadedImage image = []
        {
            LoadedImage found;
#if defined(__linux__)
            dl_iterate_phdr (collectImageSegments, &found);
#endif
            return found;
        }();
        return image;
    }

    std::atomic<void (*)()> imagePagerRunHook { nullptr };

    // The page-in thread exists only while there is work, and nobody joins it (see
    // KST_DetachedThread).
    KST_DetachedWorker& imagePagerWorker()
    {
        static KST_DetachedWorker worker ("KST_ImagePager", [] { KST_ImagePager::pageIn(); });
        return worker;
    }
}

std::size_t KST_ImagePager::getImageBytes() noexcept
{
    return loadedImage().bytes;
}

bool KST_ImagePager::isInMemory() noexcept
{
    const auto& image = loadedImage();
    if (image.numRanges == 0)
        return false;
    for (int r = 0; r < image.numRanges; ++r)
        if (! KST_MemoryPages::areAllInMemory (reinterpret_cast<const void*> (image.ranges[r].start),
                                               (std::size_t) (image.ranges[r].end - image.ranges[r].start)))
            return false;
    return true;
}

void KST_ImagePager::setRunHook (void (*hook)()) noexcept
{
    imagePagerRunHook.store (hook);
}

void KST_ImagePager::pageIn() noexcept
{
    if (auto* hook = imagePagerRunHook.load())
        hook();

    const auto& image = loadedImage();
    // One read-ahead of each whole range instead of a wait for each page in turn.
    for (int r = 0; r < image.numRanges; ++r)
        KST_MemoryPages::adviseWillNeed (reinterpret_cast<const void*> (image.ranges[r].start),
                                         (std::size_t) (image.ranges[r].end - image.ranges[r].start));
    for (int r = 0; r < image.numRanges; ++r)
        KST_MemoryPages::readEveryPage (reinterpret_cast<const void*> (image.ranges[r].start),
                                        (std::size_t) (image.ranges[r].end - image.ranges[r].start));
}

bool KST_ImagePager::pageIn (const KST_WaitLimit& limit)
{
    // The first page-in of the process also maps every page into it (a page that the system
    // holds for another process still costs a fault here); after it, only pages the system has
    // dropped since need reading.
    static std::atomic<bool> mappedOnce { false };
    if (mappedOnce.load() && isInMemory())
        return true;
    const bool done = imagePagerWorker().requestAndWait (limit);
    if (done)
        mappedOnce.store (true);
    return done;
}
