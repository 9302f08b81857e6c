#pragma once

namespace juce
{
    class ComponentPeer;
    class OpenGLPixelFormat;
}

// Whether the plug-in can put a window of its own (a message box) on the screen now, whether it
// can draw there with OpenGL, and which of its windows the pointer is in. Message thread only.
namespace KST_DesktopWindows
{
    // From now until the framework shuts down, errors of the framework's own requests to the
    // window system end those requests, not the host: a request about another program's window
    // (the one under the pointer, the one with the keyboard focus) fails whenever that window
    // closes first. They are taken on the framework's own connection, whatever handler of errors
    // the host and its libraries set for the process, and every other error goes to that handler
    // as before; so do the errors of attaching shared memory, which those who ask wait for.
    // Before anything else asks the framework's display: it opens the display, and the first
    // request after may read an error left from the opening. Nothing without a display.
    void takeFrameworkErrors();

    // The framework reaches a display with at least one screen: false without DISPLAY, with a
    // DISPLAY that names no server, and where the server reports no screen.
    bool haveScreen();

    // The framework's windows can be asked about without an error: the framework looks up, once,
    // without creating them, the names of the window manager's protocols and of the state it
    // gives a window, and reads that state of every top-level window it has made (whether it is
    // showing). Where it found no such name (a bare X server on which no window manager, nor a
    // client that made the name, ran when the framework opened the display) that read is an
    // error, and a host that leaves X errors to Xlib's default handler exits at once: the
    // framework sets a handler of its own only in its applications.
    bool haveWindowStateNames();

    // A window manager runs on the display's default screen: a client has taken the redirection
    // of the root window's children, as every window manager does and no other program may.
    // Any X program makes the protocols' names, so their presence tells nothing of one. Asks
    // the server nothing that can fail.
    bool haveWindowManager();

    // Hands the framework the window system's events that wait in the queue of its connection,
    // if any; true when there were some. The framework reads events only when its connection has
    // more to read, and a request that waits for its answer elsewhere (a timer's, the OpenGL
    // renderer's on its thread) takes in the events that arrived before the answer: they then
    // waited until more came (a click's panel opened only once the pointer moved).
    bool takeEventsLeftQueued();

    // The framework's look at the pointer's buttons as they are now (a held drag's auto-repeat, an
    // open menu) leaves the buttons that it holds for pressed as its events in turn leave them: a
    // press that came while a move or a key still waited is not taken for one at that move's place.
    // Each window that the framework makes puts its own look back, so it is called again often.
    void keepPointerButtonsInTurn();

    // The framework's OpenGL context can draw on its display: the server has the GLX extension
    // (a remote or minimal X server may lack it), offers a frame buffer configuration of the
    // pixel format as the framework asks for one (without multisampling), and makes a direct
    // context of it (a server refuses one that is not direct unless told to allow them, and the
    // framework draws wrong with one that it allows). On Linux the
    // framework's context takes each of these failures for success: its render thread then reads
    // a configuration that is not there (and crashes the host) or never draws a frame. Asks on the
    // framework's connection, whose errors it takes first (takeFrameworkErrors: a server refuses a
    // context with one), and frees all it made. False without a display.
    bool canDrawWithOpenGL (const juce::OpenGLPixelFormat& format);

    // A click in that window is under way: a button is held down with the pointer in the
    // window, or a press or release in it waits in the queue of the framework's connection. A
    // window manager that gives the keyboard to a window when it is clicked (openbox) holds each
    // press until it has moved the keyboard to the host's window; the window loses the keyboard
    // then, and gets the click only after. False without a display.
    bool clickUnderWayIn (juce::ComponentPeer& peer);

    // The host or the window manager, not the musician, took the keyboard from that window: the
    // keyboard focus lies in another window inside the same top-level window (the host's own
    // around the editor's, where a toolkit keeps its top-level's keyboard in a window of its own
    // beside the one it embeds the editor in), and the pointer lies in that window or in a
    // passing window of the process (a menu opened from it). A musician who takes the keyboard
    // elsewhere clicks outside the editor or goes to another program's window. False without a
    // display, with the focus on no window or following the pointer, and where a window closes
    // while it looks (after takeFrameworkErrors).
    bool keyboardWithTheHostAround (juce::ComponentPeer& peer);

    // The keyboard focus is in that window (again), and the framework hears of it before anything
    // else that waits in its queue. From a loss until it hears of the return the framework takes
    // the process for one in the background, and an open menu closes once it sees that. A host
    // that hands its own window's keyboard on to the editor's window when the window manager gives
    // it on a click sends the news of the return behind the press, so the press came to a menu
    // that closed at it. And where the window took the keyboard back itself, a return heard
    // later gives the keyboard to the component that had it at the loss, over one that took it
    // since (a field that a menu's choice opened). Puts the return at the head of the framework's
    // queue and says true (where the framework knew it already, the return changes nothing);
    // false where the keyboard lies elsewhere, or without a display. The framework reads it when
    // it next looks at its queue: at once where it handles an event now.
    bool takeKeyboardReturnFirst (juce::ComponentPeer& peer);

    // The window of the process that the pointer lies in, as the window system stacks them (the
    // innermost, where one lies in another), or null: over another program's window, over a
    // window that closes while it looks (after takeFrameworkErrors), or without a display. The
    // framework works it out from where it believes its windows to be, which is wrong for
    // windows that a host attaches editors to: it believes them all at one place.
    juce::ComponentPeer* peerUnderPointer();
}
