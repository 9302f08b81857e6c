#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <vector>

// A numbered notification between managers and the editor. The type numbers are listed in
// KST_MessageTypes below; every sender and receiver names a message by its number.
class KST_Message : public juce::Message
{
public:
    static constexpr int numPayloads = 7;

    KST_Message();
    explicit KST_Message (int messageType);
    // Copies type and payloads; the copy is never marked deliver-to-all.
    KST_Message (const KST_Message& other);
    KST_Message& operator= (const KST_Message&) = delete;
    ~KST_Message() override = default;

    int type = 0;
    int deliverToAll = 0;
    juce::var payload[numPayloads];
};

namespace KST_MessageTypes
{
    enum : int
    {
        sampleGivenToSampler = 1,
        presetLoadBegins = 3,
        presetLoadFinished = 4,
        presetListRebuilt = 5,
        sampleUnloaded = 7,
        sampleRecordChanged = 8,
        recorderArmed = 9,
        recorderDisarmed = 10,
        recordingStarted = 11,
        recordingFinished = 12,
        voiceStarted = 13,
        voiceStopped = 14,
        bankImageStored = 15,
        sampleListReloaded = 16,
        waveformRangeChanged = 17,
        // The recorder could not record (its file could not be made or written); it is idle.
        recordingFailed = 18
    };
}

class KST_MessageListener
{
public:
    virtual ~KST_MessageListener() = default;
    // The receiver does not own the message.
    virtual void messageReceived (KST_Message* message) = 0;
};

// Base of every manager that announces events. Listeners register either for synchronous
// delivery on the sender's thread (each call under the broadcaster's lock) or for delivery
// on the message thread.
class KST_MessageBroadcaster : public juce::MessageListener
{
public:
    enum SendMode
    {
        synchronous = 0,
        posted = 1,
        postedAndSynchronous = 2,
        postedToAll = 3
    };

    KST_MessageBroadcaster();
    ~KST_MessageBroadcaster() override;

    void addListener (KST_MessageListener* listener, bool onMessageThread);
    void removeListener (KST_MessageListener* listener);

    // Takes ownership of a message allocated with new, whatever the mode.
    void sendMessage (KST_Message* message, int mode);

    // Audio thread: delivers the message to the synchronous listeners at once, as mode 0 does,
    // but without the broadcaster's lock: it reads a copy of the listener set that registration
    // replaces, and registration waits for deliveries in progress, so a listener that has been
    // removed is never called afterwards. A listener called here must not register or remove
    // listeners of this broadcaster. Takes ownership of the message.
    void sendSynchronouslyWithoutLock (KST_Message* message) noexcept;

    void handleMessage (const juce::Message& message) override;

private:
    // Calls every listener of the set in ascending address order. The next listener is looked
    // up afresh after each call, so listeners may add or remove themselves (or others) while
    // a message is being delivered.
    void deliver (const juce::SortedSet<KST_MessageListener*>& set, KST_Message* message, bool callUnderLock);

    // Under the lock: publishes a new copy of the synchronous set for the lock-free sender and
    // frees the old one once no delivery reads it.
    void publishSynchronousCopy();

    juce::SortedSet<KST_MessageListener*> synchronousListeners;
    juce::SortedSet<KST_MessageListener*> messageThreadListeners;
    juce::CriticalSection lock;

    std::atomic<const std::vector<KST_MessageListener*>*> synchronousCopy { nullptr };
    std::atomic<int> lockFreeDeliveries { 0 };

    JUCE_DECLARE_NON_COPYABLE (KST_MessageBroadcaster)
};
