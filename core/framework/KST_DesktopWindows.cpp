// The framework's X11 window system is declared only with the X headers, which no other file of
// ours sees: this file compiles on its own, without the precompiled headers.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_opengl/juce_opengl.h>

#include "core/framework/KST_DesktopWindows.h"

#include <array>
#include <atomic>
#include <memory>
#include <vector>

#if JUCE_LINUX || JUCE_BSD
// The wire form of an error, which a display's converters of errors are handed, and the
// shared-memory extension's request numbers.
#include <X11/Xproto.h>
#include <X11/extensions/shmproto.h>
// The framework's read of its display's events, which its plug-in wrappers hand to hosts' loops.
#include <juce_events/native/juce_linux_EventLoopInternal.h>
// After the framework's OpenGL header, which stands in for the system's GL headers, as the
// framework's own OpenGL code includes it.
#include <GL/glx.h>
#endif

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
    // place is the host's, often Xlib's own, which prints the error and ends the process.
    //
    // Xlib has one handler for the whole process, which hosts and their libraries (toolkits'
    // error traps, the OpenGL driver) save, replace and put back on any thread: one set in
    // front of it would not stay there. Before that handler, Xlib hands every error it meets on a
    // display to that display's converter for the error's code, and drops the error when the
    // converter answers False; errors that libraries hand to Xlib themselves (the OpenGL
    // driver's) pass there too. Set on the framework's display for every code, in front of the
    // converter there (an extension's fills in its errors), this takes the framework's errors
    // and no other. Deleted when the framework shuts down, before the framework closes its
    // display: the converters it replaced are put back.
    class FrameworkErrorsTaken final : public juce::DeletedAtShutdown
    {
    public:
        explicit FrameworkErrorsTaken (::Display* d) : display (d)
        {
            instance = this;
            // The framework loads the library itself, and has no binding for this function.
            setConverter = reinterpret_cast<SetConverter> (xlib.getFunction ("XESetWireToError"));
            if (setConverter == nullptr)
                return;
            // Kept from any other thread's use of the display until every converter is known.
            const juce::XWindowSystemUtilities::ScopedXLock lock;
            sharedMemory = 0;
            for (int code = firstCode; code < codes; ++code)
                replaced[(size_t) code] = setConverter (display, code, &takeError);
            // Only now a request that waits for its answer, and so reads the errors that arrived
            // before: where the server refuses shared memory, the framework's check as it opened
            // the display leaves one (its detach of the segment that was never attached).
            int opcode = 0, firstEvent = 0, firstError = 0;
            if (juce::X11Symbols::getInstance()->xQueryExtension (display, "MIT-SHM", &opcode, &firstEvent,
                                                                  &firstError))
                sharedMemory = opcode;
        }

        ~FrameworkErrorsTaken() override
        {
            instance = nullptr;
            if (setConverter == nullptr)
                return;
            // A converter set after this one stays: the display closes next, and with it every
            // converter of the display.
            const juce::XWindowSystemUtilities::ScopedXLock lock;
            for (int code = firstCode; code < codes; ++code)
                if (const auto current = setConverter (display, code, replaced[(size_t) code]); current != &takeError)
                    setConverter (display, code, current);
        }

        static inline FrameworkErrorsTaken* instance = nullptr; // message thread

    private:
        using Converter = Bool (*) (::Display*, XErrorEvent*, xError*);
        using SetConverter = Converter (*) (::Display*, int, Converter);

        // Error codes are a byte; none is 0.
        static constexpr int firstCode = 1, codes = 256;

        // Xlib calls it on whichever thread meets the error, with the display locked.
        static Bool takeError (::Display* d, XErrorEvent* error, xError* wire)
        {
            if (const auto convert = replaced[wire->errorCode].load();
                convert != nullptr && convert (d, error, wire) == False)
                return False;
            // Whoever attaches shared memory waits for the server's refusal (on another machine,
            // or one that cannot reach this process's memory) with a handler of its own set
            // around the request: the OpenGL driver's software renderer, for each window it draws
            // in, as the framework's check does when it opens the display, before this is set.
            return error->request_code == sharedMemory.load() && error->minor_code == X_ShmAttach ? True : False;
        }

        ::Display* const display;
        juce::DynamicLibrary xlib { "libX11.so.6" };
        SetConverter setConverter = nullptr;

        // Read by takeError, on any thread, and still after this has gone, by a converter set
        // after it that hands errors on, until the display closes.
        static inline std::array<std::atomic<Converter>, codes> replaced {};
        static inline std::atomic<int> sharedMemory { 0 }; // the extension's major opcode, or 0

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
    // The framework's window system first, so that it is deleted, and its display closed, after
    // the converters have been put back.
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

bool KST_DesktopWindows::takeEventsLeftQueued()
{
#if JUCE_LINUX || JUCE_BSD
    auto* display = frameworkDisplay();
    if (display == nullptr)
        return false;
    auto* x = juce::X11Symbols::getInstance();
    {
        // Asks nothing of the server: only what has been read already.
        const juce::XWindowSystemUtilities::ScopedXLock lock;
        if (x->xEventsQueued (display, QueuedAlready) <= 0)
            return false;
    }
    juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (x->xConnectionNumber (display));
    return true;
#else
    return false;
#endif
}

#if JUCE_LINUX || JUCE_BSD
namespace
{
    // Where the framework must know the pointer's buttons at once (a drag's auto-repeat, every
    // tenth of a second while a button is held in a text field; an open menu), it asks the window
    // system for them as they are now, notes the answer as the buttons held, and marks its notes
    // stale: at the next move or key that it handles it asks again and takes that answer for the
    // buttons as the event found them. Where the event had waited in its queue while a press came
    // (between a host's idle calls, which drive the VST2's loop, or while the message thread was
    // busy; a window manager may hold the press itself meanwhile), it took the press for one at the
    // event's place and the press itself for a drag from there: a click on a panel's button, made
    // while the release of a held click in its name field and the keys typed after it still
    // waited, went to the field.
    //
    // So the question is answered here, as the framework answers it, but without the note: the
    // buttons held for pressed stay as the framework's events in turn leave them, and it never
    // asks again. The framework puts its own answer back with every window that it makes (a box,
    // a tooltip); the editor sets this one again at the pace of its displays.
    // Never made (it is abstract): only the way to the framework's protected member.
    struct RealtimeModifiers : juce::ComponentPeer
    {
        static std::function<juce::ModifierKeys()>& question() { return getNativeRealtimeModifiers; }
    };

    juce::ModifierKeys buttonsNow()
    {
        auto modifiers = juce::ModifierKeys::currentModifiers.withoutMouseButtons();
        auto* display = frameworkDisplay();
        if (display == nullptr)
            return modifiers;
        auto* x = juce::X11Symbols::getInstance();
        ::Window root = None, child = None;
        int rootX = 0, rootY = 0, windowX = 0, windowY = 0;
        unsigned int state = 0;
        const juce::XWindowSystemUtilities::ScopedXLock lock;
        if (! x->xQueryPointer (display, x->xRootWindow (display, x->xDefaultScreen (display)), &root, &child, &rootX,
                                &rootY, &windowX, &windowY, &state))
            return modifiers;
        return modifiers.withFlags (((state & Button1Mask) != 0 ? juce::ModifierKeys::leftButtonModifier : 0)
                                    | ((state & Button2Mask) != 0 ? juce::ModifierKeys::middleButtonModifier : 0)
                                    | ((state & Button3Mask) != 0 ? juce::ModifierKeys::rightButtonModifier : 0));
    }
}
#endif

void KST_DesktopWindows::keepPointerButtonsInTurn()
{
#if JUCE_LINUX || JUCE_BSD
    auto& question = RealtimeModifiers::question();
    if (const auto* answer = question.target<juce::ModifierKeys (*)()>(); answer == nullptr || *answer != &buttonsNow)
        question = &buttonsNow;
#endif
}

bool KST_DesktopWindows::canDrawWithOpenGL (const juce::OpenGLPixelFormat& format)
{
#if JUCE_LINUX || JUCE_BSD
    auto* display = frameworkDisplay();
    if (display == nullptr)
        return false;
    takeFrameworkErrors();

    auto* x = juce::X11Symbols::getInstance();
    // Kept from the framework's other requests (an OpenGL render thread's) until all is freed.
    const juce::XWindowSystemUtilities::ScopedXLock lock;
    // Without the extension the OpenGL library has no server to ask, and says so on standard error.
    int opcode = 0, firstEvent = 0, firstError = 0;
    if (! x->xQueryExtension (display, "GLX", &opcode, &firstEvent, &firstError))
        return false;

    // The configurations of the framework's attributes, in its order of trying: with the samples
    // of no multisampling first, then without them.
    struct Free
    {
        void operator() (GLXFBConfig* configs) const { juce::X11Symbols::getInstance()->xFree (configs); }
    };
    using Configs = std::unique_ptr<GLXFBConfig, Free>;
    const auto chooseConfigs = [&] (bool withSamples)
    {
        std::vector<int> attributes { GLX_RENDER_TYPE,      GLX_RGBA_BIT,
                                      GLX_DOUBLEBUFFER,     True,
                                      GLX_RED_SIZE,         format.redBits,
                                      GLX_GREEN_SIZE,       format.greenBits,
                                      GLX_BLUE_SIZE,        format.blueBits,
                                      GLX_ALPHA_SIZE,       format.alphaBits,
                                      GLX_DEPTH_SIZE,       format.depthBufferBits,
                                      GLX_STENCIL_SIZE,     format.stencilBufferBits,
                                      GLX_ACCUM_RED_SIZE,   format.accumulationBufferRedBits,
                                      GLX_ACCUM_GREEN_SIZE, format.accumulationBufferGreenBits,
                                      GLX_ACCUM_BLUE_SIZE,  format.accumulationBufferBlueBits,
                                      GLX_ACCUM_ALPHA_SIZE, format.accumulationBufferAlphaBits };
        if (withSamples)
            attributes.insert (attributes.end(), { GLX_SAMPLE_BUFFERS, 0, GLX_SAMPLES, format.multisamplingLevel });
        attributes.push_back (None);
        int count = 0;
        Configs configs (glXChooseFBConfig (display, x->xDefaultScreen (display), attributes.data(), &count));
        return count > 0 ? std::move (configs) : Configs();
    };
    auto configs = chooseConfigs (true);
    if (configs == nullptr)
        configs = chooseConfigs (false);
    if (configs == nullptr)
        return false;

    // A context of the first, as the framework makes it: direct where the library can, sharing nothing.
    auto* context = glXCreateNewContext (display, *configs, GLX_RGBA_TYPE, nullptr, True);
    if (context == nullptr)
        return false;
    // A context that is not direct (the library told to ask for indirect ones, as over a remote
    // display, and a server that allows them) draws the framework's frames wrong or not at all:
    // offset and half black, or blank.
    const bool direct = glXIsDirect (display, context) != False;
    glXDestroyContext (display, context);
    return direct;
#else
    juce::ignoreUnused (format);
    return true;
#endif
}

#if JUCE_LINUX || JUCE_BSD
namespace
{
    struct PointerSeen
    {
        juce::ComponentPeer* peer = nullptr; // the window of the process it lies in, or null
        unsigned int buttons = 0; // the buttons held, as a mask of X's
    };

    // With the display locked. Each request waits for its answer, and so reads in the events that
    // arrived before it.
    PointerSeen seePointer (::Display* display)
    {
        const auto peerOf = [] (::Window window) -> juce::ComponentPeer*
        {
            for (int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i)
                if (auto* peer = juce::ComponentPeer::getPeer (i);
                    (::Window) (juce::pointer_sized_uint) peer->getNativeHandle() == window)
                    return peer;
            return nullptr;
        };

        auto* x = juce::X11Symbols::getInstance();
        PointerSeen seen;
        ::Window window = x->xDefaultRootWindow (display);
        // From the screen down through the windows that hold the pointer, each the topmost of its
        // parent's children there (a few levels: host window, the host's window for the editor,
        // the editor, its drawing surface).
        for (int depth = 0; window != None && depth < 32; ++depth)
        {
            if (auto* peer = peerOf (window))
                seen.peer = peer;
            ::Window root = None, child = None;
            int rootX = 0, rootY = 0, windowX = 0, windowY = 0;
            unsigned int state = 0;
            // False on another screen, or where the window has just closed (another program's
            // may): nothing is known then.
            if (! x->xQueryPointer (display, window, &root, &child, &rootX, &rootY, &windowX, &windowY, &state))
                return {};
            seen.buttons = state & (Button1Mask | Button2Mask | Button3Mask);
            window = child;
        }
        return seen;
    }

    // A press or release of a button (not the wheel's) in that window waits in the queue of the
    // display, which is locked. Looks without taking anything from the queue.
    bool clickQueuedFor (::Display* display, ::Window window)
    {
        using Predicate = Bool (*) (::Display*, XEvent*, XPointer);
        using CheckIfEvent = Bool (*) (::Display*, XEvent*, Predicate, XPointer);
        // The framework loads the library itself, and has no binding for this function.
        static juce::DynamicLibrary xlib { "libX11.so.6" };
        static const auto checkIfEvent = reinterpret_cast<CheckIfEvent> (xlib.getFunction ("XCheckIfEvent"));
        if (checkIfEvent == nullptr)
            return false;

        struct Search
        {
            ::Window window;
            bool found = false;
        } search { window };
        // Answers no for every event, so that none is taken; notes the one looked for.
        const Predicate note = [] (::Display*, XEvent* event, XPointer argument) -> Bool
        {
            auto& s = *reinterpret_cast<Search*> (argument);
            if ((event->type == ButtonPress || event->type == ButtonRelease) && event->xbutton.window == s.window
                && event->xbutton.button >= Button1 && event->xbutton.button <= Button3)
                s.found = true;
            return False;
        };
        XEvent unused {};
        checkIfEvent (display, &unused, note, reinterpret_cast<XPointer> (&search));
        return search.found;
    }

    // With the display locked. The window's ancestor that is a child of the screen's root (the
    // host's top-level window, or the window manager's frame around it), or None where it lies
    // in the inner window, or where a window has just closed. The inner window itself counts as
    // its own ancestor.
    ::Window topLevelOf (::Display* display, ::Window window, ::Window inner)
    {
        auto* x = juce::X11Symbols::getInstance();
        for (int depth = 0; window != None && depth < 32; ++depth)
        {
            if (window == inner)
                return None;
            ::Window root = None, parent = None;
            ::Window* children = nullptr;
            unsigned int count = 0;
            if (x->xQueryTree (display, window, &root, &parent, &children, &count) == 0)
                return None;
            if (children != nullptr)
                x->xFree (children);
            if (parent == root)
                return window;
            window = parent;
        }
        return None;
    }
}
#endif

bool KST_DesktopWindows::clickUnderWayIn (juce::ComponentPeer& peer)
{
#if JUCE_LINUX || JUCE_BSD
    auto* display = frameworkDisplay();
    if (display == nullptr)
        return false;
    const juce::XWindowSystemUtilities::ScopedXLock lock;
    // The pointer first: its answer comes after every event sent before it, so a click let go
    // since is in the queue by then.
    const auto seen = seePointer (display);
    return (seen.peer == &peer && seen.buttons != 0)
           || clickQueuedFor (display, (::Window) (juce::pointer_sized_uint) peer.getNativeHandle());
#else
    juce::ignoreUnused (peer);
    return false;
#endif
}

bool KST_DesktopWindows::keyboardWithTheHostAround (juce::ComponentPeer& peer)
{
#if JUCE_LINUX || JUCE_BSD
    auto* display = frameworkDisplay();
    if (display == nullptr)
        return false;
    const juce::XWindowSystemUtilities::ScopedXLock lock;
    auto* x = juce::X11Symbols::getInstance();
    ::Window focus = None;
    int revertTo = 0;
    x->xGetInputFocus (display, &focus, &revertTo);
    if (focus == None || focus == PointerRoot)
        return false;
    const auto window = (::Window) (juce::pointer_sized_uint) peer.getNativeHandle();
    const auto topLevel = topLevelOf (display, window, None);
    if (topLevel == None || topLevel == window || topLevelOf (display, focus, window) != topLevel)
        return false;
    const auto seen = seePointer (display);
    return seen.peer == &peer
           || (seen.peer != nullptr && (seen.peer->getStyleFlags() & juce::ComponentPeer::windowIsTemporary) != 0);
#else
    juce::ignoreUnused (peer);
    return false;
#endif
}

bool KST_DesktopWindows::takeKeyboardReturnFirst (juce::ComponentPeer& peer)
{
#if JUCE_LINUX || JUCE_BSD
    auto* display = frameworkDisplay();
    if (display == nullptr)
        return false;
    using PutBackEvent = int (*) (::Display*, XEvent*);
    // The framework loads the library itself, and has no binding for this function.
    static juce::DynamicLibrary xlib { "libX11.so.6" };
    static const auto putBackEvent = reinterpret_cast<PutBackEvent> (xlib.getFunction ("XPutBackEvent"));
    if (putBackEvent == nullptr)
        return false;
    const auto window = (::Window) (juce::pointer_sized_uint) peer.getNativeHandle();
    const juce::XWindowSystemUtilities::ScopedXLock lock;
    if (! juce::XWindowSystem::getInstance()->isFocused (window))
        return false;
    // As the server reports the keyboard's return; the one on its way then changes nothing.
    XEvent event {};
    event.xfocus.type = FocusIn;
    event.xfocus.display = display;
    event.xfocus.window = window;
    event.xfocus.mode = NotifyNormal;
    event.xfocus.detail = NotifyNonlinear;
    putBackEvent (display, &event);
    return true;
#else
    juce::ignoreUnused (peer);
    return false;
#endif
}

juce::ComponentPeer* KST_DesktopWindows::peerUnderPointer()
{
#if JUCE_LINUX || JUCE_BSD
    auto* display = frameworkDisplay();
    if (display == nullptr)
        return nullptr;
    const juce::XWindowSystemUtilities::ScopedXLock lock;
    return seePointer (display).peer;
#else
    return nullptr;
#endif
}
