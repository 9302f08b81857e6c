// Defining the macro before the framework's GUI header makes it bring in the X headers and its X
// window system classes, through which this file reaches the framework's own display.
// AfterFrameworksNextRequest installs an Xlib after-function on that display, so a test's action
// runs between two of the framework's requests. StandInErrorHandler puts one of sixteen
// compile-time handler functions in place; each counts errors into its slot of the shared
// namespace state, split by which connection met them. The failing-request helpers ask about a
// destroyed window, and the shared-memory probe traps the error of a single attach on a connection
// of its own.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "FrameworkXRequests.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <array>
#include <atomic>
#include <utility>

namespace
{
    // The framework's open display, or null.
    ::Display* frameworkDisplay()
    {
        // Does not create the window system singleton; this gives null when the framework has not
        // made one.
        const auto* windows = juce::XWindowSystem::getInstanceWithoutCreating();
        return windows != nullptr ? windows->getDisplay() : nullptr;
    }

    // These are shared by the constructor, afterRequest and the destructor, so they serve only one
    // AfterFrameworksNextRequest at a time.
    std::function<void()> pendingAction;
    bool actionRan = false;
    int (*previousAfterFunction) (::Display*) = nullptr;

    // Xlib calls it at the end of each call that makes a request, once the call is done.
    int afterRequest (::Display*)
    {
        // The action is moved out and cleared before it runs. A request that the action makes on
        // the framework's display then finds nothing pending, so the action runs only once.
        if (pendingAction != nullptr)
        {
            auto action = std::move (pendingAction);
            pendingAction = nullptr;
            actionRan = true;
            action();
        }
        return 0;
    }

    // The stand-ins' state. Xlib's handler takes no argument of the caller's, so each stand-in
    // is a function of its own, chosen by its slot; Xlib calls it on whichever thread meets the
    // error.
    constexpr int standInSlots = 16;
    // replaced holds the handler that was in place when set() ran, and passes says whether errors
    // go on to it. own and framework count errors over the slot's whole life and are never reset.
    struct StandInSlot
    {
        std::atomic<XErrorHandler> replaced { nullptr };
        std::atomic<bool> passes { false };
        std::atomic<int> own { 0 }, framework { 0 };
    };
    std::array<StandInSlot, standInSlots> standIns;
    // Each constructor takes the next slot and no slot is ever given back.
    std::atomic<int> standInsTaken { 0 };

    // The host's own connection while a request of its own is under way.
    std::atomic<::Display*> hostsConnection { nullptr };

    // One instantiation per slot gives each slot a distinct function address for Xlib to store,
    // with the slot fixed at compile time.
    template <int slot>
    int standInHandler (::Display* display, XErrorEvent* error)
    {
        auto& s = standIns[(size_t) slot];
        // An error met while makeAFailingRequestOfItsOwn has its connection published counts as
        // own, and any other counts as framework.
        ++(display == hostsConnection.load() ? s.own : s.framework);
        if (const auto replaced = s.replaced.load(); s.passes.load() && replaced != nullptr)
            return replaced (display, error);
        return 0;
    }

    template <int... slot>
    constexpr std::array<XErrorHandler, sizeof...(slot)> standInHandlersOf (std::integer_sequence<int, slot...>)
    {
        return { &standInHandler<slot>... };
    }
    // Built at compile time, so standInHandlers[3] is &standInHandler<3>.
    constexpr auto standInHandlers = standInHandlersOf (std::make_integer_sequence<int, standInSlots>());

    int refusal = 0;

    int trapRefusal (::Display*, XErrorEvent* error)
    {
        refusal = error->error_code;
        return 0;
    }

    // Reads the current handler by swapping the given one in and at once putting the previous one
    // back.
    bool handlerIsInPlace (XErrorHandler handler)
    {
        const auto current = XSetErrorHandler (handler);
        XSetErrorHandler (current);
        return current == handler;
    }

    // Asks about a window made and closed just before.
    void askAboutAClosedWindow (::Display* display)
    {
        // The window is destroyed and synced before its attributes are asked for, so the id no
        // longer exists on the server. The last XSync returns only once the error has been
        // handled.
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
        // Resetting before the display check leaves hasRun false when there is no display.
        JUCE_ASSERT_MESSAGE_THREAD
        actionRan = false;
        auto* x = frameworkDisplay();
        if (x == nullptr)
            return;
        display = x;
        pendingAction = std::move (action);
        // The framework's display lock keeps its other threads from making requests while the
        // after-function is swapped.
        const juce::XWindowSystemUtilities::ScopedXLock lock;
        previousAfterFunction = XSetAfterFunction (x, &afterRequest);
    }

    AfterFrameworksNextRequest::~AfterFrameworksNextRequest()
    {
        // An action that never ran is dropped here, so it cannot run after this object is gone.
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

    StandInErrorHandler::StandInErrorHandler (Passes passes) : slot (standInsTaken++)
    {
        jassert (slot < standInSlots);
        standIns[(size_t) slot].passes = passes == Passes::toTheOneItReplaced;
    }

    void StandInErrorHandler::set()
    {
        // The handler this replaces is kept for putBack and for handing errors on.
        standIns[(size_t) slot].replaced = XSetErrorHandler (standInHandlers[(size_t) slot]);
    }

    void StandInErrorHandler::putBack()
    {
        XSetErrorHandler (standIns[(size_t) slot].replaced.load());
    }

    bool StandInErrorHandler::isInPlace() const
    {
        return handlerIsInPlace (standInHandlers[(size_t) slot]);
    }

    int StandInErrorHandler::ownErrors() const noexcept
    {
        return standIns[(size_t) slot].own;
    }

    int StandInErrorHandler::frameworkErrors() const noexcept
    {
        return standIns[(size_t) slot].framework;
    }

    bool makeAFailingRequestThroughTheFramework()
    {
        auto* display = frameworkDisplay();
        if (display == nullptr)
            return false;
        // The lock is held across the whole exchange, so the framework makes no request of its own
        // in between.
        const juce::XWindowSystemUtilities::ScopedXLock lock;
        askAboutAClosedWindow (display);
        return true;
    }

    bool makeAFailingRequestOfItsOwn()
    {
        auto* display = XOpenDisplay (nullptr);
        if (display == nullptr)
            return false;
        hostsConnection = display;
        askAboutAClosedWindow (display);
        hostsConnection = nullptr;
        XCloseDisplay (display);
        return true;
    }

    bool theServerRefusesThisProcesssSharedMemory()
    {
        auto* display = XOpenDisplay (nullptr);
        if (display == nullptr)
            return false;
        int major = 0, minor = 0;
        Bool pixmaps = False;
        XShmSegmentInfo segment {};
        // A shmid of -1 marks that no segment exists, which the cleanup steps below check.
        segment.shmid = -1;
        auto* image = XShmQueryVersion (display, &major, &minor, &pixmaps)
                          ? XShmCreateImage (display, DefaultVisual (display, DefaultScreen (display)), 24, ZPixmap,
                                             nullptr, &segment, 16, 16)
                          : nullptr;
        if (image != nullptr)
            segment.shmid = shmget (IPC_PRIVATE, (size_t) (image->bytes_per_line * image->height), IPC_CREAT | 0600);
        bool refused = false;
        if (segment.shmid >= 0)
            segment.shmaddr = static_cast<char*> (shmat (segment.shmid, nullptr, 0));
        // shmat reports failure as (char*) -1, not as null.
        if (segment.shmid >= 0 && segment.shmaddr != reinterpret_cast<char*> (-1))
        {
            image->data = segment.shmaddr;
            // Syncing before the trap goes in keeps earlier errors out of it. Any error code from
            // the attach counts as a refusal.
            XSync (display, False);
            refusal = 0;
            const auto before = XSetErrorHandler (&trapRefusal);
            XShmAttach (display, &segment);
            XSync (display, False);
            refused = refusal != 0;
            // Only a segment the server attached is detached.
            if (! refused)
                XShmDetach (display, &segment);
            XSync (display, False);
            XSetErrorHandler (before);
            shmdt (segment.shmaddr);
        }
        if (segment.shmid >= 0)
            shmctl (segment.shmid, IPC_RMID, nullptr);
        if (image != nullptr)
        {
            // XDestroyImage frees the image's data, so the pointer into the detached segment is
            // cleared first.
            image->data = nullptr;
            XDestroyImage (image);
        }
        XCloseDisplay (display);
        return refused;
    }
} // namespace tolvane_test
