#include "dsp/circuits/KST_TriodeModels.h"

#include "core/framework/KST_AtomicFile.h"
#include "dsp/circuits/KST_CircuitEngine.h"
#include "dsp/tables/KST_TriodeModelGenerator.h"

#include <cerrno>
#include <cmath>
#include <cstdio>

#if JUCE_LINUX || JUCE_MAC || JUCE_BSD
#include <fcntl.h>
#include <unistd.h>
#define TOLVANE_POSIX_FILES 1
#endif

double TriodeModel::lookup (double g, double& k) const noexcept
{
    constexpr int n = TriodeModelFiles::gridSize;
    const auto column = juce::jlimit (1.0, 999.0, k * 142.85714285714286);
    const auto row = juce::jlimit (1.0, 999.0, (g + 50.0) * 10.0);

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

void TriodeModel::findRestingPoint() noexcept
{
    double k = restingStart;
    double previous = 0.0;
    restingPlate = 0.0;
    for (int step = 0; step < maxRestingSteps; ++step)
    {
        previous = restingPlate;
        restingPlate = lookup (0.0, k);
        if (std::abs (restingPlate - previous) <= restingTolerance)
            break;
    }
    restingCathode = k;
}

std::unique_ptr<TriodeModel> TriodeModel::load (const juce::File& modelsFolder, int tubeType, int modelRate)
{
    auto model = std::make_unique<TriodeModel>();
    model->tubeType = tubeType;

    auto readGrid = [&] (int which, std::vector<float>& grid)
    {
        const auto name = TriodeModelFiles::fileName (tubeType, modelRate, which);
        if (name.empty())
            return false;

        // Plain C I/O: a load in the background may still be reading when the process ends,
        // after the framework's leak detector has counted its streams.
        const auto path = modelsFolder.getChildFile (juce::String (name)).getFullPathName();
        std::unique_ptr<std::FILE, int (*) (std::FILE*)> file (std::fopen (path.toRawUTF8(), "rb"), &std::fclose);
        if (file == nullptr)
            return false;

        grid.assign ((size_t) TriodeModelFiles::gridSize * TriodeModelFiles::gridSize, 0.0f);
        const auto bytes = (size_t) TriodeModelFiles::fileSize;
        if (std::fread (grid.data(), 1, bytes, file.get()) != bytes)
            return false;

        for (auto& value : grid)
            value = juce::ByteOrder::swapIfBigEndian (value);
        return true;
    };

    if (! readGrid (1, model->plate) || ! readGrid (2, model->cathode))
        return nullptr;

    model->findRestingPoint();
    return model;
}

std::unique_ptr<TriodeModel> TriodeModel::loadOrGenerate (const juce::File& modelsFolder, int tubeType, int modelRate)
{
    const auto firstName = TriodeModelFiles::fileName (tubeType, modelRate, 1);
    const auto secondName = TriodeModelFiles::fileName (tubeType, modelRate, 2);
    if (firstName.empty() || secondName.empty() || modelsFolder == juce::File())
        return nullptr;

    const auto first = modelsFolder.getChildFile (juce::String (firstName));
    const auto second = modelsFolder.getChildFile (juce::String (secondName));
    const bool firstPresent = first.existsAsFile(), secondPresent = second.existsAsFile();
    if (firstPresent && secondPresent)
        return load (modelsFolder, tubeType, modelRate);

    auto generated = std::make_unique<TriodeModel>();
    generated->tubeType = tubeType;
    TriodeModelFiles::makeTables (tubeType, modelRate, generated->plate, generated->cathode);

    modelsFolder.createDirectory();
    const bool written = (firstPresent || writeModelFileOnce (first, generated->plate))
                         && (secondPresent || writeModelFileOnce (second, generated->cathode));
    // What the folder holds now, whoever wrote it.
    if (written)
        return load (modelsFolder, tubeType, modelRate);

    // A folder that takes no files (read-only, full): the generated pair still sounds.
    generated->findRestingPoint();
    return generated;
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

TriodeModelStore::TriodeModelStore (FolderProvider modelsFolder, int retry)
    : folderProvider (std::move (modelsFolder)), retryMilliseconds (retry)
{
    for (auto& slot : ready)
        slot.store (nullptr);
    for (auto& flag : wanted)
        flag.store (false);
    for (auto& flag : watched)
        flag.store (false);

    loader = std::thread ([this] { run(); });
}

TriodeModelStore::~TriodeModelStore()
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        stopping = true;
    }
    wake.notify_all();
    roundDone.notify_all();
    loader.join();
}

TriodeModelStore& TriodeModelStore::getShared()
{
    static TriodeModelStore store ([] { return juce::File(); });
    return store;
}

void TriodeModelStore::setFolderProvider (FolderProvider newProvider)
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        folderProvider = std::move (newProvider);
        woken = true;
    }
    wake.notify_all();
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

    if (auto* model = ready[(size_t) slot].load (std::memory_order_acquire))
        return model;

    wanted[(size_t) slot].store (true, std::memory_order_relaxed);
    return nullptr;
}

void TriodeModelStore::request (int tubeType, int rateIndex) noexcept
{
    const int slot = slotOf (tubeType, rateIndex);
    if (slot >= 0)
        wanted[(size_t) slot].store (true, std::memory_order_relaxed);
}

void TriodeModelStore::requestAndWake (int tubeType, int rateIndex)
{
    const int slot = slotOf (tubeType, rateIndex);
    if (slot < 0)
        return;

    {
        const std::lock_guard<std::mutex> guard (lock);
        wanted[(size_t) slot].store (true, std::memory_order_relaxed);
        woken = true;
    }
    wake.notify_all();
}

void TriodeModelStore::requestAndWakeIfPresent (int tubeType, int rateIndex)
{
    if (slotOf (tubeType, rateIndex) < 0 || isLoaded (tubeType, rateIndex))
        return;

    FolderProvider provider;
    {
        const std::lock_guard<std::mutex> guard (lock);
        provider = folderProvider;
    }
    const auto folder = provider != nullptr ? provider() : juce::File();
    if (folder == juce::File())
        return;
    for (const int which : { 1, 2 })
    {
        const auto name = TriodeModelFiles::fileName (tubeType, kst_circuit::modelRateOf (rateIndex), which);
        if (name.empty() || ! folder.getChildFile (juce::String (name)).existsAsFile())
        {
            {
                const std::lock_guard<std::mutex> guard (lock);
                watched[(size_t) slotOf (tubeType, rateIndex)].store (true);
                woken = true;
            }
            wake.notify_all();
            return;
        }
    }
    requestAndWake (tubeType, rateIndex);
}

bool TriodeModelStore::isLoaded (int tubeType, int rateIndex) const noexcept
{
    const int slot = slotOf (tubeType, rateIndex);
    return slot >= 0 && ready[(size_t) slot].load (std::memory_order_acquire) != nullptr;
}

bool TriodeModelStore::waitUntilLoaded (int tubeType, int rateIndex, int timeoutMilliseconds)
{
    const int slot = slotOf (tubeType, rateIndex);
    if (slot < 0)
        return false;

    std::unique_lock<std::mutex> guard (lock);
    const int failuresBefore = failedAttempts[(size_t) slot];
    wanted[(size_t) slot].store (true, std::memory_order_relaxed);
    woken = true;
    wake.notify_all();

    roundDone.wait_for (guard, std::chrono::milliseconds (juce::jmax (0, timeoutMilliseconds)),
                        [&] {
        return stopping || ready[(size_t) slot].load() != nullptr || failedAttempts[(size_t) slot] != failuresBefore;
    });
    return ready[(size_t) slot].load() != nullptr;
}

void TriodeModelStore::run()
{
    std::unique_lock<std::mutex> guard (lock);
    while (! stopping)
    {
        bool anyFailed = false;
        for (int slot = 0; slot < numSlots && ! stopping; ++slot)
        {
            if (! wanted[(size_t) slot].load() || ready[(size_t) slot].load() != nullptr)
                continue;

            const auto provider = folderProvider;
            guard.unlock();
            auto model = TriodeModel::loadOrGenerate (provider != nullptr ? provider() : juce::File(), slot % 4,
                                                      kst_circuit::modelRateOf (slot / 4));
            guard.lock();

            if (model != nullptr)
            {
                owned[(size_t) slot] = std::move (model);
                ready[(size_t) slot].store (owned[(size_t) slot].get(), std::memory_order_release);
            }
            else
            {
                ++failedAttempts[(size_t) slot];
                anyFailed = true;
            }
        }
        roundDone.notify_all();

        // A watched model that is not loaded yet: the audio thread may ask for it (acquire), which
        // wakes nobody, so the loader looks at the retry interval until it is loaded.
        bool anyWatched = false;
        for (int slot = 0; slot < numSlots; ++slot)
            anyWatched = anyWatched || (watched[(size_t) slot].load() && ready[(size_t) slot].load() == nullptr);

        // Asleep until woken; while a wanted model is missing, also after the retry interval.
        auto isWoken = [this] { return stopping || woken; };
        if (anyFailed || anyWatched)
            wake.wait_for (guard, std::chrono::milliseconds (retryMilliseconds), isWoken);
        else
            wake.wait (guard, isWoken);
        woken = false;
    }
}
