#include "dsp/circuits/KST_TriodeModels.h"

#include "core/framework/KST_AtomicFile.h"
#include "core/framework/KST_DetachedThread.h"
#include "core/framework/KST_GuardedRead.h"
#include "dsp/circuits/KST_CircuitEngine.h"
#include "dsp/tables/KST_TriodeModelGenerator.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#if JUCE_LINUX || JUCE_MAC || JUCE_BSD
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#define TOLVANE_POSIX_FILES 1
#endif

namespace
{
    // A grid position limited to the interpolation's centres; not-a-number reads the border.
    inline double triodeGridPosition (double position) noexcept
    {
        return position >= 1.0 ? (position <= 999.0 ? position : 999.0) : 1.0;
    }

    constexpr std::size_t triodeGridValues = (std::size_t) TriodeModelFiles::gridSize * TriodeModelFiles::gridSize;
}

double TriodeModel::lookup (double g, double& k) const noexcept
{
    constexpr int n = TriodeModelFiles::gridSize;
    const auto column = triodeGridPosition (k * 142.85714285714286);
    const auto row = triodeGridPosition ((g + 50.0) * 10.0);

    const int j = (int) (column + 0.5);
    const int r = (int) (row + 0.5);
    const auto u = row - r + 1.0;
    const auto w = column - j + 1.0;

    const double lu[3] { (u - 1.0) * (u - 2.0) * 0.5, -u * (u - 2.0), u * (u - 1.0) * 0.5 };
    const double lw[3] { (w - 1.0) * (w - 2.0) * 0.5, -w * (w - 2.0), w * (w - 1.0) * 0.5 };

    double ua = 0.0, next = 0.0;
    for (int i = 0; i < 3; ++i)
        for (int m = 0; m < 3; ++m)
        {
            const auto index = (size_t) ((r - 1 + i) * n + (j - 1 + m));
            const auto weight = lu[i] * lw[m];
            ua += weight * plate[index];
            next += weight * cathode[index];
        }

    k = next;
    return ua;
}

void TriodeModel::findRestingPoint (int maxSteps) noexcept
{
    double k = restingStart;
    double previous = 0.0;
    restingPlate = 0.0;
    for (int step = 0; step < maxSteps; ++step)
    {
        previous = restingPlate;
        restingPlate = lookup (0.0, k);
        if (std::abs (restingPlate - previous) <= restingTolerance)
            break;
    }
    restingCathode = k;
}

TriodeModel::FileCheck TriodeModel::checkValues (const float* values, std::size_t count, int which) noexcept
{
    if (values == nullptr || count != triodeGridValues || (which != 1 && which != 2))
        return FileCheck::damaged;

    const float low = which == 1 ? minPlate : minCathode;
    const float high = which == 1 ? maxPlate : maxCathode;
    for (std::size_t i = 0; i < count; ++i)
        if (! (values[i] >= low && values[i] <= high)) // not-a-number fails both
            return FileCheck::damaged;

    return FileCheck::good;
}

std::unique_ptr<TriodeModel> TriodeModel::fromFileBytes (const void* plateBytes, std::size_t plateSize,
                                                         const void* cathodeBytes, std::size_t cathodeSize,
                                                         int tubeType, FileCheck* check, int maxSteps)
{
    auto setCheck = [check] (FileCheck c)
    {
        if (check != nullptr)
            *check = c;
    };

    const auto wholeSize = (std::size_t) TriodeModelFiles::fileSize;
    if (plateBytes == nullptr || cathodeBytes == nullptr || plateSize != wholeSize || cathodeSize != wholeSize)
    {
        setCheck (FileCheck::damaged);
        return nullptr;
    }

    auto model = std::make_unique<TriodeModel>();
    model->tubeType = tubeType;
    for (const auto& [bytes, grid, which] :
         { std::tuple { plateBytes, &model->plate, 1 }, std::tuple { cathodeBytes, &model->cathode, 2 } })
    {
        grid->resize (triodeGridValues);
        std::memcpy (grid->data(), bytes, wholeSize);
#if JUCE_BIG_ENDIAN
        for (auto& value : *grid)
            value = juce::ByteOrder::swapIfBigEndian (value);
#endif
        if (checkValues (grid->data(), grid->size(), which) != FileCheck::good)
        {
            setCheck (FileCheck::damaged);
            return nullptr;
        }
    }

    model->findRestingPoint (maxSteps);
    setCheck (FileCheck::good);
    return model;
}

TriodeModel::FileCheck TriodeModel::readFile (const juce::File& file, int which, std::vector<float>& grid,
                                              const std::atomic<bool>* stop, FileIdentity* identity)
{
    auto stopped = [stop] { return stop != nullptr && stop->load (std::memory_order_relaxed); };
    const auto bytes = (std::size_t) TriodeModelFiles::fileSize;

    // The descriptor itself, no framework stream: a load in the background may still be
    // reading when the process ends, after the framework's leak detector has counted its
    // streams. Blocking reads, as storage that does not answer holds any reader.
    //
    // Only a regular file (a link to one too) is opened: a pipe, a device or a socket under the
    // name is not a model file, and opening it could wait for a writer that never comes.
    const KST_GuardedRead opened (file, (juce::int64) bytes);
    if (identity != nullptr && opened.hasIdentity())
        *identity = { opened.getIdentity().device, opened.getIdentity().inode };
    switch (opened.getOutcome())
    {
        case KST_GuardedRead::Outcome::missing: return FileCheck::missing;
        // There, but not to be read (no permission, an I/O error): not a model file either.
        case KST_GuardedRead::Outcome::notAFile:
        case KST_GuardedRead::Outcome::unreadable: return FileCheck::damaged;
        case KST_GuardedRead::Outcome::tooLarge: return stopped() ? FileCheck::stopped : FileCheck::damaged;
        case KST_GuardedRead::Outcome::opened: break;
    }
    if ((std::size_t) opened.getSize() != bytes)
        return stopped() ? FileCheck::stopped : FileCheck::damaged;

    const int fd = opened.getDescriptor();
    grid.resize (triodeGridValues);
    auto* destination = reinterpret_cast<char*> (grid.data());
    std::size_t done = 0;
    // Pieces of a quarter of a megabyte, so that a store that is going need not wait for all.
    constexpr std::size_t piece = 1 << 18;
    while (done < bytes)
    {
        if (stopped())
            return FileCheck::stopped;

        const auto got = ::read (fd, destination + done, std::min (piece, bytes - done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return FileCheck::damaged; // an error, or shorter than it said
        done += (std::size_t) got;
    }
    // Longer than it said (a file that grows as it is read) is not a model file either.
    char extra = 0;
    if (::read (fd, &extra, 1) != 0)
        return FileCheck::damaged;

    if (stopped())
        return FileCheck::stopped;
#if JUCE_BIG_ENDIAN
    for (auto& value : grid)
        value = juce::ByteOrder::swapIfBigEndian (value);
#endif
    return checkValues (grid.data(), grid.size(), which);
}

std::unique_ptr<TriodeModel> TriodeModel::load (const juce::File& modelsFolder, int tubeType, int modelRate)
{
    const auto firstName = TriodeModelFiles::fileName (tubeType, modelRate, 1);
    const auto secondName = TriodeModelFiles::fileName (tubeType, modelRate, 2);
    if (firstName.empty() || secondName.empty() || modelsFolder == juce::File())
        return nullptr;

    auto model = std::make_unique<TriodeModel>();
    model->tubeType = tubeType;
    if (readFile (modelsFolder.getChildFile (juce::String (firstName)), 1, model->plate) != FileCheck::good
        || readFile (modelsFolder.getChildFile (juce::String (secondName)), 2, model->cathode) != FileCheck::good)
        return nullptr;

    model->findRestingPoint();
    return model;
}

namespace
{
#if TOLVANE_POSIX_FILES
    // Gives the file at `from` the name `to` unless a file of that name exists. True when it did.
    bool triodeRenameWithoutReplacing (const char* from, const char* to)
    {
#ifdef RENAME_NOREPLACE
        if (::renameat2 (AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
            return true;
        if (errno == EEXIST || errno == ENOENT)
            return false;
#endif
        // File systems without the flag: a second name, then the first one goes.
        if (::link (from, to) == 0)
        {
            ::unlink (from);
            return true;
        }
        if (errno == EEXIST || errno == ENOENT)
            return false;
        // Nor hard links: the narrowest check left.
        return ! juce::File (to).exists() && ::rename (from, to) == 0;
    }

    // Whether the name (not what a link there leads to) is the file that was read.
    bool triodeSameFile (const char* path, const TriodeModel::FileIdentity& identity)
    {
        struct stat info = {};
        return ::lstat (path, &info) == 0 && (std::uint64_t) info.st_dev == identity.device
               && (std::uint64_t) info.st_ino == identity.inode;
    }
#endif

    // Moves the file that was read (identity) and found not to be a model file aside, under its
    // name followed by ".damaged" (and a number, where that is taken): it is kept, never
    // deleted, and its name is free for a new file. Returns the name it was given, or an empty
    // string when it was not moved (gone or replaced meanwhile, or the folder refuses).
    juce::String triodeMoveAside (const juce::File& file, const TriodeModel::FileIdentity& identity)
    {
#if TOLVANE_POSIX_FILES
        // Another instance may have moved it aside and written a whole file in its place since.
        if (! triodeSameFile (file.getFullPathName().toRawUTF8(), identity))
            return {};

        for (int attempt = 1; attempt <= 100; ++attempt)
        {
            const auto asideName = file.getFileName() + ".damaged" + (attempt > 1 ? "-" + juce::String (attempt) : "");
            const auto aside = file.getSiblingFile (asideName);
            if (triodeRenameWithoutReplacing (file.getFullPathName().toRawUTF8(), aside.getFullPathName().toRawUTF8()))
            {
                // The same can happen between the look above and the move: a whole file moved
                // by mistake goes back, and stays aside, kept, if its name is taken again.
                if (! triodeSameFile (aside.getFullPathName().toRawUTF8(), identity))
                {
                    triodeRenameWithoutReplacing (aside.getFullPathName().toRawUTF8(),
                                                  file.getFullPathName().toRawUTF8());
                    return {};
                }
                return asideName;
            }
            if (! aside.exists() || ! file.exists())
                return {};
        }
        return {};
#else
        juce::ignoreUnused (identity);
        for (int attempt = 1; attempt <= 100; ++attempt)
        {
            const auto asideName = file.getFileName() + ".damaged" + (attempt > 1 ? "-" + juce::String (attempt) : "");
            const auto aside = file.getSiblingFile (asideName);
            if (! aside.exists())
                return file.moveFileTo (aside) ? asideName : juce::String();
        }
        return {};
#endif
    }
}

std::unique_ptr<TriodeModel> TriodeModel::loadOrGenerate (const juce::File& modelsFolder, int tubeType, int modelRate,
                                                          const std::atomic<bool>* stop, std::vector<Repair>* repairs)
{
    const auto firstName = TriodeModelFiles::fileName (tubeType, modelRate, 1);
    const auto secondName = TriodeModelFiles::fileName (tubeType, modelRate, 2);
    if (firstName.empty() || secondName.empty())
        return nullptr;

    if (modelsFolder == juce::File())
        return nullptr;

    const juce::File files[2] { modelsFolder.getChildFile (juce::String (firstName)),
                                modelsFolder.getChildFile (juce::String (secondName)) };

    auto model = std::make_unique<TriodeModel>();
    model->tubeType = tubeType;
    std::vector<float>* grids[2] { &model->plate, &model->cathode };

    // The generated pair, made when a file is not there (or not a model file).
    std::vector<float> generated[2];
    bool generatedAlready = false;
    bool useGenerated = false;

    // Twice at most: what the folder holds after this load (or another process) has written
    // the missing files is read again; a folder that still holds no whole pair then gets the
    // generated pair used as it is.
    for (int round = 0; round < 2 && ! useGenerated; ++round)
    {
        FileCheck checks[2] {};
        FileIdentity identities[2] {};
        for (int f = 0; f < 2; ++f)
        {
            checks[f] = readFile (files[f], f + 1, *grids[f], stop, &identities[f]);
            if (checks[f] == FileCheck::stopped)
                return nullptr;
        }
        if (checks[0] == FileCheck::good && checks[1] == FileCheck::good)
        {
            model->findRestingPoint();
            return model;
        }
        if (round == 1)
        {
            useGenerated = true;
            break;
        }

        for (int f = 0; f < 2; ++f)
            if (checks[f] == FileCheck::damaged)
            {
                const auto keptAs = triodeMoveAside (files[f], identities[f]);
                if (keptAs.isNotEmpty())
                {
                    if (repairs != nullptr)
                        repairs->push_back ({ files[f].getFileName(), keptAs });
                    continue;
                }

                // Not moved: either another instance moved it aside meanwhile (and perhaps wrote
                // a whole file in its place), and tells of it, or it cannot be moved at all.
                std::vector<float> again;
                const auto now = readFile (files[f], f + 1, again, stop);
                if (now == FileCheck::stopped)
                    return nullptr;
                if (now == FileCheck::damaged)
                {
                    if (repairs != nullptr)
                        repairs->push_back ({ files[f].getFileName(), {} });
                    useGenerated = true; // the name stays taken: nothing can be written there
                }
            }

        if (! generatedAlready)
        {
            if (! TriodeModelFiles::makeTables (tubeType, modelRate, generated[0], generated[1], stop))
                return nullptr;
            generatedAlready = true;
        }

        if (! useGenerated)
        {
            modelsFolder.createDirectory();
            for (int f = 0; f < 2; ++f)
                if (checks[f] != FileCheck::good && ! writeModelFileOnce (files[f], generated[f]))
                    useGenerated = true; // a folder that takes no files (read-only, full)
        }
    }

    if (! generatedAlready && ! TriodeModelFiles::makeTables (tubeType, modelRate, generated[0], generated[1], stop))
        return nullptr;

    // The generated pair still sounds, checked as a file would be.
    for (int f = 0; f < 2; ++f)
    {
        *grids[f] = std::move (generated[f]);
        if (checkValues (grids[f]->data(), grids[f]->size(), f + 1) != FileCheck::good)
            return nullptr;
    }
    model->findRestingPoint();
    return model;
}

bool writeModelFileOnce (const juce::File& target, const std::vector<float>& values)
{
    auto isComplete = [&] { return target.existsAsFile() && target.getSize() == TriodeModelFiles::fileSize; };
    if (target.exists())
        return isComplete();

    std::vector<float> littleEndian (values);
    for (auto& value : littleEndian)
        value = juce::ByteOrder::swapIfBigEndian (value);

    // Whole and on the disk before it takes its name, and never over a file that another
    // instance has put there meanwhile: what is there is read, not replaced.
    KST_AtomicFile::writeFile (target, littleEndian.data(), littleEndian.size() * sizeof (float),
                               KST_AtomicFile::Placement::keepExisting);
    return isComplete();
}

bool writeModelFiles (const juce::File& folder, int tubeType, int modelRate, std::vector<TriodeModel::Repair>* repairs)
{
    // What the folder holds afterwards: the generated pair in memory only, where it could not
    // take the files, is not enough.
    return TriodeModel::loadOrGenerate (folder, tubeType, modelRate, nullptr, repairs) != nullptr
           && TriodeModel::load (folder, tubeType, modelRate) != nullptr;
}

//==============================================================================
// What the store and its loader thread share: the loader holds it for as long as it runs, so a
// store that goes while the loader waits on storage leaves it all to the loader.
struct TriodeModelStore::State
{
    std::mutex lock;
    // Signalled under the lock after every load attempt and when the loader ends.
    std::condition_variable changed;
    FolderProvider folderProvider;
    bool loaderRunning = false;
    std::atomic<bool> stopping { false };

    std::array<std::atomic<const TriodeModel*>, numSlots> ready {};
    std::array<std::atomic<bool>, numSlots> wanted {};
    std::array<std::unique_ptr<TriodeModel>, numSlots> owned;
    // Load attempts that have ended, per slot.
    std::array<int, numSlots> attempts {};

    std::vector<TriodeModel::Repair> repairs;

    // Apart from the lock above, so that a listener may look at the store.
    std::mutex listenerLock;
    std::vector<Listener*> listeners;
};

TriodeModelStore::TriodeModelStore (FolderProvider modelsFolder) : state (std::make_shared<State>())
{
    state->folderProvider = std::move (modelsFolder);
    for (auto& slot : state->ready)
        slot.store (nullptr);
    for (auto& flag : state->wanted)
        flag.store (false);
}

TriodeModelStore::~TriodeModelStore()
{
    std::unique_lock<std::mutex> guard (state->lock);
    state->stopping.store (true);

    // A loader between two reads ends within moments; one that the storage holds is left to
    // end by itself (its thread keeps the code it runs loaded).
    const auto limit = KST_WaitLimit::within (std::chrono::milliseconds (stopWaitMilliseconds));
    limit.wait (state->changed, guard, [this] { return ! state->loaderRunning; });
}

TriodeModelStore& TriodeModelStore::getShared()
{
    static TriodeModelStore store ([] { return juce::File(); });
    return store;
}

void TriodeModelStore::setFolderProvider (FolderProvider newProvider)
{
    const std::lock_guard<std::mutex> guard (state->lock);
    state->folderProvider = std::move (newProvider);

    for (int slot = 0; slot < numSlots; ++slot)
        if (state->wanted[(size_t) slot].load() && state->ready[(size_t) slot].load() == nullptr)
        {
            startLoaderLocked();
            break;
        }
}

int TriodeModelStore::slotOf (int tubeType, int rateIndex) noexcept
{
    if (tubeType < 0 || tubeType > 3 || rateIndex < 0 || rateIndex > 3)
        return -1;

    return rateIndex * 4 + tubeType;
}

const TriodeModel* TriodeModelStore::acquire (int tubeType, int rateIndex) noexcept
{
    const int slot = slotOf (tubeType, rateIndex);
    if (slot < 0)
        return nullptr;

    if (auto* model = state->ready[(size_t) slot].load (std::memory_order_acquire))
        return model;

    state->wanted[(size_t) slot].store (true, std::memory_order_relaxed);
    return nullptr;
}

void TriodeModelStore::request (int tubeType, int rateIndex) noexcept
{
    const int slot = slotOf (tubeType, rateIndex);
    if (slot >= 0)
        state->wanted[(size_t) slot].store (true, std::memory_order_relaxed);
}

void TriodeModelStore::requestAndWake (int tubeType, int rateIndex)
{
    const int slot = slotOf (tubeType, rateIndex);
    if (slot < 0 || isLoaded (tubeType, rateIndex))
        return;

    const std::lock_guard<std::mutex> guard (state->lock);
    state->wanted[(size_t) slot].store (true, std::memory_order_relaxed);
    startLoaderLocked();
}

void TriodeModelStore::startLoaderLocked()
{
    if (state->loaderRunning || state->stopping.load())
        return;

    state->loaderRunning = KST_DetachedThread::start ("KST_ModelLoader", [shared = state] { run (shared); });
}

bool TriodeModelStore::isLoaded (int tubeType, int rateIndex) const noexcept
{
    const int slot = slotOf (tubeType, rateIndex);
    return slot >= 0 && state->ready[(size_t) slot].load (std::memory_order_acquire) != nullptr;
}

bool TriodeModelStore::isLoaderRunning() const
{
    const std::lock_guard<std::mutex> guard (state->lock);
    return state->loaderRunning;
}

bool TriodeModelStore::waitUntilLoaded (int tubeType, int rateIndex, const KST_WaitLimit& limit)
{
    const int slot = slotOf (tubeType, rateIndex);
    if (slot < 0)
        return false;
    if (isLoaded (tubeType, rateIndex))
        return true;

    std::unique_lock<std::mutex> guard (state->lock);
    state->wanted[(size_t) slot].store (true, std::memory_order_relaxed);
    startLoaderLocked();

    const int attemptsBefore = state->attempts[(size_t) slot];
    limit.wait (state->changed, guard,
                [&]
                {
        return state->ready[(size_t) slot].load() != nullptr || state->attempts[(size_t) slot] != attemptsBefore
               || ! state->loaderRunning;
    });
    return state->ready[(size_t) slot].load() != nullptr;
}

void TriodeModelStore::addListener (Listener* listener)
{
    const std::lock_guard<std::mutex> guard (state->listenerLock);
    if (std::find (state->listeners.begin(), state->listeners.end(), listener) == state->listeners.end())
        state->listeners.push_back (listener);
}

void TriodeModelStore::removeListener (Listener* listener)
{
    const std::lock_guard<std::mutex> guard (state->listenerLock);
    auto& list = state->listeners;
    list.erase (std::remove (list.begin(), list.end(), listener), list.end());
}

std::vector<TriodeModel::Repair> TriodeModelStore::takeRepairs()
{
    const std::lock_guard<std::mutex> guard (state->lock);
    return std::exchange (state->repairs, {});
}

bool TriodeModelStore::hasRepairs() const
{
    const std::lock_guard<std::mutex> guard (state->lock);
    return ! state->repairs.empty();
}

void TriodeModelStore::run (std::shared_ptr<State> state)
{
    std::unique_lock<std::mutex> guard (state->lock);
    for (;;)
    {
        int slot = 0;
        while (slot < numSlots
               && (state->ready[(size_t) slot].load() != nullptr || ! state->wanted[(size_t) slot].exchange (false)))
            ++slot;

        if (slot == numSlots || state->stopping.load())
            break;

        const auto provider = state->folderProvider;
        guard.unlock();
        const auto folder = provider != nullptr ? provider() : juce::File();
        std::vector<TriodeModel::Repair> repairs;
        std::unique_ptr<TriodeModel> model;
        if (folder != juce::File())
            model = TriodeModel::loadOrGenerate (folder, slot % 4, kst_circuit::modelRateOf (slot / 4),
                                                 &state->stopping, &repairs);
        guard.lock();

        if (folder == juce::File())
        {
            // Nowhere to look yet: the model stays wanted until the store is told a folder.
            state->wanted[(size_t) slot].store (true);
            ++state->attempts[(size_t) slot];
            state->changed.notify_all();
            break;
        }

        if (model != nullptr)
        {
            state->owned[(size_t) slot] = std::move (model);
            state->ready[(size_t) slot].store (state->owned[(size_t) slot].get(), std::memory_order_release);
        }
        ++state->attempts[(size_t) slot];
        state->repairs.insert (state->repairs.end(), repairs.begin(), repairs.end());
        state->changed.notify_all();

        if (! repairs.empty())
        {
            guard.unlock();
            {
                const std::lock_guard<std::mutex> listening (state->listenerLock);
                for (auto* listener : state->listeners)
                    listener->triodeModelRepaired();
            }
            guard.lock();
        }
    }

    state->loaderRunning = false;
    state->changed.notify_all();
}
