#include "HostWindows.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <vector>

namespace tolvane_test
{
    struct HostWindows::Connection
    {
        Display* display = nullptr;
        std::vector<Window> topLevels;
    };

    HostWindows::HostWindows() : connection (std::make_unique<Connection>())
    {
        connection->display = XOpenDisplay (nullptr);
        if (connection->display == nullptr)
            return;
        int eventBase = 0, errorBase = 0, major = 0, minor = 0;
        if (! XTestQueryExtension (connection->display, &eventBase, &errorBase, &major, &minor))
        {
            XCloseDisplay (connection->display);
            connection->display = nullptr;
        }
    }

    HostWindows::~HostWindows()
    {
        if (auto* display = connection->display)
        {
            // The pointer's buttons are left up, whatever the test did.
            for (unsigned int b = 1; b <= 3; ++b)
                XTestFakeButtonEvent (display, b, False, CurrentTime);
            for (auto w : connection->topLevels)
                XDestroyWindow (display, w);
            XSync (display, False);
            XCloseDisplay (display);
        }
    }

    bool HostWindows::isAvailable() const noexcept
    {
        return connection->display != nullptr;
    }

    unsigned long HostWindows::addWindow (juce::Rectangle<int> area)
    {
        auto* display = connection->display;
        if (display == nullptr || area.isEmpty())
            return 0;
        const auto root = DefaultRootWindow (display);
        const auto black = BlackPixel (display, DefaultScreen (display));
        const auto topLevel = XCreateSimpleWindow (display, root, area.getX(), area.getY(),
                                                   (unsigned int) area.getWidth(), (unsigned int) area.getHeight(), 0,
                                                   black, black);
        const auto child = XCreateSimpleWindow (display, topLevel, 0, 0, (unsigned int) area.getWidth(),
                                                (unsigned int) area.getHeight(), 0, black, black);
        connection->topLevels.push_back (topLevel);
        XMapWindow (display, child);
        XMapWindow (display, topLevel);
        XSync (display, False);
        return child;
    }

    void HostWindows::closeWindow (unsigned long child)
    {
        auto* display = connection->display;
        if (display == nullptr)
            return;
        ::Window root = None, parent = None;
        ::Window* children = nullptr;
        unsigned int count = 0;
        if (XQueryTree (display, child, &root, &parent, &children, &count) == 0)
            return;
        if (children != nullptr)
            XFree (children);
        auto& topLevels = connection->topLevels;
        topLevels.erase (std::remove (topLevels.begin(), topLevels.end(), parent), topLevels.end());
        XDestroyWindow (display, parent);
        XSync (display, False);
    }

    void HostWindows::focusWindow (unsigned long window)
    {
        if (auto* display = connection->display)
        {
            XSetInputFocus (display, window, RevertToParent, CurrentTime);
            XSync (display, False);
        }
    }

    void HostWindows::movePointer (juce::Point<int> p)
    {
        if (auto* display = connection->display)
        {
            XTestFakeMotionEvent (display, DefaultScreen (display), p.x, p.y, CurrentTime);
            XSync (display, False);
        }
    }

    void HostWindows::button (int number, bool down)
    {
        if (auto* display = connection->display)
        {
            XTestFakeButtonEvent (display, (unsigned int) number, down ? True : False, CurrentTime);
            XSync (display, False);
        }
    }

    void HostWindows::click (int number)
    {
        button (number, true);
        button (number, false);
    }

    void HostWindows::key (const char* name)
    {
        if (auto* display = connection->display)
        {
            const auto code = XKeysymToKeycode (display, XStringToKeysym (name));
            if (code == 0)
                return;
            XTestFakeKeyEvent (display, code, True, CurrentTime);
            XTestFakeKeyEvent (display, code, False, CurrentTime);
            XSync (display, False);
        }
    }
} // namespace tolvane_test
