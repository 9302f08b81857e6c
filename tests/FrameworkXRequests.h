#pragma once

// What another program does to the screen between two requests that the framework makes of the
// window system, at a moment chosen exactly rather than by chance. Compiled on its own, as the
// window system's headers define names that the framework's headers use.
#include <juce_core/juce_core.h>

#include <functional>

namespace tolvane_test
{
    // While it lives, runs the action once, right after the framework's next request to the
    // window system has been answered, before the framework makes another. Message thread only;
    // nothing runs without the framework's display.
    class AfterFrameworksNextRequest
    {
    public:
        explicit AfterFrameworksNextRequest (std::function<void()> action);
        ~AfterFrameworksNextRequest();

        bool hasRun() const noexcept;

    private:
        void* display = nullptr;

        JUCE_DECLARE_NON_COPYABLE (AfterFrameworksNextRequest)
    };

    // A handler of the window system's errors as a host or one of its libraries sets one, with
    // the errors handed to it counted: those of the host's own connection (the one that
    // makeAFailingRequestOfItsOwn opens) and every other, which in a test process can only be the
    // framework's. Xlib has one handler for the whole process: set, a stand-in keeps the one it
    // replaced, to hand errors on to where it passes them on and to put back as a host puts back
    // the handler it saved. Nothing happens at its construction or destruction. Up to sixteen
    // in a process; any thread.
    class StandInErrorHandler
    {
    public:
        enum class Passes
        {
            nothing,
            toTheOneItReplaced
        };

        explicit StandInErrorHandler (Passes passes = Passes::nothing);

        void set();
        void putBack();
        bool isInPlace() const;

        int ownErrors() const noexcept;
        int frameworkErrors() const noexcept;

    private:
        int slot = 0;

        JUCE_DECLARE_NON_COPYABLE (StandInErrorHandler)
    };

    // A request about a window that has closed, which fails: through the framework's display,
    // or through a connection of its own. Each returns once the server has answered, its error
    // handled; false without that display. Any thread, one at a time.
    bool makeAFailingRequestThroughTheFramework();
    bool makeAFailingRequestOfItsOwn();

    // The server refuses to attach this process's shared memory, as one on another machine does:
    // asked through a connection of its own, with a handler of its own around the request, as
    // the framework and the OpenGL driver ask. False without a display or its shared-memory
    // extension.
    bool theServerRefusesThisProcesssSharedMemory();
} // namespace tolvane_test
