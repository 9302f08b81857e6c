#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

// The one thread of the process that does the editors' display work (the spectrum analysers'
// transforms, the oscilloscope's traces) while an editor shows it. It runs only while it has
// work: the first client starts it and the last one to leave stops it, so while no editor is
// open there is no display thread at all. Every instance holds the worker through a
// juce::SharedResourcePointer<KST_DisplayWorker>; each client is a juce::TimeSliceClient that
// answers how long it may wait for its next slice.
//
// Each time the thread wakes it gives a slice to every client that is due (or nearly due), then
// sleeps until the next one is. A client whose input is silent asks for its next slice at the
// next frame of its display (quietWaitMs), on a clock that all clients share: silent clients
// then meet on one wake-up per frame instead of each waking on its own.
class KST_DisplayWorker
{
public:
    KST_DisplayWorker();
    ~KST_DisplayWorker();

    // Any thread but the worker's own. Adding a client twice keeps it once; a new client gets
    // its first slice at once.
    void addClient (juce::TimeSliceClient* client);
    // Waits for the client's slice in progress, so that the caller may delete it afterwards.
    void removeClient (juce::TimeSliceClient* client);

    bool isRunning() const;
    int getNumClients() const;

    // For a client with nothing to do: the milliseconds from now to the next multiple of
    // frameIntervalMs on the shared clock (at least 1).
    static int quietWaitMs (int frameIntervalMs) noexcept;

    static constexpr int stopTimeoutMs = 2000;
    // Clients due within this many milliseconds share the wake-up of the first.
    static constexpr int gatherMs = 2;

private:
    class Loop;
    struct Entry
    {
        juce::TimeSliceClient* client;
        juce::uint32 due;
    };

    // One pass of the loop: slices for the clients that are due; answers how long to sleep.
    int giveDueSlices();

    // Taken in this order; the thread itself never takes lifeLock, so it may be stopped under it.
    mutable juce::CriticalSection lifeLock; // starting and stopping the thread
    juce::CriticalSection sliceLock; // held while a client's slice runs
    mutable juce::CriticalSection lock; // the client list
    std::vector<Entry> clients;
    std::unique_ptr<Loop> thread;

    JUCE_DECLARE_NON_COPYABLE (KST_DisplayWorker)
};
