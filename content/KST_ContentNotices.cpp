/*
 * Keeps one process-wide notice state behind a lock: tellOnce records each key once and queues its
 * text, Presenter registers a processor, and the queued texts are shown later on the message
 * thread through the first registered processor's platform. Showing is scheduled when a text is
 * queued and again when a presenter arrives while texts wait, so notices queued before any
 * instance exists still appear once one does.
 */
#include "content/KST_ContentNotices.h"

#include "core/framework/KST_Platform.h"
#include "core/framework/KST_ProcessorInterface.h"

#include <juce_events/juce_events.h>

namespace
{
    struct ContentNoticeState
    {
        juce::CriticalSection lock;
        juce::StringArray toldKeys, queued;
        juce::Array<KST_ProcessorInterface*> presenters;
    };

    ContentNoticeState& contentNotices()
    {
        // A function-local static, built on first use from any thread, so early callers share the
        // same lock and lists.
        static ContentNoticeState state;
        return state;
    }

    // On the message thread. The boxes are asked for under the lock, so that no presenter
    // goes (with its platform) meanwhile; showing one returns at once.
    void showQueuedContentNotices()
    {
        auto& state = contentNotices();
        const juce::ScopedLock sl (state.lock);
        // Nothing is cleared here, so the texts stay queued until a later Presenter schedules
        // another attempt.
        if (state.queued.isEmpty() || state.presenters.isEmpty())
            return;

        auto* platform = state.presenters.getFirst()->getPlatform();
        if (platform == nullptr)
            return;

        for (const auto& text : state.queued)
            platform->showMessageBox (juce::MessageBoxIconType::InfoIcon, "Oops!", text);
        state.queued.clear();
    }

    void scheduleContentNotices()
    {
        // Without a message manager nothing is scheduled, and the text simply waits in the queue.
        if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
            juce::MessageManager::callAsync (showQueuedContentNotices);
    }
}

void KST_ContentNotices::tellOnce (const juce::String& key, const juce::String& text)
{
    auto& state = contentNotices();
    {
        const juce::ScopedLock sl (state.lock);
        if (state.toldKeys.contains (key))
            return;
        state.toldKeys.add (key);
        state.queued.add (text);
    }
    scheduleContentNotices();
}

void KST_ContentNotices::forgetForTesting()
{
    auto& state = contentNotices();
    const juce::ScopedLock sl (state.lock);
    state.toldKeys.clear();
    state.queued.clear();
}

KST_ContentNotices::Presenter::Presenter (KST_ProcessorInterface* processorToUse) : processor (processorToUse)
{
    if (processor == nullptr)
        return;

    auto& state = contentNotices();
    bool waiting = false;
    {
        const juce::ScopedLock sl (state.lock);
        state.presenters.add (processor);
        waiting = ! state.queued.isEmpty();
    }
    if (waiting)
        scheduleContentNotices();
}

KST_ContentNotices::Presenter::~Presenter()
{
    auto& state = contentNotices();
    const juce::ScopedLock sl (state.lock);
    // Only one entry is removed, so a processor registered twice stays registered once.
    state.presenters.removeFirstMatchingValue (processor);
}
