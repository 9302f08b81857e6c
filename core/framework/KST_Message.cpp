/*
 * Messages carry a type and seven var payloads. The broadcaster keeps two sorted listener sets
 * under one critical section, plus an atomically swapped vector copy of the synchronous set for
 * the lock-free audio-thread sender. sendMessage picks a path by mode: synchronous calls listeners
 * under the lock on the sender's thread, while posted modes go through the JUCE message queue to
 * handleMessage. handleMessage serves message-thread listeners without the lock and, for
 * deliver-to-all, the synchronous ones too. Every path takes ownership: direct delivery and
 * unknown modes delete the message, and posted ones leave it to the queue.
 */
#include "core/framework/KST_Message.h"

#include <thread>

KST_Message::KST_Message()
{
    for (int i = 0; i < numPayloads - 1; ++i)
        payload[i] = 0;
}

KST_Message::KST_Message (int messageType) : KST_Message()
{
    type = messageType;
}

KST_Message::KST_Message (const KST_Message& other) : juce::Message()
{
    type = other.type;
    for (int i = 0; i < numPayloads; ++i)
        payload[i] = other.payload[i];
}

KST_MessageBroadcaster::KST_MessageBroadcaster()
{
    // Starts with an empty copy so the lock-free sender finds a vector before any listener
    // registers.
    synchronousCopy.store (new std::vector<KST_MessageListener*>());
}

KST_MessageBroadcaster::~KST_MessageBroadcaster()
{
    delete synchronousCopy.exchange (nullptr);
}

void KST_MessageBroadcaster::addListener (KST_MessageListener* listener, bool onMessageThread)
{
    if (listener == nullptr)
        return;

    const juce::ScopedLock sl (lock);
    (onMessageThread ? messageThreadListeners : synchronousListeners).add (listener);
    // Only a change to the synchronous set needs a new copy.
    if (! onMessageThread)
        publishSynchronousCopy();
}

void KST_MessageBroadcaster::removeListener (KST_MessageListener* listener)
{
    const juce::ScopedLock sl (lock);
    synchronousListeners.removeValue (listener);
    messageThreadListeners.removeValue (listener);
    publishSynchronousCopy();
}

void KST_MessageBroadcaster::publishSynchronousCopy()
{
    auto* fresh = new std::vector<KST_MessageListener*> (synchronousListeners.begin(), synchronousListeners.end());
    const auto* old = synchronousCopy.exchange (fresh);

    // A delivery that started before the exchange may still read the old copy (and call a
    // listener just removed): wait for it. One that starts now reads the fresh copy.
    while (lockFreeDeliveries.load() != 0)
        std::this_thread::yield();

    delete old;
}

void KST_MessageBroadcaster::sendSynchronouslyWithoutLock (KST_Message* message) noexcept
{
    if (message == nullptr)
        return;

    // Raised before the copy is loaded, so a publisher that sees zero knows no sender still holds
    // the old pointer.
    lockFreeDeliveries.fetch_add (1);
    if (const auto* listeners = synchronousCopy.load())
        for (auto* listener : *listeners)
            listener->messageReceived (message);
    lockFreeDeliveries.fetch_sub (1);

    // Listeners must not keep the pointer past their call.
    delete message;
}

void KST_MessageBroadcaster::deliver (const juce::SortedSet<KST_MessageListener*>& set, KST_Message* message,
                                      bool callUnderLock)
{
    KST_MessageListener* previous = nullptr;

    for (;;)
    {
        KST_MessageListener* next = nullptr;
        {
            const juce::ScopedLock sl (lock);
            for (auto* candidate : set)
            {
                // Resumes at the first listener above the last one called. In {A<B<C}, if B's call
                // removes B and adds D between B and C, then D is next; a listener added below the
                // last one called misses this message.
                if (previous == nullptr || std::less<KST_MessageListener*>() (previous, candidate))
                {
                    next = candidate;
                    break;
                }
            }

            if (next == nullptr)
                return;

            if (callUnderLock)
                next->messageReceived (message);
        }

        // Message-thread listeners run outside the lock, so a slow one does not hold off senders
        // and registration.
        if (! callUnderLock)
            next->messageReceived (message);

        previous = next;
    }
}

void KST_MessageBroadcaster::sendMessage (KST_Message* message, int mode)
{
    if (message == nullptr)
        return;

    switch (mode)
    {
        case synchronous:
            deliver (synchronousListeners, message, true);
            delete message;
            break;

        case posted: postMessage (message); break;

        case postedAndSynchronous:
        {
            // Posting hands the original to the queue, which may free it on the message thread at
            // any moment, so synchronous listeners get this stack copy.
            KST_Message copy (*message);
            postMessage (message);
            deliver (synchronousListeners, &copy, true);
            break;
        }

        case postedToAll:
            // Makes handleMessage also deliver to the synchronous listeners, on the message thread
            // and under the lock.
            message->deliverToAll = 1;
            postMessage (message);
            break;

        default:
            // Nothing is sent, but the message was handed over: free it.
            delete message;
            break;
    }
}

void KST_MessageBroadcaster::handleMessage (const juce::Message& incoming)
{
    // Other juce::Message kinds that reach this listener are ignored.
    auto* message = dynamic_cast<KST_Message*> (const_cast<juce::Message*> (&incoming));
    if (message == nullptr)
        return;

    deliver (messageThreadListeners, message, false);

    if (message->deliverToAll == 1)
        deliver (synchronousListeners, message, true);
}
