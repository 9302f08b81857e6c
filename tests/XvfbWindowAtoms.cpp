// On a bare X server (xvfb-run, with no window manager) the ICCCM atoms that window managers
// and most clients create do not exist yet, and the framework's window creation then sets
// WM_PROTOCOLS as the null atom, which the server rejects. Creating them before the framework
// opens its display, in a connection kept for the life of the process (atoms live as long as
// the server has a client), lets tests put a component on the desktop and talk to its peer.
#include "XvfbWindowAtoms.h"

#include <cstdlib>
#include <initializer_list>

#include <dlfcn.h>

void tolvane_test::createWindowManagerAtoms()
{
    if (std::getenv ("DISPLAY") == nullptr)
        return;
    void* x11 = dlopen ("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (x11 == nullptr)
        return;
    using OpenDisplay = void* (*) (const char*);
    using InternAtom = unsigned long (*) (void*, const char*, int);
    auto openDisplay = reinterpret_cast<OpenDisplay> (dlsym (x11, "XOpenDisplay"));
    auto internAtom = reinterpret_cast<InternAtom> (dlsym (x11, "XInternAtom"));
    if (openDisplay == nullptr || internAtom == nullptr)
        return;
    // Kept, so that the connection stays reachable (not a leak) for the life of the process.
    static void* displays[4] {};
    for (auto*& display : displays)
        if (display == nullptr)
        {
            display = openDisplay (nullptr);
            if (display != nullptr)
                for (const char* name :
                     { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "WM_STATE", "WM_CHANGE_STATE" })
                    internAtom (display, name, 0);
            return;
        }
}

namespace
{
    const bool windowManagerAtoms = (tolvane_test::createWindowManagerAtoms(), true);
}
