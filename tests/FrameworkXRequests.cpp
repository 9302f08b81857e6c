#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "FrameworkXRequests.h"

namespace
{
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
} // namespace

namespace tolvane_test
{
    AfterFrameworksNextRequest::AfterFrameworksNextRequest (std::function<void()> action)
    {
        JUCE_ASSERT_MESSAGE_THREAD
        actionRan = false;
        auto* windows = juce::XWindowSystem::getInstance();
        auto* x = windows != nullptr ? windows->getDisplay() : nullptr;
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
} // namespace tolvane_test
