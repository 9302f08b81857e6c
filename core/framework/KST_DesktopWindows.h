#pragma once

// Whether the plug-in can put a window of its own (a message box) on the screen now. Message
// thread only.
namespace KST_DesktopWindows
{
    // The framework reaches a display with at least one screen: false without DISPLAY, with a
    // DISPLAY that names no server, and where the server reports no screen.
    bool haveScreen();

    // Every top-level window the framework makes carries the window manager's protocols, whose
    // name the framework looks up, without creating it, once, when it opens the display. On a
    // bare X server (no window manager, nor any client that created the name first) it has
    // none, the server refuses the property, and a host that leaves X errors to Xlib's default
    // handler exits at once: the framework sets a handler of its own only in its applications.
    bool haveWindowManagerProtocols();
}
