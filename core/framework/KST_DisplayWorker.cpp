#include "core/framework/KST_DisplayWorker.h"

KST_DisplayWorker::~KST_DisplayWorker()
{
    thread.stopThread (stopTimeoutMs);
}

void KST_DisplayWorker::addClient (juce::TimeSliceClient* client)
{
    if (client == nullptr)
        return;

    const juce::ScopedLock sl (lock);
    thread.addTimeSliceClient (client);
    if (! thread.isThreadRunning())
        thread.startThread (juce::Thread::Priority::normal);
}

void KST_DisplayWorker::removeClient (juce::TimeSliceClient* client)
{
    if (client == nullptr)
        return;

    const juce::ScopedLock sl (lock);
    thread.removeTimeSliceClient (client);
    if (thread.getNumClients() == 0)
        thread.stopThread (stopTimeoutMs);
}

bool KST_DisplayWorker::isRunning() const
{
    const juce::ScopedLock sl (lock);
    return thread.isThreadRunning();
}

int KST_DisplayWorker::getNumClients() const
{
    const juce::ScopedLock sl (lock);
    return thread.getNumClients();
}
