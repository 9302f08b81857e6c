/*
 * Runs named test steps in a fresh process of the test program. Steps register into a static
 * name-to-function map during static initialisation. runChildStep starts /proc/self/exe again with
 * TOLVANE_TEST_CHILD_STEP naming the step, and the child's main calls runChildStepIfAsked, which
 * looks the name up and runs it. The parent polls until the child ends or a scaled deadline
 * passes, then turns its wait status into an exit code.
 */
#include "ChildSteps.h"

#include "FailOnAssertions.h"
#include "TestHelpers.h"
#include "ThreadNames.h"

#include <juce_events/juce_events.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace
{
    const char* const childStepVariable = "TOLVANE_TEST_CHILD_STEP";

    // A function-local static, so registrations from other files' static initialisers find the map
    // built, whatever order those files initialise in.
    std::map<std::string, tolvane_test::ChildStepFunction>& childSteps()
    {
        static std::map<std::string, tolvane_test::ChildStepFunction> steps;
        return steps;
    }
}

tolvane_test::ChildStepRegistration::ChildStepRegistration (const char* name, ChildStepFunction step)
{
    childSteps()[name] = step;
}

juce::String tolvane_test::childVariable (const char* name)
{
    const char* value = std::getenv (name);
    return value != nullptr ? juce::String::fromUTF8 (value) : juce::String();
}

void tolvane_test::endChildHere()
{
    // _Exit skips atexit handlers, static destructors and stdio flushing.
    std::_Exit (childEndedOnPurpose);
}

int tolvane_test::runChildStepIfAsked()
{
    const char* name = std::getenv (childStepVariable);
    if (name == nullptr)
        return notAChild;

    const auto step = childSteps().find (name);
    // Exit codes of a child: 2 for an unknown step name, 3 for an assertion, 4 for a refused
    // thread name.
    if (step == childSteps().end())
        return 2;

    // An assertion in the child fails it: the parent sees an exit code it does not expect.
    FailOnAssertions::install ([] (const juce::String&) { std::_Exit (3); });
    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = step->second();
    }
    // So does a thread named longer than the system takes (ThreadNames.h).
    for (const auto& threadName : refusedThreadNames (0))
    {
        std::fprintf (stderr, "%s\n", describeRefusedThreadName (threadName).c_str());
        result = 4;
    }
    // From here, an assertion, such as the leak detector's while statics are destroyed, ends the
    // process with exit code 1.
    FailOnAssertions::mainHasEnded();
    return result;
}

int tolvane_test::runChildStep (const char* name, const std::map<std::string, std::string>& variables, int timeoutMs)
{
    // Copies the parent's environment but drops the step variable and every key the caller sets,
    // so each appears once with the new value.
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry)
    {
        const std::string text (*entry);
        const auto key = text.substr (0, text.find ('='));
        if (key != childStepVariable && variables.count (key) == 0)
            environment.push_back (text);
    }
    environment.push_back (std::string (childStepVariable) + "=" + name);
    for (const auto& [key, value] : variables)
        environment.push_back (key + "=" + value);

    // envp points into the strings of environment, which must stay alive until posix_spawn
    // returns.
    std::vector<char*> envp;
    for (auto& text : environment)
        envp.push_back (text.data());
    envp.push_back (nullptr);

    std::string program = "/proc/self/exe";
    std::vector<char*> argv { program.data(), nullptr };

    pid_t pid = 0;
    if (posix_spawn (&pid, program.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0)
        return -1;

    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) scaledWait (timeoutMs);
    int status = 0;
    for (;;)
    {
        // Polls with WNOHANG every 2 ms so the deadline can be checked; EINTR just retries.
        const auto done = waitpid (pid, &status, WNOHANG);
        if (done == pid)
            break;
        if (done < 0 && errno != EINTR)
            return -1;
        if (juce::Time::getMillisecondCounter() > deadline)
        {
            kill (pid, SIGKILL);
            // Reaps the killed child so that no zombie is left behind.
            waitpid (pid, &status, 0);
            return -1;
        }
        juce::Thread::sleep (2);
    }

    if (WIFEXITED (status))
        return WEXITSTATUS (status);
    // For example, SIGKILL (9) gives 137.
    if (WIFSIGNALED (status))
        return 128 + WTERMSIG (status);
    return -1;
}
