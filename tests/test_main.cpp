// Test entry point: every test runs with the plug-in's main folder pointed at a fresh
// temporary folder and with JUCE's message manager available. In a Debug build an assertion
// fails the test that hit it (see FailOnAssertions.h), or the process when no test runs.
#include "ChildSteps.h"
#include "FailOnAssertions.h"

#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

int main (int argc, char** argv)
{
    // Started by a test to run one of its steps in a process of its own.
    if (const int childResult = tolvane_test::runChildStepIfAsked(); childResult != tolvane_test::notAChild)
        return childResult;

    testing::InitGoogleTest (&argc, argv);

    static std::atomic<int> assertionsOutsideTests { 0 };
    tolvane_test::FailOnAssertions::install (
        [] (const juce::String& message)
        {
        if (testing::UnitTest::GetInstance()->current_test_info() != nullptr)
            ADD_FAILURE() << message;
        else
            ++assertionsOutsideTests;
    });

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
    tolvane_test::FailOnAssertions::mainHasEnded();
    return result;
}
