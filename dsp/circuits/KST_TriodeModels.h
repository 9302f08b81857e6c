#pragma once

#include "core/framework/KST_WaitLimit.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// One loaded pair of triode tables with the stage's resting point, immutable once published.
struct TriodeModel
{
    static constexpr double restingStart = 2.198035461574296;
    // The resting-point search ends when the plate voltage changes by less than this, or after
    // maxRestingSteps lookups.
    static constexpr double restingTolerance = 1e-12;
    static constexpr int maxRestingSteps = 2000000;

    // What the lookups assume of every value of a model file (volts): a plate voltage between
    // 0 V and above any stage's supply, a cathode voltage on the grid's columns (0 to 7 V),
    // so that the stage's state never leaves the grid.
    static constexpr float minPlate = 0.0f, maxPlate = 1000.0f;
    static constexpr float minCathode = 0.0f, maxCathode = 7.0f;

    std::vector<float> plate, cathode;
    int tubeType = 0;
    double restingPlate = 0.0;
    double restingCathode = restingStart;

    // Quadratic interpolation on the nearest 3 x 3 nodes: the plate voltage for grid input g;
    // the cathode voltage k becomes its value one model sample later. Inputs outside the grid,
    // not-a-number included, read its border.
    double lookup (double g, double& k) const noexcept;

    // Settles the cathode voltage with zero input, starting from restingStart.
    void findRestingPoint (int maxSteps = maxRestingSteps) noexcept;

    // What a model file holds, as far as this reader is concerned.
    enum class FileCheck
    {
        good,
        missing, // no file of that name
        damaged, // not the size of a grid, unreadable, or a value that is not finite or out of range
        stopped // the reading was given up (the store is going)
    };

    // Whether the values are those of a model file of the given kind (1: plate-voltage table,
    // 2: cathode-voltage table): a whole grid of finite values in that kind's range.
    static FileCheck checkValues (const float* values, std::size_t count, int which) noexcept;

    // The model of a pair of model files' bytes (as they lie on disk: little-endian floats):
    // null when either is not a model file, with the reason in `check` (when given). The
    // resting-point search takes at most maxSteps lookups.
    static std::unique_ptr<TriodeModel> fromFileBytes (const void* plateBytes, std::size_t plateSize,
                                                       const void* cathodeBytes, std::size_t cathodeSize, int tubeType,
                                                       FileCheck* check = nullptr, int maxSteps = maxRestingSteps);

    // Which file was read (so that a file that another process has put in its place since is
    // told apart from it).
    struct FileIdentity
    {
        std::uint64_t device = 0, inode = 0;
    };

    // Reads and checks one model file into grid. A file that does not answer (stalled storage)
    // holds this thread until it does; between its pieces the reading ends early once `stop`
    // is set. `identity` (when given) tells which file was opened.
    static FileCheck readFile (const juce::File& file, int which, std::vector<float>& grid,
                               const std::atomic<bool>* stop = nullptr, FileIdentity* identity = nullptr);

    // Reads the pair for a tube type and model rate from the folder: null when a file is
    // missing or not a model file.
    static std::unique_ptr<TriodeModel> load (const juce::File& modelsFolder, int tubeType, int modelRate);

    // A model file that was not a model file, found while loading.
    struct Repair
    {
        juce::String fileName; // its name in the folder
        juce::String keptAs; // the name it was moved to, or empty when it could not be moved
    };

    // Reads the pair from the folder. A file that is missing, or present but not a model file
    // (which is first moved aside under a name that says so, never deleted, and listed in
    // repairs), is generated with the project's generator and written into the folder (see
    // writeModelFileOnce), as an installer would have. When the folder cannot take the files,
    // the generated pair is used as it is. Null only when `stop` was set meanwhile.
    static std::unique_ptr<TriodeModel> loadOrGenerate (const juce::File& modelsFolder, int tubeType, int modelRate,
                                                        const std::atomic<bool>* stop = nullptr,
                                                        std::vector<Repair>* repairs = nullptr);
};

// Writes one model file under the name `target` unless a file of that name exists: through a
// temporary file in the same folder that is flushed to disk and then linked to the name, which
// fails rather than replace a file that another instance or process put there meanwhile, so
// the name never holds a partial file. True when the name holds a file of the full size
// afterwards (written here or by someone else).
bool writeModelFileOnce (const juce::File& target, const std::vector<float>& values);

// Gives the folder (created when missing) the pair of model files of a tube type and model rate
// as the plug-in does when it loads them (TriodeModel::loadOrGenerate): each missing file is
// generated and written with writeModelFileOnce, a present file that is not a model file is
// moved aside first (listed in repairs), a whole one is kept. True when the folder holds a whole
// pair afterwards.
bool writeModelFiles (const juce::File& folder, int tubeType, int modelRate,
                      std::vector<TriodeModel::Repair>* repairs = nullptr);

// Loads the triode model files on a background thread, only for the models that are asked for:
// a model whose files are missing or damaged is generated and written into the folder first.
// The audio thread only reads and sets atomics.
//
// The loader thread exists only while there is a model to load: a request from a thread that
// may wait starts it, and it ends when every wanted model is loaded, so an idle process has
// none and nothing wakes. Nothing ever joins it: a read of a model file may hold it for as long
// as the storage does not answer, and every wait for it is bounded and cancellable instead. It
// shares what it works on with the store, so a store that goes while its loader still waits
// for the storage leaves the loader to end by itself (and keeps the code it runs loaded).
// Loaded models stay for the life of the store.
class TriodeModelStore
{
public:
    using FolderProvider = std::function<juce::File()>;

    explicit TriodeModelStore (FolderProvider modelsFolder);
    ~TriodeModelStore();

    // The store of the process. It reads nothing until the engine tells it where the model
    // files are (the "Models" folder of the main folder).
    static TriodeModelStore& getShared();

    // Any thread. Models asked for and not loaded yet are looked for in the new folder.
    void setFolderProvider (FolderProvider newProvider);

    // Audio thread: the model if it is loaded; otherwise asks for it (as request does) and
    // returns nullptr.
    const TriodeModel* acquire (int tubeType, int rateIndex) noexcept;

    // Any thread, the audio thread included: marks the model as wanted without starting the
    // loader, which takes it up at the next requestAndWake or wait.
    void request (int tubeType, int rateIndex) noexcept;

    // Never on a real-time thread: marks the model as wanted and starts the loader if it does
    // not run.
    void requestAndWake (int tubeType, int rateIndex);

    // Any thread: whether the model is loaded. Asks for nothing.
    bool isLoaded (int tubeType, int rateIndex) const noexcept;

    // Never on a real-time thread: asks for the model, starts the loader and waits until the
    // model is loaded, an attempt to load it has ended without it, or the limit ends the wait
    // (its deadline, or its cancellation from any thread). True when the model is loaded.
    bool waitUntilLoaded (int tubeType, int rateIndex, const KST_WaitLimit& limit);
    bool waitUntilLoaded (int tubeType, int rateIndex, int timeoutMilliseconds)
    {
        return waitUntilLoaded (tubeType, rateIndex,
                                KST_WaitLimit::within (std::chrono::milliseconds (timeoutMilliseconds)));
    }

    // Whether the loader thread runs (it ends once every wanted model is loaded).
    bool isLoaderRunning() const;

    // Told on the loader thread when a load has moved a damaged model file aside (see
    // takeRepairs). Called under the store's listener lock: a listener only notes that there
    // is news, and is never called after removeListener has returned.
    struct Listener
    {
        virtual ~Listener() = default;
        virtual void triodeModelRepaired() = 0;
    };
    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    // Any thread: the repairs made since the last call, each handed out once.
    std::vector<TriodeModel::Repair> takeRepairs();
    bool hasRepairs() const;

    // How long the destructor gives a loader that is still working to end, before it leaves
    // it to end by itself.
    static constexpr int stopWaitMilliseconds = 250;

private:
    static constexpr int numSlots = 16; // 4 tube types x 4 rate indices
    static int slotOf (int tubeType, int rateIndex) noexcept;

    struct State;
    static void run (std::shared_ptr<State> state);
    void startLoaderLocked();

    std::shared_ptr<State> state;

    JUCE_DECLARE_NON_COPYABLE (TriodeModelStore)
};
