// The framework's X11 window system is declared only with the X headers, which no other file of
// ours sees: this file compiles on its own, without the precompiled headers.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "core/framework/KST_DesktopWindows.h"
#include "core/framework/KST_DetachedThread.h"

#include <atomic>

bool KST_DesktopWindows::haveScreen()
{
    return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
}

#if JUCE_LINUX || JUCE_BSD
namespace
{
    // The framework's open display, or null.
    ::Display* frameworkDisplay()
    {
        const auto* windows = juce::XWindowSystem::getInstanceWithoutCreating();
        return windows != nullptr ? windows->getDisplay() : nullptr;
    }

    // Takes the errors of the framework's own requests: a request about another program's
    // window fails whenever that window closes first, which no one can prevent, and the
    // framework sets a handler of its own only in its applications. In a host the handler in
    // place is the host's, often Xlib's own, which prints the error and ends the process. Every
    // other error goes on to the handler it replaced. Deleted when the framework shuts down,
    // before the framework's display closes and the plug-in's file may be unloaded: the handler
    // it replaced is put back.
    class FrameworkErrorsTaken final : public juce::DeletedAtShutdown
    {
    public:
        explicit FrameworkErrorsTaken (::Display* display)
        {
            instance = this;
            taken = display;
            // Still behind a handler set after it: set again, it would hand errors to that one,
            // which hands them back.
            if (! linked)
                previous = juce::X11Symbols::getInstance()->xSetErrorHandler (&takeError);
            linked = true;
        }

        ~FrameworkErrorsTaken() override
        {
            auto* x = juce::X11Symbols::getInstance();
            taken = nullptr;
            instance = nullptr;
            // A handler set after this one stays in place. It may hand errors on to this one,
            // which from now on hands every error on, and whose code must then outlive an unload.
            if (const auto current = x->xSetErrorHandler (previous.load()); current != &takeError)
            {
                x->xSetErrorHandler (current);
                KST_DetachedThread::keepCodeLoaded();
            }
            else
            {
                linked = false;
            }
        }

        static inline FrameworkErrorsTaken* instance = nullptr; // message thread

    private:
        // Set as a handler and not taken out again since. Message thread.
        static inline bool linked = false;

        static int takeError (::Display* display, XErrorEvent* error)
        {
            if (display == taken.load())
                return 0;
            if (const auto handler = previous.load())
                return handler (display, error);
            return 0;
        }

        // Read by the handler, which Xlib calls on whichever thread meets an error.
        static inline std::atomic<::Display*> taken { nullptr };
        static inline std::atomic<XErrorHandler> previous { nullptr };

        JUCE_DECLARE_NON_COPYABLE (FrameworkErrorsTaken)
    };
}
#endif

void KST_DesktopWindows::takeFrameworkErrors()
{
#if JUCE_LINUX || JUCE_BSD
    // A VST3 host on Linux makes the editor on its own thread while the framework's wrapper holds
    // the message manager's lock; the host's thread becomes the message thread only later.
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED
    // The framework's window system first, so that it is deleted after the handler has gone.
    if (FrameworkErrorsTaken::instance == nullptr)
        if (auto* display = juce::XWindowSystem::getInstance()->getDisplay())
            new FrameworkErrorsTaken (display);
#endif
}

bool KST_DesktopWindows::haveWindowStateNames()
{
#if JUCE_LINUX || JUCE_BSD
    auto* display = frameworkDisplay();
    if (display == nullptr)
        return false;

    // As the framework found them when it opened the display: it never looks again. A window
    // without a title bar (a box) also gets the window type where a desktop's name for its own
    // type exists now, under the type's name as found then.
    const auto& atoms = juce::XWindowSystem::getInstance()->getAtoms();
    return atoms.protocols != None && atoms.state != None
           && (atoms.windowType != None
               || juce::XWindowSystemUtilities::Atoms::getIfExists (display, "_KDE_NET_WM_WINDOW_TYPE_OVERRIDE")
                      == None);
#else
    return true;
#endif
}

bool KST_DesktopWindows::haveWindowManager()
{
#if JUCE_LINUX || JUCE_BSD
    auto* display = frameworkDisplay();
    if (display == nullptr)
        return false;

    // The root window always exists, so neither request can fail; the events that any client
    // selects on it are in all_event_masks.
    auto* x = juce::X11Symbols::getInstance();
    XWindowAttributes root {};
    const juce::XWindowSystemUtilities::ScopedXLock xLock;
    return x->xGetWindowAttributes (display, x->xRootWindow (display, x->xDefaultScreen (display)), &root) != 0
           && (root.all_event_masks & SubstructureRedirectMask) != 0;
#else
    return true;
#endif
}

juce::ComponentPeer* KST_DesktopWindows::peerUnderPointer()
{
#if JUCE_LINUX || JUCE_BSD
    auto* display = frameworkDisplay();
    if (display == nullptr)
        return nullptr;
    const auto peerOf = [] (::Window window) -> juce::ComponentPeer*
    {
        for (int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i)
            if (auto* peer = juce::ComponentPeer::getPeer (i);
                (::Window) (juce::pointer_sized_uint) peer->getNativeHandle() == window)
                return peer;
        return nullptr;
    };

    auto* x = juce::X11Symbols::getInstance();
    const juce::XWindowSystemUtilities::ScopedXLock lock;
    juce::ComponentPeer* found = nullptr;
    ::Window window = x->xDefaultRootWindow (display);
    // From the screen down through the windows that hold the pointer, each the topmost of its
    // parent's children there (a few levels: host window, the host's window for the editor, the
    // editor, its drawing surface).
    for (int depth = 0; window != None && depth < 32; ++depth)
    {
        if (auto* peer = peerOf (window))
            found = peer;
        ::Window root = None, child = None;
        int rootX = 0, rootY = 0, windowX = 0, windowY = 0;
        unsigned int buttons = 0;
        // False on another screen, or where the window has just closed (another program's
        // may): nothing is known then.
        if (! x->xQueryPointer (display, window, &root, &child, &rootX, &rootY, &windowX, &windowY, &buttons))
            return nullptr;
        window = child;
    }
    return found;
#else
    return nullptr;
#endif
}
