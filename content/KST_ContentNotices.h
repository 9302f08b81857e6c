#pragma once

#include <juce_core/juce_core.h>

class KST_ProcessorInterface;

// Failures that no single operation can report where they happen (a folder that takes no
// lock, met by a write that runs on a timer) are told to the user once per process: in an
// "Oops!" box on the message thread, through the platform of an instance that lives.
class KST_ContentNotices
{
public:
    // Any thread. The first call with a key in this process queues the text, which is shown
    // as soon as an instance can show it; later calls with that key do nothing.
    static void tellOnce (const juce::String& key, const juce::String& text);

    // While it lives, queued notices are shown through this processor's platform (of several,
    // the one registered first). Its owner keeps the processor and its platform alive as long.
    class Presenter
    {
    public:
        explicit Presenter (KST_ProcessorInterface* processor);
        ~Presenter();

    private:
        KST_ProcessorInterface* const processor;

        JUCE_DECLARE_NON_COPYABLE (Presenter)
    };

    // Tests: forgets which keys were told and drops what is queued.
    static void forgetForTesting();
};
