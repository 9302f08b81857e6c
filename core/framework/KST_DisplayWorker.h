#pragma once

#include <juce_core/juce_core.h>

// The one thread of the process that does the editors' display work (the spectrum analysers'
// transforms, the oscilloscope's traces) while an editor shows it. It runs only while it has
// work: the first client starts it and the last one to leave stops it, so while no editor is
// open there is no display thread at all. Every instance holds the worker through a
// juce::SharedResourcePointer<KST_DisplayWorker>; each client is a juce::TimeSliceClient that
// answers how long it may wait for its next slice.
class KST_DisplayWorker
{
public:
    KST_DisplayWorker() = default;
    ~KST_DisplayWorker();

    // Any thread but the worker's own. Adding a client twice keeps it once.
    void addClient (juce::TimeSliceClient* client);
    // Waits for the client's slice in progress, so that the caller may delete it afterwards.
    void removeClient (juce::TimeSliceClient* client);

    bool isRunning() const;
    int getNumClients() const;

    static constexpr int stopTimeoutMs = 2000;

private:
    mutable juce::CriticalSection lock;
    juce::TimeSliceThread thread { "KST_Display" };

    JUCE_DECLARE_NON_COPYABLE (KST_DisplayWorker)
};
