#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "FrameworkXRequests.h"

namespace
{
    // The framework's open display, or null.
    ::Display* frameworkDisplay()
    {
        const auto* windows = juce::XWindowSystem::getInstanceWithoutCreating();
        return windows != nullptr ? windows->getDisplay() : nullptr;
    }

    std::function<void()> pendingAction;
    bool actionRan = false;
    int (*previousAfterFunction) (::Display*) = nullptr;

    // Xlib calls it at the end of each call that makes a request, once the call is done.
    int afterRequest (::Display*)
    {
        if (pendingAction != nullptr)
        {
            auto action = std::move (pendingAction);
            pendingAction = nullptr;
            actionRan = true;
            action();
        }
        return 0;
    }

    int hostErrors = 0;
    XErrorHandler xlibHandler = nullptr;

    int countError (::Display*, XErrorEvent*)
    {
        ++hostErrors;
        return 0;
    }

    int chainedErrors = 0;
    XErrorHandler beforeChained = nullptr;

    int countAndHandOn (::Display* display, XErrorEvent* error)
    {
        ++chainedErrors;
        return beforeChained != nullptr ? beforeChained (display, error) : 0;
    }

    bool handlerIsInPlace (XErrorHandler handler)
    {
        const auto current = XSetErrorHandler (handler);
        XSetErrorHandler (current);
        return current == handler;
    }

    // Asks about a window made and closed just before.
    void askAboutAClosedWindow (::Display* display)
    {
        const auto root = DefaultRootWindow (display);
        const auto window = XCreateSimpleWindow (display, root, 0, 0, 10, 10, 0, 0, 0);
        XDestroyWindow (display, window);
        XSync (display, False);
        XWindowAttributes attributes {};
        XGetWindowAttributes (display, window, &attributes);
        XSync (display, False);
    }
} // namespace

namespace tolvane_test
{
    AfterFrameworksNextRequest::AfterFrameworksNextRequest (std::function<void()> action)
    {
        JUCE_ASSERT_MESSAGE_THREAD
        actionRan = false;
        auto* x = frameworkDisplay();
        if (x == nullptr)
            return;
        display = x;
        pendingAction = std::move (action);
        const juce::XWindowSystemUtilities::ScopedXLock lock;
        previousAfterFunction = XSetAfterFunction (x, &afterRequest);
    }

    AfterFrameworksNextRequest::~AfterFrameworksNextRequest()
    {
        pendingAction = nullptr;
        if (display != nullptr)
        {
            const juce::XWindowSystemUtilities::ScopedXLock lock;
            XSetAfterFunction (static_cast<::Display*> (display), previousAfterFunction);
        }
    }

    bool AfterFrameworksNextRequest::hasRun() const noexcept
    {
        return actionRan;
    }

    HostErrorHandler::HostErrorHandler()
    {
        hostErrors = 0;
        xlibHandler = XSetErrorHandler (&countError);
    }

    HostErrorHandler::~HostErrorHandler()
    {
        XSetErrorHandler (xlibHandler);
    }

    int HostErrorHandler::errorsHandled() const noexcept
    {
        return hostErrors;
    }

    bool HostErrorHandler::isInPlace() const
    {
        return handlerIsInPlace (&countError);
    }

    ChainedErrorHandler::ChainedErrorHandler()
    {
        chainedErrors = 0;
        beforeChained = XSetErrorHandler (&countAndHandOn);
    }

    int ChainedErrorHandler::errorsHandled() const noexcept
    {
        return chainedErrors;
    }

    bool ChainedErrorHandler::isInPlace() const
    {
        return handlerIsInPlace (&countAndHandOn);
    }

    bool makeAFailingRequestThroughTheFramework()
    {
        auto* display = frameworkDisplay();
        if (display == nullptr)
            return false;
        const juce::XWindowSystemUtilities::ScopedXLock lock;
        askAboutAClosedWindow (display);
        return true;
    }

    bool makeAFailingRequestOfItsOwn()
    {
        auto* display = XOpenDisplay (nullptr);
        if (display == nullptr)
            return false;
        askAboutAClosedWindow (display);
        XCloseDisplay (display);
        return true;
    }
} // namespace tolvane_test
