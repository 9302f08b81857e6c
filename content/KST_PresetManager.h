#pragma once

#include "content/KST_Preset.h"
#include "content/KST_SampleManager.h"
#include "core/framework/KST_Message.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

class KST_ProcessorInterface;

// The list of all preset files, the subset that passes the tag filter, and the current
// preset; loads presets (in the background for the browser, synchronously otherwise), builds
// the preset element of the plug-in state, and owns the plug-in's lifecycle against its loads.
//
// Threads: the lists and the filter belong to the message thread. The audio thread only calls
// isPresetRequested, isLoadStartPending, loadRequestedPreset and noteBlockProcessed, which read
// and flip atomics. A request is one atomic word, handed from the message thread to the audio
// thread: it carries a copy of what to load, made, handed over and freed off the audio thread,
// so the audio thread never looks into a list that the message thread may rebuild. The audio
// thread takes it by marking it started where it lies, in one atomic step, so that a click
// sees it either waiting or started and never in between. A request wakes the request thread,
// which exists only while there is a request to serve: while the host runs blocks it waits for
// the start that the audio thread marks after its fade-out block; when no block has run for a
// short while (bypassed, stopped or suspended by the host) it takes the request itself. Either
// way it suspends processing, announces the load and loads the file.
//
// Lifecycle: one lock orders every load with the host's calls (prepareToPlay and
// releaseResources through runHostCall, the state, closing). A load holds it only for its
// short steps (start, applying the values, ending), never while it reads a file or waits for
// background data, so a host call waits for at most one such step and never for a load. A
// load that starts replaces any earlier one: a synchronous load (the host's state, the new
// sound, the preset after a deleted one) withdraws a waiting request and calls off a
// background load at its next step, and only the latest load resumes processing. While a load
// runs, the state is the last complete one (the preset before the load). The current preset
// is read and replaced under presetLock.
class KST_PresetManager : public KST_MessageBroadcaster,
                          public KST_MessageListener,
                          public juce::ActionBroadcaster
{
public:
    // Lists the presets and loads the first one, or the built-in default preset.
    explicit KST_PresetManager (KST_ProcessorInterface* processor);
    ~KST_PresetManager() override;

    void messageReceived (KST_Message*) override {}

    //==========================================================================
    // Lists and filter (message thread).
    void rebuildPresetList();
    void updateFilteredList();
    void refreshPresets();
    void addTagToFilter (const juce::String& tag);
    void removeTagFromFilter (const juce::String& tag);
    const juce::StringArray& getTagFilter() const noexcept { return tagFilter; }
    // Valid until the next updateFilteredList.
    const juce::Array<KST_Preset*>& getFilteredList() const noexcept { return filteredPresets; }
    const juce::OwnedArray<KST_Preset>& getAllPresets() const noexcept { return allPresets; }
    KST_Preset* getFilteredPreset (int index) const;
    bool passesFilter (const KST_Preset& preset) const;
    // The first filtered entry with the current preset's uuid, or -1.
    int getCurrentFilteredIndex() const;

    juce::StringArray getBrowserTags() const;
    juce::StringArray getBankNames() const;
    juce::String getCurrentBankName() const;
    // Creates Patches/name; refuses names that are not one plain path component and
    // "Favorites", the favourites' tag.
    bool createBankFolder (const juce::String& name);

    //==========================================================================
    // Requests (message thread) and their pick-up (audio thread).
    // The last click wins: a request replaces one still waiting, and a click on the preset that
    // will be current once the load under way (if any) ends withdraws it; otherwise it asks for
    // that preset again.
    void requestPresetAtIndex (int index);
    void selectAdjacentPreset (bool previous);
    // Message thread: the index of the latest request, -1 after a withdrawal or before any.
    int getRequestedIndex() const noexcept { return requestedIndex.load(); }
    // Safe from any thread.
    bool isPresetRequested() const noexcept
    {
        const auto slot = requestSlot.load();
        return slot != 0 && (slot & startedMark) == 0;
    }
    // Audio thread: when no background load runs or starts, takes the request (marks its start
    // for the request thread) and returns true; otherwise leaves it pending for a later block
    // and returns false. Flips atomics only: it allocates, frees, locks and wakes nothing.
    bool loadRequestedPreset() noexcept;
    // Safe from any thread: a start taken by the audio thread that the request thread has not
    // yet taken up; processing is not suspended yet, so the block loop plays silence.
    bool isLoadStartPending() const noexcept
    {
        // In this order: a holder of the lock moves a started request to startingRequest
        // before it clears the slot.
        return (requestSlot.load() & startedMark) != 0 || startingRequest.load() != nullptr;
    }
    // Safe from any thread: a request waits or starts, or a background load runs.
    bool isLoadUnderWay() const noexcept
    {
        return isPresetRequested() || isLoadStartPending() || backgroundLoadBusy.load();
    }
    // Audio thread, once per processed block: tells the request thread that the host runs
    // blocks and how long they are. Stores atomics only.
    void noteBlockProcessed (int numSamples, double sampleRate) noexcept;
    // Whether the request thread exists (only while it serves a request, and briefly after).
    bool isRequestThreadRunning() const;

    //==========================================================================
    // The host's calls (the processor's entry points).
    // Runs work (prepareToPlay, releaseResources) while no step of a load runs; waits at most
    // for one short step, never for a file read or background data.
    void runHostCall (const std::function<void()>& work);
    // Called first when the processor goes (and by the destructor): withdraws every request,
    // calls off the load under way and every wait of it, and stops the request thread within
    // closeWaitMs; a request thread blocked in a file read is left to end on its own when the
    // read returns (never killed, never joined while blocked), touching nothing of this
    // manager. Every load and host call after it does nothing.
    void close();
    static constexpr int closeWaitMs = 2000;
    // Runs a wait of a host call (prepareToPlay's wait for background data) without the lock:
    // cancelled answers true once closing has begun, and closing waits for the wait to end.
    // Nothing runs after close.
    void runHostWait (const std::function<void (const std::function<bool()>& cancelled)>& wait);

    //==========================================================================
    // Saving and editing (message thread). Every write replaces its file through a temporary
    // sibling, so a failed write leaves the previous file. Saves, renames and favourite flags
    // hold a lock on the bank folder, so that another instance or host editing the same bank at
    // once neither writes back a file it read before this one's write nor takes a name this one
    // checked.
    // Writes the preset with the current parameter values and sample to its file, which must
    // lie below Patches; then rebuilds the list.
    bool savePreset (const KST_Preset& preset);
    // A new preset Patches/bank/name.mirl is saved and then becomes current. Refused (nothing
    // changes) for a name or bank that is not one plain path component; when the file cannot
    // be written the current preset stays.
    bool saveNewPreset (const juce::String& name, const juce::String& bank);
    // Renames the entry's file within its folder and its stored name. Refused for an unsafe
    // name and when another preset file of that name exists (a change of letter case only is
    // allowed).
    bool renamePreset (int filteredIndex, const juce::String& newName);
    // Deletes the entry's file, only a preset file below Patches; when it was current, the
    // first remaining preset (or the built-in default preset) is loaded.
    bool deletePreset (int filteredIndex);
    // Stores the flag in the entry's file; the caller sets the entry's in-memory flag.
    bool setFavorite (int filteredIndex, bool favorite);

    //==========================================================================
    // Loading.
    // The two announcements of a load, as one step each: processing suspended, the sample
    // released and message type 3; the modules reset, message type 4 and processing resumed.
    void sendPresetLoading();
    void sendPresetLoaded();
    // Synchronous, each returning once the load has ended (the background data waited for).
    // false (current preset unchanged) when the file cannot be read or holds no preset, or
    // after close.
    bool loadPreset (const KST_Preset& listedPreset);
    bool loadFirstPreset();
    void loadDefaultPreset();
    // Applies a "mirel_preset" element to the parameters and takes the info into preset;
    // false, changing nothing, for any other element.
    bool applyPresetXml (const juce::XmlElement* element, KST_Preset& preset);
    bool applyPresetData (const void* data, size_t size, KST_Preset& preset);
    std::unique_ptr<juce::XmlElement> createPresetXml (const KST_Preset& preset) const;
    // The preset element of the plug-in state: the current preset with the current values and
    // sample, taken together; while a load runs, the last complete one (as it was when the load
    // started).
    std::unique_ptr<juce::XmlElement> getCurrentPresetXml() const;
    // Applies every "mirel_preset" child of a state blob in order; false, changing nothing,
    // when the blob does not decode or holds no preset.
    bool loadStateInformation (const void* data, int sizeInBytes);
    // The "uuid" of the file's first "sample" child ("none" when it has none).
    static bool getSampleUuidOfPresetFile (const juce::File& file, juce::String& uuid);

    //==========================================================================
    // The current preset.
    KST_Preset getCurrentPreset() const;
    juce::String getCurrentPresetName() const;
    void setCurrentPreset (std::unique_ptr<KST_Preset> preset);

    // The sampler's sample as the current sound refers to it. Until the engine loads samples
    // this reference is kept here: applying a preset takes it from the preset's "sample"
    // child and the preset element writes it back.
    struct SampleReference
    {
        juce::String name, uuid;
        int note = 1;
    };
    std::optional<SampleReference> getSampleReference() const;

private:
    struct PresetRequest
    {
        juce::File file;
        juce::String bank, uuid;
    };

    // The samples a preset element names, in its order: looked up in the library, then read
    // from their files (outside every lock), then applied with the element.
    using SampleReads = std::vector<KST_SampleManager::SampleRead>;

    // What the manager shares with its request thread. The thread keeps it too, so that a
    // thread left in a file read at close finds the lock and the closed flag when it returns.
    struct LoadControl
    {
        // The lifecycle lock (recursive: a step may reach back into the manager).
        std::recursive_mutex lock;
        std::condition_variable_any changed;
        // Under the lock.
        bool closed = false;
        bool threadRunning = false, threadInFileRead = false, wake = false;
        // Loads and host calls waiting, without the lock, for background data.
        int backgroundWaits = 0;
        // Readable without the lock by the waits for background data.
        std::atomic<bool> closing { false };
        // The latest load's number: a load whose number is no longer this has been replaced.
        std::atomic<juce::uint32> latestLoad { 0 };
    };
    using Guard = std::unique_lock<std::recursive_mutex>;

    // The steps of every load, each under the lock. beginLoad keeps the state as it was (unless
    // an unfinished load already did), suspends processing and announces the load;
    // synchronous loads (replacing) also withdraw what waits for the audio and request
    // threads. commitLoad makes a loaded preset current, releases every key and resets the
    // modules; endLoad announces the end and resumes processing, only for the latest load.
    juce::uint32 beginLoad (bool replacing, const juce::String& targetUuid);
    void commitLoad (std::unique_ptr<KST_Preset> loaded);
    void endLoad (juce::uint32 load);
    bool isReplaced (juce::uint32 load) const noexcept;
    // With the lock released: waits for the background data of the new settings, until the
    // load is replaced or the manager closes.
    void waitForBackgroundData (Guard& guard, juce::uint32 load);
    // A synchronous load of "mirel_preset" elements already read and decoded, applied in
    // order, each to a new preset from makePreset that completePreset (when given) finishes
    // and that then becomes current; no element: a load that loads nothing. False after close.
    bool loadSynchronously (const juce::Array<const juce::XmlElement*>& elements,
                            const std::function<std::unique_ptr<KST_Preset>()>& makePreset,
                            const std::function<void (KST_Preset&)>& completePreset);

    SampleReads findSamples (const juce::XmlElement& element) const;
    // With the given readers (none: nothing is read).
    static void readSamples (SampleReads& samples, juce::AudioFormatManager* formats);
    bool applyPresetXml (const juce::XmlElement& element, KST_Preset& preset, SampleReads& samples);

    // Request thread. Returns false when the manager closed meanwhile: the caller then touches
    // nothing of it.
    bool runRequestedLoad (Guard& guard, LoadControl& control, juce::AudioFormatManager& formats);
    // Request thread, under the lock: takes a waiting request as the audio thread would (false
    // when another load runs or starts), for a host that runs no blocks.
    bool takeRequestWithoutBlocks();
    // Under the lock: starts the request thread, or wakes it when it runs.
    void wakeRequestThread (Guard& guard);
    static void runRequestThread (KST_PresetManager* owner, std::shared_ptr<LoadControl> control);
    // Under the lock: withdraws the request that waits and the start that the audio thread
    // marked.
    void withdrawRequests();
    // Under the lock: moves a request that the audio thread marked started out of the slot to
    // startingRequest (the audio thread changes a started slot no more), leaving the slot free.
    void settleStartedRequest() noexcept;
    static PresetRequest* requestIn (std::uintptr_t slot) noexcept
    {
        return reinterpret_cast<PresetRequest*> (slot & ~startedMark);
    }
    // Whether a request or a marked start waits for the request thread.
    bool hasRequestWork() const noexcept { return isPresetRequested() || isLoadStartPending(); }

    // How often the request thread looks for the audio thread's start while a request waits.
    static constexpr int checkIntervalMs = 2;
    // No block for this long (or for two blocks and a little more, when blocks are longer):
    // the host runs none, and the thread takes the request itself.
    static constexpr int minimumBlocklessMs = 50;
    // How long the request thread stays after its last request.
    static constexpr int lingerMs = 1000;
    // How long no block must have run before the request thread takes a request itself.
    int getBlocklessWaitMs() const noexcept;
    void announcePresetLoading();
    void releaseNotesAndResetEngine();
    // Writes the file whole or not at all; false when it is as it was. Without mayReplace, a
    // file that is there already (or appears meanwhile) is never replaced.
    bool writePresetElement (const juce::File& file, const juce::XmlElement& element, bool mayReplace = true) const;
    static constexpr int bankLockTimeoutMs = 2000;
    // Renames source to target in its folder and stores newName in it, under the bank's lock.
    bool renamePresetFile (const juce::File& source, const juce::File& target, const juce::String& newName);
    // Renames a file to a name that differs in letter case only, where the file system takes
    // both names for one file.
    static bool changeLetterCase (const juce::File& from, const juce::File& to);

    juce::OwnedArray<KST_Preset> allPresets;
    juce::Array<KST_Preset*> filteredPresets;
    juce::StringArray tagFilter;
    KST_ProcessorInterface* processor;

    // The request (a PresetRequest pointer, 0 for none): set, replaced or withdrawn by the
    // message thread; taken by the audio thread or the request thread, which only add
    // startedMark to it.
    std::atomic<std::uintptr_t> requestSlot { 0 };
    static constexpr std::uintptr_t startedMark = 1;
    static_assert (alignof (PresetRequest) > startedMark);
    // A started request that a holder of the lock moved out of the slot, waiting for the
    // request thread.
    std::atomic<PresetRequest*> startingRequest { nullptr };
    // A request has been taken and its background load has not ended: the next waits.
    std::atomic<bool> backgroundLoadBusy { false };
    // The index of the latest request (for the browser's tests); written under the lock.
    std::atomic<int> requestedIndex { -1 };

    // Counted by the audio thread, read by the request thread.
    std::atomic<juce::uint32> blocksProcessed { 0 };
    // Counts the requests: the request thread's wait for blocks starts again with each.
    std::atomic<juce::uint32> requestSerial { 0 };
    std::atomic<float> lastBlockMs { 0.0f };

    const std::shared_ptr<LoadControl> control = std::make_shared<LoadControl>();
    std::thread requestThread;
    // Under the control's lock: a load has started and not yet made its preset current; the
    // state as it was before it, and the uuid it loads (empty when unknown).
    bool loadUnfinished = false;
    std::unique_ptr<juce::XmlElement> stateBeforeLoad;
    juce::String unfinishedUuid;

    mutable juce::CriticalSection presetLock;
    std::unique_ptr<KST_Preset> currentPreset;

    mutable juce::CriticalSection sampleLock;
    std::optional<SampleReference> sampleReference;

    JUCE_DECLARE_NON_COPYABLE (KST_PresetManager)
};
