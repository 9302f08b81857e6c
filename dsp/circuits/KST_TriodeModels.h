#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// One loaded pair of triode tables with the stage's resting point, immutable once published.
struct TriodeModel
{
    static constexpr double restingStart = 2.198035461574296;
    // The resting-point search ends when the plate voltage changes by less than this, or after
    // maxRestingSteps lookups.
    static constexpr double restingTolerance = 1e-12;
    static constexpr int maxRestingSteps = 2000000;

    std::vector<float> plate, cathode;
    int tubeType = 0;
    double restingPlate = 0.0;
    double restingCathode = restingStart;

    // Quadratic interpolation on the nearest 3 x 3 nodes: the plate voltage for grid input g;
    // the cathode voltage k becomes its value one model sample later.
    double lookup (double g, double& k) const noexcept;

    // Settles the cathode voltage with zero input, starting from restingStart.
    void findRestingPoint() noexcept;

    // Reads the pair for a tube type and model rate from the folder: nullptr when a file is
    // missing or shorter than a full grid.
    static std::unique_ptr<TriodeModel> load (const juce::File& modelsFolder, int tubeType, int modelRate);

    // Reads the pair from the folder; where a file of the pair is missing, first generates the
    // pair with the project's generator and writes the missing files into the folder (see
    // writeModelFileOnce), as an installer would have. A file that is present is read, never
    // replaced, so a present but short file still gives nullptr. When the folder cannot take
    // the files and neither was there, the generated pair is used as it is.
    static std::unique_ptr<TriodeModel> loadOrGenerate (const juce::File& modelsFolder, int tubeType, int modelRate);
};

// Writes one model file under the name `target` unless a file of that name exists: through a
// temporary file in the same folder that is flushed to disk and then linked to the name, which
// fails rather than replace a file that another instance or process put there meanwhile, so
// the name never holds a partial file. True when the name holds a file of the full size
// afterwards (written here or by someone else).
bool writeModelFileOnce (const juce::File& target, const std::vector<float>& values);

// Loads the triode model files on a background thread, only for the models that a processor
// asks for: a model whose files are missing is generated and written into the folder first.
// The audio thread only reads and sets atomics. The loader thread sleeps until it is woken by
// a request from a thread that may wait (requestAndWake, waitUntilLoaded); while a wanted
// model fails to load (a file is present but short) it looks again every retry interval.
// Loaded models stay for the life of the store.
class TriodeModelStore
{
public:
    using FolderProvider = std::function<juce::File()>;

    explicit TriodeModelStore (FolderProvider modelsFolder, int retryMilliseconds = 250);
    ~TriodeModelStore();

    // The store of the process. It reads nothing until the engine tells it where the model
    // files are (the "Models" folder of the main folder).
    static TriodeModelStore& getShared();

    // Any thread. Models that failed to load are looked for again in the new folder.
    void setFolderProvider (FolderProvider newProvider);

    // Audio thread: the model if it is loaded; otherwise asks for it (as request does) and
    // returns nullptr.
    const TriodeModel* acquire (int tubeType, int rateIndex) noexcept;

    // Any thread, the audio thread included: marks the model as wanted without waking the
    // loader, which takes it up at its next wake-up.
    void request (int tubeType, int rateIndex) noexcept;

    // Never on a real-time thread: marks the model as wanted and wakes the loader.
    void requestAndWake (int tubeType, int rateIndex);

    // Never on a real-time thread: as requestAndWake when both files of the model are in the
    // folder. Otherwise nothing is generated for a type that is not selected yet: the model is
    // watched instead, and the loader looks at the retry interval, until it is loaded, whether
    // the audio thread has asked for it (acquire).
    void requestAndWakeIfPresent (int tubeType, int rateIndex);

    // Any thread: whether the model is loaded. Asks for nothing.
    bool isLoaded (int tubeType, int rateIndex) const noexcept;

    // Never on a real-time thread: asks for the model, wakes the loader and waits until the
    // model is loaded, the loader has tried once more and failed, or the timeout passes.
    // True when the model is loaded.
    bool waitUntilLoaded (int tubeType, int rateIndex, int timeoutMilliseconds);

private:
    static constexpr int numSlots = 16; // 4 tube types x 4 rate indices
    static int slotOf (int tubeType, int rateIndex) noexcept;
    void run();

    FolderProvider folderProvider;
    int retryMilliseconds;
    std::array<std::atomic<const TriodeModel*>, numSlots> ready {};
    std::array<std::atomic<bool>, numSlots> wanted {};
    std::array<std::atomic<bool>, numSlots> watched {};
    std::array<std::unique_ptr<TriodeModel>, numSlots> owned;
    std::mutex lock;
    std::condition_variable wake;
    bool woken = false;
    // The loader's failed attempts per slot, and the signal after each of its rounds.
    std::array<int, numSlots> failedAttempts {};
    std::condition_variable roundDone;
    bool stopping = false;
    std::thread loader;

    JUCE_DECLARE_NON_COPYABLE (TriodeModelStore)
};
