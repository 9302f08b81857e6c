#pragma once

// In a Debug build the framework's assertions and ours (jassert, and the leak detector that
// asserts when a process ends with objects of a class still alive) reach the Logger
// (JUCE_LOG_ASSERTIONS). The test programs install this logger, which prints each assertion
// with the call stack that hit it and hands it on; an assertion after main has ended (the leak
// detector's, while static objects are destroyed) ends the process with exit code 1.
#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <new>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TOLVANE_TEST_SANITIZER_STACKS 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TOLVANE_TEST_SANITIZER_STACKS 1
#endif
#if TOLVANE_TEST_SANITIZER_STACKS
#include <sanitizer/common_interface_defs.h>
#endif

namespace tolvane_test
{
    class FailOnAssertions final : public juce::Logger
    {
    public:
        // Installs the logger for the rest of the process; onAssertion gets the message of each
        // assertion hit while main runs, on the thread that hit it. An assertion that `expected`
        // accepts (the fuzz targets' list of the framework's own, see tests/fuzz) is let pass.
        static void install (std::function<void (const juce::String&)> onAssertion,
                             std::function<bool (const juce::String&)> expected = {})
        {
            // Never destroyed: assertions can come while static objects are destroyed.
            alignas (FailOnAssertions) static unsigned char storage[sizeof (FailOnAssertions)];
            juce::Logger::setCurrentLogger (new (storage)
                                                FailOnAssertions (std::move (onAssertion), std::move (expected)));
        }

        // From here on an assertion ends the process.
        static void mainHasEnded() { ended() = true; }

        void logMessage (const juce::String& message) override
        {
            const bool assertion = message.startsWith ("JUCE Assertion failure");
            if (assertion && expected != nullptr && expected (message))
                return;
            std::fprintf (stderr, "%s\n", message.toRawUTF8());
            if (! assertion)
                return;
#if TOLVANE_TEST_SANITIZER_STACKS
            __sanitizer_print_stack_trace();
#else
            std::fprintf (stderr, "%s", juce::SystemStats::getStackBacktrace().toRawUTF8());
#endif
            std::fflush (stderr);
            if (ended())
                std::_Exit (1);
            if (onAssertion != nullptr)
                onAssertion (message);
        }

    private:
        FailOnAssertions (std::function<void (const juce::String&)> callback,
                          std::function<bool (const juce::String&)> expectedAssertions)
            : onAssertion (std::move (callback)), expected (std::move (expectedAssertions))
        {
        }

        static std::atomic<bool>& ended()
        {
            static std::atomic<bool> flag { false };
            return flag;
        }

        std::function<void (const juce::String&)> onAssertion;
        std::function<bool (const juce::String&)> expected;
    };
}
