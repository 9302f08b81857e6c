// The framework's X11 window system is declared only with the X headers, which no other file of
// ours sees: this file compiles on its own, without the precompiled headers.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "core/framework/KST_DesktopWindows.h"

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
