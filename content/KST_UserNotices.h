#pragma once

#include <juce_core/juce_core.h>

// Failures that no operation of the user's can report where they happen: a damaged settings
// file found while an instance starts, a sample database that another program holds or that
// cannot be read, settings that could not be saved in the background. Each is told once per
// process, in an "Oops!" box of the first editor that is open (or opens) after it was found.
//
// Any thread may tell; the editor's presenter takes what waits on the message thread.
class KST_UserNotices
{
public:
    // The first call with a key in this process queues the text; later calls with that key do
    // nothing, whether or not the first one has been shown yet.
    static void tellOnce (const juce::String& key, const juce::String& text);

    // The texts that wait to be shown, oldest first; taking them means they are shown.
    static juce::StringArray takePending();
    static juce::StringArray getPending();
    // Whether a text with that key has been told (queued or shown) in this process.
    static bool wasTold (const juce::String& key);

    // Hears that something is waiting. Called on the thread that tells, under the notices' own
    // lock: it must only hand over (an asynchronous update), never show or tell.
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void noticesWaiting() = 0;
    };
    static void addListener (Listener* listener);
    static void removeListener (Listener* listener);

    // Tests: forgets which keys were told and drops what waits.
    static void forgetForTesting();
};
