// The framework's X11 window system is declared only with the X headers, which no other file of
// ours sees: this file compiles on its own, without the precompiled headers.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "core/framework/KST_DesktopWindows.h"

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

    // While it lives, an error of a request made from then on through that display is kept for
    // its owner rather than handed to the handler in place: in a host that is usually Xlib's own,
    // which prints the error and ends the process. A request about another program's window
    // fails whenever that window closes first, which no one can prevent. Errors of earlier
    // requests and of other displays go on to the handler in place. Message thread only, one at
    // a time.
    class ScopedXErrorTrap
    {
    public:
        explicit ScopedXErrorTrap (::Display* display)
        {
            jassert (trappedDisplay.load() == nullptr);
            failed = false;
            firstSerial = NextRequest (display);
            trappedDisplay = display;
            previous = juce::X11Symbols::getInstance()->xSetErrorHandler (&keepError);
        }

        ~ScopedXErrorTrap()
        {
            juce::X11Symbols::getInstance()->xSetErrorHandler (previous.load());
            trappedDisplay = nullptr;
            previous = nullptr;
        }

        bool anyFailed() const noexcept { return failed; }

    private:
        static int keepError (::Display* display, XErrorEvent* error)
        {
            if (display == trappedDisplay.load() && error->serial >= firstSerial.load())
            {
                failed = true;
                return 0;
            }
            if (auto handler = previous.load())
                return handler (display, error);
            return 0;
        }

        // Read by the handler, which Xlib may call on any thread that meets an error.
        static inline std::atomic<::Display*> trappedDisplay { nullptr };
        static inline std::atomic<unsigned long> firstSerial { 0 };
        static inline std::atomic<bool> failed { false };
        static inline std::atomic<XErrorHandler> previous { nullptr };

        JUCE_DECLARE_NON_COPYABLE (ScopedXErrorTrap)
    };
}
#endif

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
    // Each step asks about the window that the last one found, which may belong to another
    // program and be gone by then.
    const ScopedXErrorTrap trap (display);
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
        // False on another screen, or where the window has just closed: nothing is known then.
        if (! x->xQueryPointer (display, window, &root, &child, &rootX, &rootY, &windowX, &windowY, &buttons)
            || trap.anyFailed())
            return nullptr;
        window = child;
    }
    return found;
#else
    return nullptr;
#endif
}
