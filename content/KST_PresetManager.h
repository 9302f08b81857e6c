#pragma once

#include "content/KST_Preset.h"
#include "core/framework/KST_Message.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class KST_ProcessorInterface;
class KST_PresetManager;

// Loads one preset file on the preset manager's thread pool.
class KST_PresetLoadJob : public juce::ThreadPoolJob
{
public:
    using Completion = std::function<void (KST_Preset*, const juce::String&)>;

    KST_PresetLoadJob (KST_PresetManager& manager, const juce::String& uuid, const juce::File& file,
                       const juce::String& bank, Completion completion);

    JobStatus runJob() override;
    // The file's preset with its values applied, or null when the file cannot be read or
    // holds no preset.
    std::unique_ptr<KST_Preset> loadPresetFile();

private:
    KST_PresetManager& manager;
    const juce::String uuid;
    const juce::File file;
    const juce::String bank;
    const Completion completion;
};

// The list of all preset files, the subset that passes the tag filter, and the current
// preset; loads presets (in the background for the browser, synchronously otherwise) and
// builds the preset element of the plug-in state.
//
// Threads: the lists and the filter belong to the message thread. The audio thread only calls
// isPresetRequested, isLoadStartPending, loadRequestedPreset and noteBlockProcessed, which read
// and flip atomics and move a pointer: a request carries a copy of what to load, made, handed
// over and freed off the audio thread, so the audio thread never looks into a list that the
// message thread may rebuild. A request wakes the request thread, which exists only while
// there is a request to serve: while the host runs blocks it waits for the start that the
// audio thread marks after its fade-out block; when no block has run for a short while
// (bypassed, stopped or suspended by the host) it takes the request itself. Either way it
// suspends processing, announces the load and loads the file. Only one load runs at a time: a
// synchronous load waits for a background load to finish, and the audio thread leaves a
// request pending while any load runs. The current preset is read and replaced under
// presetLock.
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
    // Requests for the audio thread.
    void requestPresetAtIndex (int index);
    void selectAdjacentPreset (bool previous);
    // Safe from any thread.
    bool isPresetRequested() const noexcept { return loadRequested.load(); }
    // Audio thread: when no load runs or starts, takes the request (clears it and marks its
    // start for the request thread) and returns true; otherwise leaves it pending for a later
    // block and returns false. Flips atomics only: it allocates, frees, locks and wakes nothing.
    bool loadRequestedPreset() noexcept;
    // Safe from any thread: a start taken by the audio thread that the request thread has not
    // yet taken up; processing is not suspended yet, so the block loop plays silence.
    bool isLoadStartPending() const noexcept { return startPending.load (std::memory_order_acquire); }
    // Audio thread, once per processed block: tells the request thread that the host runs
    // blocks and how long they are. Stores atomics only.
    void noteBlockProcessed (int numSamples, double sampleRate) noexcept;
    // Whether the request thread exists (only while it serves a request, and briefly after).
    bool isRequestThreadRunning() const;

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
    void sendPresetLoading();
    void sendPresetLoaded();
    // Synchronous; false (current preset unchanged) when the file cannot be read or holds
    // no preset.
    bool loadPreset (const KST_Preset& listedPreset);
    bool loadFirstPreset();
    void loadDefaultPreset();
    // Applies a "mirel_preset" element to the parameters and takes the info into preset;
    // false, changing nothing, for any other element.
    bool applyPresetXml (const juce::XmlElement* element, KST_Preset& preset);
    bool applyPresetData (const void* data, size_t size, KST_Preset& preset);
    std::unique_ptr<juce::XmlElement> createPresetXml (const KST_Preset& preset) const;
    std::unique_ptr<juce::XmlElement> getCurrentPresetXml() const;
    // Applies every "mirel_preset" child of a state blob in order; false, changing nothing,
    // when the blob does not decode or holds no preset.
    bool loadStateInformation (const void* data, int sizeInBytes);
    // The "uuid" of the file's first "sample" child ("none" when it has none).
    static bool getSampleUuidOfPresetFile (const juce::File& file, juce::String& uuid);
    // Request thread: makes the loaded preset (when there is one) current and ends the load.
    void completePresetLoad (KST_Preset* loadedPreset, const juce::String& uuid);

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

    // The load flag. Raising it (any thread but the audio thread) wakes the request thread;
    // reading and lowering it wake nothing, so the audio thread may do both.
    class RequestFlag
    {
    public:
        explicit RequestFlag (KST_PresetManager& o) noexcept : owner (o) {}
        bool load() const noexcept { return raised.load(); }
        operator bool() const noexcept { return raised.load(); }
        void store (bool shouldBeRaised);
        RequestFlag& operator= (bool shouldBeRaised)
        {
            store (shouldBeRaised);
            return *this;
        }

    private:
        KST_PresetManager& owner;
        std::atomic<bool> raised { false };
    };

    // Written by the browser through requestPresetAtIndex; public for reading.
    std::atomic<int> requestedIndex { -1 };
    // Raised by requestPresetAtIndex. Raising it without a request loads nothing: the block
    // loop fades out and in again and the sound stays as it was.
    RequestFlag loadRequested { *this };

private:
    struct PresetRequest
    {
        juce::File file;
        juce::String bank, uuid;
    };

    // Holds the one-load-at-a-time flag for a synchronous load, waiting for a background
    // load to finish first.
    struct ExclusiveLoad
    {
        explicit ExclusiveLoad (KST_PresetManager& owner);
        ~ExclusiveLoad();
        KST_PresetManager& owner;
    };

    // Request thread: takes up a start that the audio thread marked.
    void startRequestedLoad();
    // Request thread: takes a waiting request as the audio thread would (false when another
    // load runs or starts), for a host that runs no blocks.
    bool takeRequestWithoutBlocks();
    // Request thread: announces the load (processing is already suspended), tests the file
    // and loads it.
    void loadPresetAsync (std::unique_ptr<PresetRequest> request);
    void announcePresetLoading();
    // Any thread but the audio thread: starts the request thread, or wakes it when it runs.
    void wakeRequestThread();
    // Whether a request or a marked start waits for the request thread.
    bool hasRequestWork() const noexcept { return loadRequested.load() || startPending.load(); }

    // Serves requests off the audio thread. Started by a request, it waits for the audio
    // thread's start (looking every few milliseconds, since the audio thread wakes nothing),
    // or takes the request itself once no block has run for a while; it ends a short while
    // after the last request, so that an idle instance has no thread of its own.
    struct RequestThread final : juce::Thread
    {
        explicit RequestThread (KST_PresetManager& o) : juce::Thread ("Preset Request"), owner (o) {}
        void run() override;
        KST_PresetManager& owner;

        // How often it looks for the audio thread's start while a request waits.
        static constexpr int checkIntervalMs = 2;
        // No block for this long (or for two blocks and a little more, when blocks are
        // longer): the host runs none, and the thread takes the request itself.
        static constexpr int minimumBlocklessMs = 50;
        // How long it stays after its last request.
        static constexpr int lingerMs = 1000;
    };
    // How long no block must have run before the request thread takes a request itself.
    int getBlocklessWaitMs() const noexcept;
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

    std::atomic<PresetRequest*> pendingRequest { nullptr };
    std::atomic<bool> loadInProgress { false };
    // The request the audio thread took, waiting for the request thread (startPending; null
    // for a flag raised without a request).
    std::atomic<PresetRequest*> startingRequest { nullptr };
    std::atomic<bool> startPending { false };

    // Counted by the audio thread, read by the request thread.
    std::atomic<juce::uint32> blocksProcessed { 0 };
    // Counts the raised requests: the request thread's wait for blocks starts again with each.
    std::atomic<juce::uint32> requestSerial { 0 };
    std::atomic<float> lastBlockMs { 0.0f };

    mutable juce::CriticalSection presetLock;
    std::unique_ptr<KST_Preset> currentPreset;

    mutable juce::CriticalSection sampleLock;
    std::optional<SampleReference> sampleReference;

    // Starting, waking and ending the request thread; never taken on the audio thread.
    mutable juce::CriticalSection requestThreadLock;
    // Set by the request thread, under requestThreadLock, when it has decided to end.
    bool requestThreadEnding = false;
    // The job of the background load in progress, told to exit when the manager goes.
    juce::CriticalSection jobLock;
    KST_PresetLoadJob* runningJob = nullptr;
    RequestThread requestThread { *this };

    JUCE_DECLARE_NON_COPYABLE (KST_PresetManager)
};
