/*
 * Tests the broadcaster that hands a heap message to listeners under a delivery mode. A listener
 * registers in an immediate set (flag false), a posted set (flag true) or both. The broadcaster
 * takes ownership of each message and frees it even when no listener hears it. `MessageRecorder`
 * logs what arrived and on which thread, and can run a hook during delivery. `CountedMessage`
 * counts live messages, so a test can wait for that count to fall and so learn that posted
 * delivery has finished. Later tests cover removal during delivery, a broadcaster deleted with a
 * message still queued, and the lock-free path used with messages built in place.
 */
#include "TestHelpers.h"
#include "core/framework/KST_Message.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace
{
    struct MessageRecorder : KST_MessageListener
    {
        void messageReceived (KST_Message* m) override
        {
            // Keeps the receiving thread's id, which the synchronous-delivery test compares with
            // the sender's.
            received.push_back ({ m->type, juce::Thread::getCurrentThreadId() });
            // The hook runs inside delivery, so a test can change the broadcaster's listener sets
            // partway through a send.
            if (onReceive)
                onReceive (m);
        }

        struct Entry
        {
            int type;
            juce::Thread::ThreadID thread;
        };
        std::vector<Entry> received;
        std::function<void (KST_Message*)> onReceive;
    };

    // Counts live messages so that freeing can be checked.
    struct CountedMessage : KST_Message
    {
        explicit CountedMessage (int messageType) : KST_Message (messageType) { ++live; }
        ~CountedMessage() override { --live; }
        // A process-wide count. Tests compare it with a snapshot taken before sending rather than
        // with zero, so only their own message decides the wait.
        static inline std::atomic<int> live { 0 };
    };

    struct Broadcaster : KST_MessageBroadcaster
    {
    };
}

TEST (Messages, NewMessageHoldsZeroPayloadsAndVoidLast)
{
    KST_Message m;
    EXPECT_EQ (m.type, 0);
    EXPECT_EQ (m.deliverToAll, 0);
    for (int i = 0; i < 6; ++i)
        EXPECT_TRUE (m.payload[i].isInt() && (int) m.payload[i] == 0) << i;
    EXPECT_TRUE (m.payload[6].isVoid());

    m.deliverToAll = 1;
    m.payload[0] = "abc";
    // The copy starts with deliverToAll at 0 even though the original holds 1, while payload text
    // is copied.
    KST_Message copy (m);
    EXPECT_EQ (copy.deliverToAll, 0);
    EXPECT_EQ (copy.payload[0].toString(), "abc");
}

// Which set a listener is in decides what it hears in each mode, and on which thread.
TEST (Messages, DeliveryPerModeAndListenerSet)
{
    struct Case
    {
        int mode;
        int syncOnlyImmediate;
        int syncOnlyLater;
        int posterOnlyLater;
        int bothImmediate;
        int bothLater;
    };
    // Each row is mode, then counts heard now or after the loop. Mode 2 reaches the immediate set
    // now and the posted set later, so `both` hears once now and once later. Mode 3 defers
    // everything, so `both` hears twice later and `syncOnly` once later. Mode 7 reaches no one,
    // yet its message is still freed.
    const Case cases[] = {
        { 0, 1, 0, 0, 1, 0 }, { 1, 0, 0, 1, 0, 1 }, { 2, 1, 0, 1, 1, 1 }, { 3, 0, 1, 1, 0, 2 }, { 7, 0, 0, 0, 0, 0 },
    };

    for (const auto& c : cases)
    {
        Broadcaster b;
        MessageRecorder syncOnly, postedOnly, both;
        b.addListener (&syncOnly, false);
        b.addListener (&postedOnly, true);
        b.addListener (&both, false);
        b.addListener (&both, true);
        b.addListener (&both, true); // a second registration changes nothing

        const int before = CountedMessage::live;
        b.sendMessage (new CountedMessage (5), c.mode);

        EXPECT_EQ ((int) syncOnly.received.size(), c.syncOnlyImmediate) << "mode " << c.mode;
        EXPECT_EQ ((int) postedOnly.received.size(), 0) << "mode " << c.mode;
        EXPECT_EQ ((int) both.received.size(), c.bothImmediate) << "mode " << c.mode;

        // The message being freed marks the end of posted delivery, so the loop runs until the
        // live count is back at the snapshot.
        tolvane_test::runMessageLoopUntil ([&] { return CountedMessage::live == before; });

        EXPECT_EQ ((int) syncOnly.received.size(), c.syncOnlyImmediate + c.syncOnlyLater) << "mode " << c.mode;
        EXPECT_EQ ((int) postedOnly.received.size(), c.posterOnlyLater) << "mode " << c.mode;
        EXPECT_EQ ((int) both.received.size(), c.bothImmediate + c.bothLater) << "mode " << c.mode;
        // Every message is freed, including one sent in an unknown mode.
        EXPECT_EQ ((int) CountedMessage::live, before) << "mode " << c.mode;
    }
}

TEST (MessagesThreads, SynchronousDeliveryRunsOnTheSendersThread)
{
    Broadcaster b;
    MessageRecorder listener;
    b.addListener (&listener, false);

    juce::Thread::ThreadID senderThread = nullptr;
    std::thread sender (
        [&]
        {
        senderThread = juce::Thread::getCurrentThreadId();
        b.sendMessage (new KST_Message (13), 0);
    });
    // Joining orders the sender's writes to `senderThread` and `received` before they are read
    // here.
    sender.join();

    ASSERT_EQ (listener.received.size(), 1u);
    EXPECT_EQ (listener.received[0].thread, senderThread);
}

TEST (Messages, ListenersMayRemoveThemselvesAndOthersDuringDelivery)
{
    Broadcaster b;
    MessageRecorder listeners[4];
    for (auto& l : listeners)
        b.addListener (&l, false);

    // Whichever listener is called first removes itself and the listener with the highest
    // address; the rest are still called exactly once.
    MessageRecorder* highest = &listeners[0];
    for (auto& l : listeners)
        highest = std::max (highest, &l, std::less<MessageRecorder*>());

    bool removed = false;
    for (auto& l : listeners)
        l.onReceive = [&, self = &l] (KST_Message*)
        {
            // The flag limits removal to whichever listener is called first.
            if (! removed)
            {
                removed = true;
                b.removeListener (self);
                b.removeListener (highest);
            }
        };

    b.sendMessage (new KST_Message (8), 0);

    int calls = 0;
    for (auto& l : listeners)
    {
        EXPECT_LE (l.received.size(), 1u);
        calls += (int) l.received.size();
    }
    // Three calls: the remover itself plus the two listeners that were never removed; the
    // highest-addressed one is skipped.
    EXPECT_EQ (calls, 3);
    EXPECT_TRUE (highest->received.empty());

    // Both removed listeners hear nothing more, in either set.
    for (auto& l : listeners)
        l.received.clear();
    // Mode 2 reaches both sets, and the loop runs so that any posted copy is delivered. Only the
    // two listeners still registered record anything.
    b.sendMessage (new KST_Message (8), 2);
    tolvane_test::runMessageLoopFor (20);
    int remaining = 0;
    for (auto& l : listeners)
        remaining += l.received.empty() ? 0 : 1;
    EXPECT_EQ (remaining, 2);
}

TEST (Messages, PostedMessageOfADeletedBroadcasterIsDropped)
{
    MessageRecorder listener;
    const int before = CountedMessage::live;
    {
        Broadcaster b;
        b.addListener (&listener, true);
        // The broadcaster is destroyed before the loop runs, so the queued message meets no
        // broadcaster. It is freed without the listener ever being called.
        b.sendMessage (new CountedMessage (5), 1);
    }
    tolvane_test::runMessageLoopUntil ([&] { return CountedMessage::live == before; });
    EXPECT_TRUE (listener.received.empty());
    EXPECT_EQ ((int) CountedMessage::live, before);
}

// The audio thread's voice messages go out without the broadcaster's lock; a listener that
// has been removed must still never be called once removeListener has returned.
TEST (MessagesThreads, LockFreeDeliveryNeverReachesARemovedListener)
{
    struct Counting final : KST_MessageListener
    {
        void messageReceived (KST_Message*) override
        {
            if (removed.load())
                lateCalls.fetch_add (1);
            calls.fetch_add (1);
        }
        std::atomic<bool> removed { false };
        std::atomic<int> calls { 0 }, lateCalls { 0 };
    };

    KST_MessageBroadcaster broadcaster;
    std::atomic<bool> stop { false };
    // What the level manager does: messages built in place, whose delete only ends their life.
    struct InPlace final : KST_Message
    {
        using KST_Message::KST_Message;
        // Placement new puts every message in `slot`, and the empty deletes mean the broadcaster's
        // delete only runs the destructor. The storage then stays reusable for the next send.
        static void* operator new (std::size_t, void* storage) noexcept { return storage; }
        static void operator delete (void*) noexcept {}
        static void operator delete (void*, void*) noexcept {}
    };
    alignas (InPlace) unsigned char slot[sizeof (InPlace)];

    std::thread audio (
        [&]
        {
        while (! stop.load())
            broadcaster.sendSynchronouslyWithoutLock (new (slot) InPlace (KST_MessageTypes::voiceStarted));
    });

    for (int round = 0; round < 200; ++round)
    {
        Counting listener;
        broadcaster.addListener (&listener, false);
        // Waits until the audio thread is really delivering to this listener, so removal races
        // with live calls.
        while (listener.calls.load() == 0)
            std::this_thread::yield();
        broadcaster.removeListener (&listener);
        // The flag goes up only after removeListener has returned. Any call counted as late
        // therefore came after removal, and the listener is also destroyed at the end of the
        // round.
        listener.removed.store (true);
        std::this_thread::yield();
        EXPECT_EQ (listener.lateCalls.load(), 0) << round;
    }

    stop.store (true);
    audio.join();
}
