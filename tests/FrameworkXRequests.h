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

    // A handler of the window system's errors that stands for a host's: in place from its
    // construction (it replaces Xlib's own, which would end the process), counting the errors
    // handed to it. Its destructor puts Xlib's back.
    class HostErrorHandler
    {
    public:
        HostErrorHandler();
        ~HostErrorHandler();

        int errorsHandled() const noexcept;
        bool isInPlace() const;

        JUCE_DECLARE_NON_COPYABLE (HostErrorHandler)
    };

    // A handler set after others, as another plug-in or a library of the host sets one: in place
    // from its construction, it counts the errors handed to it and hands each on to the handler
    // it replaced. Left in place when it goes, as such a handler is.
    class ChainedErrorHandler
    {
    public:
        ChainedErrorHandler();

        int errorsHandled() const noexcept;
        bool isInPlace() const;

        JUCE_DECLARE_NON_COPYABLE (ChainedErrorHandler)
    };

    // A request about a window that has closed, which fails: through the framework's display,
    // or through a connection of its own. Each returns once the server has answered, its error
    // handled; false without that display.
    bool makeAFailingRequestThroughTheFramework();
    bool makeAFailingRequestOfItsOwn();
} // namespace tolvane_test
