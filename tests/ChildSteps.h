#pragma once

// Steps that a test runs in a new process of the test program: a process that is killed, or
// that ends itself half-way through an operation, or that runs under limits of its own, must
// not take the test with it. The child sees the parent's environment (its main folder
// included) and the variables given; it runs the registered step in place of the tests and
// ends with the step's exit code.
#include <juce_core/juce_core.h>

#include <map>
#include <string>

namespace tolvane_test
{
    using ChildStepFunction = int (*)();

    // Registers a step by name; use TOLVANE_CHILD_STEP.
    struct ChildStepRegistration
    {
        ChildStepRegistration (const char* name, ChildStepFunction step);
    };

    // In main, before anything else: when this process was started to run a step, runs it
    // (with the framework's message manager) and gives its exit code; otherwise notAChild.
    constexpr int notAChild = -1;
    int runChildStepIfAsked();

    // The exit code a child gives when it ended itself on purpose half-way (endChildHere).
    constexpr int childEndedOnPurpose = 77;
    // Ends the child at once, as a killed process ends: nothing is cleaned up or flushed.
    [[noreturn]] void endChildHere();

    // Starts this program again to run the step, with the variables added to the environment,
    // and waits for it (at most timeoutMs, scaled; then it is killed). Its exit code, 128 + the
    // signal's number when a signal ended it, or -1 when it could not be started or was killed.
    int runChildStep (const char* name, const std::map<std::string, std::string>& variables = {},
                      int timeoutMs = 60000);

    // A variable of the child's environment, or an empty text.
    juce::String childVariable (const char* name);
}

#define TOLVANE_CHILD_STEP_CONCAT2(a, b) a##b
#define TOLVANE_CHILD_STEP_CONCAT(a, b) TOLVANE_CHILD_STEP_CONCAT2 (a, b)
// Defines a step: TOLVANE_CHILD_STEP (recoveryPackImport) { ...; return 0; }
#define TOLVANE_CHILD_STEP(name)                                                                                       \
    static int TOLVANE_CHILD_STEP_CONCAT (childStep_, name)();                                                         \
    static const tolvane_test::ChildStepRegistration TOLVANE_CHILD_STEP_CONCAT (childStepRegistration_, name) (        \
        #name, &TOLVANE_CHILD_STEP_CONCAT (childStep_, name));                                                         \
    static int TOLVANE_CHILD_STEP_CONCAT (childStep_, name)()
