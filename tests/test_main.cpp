// Test entry point: every test runs with the plug-in's main folder pointed at a fresh
// temporary folder and with JUCE's message manager available.
//
// In a Debug build the framework's assertions and ours (jassert, and the leak detector that
// asserts when a process ends with objects of a class still alive) reach the Logger
// (JUCE_LOG_ASSERTIONS): a test that hits one fails, and so does a process that hits one
// outside a test.
#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

namespace
{
    std::atomic<bool> mainHasEnded { false };
    std::atomic<int> assertionsOutsideTests { 0 };

    struct FailingOnAssertions : juce::Logger
    {
        void logMessage (const juce::String& message) override
        {
            std::fprintf (stderr, "%s\n", message.toRawUTF8());
            if (! message.startsWith ("JUCE Assertion failure"))
                return;
            std::fprintf (stderr, "%s", juce::SystemStats::getStackBacktrace().toRawUTF8());
            std::fflush (stderr);
            // The leak detector asserts while static objects are destroyed, after main.
            if (mainHasEnded)
                std::_Exit (1);
            if (testing::UnitTest::GetInstance()->current_test_info() != nullptr)
                ADD_FAILURE() << message;
            else
                ++assertionsOutsideTests;
        }
    };

    // Never destroyed: assertions can come while static objects are destroyed.
    void failOnAssertions()
    {
        alignas (FailingOnAssertions) static unsigned char storage[sizeof (FailingOnAssertions)];
        juce::Logger::setCurrentLogger (new (storage) FailingOnAssertions());
    }
}

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    failOnAssertions();

    // mkdtemp: CTest starts many of these processes at once, and each needs a folder of its own.
    auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory)
                       .getChildFile ("tolvane-test-XXXXXX")
                       .getFullPathName()
                       .toStdString();
    if (mkdtemp (pattern.data()) == nullptr)
        return 1;
    const juce::File folder { juce::String (pattern) };
    setenv ("TOLVANE_INSTALLDIR", folder.getFullPathName().toRawUTF8(), 1);

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }

    folder.deleteRecursively();
    if (assertionsOutsideTests > 0)
    {
        std::fprintf (stderr, "%d assertion(s) failed outside the tests\n", assertionsOutsideTests.load());
        result = 1;
    }
    mainHasEnded = true;
    return result;
}
