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
} // namespace tolvane_test
