/*
 * Keeps one process-wide board of user notices behind a single lock. tellOnce records each key the
 * first time and queues its text, then wakes every registered listener while still holding that
 * lock. takePending hands the queue over and empties it, while getPending only copies it. Keys
 * stay told after their text is taken, so a notice never comes back until forgetForTesting clears
 * both lists; registered listeners survive that reset.
 */
#include "content/KST_UserNotices.h"

namespace
{
    struct UserNoticeBoard
    {
        juce::CriticalSection lock;
        juce::StringArray toldKeys, waiting;
        juce::Array<KST_UserNotices::Listener*> listeners;
    };

    UserNoticeBoard& userNoticeBoard()
    {
        // Built on first use; a function-local static is initialised once even when several
        // threads make the first call together.
        static UserNoticeBoard board;
        return board;
    }
}

void KST_UserNotices::tellOnce (const juce::String& key, const juce::String& text)
{
    auto& board = userNoticeBoard();
    const juce::ScopedLock sl (board.lock);
    // A key already told returns here, even when its text was taken long ago, so only the first
    // text for a key is ever queued.
    if (board.toldKeys.contains (key))
        return;

    board.toldKeys.add (key);
    board.waiting.add (text);
    for (auto* listener : board.listeners)
        listener->noticesWaiting();
}

juce::StringArray KST_UserNotices::takePending()
{
    auto& board = userNoticeBoard();
    const juce::ScopedLock sl (board.lock);
    auto taken = board.waiting;
    board.waiting.clear();
    return taken;
}

juce::StringArray KST_UserNotices::getPending()
{
    auto& board = userNoticeBoard();
    const juce::ScopedLock sl (board.lock);
    return board.waiting;
}

bool KST_UserNotices::wasTold (const juce::String& key)
{
    auto& board = userNoticeBoard();
    const juce::ScopedLock sl (board.lock);
    return board.toldKeys.contains (key);
}

void KST_UserNotices::addListener (Listener* listener)
{
    auto& board = userNoticeBoard();
    const juce::ScopedLock sl (board.lock);
    board.listeners.addIfNotAlreadyThere (listener);
    // Registering while something already waits calls the listener at once, so an editor that
    // opens late still hears of notices queued before it.
    if (! board.waiting.isEmpty())
        listener->noticesWaiting();
}

void KST_UserNotices::removeListener (Listener* listener)
{
    auto& board = userNoticeBoard();
    const juce::ScopedLock sl (board.lock);
    board.listeners.removeFirstMatchingValue (listener);
}

void KST_UserNotices::forgetForTesting()
{
    auto& board = userNoticeBoard();
    const juce::ScopedLock sl (board.lock);
    board.toldKeys.clear();
    board.waiting.clear();
}
