#pragma once

// A host's plug-in windows and the musician's mouse and keys, through the window system itself:
// each host window is a top-level window with a child window that a plug-in's editor is attached
// to, as a host hands a plug-in the window to embed its editor in on Linux; the pointer, buttons,
// wheel and keys are the server's own (the XTest extension), so that the framework reads them as
// it reads a musician's. Through a connection of its own; compiled on its own, as the window
// system's headers define names that the framework's headers use.
#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <memory>

namespace tolvane_test
{
    class HostWindows
    {
    public:
        // False without a display or without the server's XTest extension.
        HostWindows();
        ~HostWindows();

        bool isAvailable() const noexcept;

        // A new top-level window at that area of the screen, mapped, with a child window that
        // fills it; returns the child's id, to attach an editor to (0 when none could be made).
        // With a bar, the top-level reaches that many pixels above the area, where the host shows
        // its own controls beside the editor's.
        unsigned long addWindow (juce::Rectangle<int> screenArea, int barAbove = 0);
        // Closes the top-level window of that child, as its program does; waits until the server
        // has taken it.
        void closeWindow (unsigned long child);
        // Gives that window the keyboard focus, as a window manager does for a window clicked.
        void focusWindow (unsigned long window);
        // Gives the keyboard focus to the host's own window for the keyboard in the host window of
        // that child, as a host does itself when its controls are clicked.
        void focusHostsOwnWindow (unsigned long child);
        // The window that has the keyboard focus (0 for none, 1 where it follows the pointer).
        unsigned long keyboardFocus();
        // From now on, as a window manager that gives the keyboard to a window when it is clicked
        // (openbox) does: every press of a button in a host window first gives that host window
        // (the top-level) the keyboard focus, and only then goes on to the window under the
        // pointer. A click in an editor so takes the focus from the editor's window and gives it
        // back. The press waits meanwhile, while the focus has moved, until whileHeld returns (a
        // test lets the editor take in the move first, as a loaded machine may, before the click
        // arrives).
        void focusHostWindowAtEveryPress (std::function<void()> whileHeld = {});
        // Meanwhile, as a window manager does with a click that it acts on itself (to move a
        // window): the presses in host windows, and their releases, go nowhere else.
        void keepPresses (bool keep);
        // From now on, as a host that now and then gives its own window the keyboard again in
        // answer to a click in it, while the click is still held: once a press in a host window
        // has gone on and pressTaken returns, that host window's own window for the keyboard
        // (beside the editor's, as a toolkit's top-level keeps one) takes the keyboard focus;
        // focusMoved then runs, the button still down.
        void focusHostWindowDuringEveryClick (std::function<void()> pressTaken, std::function<void()> focusMoved);
        // From now on, as a host that gives its own window the keyboard again in answer to a
        // click in it once the click has ended: once a release of a button pressed in a host
        // window has gone on and releaseTaken returns, that host window's own window for the
        // keyboard takes the keyboard focus, unless another top-level window has it (a host
        // takes it from the editor inside, not from another program); focusMoved then runs.
        // So after a right-click's release too, with a menu that the press opened over it.
        void focusHostWindowAfterEveryClick (std::function<void()> releaseTaken, std::function<void()> focusMoved);
        // The keys pressed (not released) that reached the host window of that child, as addWindow
        // returns it, since it was made or last asked: the child itself, its top-level (where the
        // pointer lies in the bar) or the host's own window for the keyboard; not an editor
        // embedded in it. Another program's window, or the host's, that the keys typed must reach.
        int keysReceivedBy (unsigned long child);

        // The pointer to that point of the screen; a press or release of a button (1 left, 3
        // right; 4 and 5 are the wheel's steps up and down); a press and release of a key, by its
        // name ("Escape", "Up"), with Control held if asked. Each waits until the server has taken
        // it.
        void movePointer (juce::Point<int> screenPoint);
        void button (int number, bool down);
        void click (int number);
        void key (const char* name, bool withControl = false);
        // Each character typed with the key that gives it (and Shift where it needs it): ASCII
        // letters, digits and spaces.
        void type (const juce::String& text);

    private:
        struct Connection;
        std::unique_ptr<Connection> connection;

        JUCE_DECLARE_NON_COPYABLE (HostWindows)
    };
} // namespace tolvane_test
