// The framework's plug-in message thread sleeps with 10 ms of timer slack while no editor is
// open, and with its default slack while one is; no other thread's slack changes.
#include "TestHelpers.h"
#include "core/engine/MirelAudioProcessor.h"
#include "core/framework/KST_MessageThreadSlack.h"

#include <gtest/gtest.h>

#include <atomic>
#include <sys/prctl.h>

namespace
{
    long slackOfThisThread()
    {
        return (long) prctl (PR_GET_TIMERSLACK, 0UL, 0UL, 0UL, 0UL);
    }

    // Stands in for the framework's polling thread, under its name and with its loop: it
    // takes over the messages, dispatches them and sleeps a millisecond when none is pending,
    // and publishes its own timer slack after each pass.
    class StandInPollingThread final : public juce::Thread
    {
    public:
        StandInPollingThread() : juce::Thread (KST_MessageThreadSlack::pollingThreadName) {}
        ~StandInPollingThread() override { stopThread (scaledStop()); }

        std::atomic<long> slack { -1 };
        std::atomic<long> defaultSlack { -1 };

    private:
        static int scaledStop() { return tolvane_test::scaledWait (2000); }

        void run() override
        {
            defaultSlack = slackOfThisThread();
            juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
            while (! threadShouldExit())
            {
                if (! juce::dispatchNextMessageOnSystemQueue (true))
                    juce::Thread::sleep (1);
                slack = slackOfThisThread();
            }
        }
    };

    bool waitForSlack (const StandInPollingThread& thread, long expected)
    {
        const auto end = tolvane_test::deadlineIn (2000);
        while (thread.slack.load() != expected)
        {
            if (juce::Time::getMillisecondCounter() > end)
                return false;
            juce::Thread::sleep (1);
        }
        return true;
    }

    // Gives the messages back to this (the test's) thread when the stand-in is done.
    struct MessagesBackHere
    {
        ~MessagesBackHere() { juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread(); }
    };
}

TEST (MessageThreadSlackThreads, PollingThreadRelaxesWithoutAnEditorAndNotWhileOneIsOpen)
{
    ASSERT_EQ (KST_MessageThreadSlack::openEditors(), 0);
    MessagesBackHere messagesBack;
    StandInPollingThread thread;
    thread.startThread();
    const auto end = tolvane_test::deadlineIn (2000);
    while (thread.slack.load() < 0 && juce::Time::getMillisecondCounter() <= end)
        juce::Thread::sleep (1);
    ASSERT_GE (thread.slack.load(), 0);
    const long defaultSlack = thread.defaultSlack.load();
    ASSERT_NE (defaultSlack, KST_MessageThreadSlack::idleSlackNanoseconds);

    // An instance is created: nothing but the framework's thread polls, so it relaxes.
    KST_MessageThreadSlack::instanceCreated();
    EXPECT_TRUE (waitForSlack (thread, KST_MessageThreadSlack::idleSlackNanoseconds));

    // Two editors open: the thread serves them on time until the last one has closed.
    KST_MessageThreadSlack::editorOpened();
    EXPECT_TRUE (waitForSlack (thread, defaultSlack));
    KST_MessageThreadSlack::editorOpened();
    KST_MessageThreadSlack::editorClosed();
    EXPECT_TRUE (waitForSlack (thread, defaultSlack));
    EXPECT_EQ (KST_MessageThreadSlack::openEditors(), 1);
    KST_MessageThreadSlack::editorClosed();
    EXPECT_TRUE (waitForSlack (thread, KST_MessageThreadSlack::idleSlackNanoseconds));
    EXPECT_EQ (KST_MessageThreadSlack::openEditors(), 0);

    thread.stopThread (tolvane_test::scaledWait (2000));
}

TEST (MessageThreadSlackThreads, AnotherThreadThatRunsTheMessagesKeepsItsSlack)
{
    // A host that drives the messages from its own thread while it shows an editor.
    ASSERT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread());
    const long before = slackOfThisThread();
    ASSERT_NE (before, KST_MessageThreadSlack::idleSlackNanoseconds);

    KST_MessageThreadSlack::instanceCreated();
    KST_MessageThreadSlack::editorOpened();
    KST_MessageThreadSlack::editorClosed();
    // Messages run in order: once this one has, so have the three before it.
    auto marker = std::make_shared<std::atomic<bool>> (false);
    juce::MessageManager::callAsync ([marker] { marker->store (true); });
    ASSERT_TRUE (tolvane_test::runMessageLoopUntil ([marker] { return marker->load(); }));

    EXPECT_EQ (slackOfThisThread(), before);
}

TEST (MessageThreadSlackThreads, TheProcessorTellsOfItsCreationAndItsEditors)
{
    ASSERT_EQ (KST_MessageThreadSlack::openEditors(), 0);
    auto processor = std::make_unique<MirelAudioProcessor>();

    // The framework's thread takes over the messages after the instance was created (as when a
    // host's run loop lets go): the message the creation left relaxes it.
    {
        MessagesBackHere messagesBack;
        StandInPollingThread thread;
        thread.startThread();
        EXPECT_TRUE (waitForSlack (thread, KST_MessageThreadSlack::idleSlackNanoseconds));
        thread.stopThread (tolvane_test::scaledWait (2000));
    }

    processor->editorOpened();
    EXPECT_EQ (KST_MessageThreadSlack::openEditors(), 1);
    processor->editorClosed();
    EXPECT_EQ (KST_MessageThreadSlack::openEditors(), 0);
    processor.reset();
}
