/*
 * Plays a host and a window manager against the X server through an Xlib connection of its own,
 * held in Connection, which also lists the top-level windows this object made. Each top-level gets
 * an input-only window standing for a toolkit's own keyboard window. Pointer and keys are faked
 * with XTest, and almost every call syncs so that the server has taken it before returning. The
 * focus modes are flags and callbacks on Connection that button() consults around each faked press
 * and release. A passive grab holds presses so the focus can move first. Top-levels are destroyed
 * by closeWindow or by the destructor.
 */
#include "HostWindows.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace tolvane_test
{
    struct HostWindows::Connection
    {
        Display* display = nullptr;
        std::vector<Window> topLevels;
        // Set once by focusHostWindowAtEveryPress. From then on addWindow grabs each new top-level
        // as well.
        bool focusAtEveryPress = false;
        std::function<void()> whileHeld;
        bool keepPresses = false;
        std::function<void()> pressTaken, focusMoved; // set while the host takes the focus during a click
        std::function<void()> releaseTaken, focusMovedAfterRelease; // set while it takes it after a click
        // Recorded at a press only while releaseTaken is set, and used at the matching release.
        Window pressedIn = None; // the keyboard's window of the host window of the last press
        // Each top-level's window for the keyboard, beside the editor's: a toolkit's top-level
        // keeps the keyboard in such a window of its own, outside the window it embeds the
        // editor in, so that keys typed then go to the host whatever the pointer is over.
        std::vector<std::pair<Window, Window>> focusWindows;

        // The keyboard's window of the host window (a top-level of these) that the pointer lies
        // in, or None.
        Window focusWindowUnderPointer() const
        {
            // XQueryPointer's child is the root's child under the pointer, so a match means the
            // pointer lies in one of these top-levels. It fails, giving None, when the pointer is
            // on another screen.
            Window root = None, child = None;
            int rootX = 0, rootY = 0, x = 0, y = 0;
            unsigned int buttons = 0;
            if (! XQueryPointer (display, DefaultRootWindow (display), &root, &child, &rootX, &rootY, &x, &y, &buttons))
                return None;
            for (const auto& [topLevel, focusWindow] : focusWindows)
                if (topLevel == child)
                    return focusWindow;
            return None;
        }

        // That top-level's window for the keyboard, or None.
        Window focusWindowOf (Window topLevel) const
        {
            for (const auto& [top, focusWindow] : focusWindows)
                if (top == topLevel)
                    return focusWindow;
            return None;
        }

        // The ancestor of that window that is a child of the root (a host window), or None.
        Window topLevelOf (Window window) const
        {
            // Walks up with XQueryTree at most 32 levels. The window whose parent is the root is
            // the top-level; the root itself, having no parent, ends the walk with None.
            for (int depth = 0; window != None && depth < 32; ++depth)
            {
                Window root = None, parent = None;
                Window* children = nullptr;
                unsigned int count = 0;
                if (XQueryTree (display, window, &root, &parent, &children, &count) == 0)
                    return None;
                // XQueryTree allocates the list of children, and only the parent is needed.
                if (children != nullptr)
                    XFree (children);
                if (parent == root)
                    return window;
                window = parent;
            }
            return None;
        }

        // The keyboard focus lies in another top-level window than that one (another program's).
        bool focusIsElsewhereThan (Window topLevel) const
        {
            Window focus = None;
            int revertTo = 0;
            XGetInputFocus (display, &focus, &revertTo);
            // None and PointerRoot belong to no top-level, so they count as not elsewhere.
            if (focus == None || focus == PointerRoot)
                return false;
            const auto focusTopLevel = topLevelOf (focus);
            return focusTopLevel != None && focusTopLevel != topLevel;
        }

        // The press is held for this connection until it lets it go on.
        void grabPresses (Window topLevel) const
        {
            // GrabModeSync freezes pointer events after a grabbed press until XAllowEvents. With
            // owner_events False, the press is reported to the top-level itself.
            XGrabButton (display, AnyButton, AnyModifier, topLevel, False, ButtonPressMask, GrabModeSync, GrabModeAsync,
                         None, None);
        }

        // A press held by one of the grabs: its top-level takes the focus, then the press goes on
        // to the window under the pointer, as if nothing had held it.
        void focusAndPassOnHeldPress()
        {
            XEvent event;
            // Drains every queued press. Each one came through a grab, so its window is a
            // top-level, and that top-level takes the focus.
            while (XCheckTypedEvent (display, ButtonPress, &event))
            {
                XSetInputFocus (display, event.xbutton.window, RevertToParent, CurrentTime);
                if (whileHeld != nullptr)
                {
                    // Syncing ensures the focus change has reached the server before whileHeld
                    // runs.
                    XSync (display, False);
                    whileHeld();
                }
                // Kept, the grab lasts until the button is let go.
                XAllowEvents (display, keepPresses ? AsyncPointer : ReplayPointer, CurrentTime);
            }
            XSync (display, False);
        }

        void fakeKey (KeySym symbol, bool withShift, bool withControl) const
        {
            const auto code = XKeysymToKeycode (display, symbol);
            // A keysym with no keycode in the current keyboard map types nothing.
            if (code == 0)
                return;
            // Control is pressed before Shift and released in the same order, around one press and
            // release of the key.
            std::vector<KeyCode> held;
            if (withControl)
                held.push_back (XKeysymToKeycode (display, XK_Control_L));
            if (withShift)
                held.push_back (XKeysymToKeycode (display, XK_Shift_L));
            for (auto modifier : held)
                XTestFakeKeyEvent (display, modifier, True, CurrentTime);
            XTestFakeKeyEvent (display, code, True, CurrentTime);
            XTestFakeKeyEvent (display, code, False, CurrentTime);
            for (auto modifier : held)
                XTestFakeKeyEvent (display, modifier, False, CurrentTime);
            XSync (display, False);
        }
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
            // Destroying a top-level destroys its child and its keyboard window with it.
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

    unsigned long HostWindows::addWindow (juce::Rectangle<int> area, int barAbove)
    {
        auto* display = connection->display;
        // An empty area or a negative bar makes no window and returns 0.
        if (display == nullptr || area.isEmpty() || barAbove < 0)
            return 0;
        const auto root = DefaultRootWindow (display);
        const auto black = BlackPixel (display, DefaultScreen (display));
        // The top-level starts barAbove pixels higher and is that much taller. For an area of
        // (100, 200, 300×150) with a bar of 20, it sits at (100, 180) at 300×170, and the child at
        // (0, 20) covers the area exactly.
        const auto topLevel = XCreateSimpleWindow (display, root, area.getX(), area.getY() - barAbove,
                                                   (unsigned int) area.getWidth(),
                                                   (unsigned int) (area.getHeight() + barAbove), 0, black, black);
        const auto child = XCreateSimpleWindow (display, topLevel, 0, barAbove, (unsigned int) area.getWidth(),
                                                (unsigned int) area.getHeight(), 0, black, black);
        connection->topLevels.push_back (topLevel);
        XSetWindowAttributes inputOnly {};
        // A 1×1 input-only window at (-1, -1) lies outside the visible area. It can take the focus
        // and receive keys but draws nothing.
        const auto focusWindow = XCreateWindow (display, topLevel, -1, -1, 1, 1, 0, 0, InputOnly, nullptr, 0,
                                                &inputOnly);
        XSelectInput (display, focusWindow, KeyPressMask | KeyReleaseMask);
        // Key presses are selected on all three windows, so keysReceivedBy finds them in this
        // connection's queue. An editor inside the child that selects keys itself stops their
        // propagation, so its keys are not counted.
        XSelectInput (display, child, KeyPressMask);
        XSelectInput (display, topLevel, KeyPressMask);
        XMapWindow (display, focusWindow);
        connection->focusWindows.emplace_back (topLevel, focusWindow);
        // When the press mode is already on, a new top-level is grabbed before it is mapped.
        if (connection->focusAtEveryPress)
            connection->grabPresses (topLevel);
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
        // The child's parent is its top-level. If the query fails, nothing is closed.
        if (XQueryTree (display, child, &root, &parent, &children, &count) == 0)
            return;
        if (children != nullptr)
            XFree (children);
        auto& topLevels = connection->topLevels;
        // The top-level is removed from both lists, so the destructor does not destroy it again.
        topLevels.erase (std::remove (topLevels.begin(), topLevels.end(), parent), topLevels.end());
        auto& focusWindows = connection->focusWindows;
        focusWindows.erase (std::remove_if (focusWindows.begin(), focusWindows.end(),
                                            [parent] (const auto& w) { return w.first == parent; }),
                            focusWindows.end());
        XDestroyWindow (display, parent);
        XSync (display, False);
    }

    void HostWindows::focusWindow (unsigned long window)
    {
        if (auto* display = connection->display)
        {
            // RevertToParent sends the focus to the window's parent if the window goes away.
            XSetInputFocus (display, window, RevertToParent, CurrentTime);
            XSync (display, False);
        }
    }

    void HostWindows::focusHostsOwnWindow (unsigned long child)
    {
        // Goes from child to top-level to its keyboard window, and does nothing when either is
        // unknown.
        if (const auto own = connection->focusWindowOf (connection->topLevelOf (child)); own != None)
            focusWindow (own);
    }

    unsigned long HostWindows::keyboardFocus()
    {
        auto* display = connection->display;
        if (display == nullptr)
            return None;
        ::Window focus = None;
        int revertTo = 0;
        XGetInputFocus (display, &focus, &revertTo);
        // The raw focus value: None is 0 and PointerRoot is 1.
        return focus;
    }

    void HostWindows::focusHostWindowAtEveryPress (std::function<void()> whileHeld)
    {
        // A second call is ignored and keeps the first call's whileHeld.
        if (connection->display == nullptr || connection->focusAtEveryPress)
            return;
        connection->focusAtEveryPress = true;
        connection->whileHeld = std::move (whileHeld);
        // Top-levels made before this call are grabbed here; later ones are grabbed by addWindow.
        for (auto w : connection->topLevels)
            connection->grabPresses (w);
        XSync (connection->display, False);
    }

    void HostWindows::keepPresses (bool keep)
    {
        // Read at each held press, so it matters only in the focusAtEveryPress mode.
        connection->keepPresses = keep;
    }

    void HostWindows::focusHostWindowDuringEveryClick (std::function<void()> pressTaken,
                                                       std::function<void()> focusMoved)
    {
        // Passing an empty pressTaken switches this mode off again.
        connection->pressTaken = std::move (pressTaken);
        connection->focusMoved = std::move (focusMoved);
    }

    void HostWindows::focusHostWindowAfterEveryClick (std::function<void()> releaseTaken,
                                                      std::function<void()> focusMoved)
    {
        // Passing an empty releaseTaken switches this mode off and stops pressedIn from being
        // recorded.
        connection->releaseTaken = std::move (releaseTaken);
        connection->focusMovedAfterRelease = std::move (focusMoved);
    }

    int HostWindows::keysReceivedBy (unsigned long child)
    {
        auto* display = connection->display;
        if (display == nullptr)
            return 0;
        // Syncing first brings key events the server has already sent into the queue.
        XSync (display, False);
        const auto topLevel = connection->topLevelOf (child);
        int count = 0;
        XEvent event;
        // Each of the three windows is drained of its KeyPress events, so the next call counts
        // only newer presses.
        for (const auto window : { (::Window) child, topLevel, connection->focusWindowOf (topLevel) })
            while (window != None && XCheckTypedWindowEvent (display, window, KeyPress, &event))
                ++count;
        return count;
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
            // The keyboard window under the pointer is taken before the press, and only for
            // buttons 1 to 3, not the wheel's steps.
            if (down && number <= 3 && connection->releaseTaken != nullptr)
                connection->pressedIn = connection->focusWindowUnderPointer();
            XTestFakeButtonEvent (display, (unsigned int) number, down ? True : False, CurrentTime);
            XSync (display, False);
            // Under the grab the press is frozen at the server until it is handled here.
            if (down && connection->focusAtEveryPress)
                connection->focusAndPassOnHeldPress();
            // Applies to any button, wheel steps included, and only when the pointer lies in a
            // known top-level.
            if (down && connection->pressTaken != nullptr)
                if (const auto focusWindow = connection->focusWindowUnderPointer(); focusWindow != None)
                {
                    connection->pressTaken();
                    XSetInputFocus (display, focusWindow, RevertToParent, CurrentTime);
                    XSync (display, False);
                    connection->focusMoved();
                }
            // On releasing a button from 1 to 3 that was pressed over a host window, that window's
            // keyboard window may take the focus back.
            if (const auto focusWindow = connection->pressedIn;
                ! down && number <= 3 && connection->releaseTaken != nullptr && focusWindow != None)
            {
                connection->releaseTaken();
                // When another top-level has the focus, such as a menu window the press opened,
                // the focus is left there.
                if (! connection->focusIsElsewhereThan (connection->topLevelOf (focusWindow)))
                {
                    XSetInputFocus (display, focusWindow, RevertToParent, CurrentTime);
                    XSync (display, False);
                    connection->focusMovedAfterRelease();
                }
            }
        }
    }

    // A press and then a release, each synced before the next.
    void HostWindows::click (int number)
    {
        button (number, true);
        button (number, false);
    }

    void HostWindows::key (const char* name, bool withControl)
    {
        if (connection->display != nullptr)
            connection->fakeKey (XStringToKeysym (name), false, withControl);
    }

    void HostWindows::type (const juce::String& text)
    {
        if (connection->display == nullptr)
            return;
        for (const auto character : text)
        {
            // The keysyms of ASCII's printable characters are their codes.
            const auto symbol = (KeySym) character;
            // For 'A', lower is 'a', which differs from the symbol, so 'a' is typed with Shift.
            // Digits and space equal their own lower case, so they are typed without Shift.
            KeySym lower = 0, upper = 0;
            XConvertCase (symbol, &lower, &upper);
            connection->fakeKey (lower, symbol != lower, false);
        }
    }
} // namespace tolvane_test
