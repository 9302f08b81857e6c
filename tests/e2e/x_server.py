"""Runs a command on an X server of its own with no window manager (Xvfb), as on a render
server or a CI machine, while another program is connected to it, and exits with the command's
status.

    python3 x_server.py [--window-manager] [--no-glx | --indirect-glx] COMMAND [ARGUMENTS...]

The other program shows a window that takes part in the window manager's protocols, as a
toolkit's window does: the server then knows their names, but not the window manager's own.
With --window-manager a minimal window manager runs too: it maps each window that asks to be
shown and writes its name to standard error ('window manager: mapped "NAME"'). With --no-glx
the server has no GLX extension, so no OpenGL draws on it, as on a remote or minimal X server.
With --indirect-glx the server allows contexts that are not direct, and the command's OpenGL
library asks for them (LIBGL_ALWAYS_INDIRECT), as OpenGL over a remote display does.
"""

import ctypes
import ctypes.util
import os
import select
import subprocess
import sys
import threading

SUBSTRUCTURE_NOTIFY_MASK = 1 << 19
SUBSTRUCTURE_REDIRECT_MASK = 1 << 20
MAP_REQUEST = 20
CONFIGURE_REQUEST = 23
PROP_MODE_REPLACE = 0
NORMAL_STATE = 1


class XMapRequestEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("parent", ctypes.c_ulong), ("window", ctypes.c_ulong)]


class XConfigureRequestEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("parent", ctypes.c_ulong), ("window", ctypes.c_ulong),
                ("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("above", ctypes.c_ulong), ("detail", ctypes.c_int),
                ("value_mask", ctypes.c_ulong)]


class XTextProperty(ctypes.Structure):
    _fields_ = [("value", ctypes.c_void_p), ("encoding", ctypes.c_ulong), ("format", ctypes.c_int),
                ("nitems", ctypes.c_ulong)]


class XWindowChanges(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("sibling", ctypes.c_ulong), ("stack_mode", ctypes.c_int)]


class XEvent(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("map_request", XMapRequestEvent),
                ("configure_request", XConfigureRequestEvent), ("pad", ctypes.c_long * 24)]


def load_xlib():
    x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    window, atom, display = ctypes.c_ulong, ctypes.c_ulong, ctypes.c_void_p
    signatures = {
        "XOpenDisplay": (display, [ctypes.c_char_p]),
        "XCloseDisplay": (ctypes.c_int, [display]),
        "XDefaultRootWindow": (window, [display]),
        "XConnectionNumber": (ctypes.c_int, [display]),
        "XInternAtom": (atom, [display, ctypes.c_char_p, ctypes.c_int]),
        "XCreateSimpleWindow": (window, [display, window, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                         ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]),
        "XSetWMProtocols": (ctypes.c_int, [display, window, ctypes.POINTER(atom), ctypes.c_int]),
        "XStoreName": (ctypes.c_int, [display, window, ctypes.c_char_p]),
        "XGetWMName": (ctypes.c_int, [display, window, ctypes.POINTER(XTextProperty)]),
        "XFree": (ctypes.c_int, [ctypes.c_void_p]),
        "XMapWindow": (ctypes.c_int, [display, window]),
        "XSelectInput": (ctypes.c_int, [display, window, ctypes.c_long]),
        "XChangeProperty": (ctypes.c_int, [display, window, atom, atom, ctypes.c_int, ctypes.c_int,
                                           ctypes.c_void_p, ctypes.c_int]),
        "XConfigureWindow": (ctypes.c_int, [display, window, ctypes.c_uint, ctypes.POINTER(XWindowChanges)]),
        "XPending": (ctypes.c_int, [display]),
        "XNextEvent": (ctypes.c_int, [display, ctypes.POINTER(XEvent)]),
        "XSync": (ctypes.c_int, [display, ctypes.c_int]),
    }
    for name, (result, arguments) in signatures.items():
        function = getattr(x11, name)
        function.restype, function.argtypes = result, arguments
    return x11


# Not display 0: without a DISPLAY the framework falls back to ":0.0", so hosts that other checks
# start meanwhile would attach to this server and lose their connection when it stops. Nor the
# numbers that xvfb-run (99 on) and the project's host (91 on) take first.
FIRST_DISPLAY = 400


def launch_server(number, options, screen):
    """Starts Xvfb on the display; the process once it accepts connections, or None."""
    read_end, write_end = os.pipe()
    server = subprocess.Popen(["Xvfb", f":{number}", "-displayfd", str(write_end), "-nolisten", "tcp",
                               "-screen", "0", screen] + list(options),
                              pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    reply = b""
    while not reply.endswith(b"\n"):
        ready, _, _ = select.select([read_end], [], [], 20)
        chunk = os.read(read_end, 16) if ready else b""
        if not chunk:
            break  # the server ended: the display was taken after all
        reply += chunk
    os.close(read_end)
    if reply.strip() == str(number).encode():
        return server
    server.kill()
    server.wait()
    return None


def start_server(options=(), screen="1280x1024x24"):
    """Starts Xvfb on a free display with the options; gives the process and the display's name."""
    for number in range(FIRST_DISPLAY, FIRST_DISPLAY + 100):
        if os.path.exists(f"/tmp/.X{number}-lock"):
            continue
        server = launch_server(number, options, screen)
        if server is not None:
            return server, f":{number}"
    sys.exit("x_server.py: Xvfb did not start")


def connect_other_program(x11, name):
    """Shows a window as a toolkit does, naming the protocols it takes part in."""
    display = x11.XOpenDisplay(name.encode())
    if not display:
        sys.exit("x_server.py: no connection to " + name)
    window = x11.XCreateSimpleWindow(display, x11.XDefaultRootWindow(display), 0, 0, 200, 100, 0, 0, 0)
    protocols = (ctypes.c_ulong * 2)(x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0),
                                     x11.XInternAtom(display, b"WM_TAKE_FOCUS", 0))
    x11.XSetWMProtocols(display, window, protocols, 2)
    x11.XStoreName(display, window, b"another program")
    x11.XMapWindow(display, window)
    x11.XSync(display, 0)
    return display


class WindowManager:
    """Takes the root window's substructure, as every window manager does, and maps what asks."""

    def __init__(self, x11, name):
        self.x11 = x11
        self.display = x11.XOpenDisplay(name.encode())
        if not self.display:
            sys.exit("x_server.py: no connection to " + name)
        self.state = x11.XInternAtom(self.display, b"WM_STATE", 0)
        x11.XSelectInput(self.display, x11.XDefaultRootWindow(self.display),
                         SUBSTRUCTURE_REDIRECT_MASK | SUBSTRUCTURE_NOTIFY_MASK)
        x11.XSync(self.display, 0)
        self.stopping = threading.Event()
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def serve(self):
        x11, display = self.x11, self.display
        connection = x11.XConnectionNumber(display)
        event = XEvent()
        while not self.stopping.is_set():
            if x11.XPending(display) == 0:
                select.select([connection], [], [], 0.05)
                continue
            x11.XNextEvent(display, ctypes.byref(event))
            if event.type == MAP_REQUEST:
                window = event.map_request.window
                title = self.name_of(window)
                state = (ctypes.c_ulong * 2)(NORMAL_STATE, 0)
                x11.XChangeProperty(display, window, self.state, self.state, 32, PROP_MODE_REPLACE, state, 2)
                x11.XMapWindow(display, window)
                x11.XSync(display, 0)
                print(f'window manager: mapped "{title}"', file=sys.stderr, flush=True)
            elif event.type == CONFIGURE_REQUEST:
                request = event.configure_request
                changes = XWindowChanges(request.x, request.y, request.width, request.height,
                                         request.border_width, request.above, request.detail)
                x11.XConfigureWindow(display, request.window, request.value_mask & 0x7f, ctypes.byref(changes))
                x11.XSync(display, 0)

    def name_of(self, window):
        name = XTextProperty()
        if not self.x11.XGetWMName(self.display, window, ctypes.byref(name)) or not name.value:
            return ""
        text = ctypes.string_at(name.value, name.nitems).decode(errors="replace")
        self.x11.XFree(name.value)
        return text

    def stop(self):
        self.stopping.set()
        self.thread.join()
        self.x11.XCloseDisplay(self.display)


def main() -> int:
    command = sys.argv[1:]
    with_window_manager = without_glx = indirect_glx = False
    while command[:1] in (["--window-manager"], ["--no-glx"], ["--indirect-glx"]):
        with_window_manager = with_window_manager or command[0] == "--window-manager"
        without_glx = without_glx or command[0] == "--no-glx"
        indirect_glx = indirect_glx or command[0] == "--indirect-glx"
        command = command[1:]
    if without_glx and indirect_glx:
        sys.exit("x_server.py: --no-glx and --indirect-glx exclude each other")

    x11 = load_xlib()
    # The windows of the command may go before the window manager has read them: their errors
    # are the command's affair, and Xlib's own handler would end this program.
    error_handler_type = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
    ignore_errors = error_handler_type(lambda display, error: 0)
    x11.XSetErrorHandler.restype = ctypes.c_void_p
    x11.XSetErrorHandler.argtypes = [error_handler_type]
    x11.XSetErrorHandler(ignore_errors)

    server_options = ["-extension", "GLX"] if without_glx else (["+iglx"] if indirect_glx else [])
    server, name = start_server(server_options)
    environment = dict(os.environ, DISPLAY=name)
    if indirect_glx:
        environment["LIBGL_ALWAYS_INDIRECT"] = "1"
    other = window_manager = None
    try:
        other = connect_other_program(x11, name)
        if with_window_manager:
            window_manager = WindowManager(x11, name)
        status = subprocess.run(command, check=False, env=environment).returncode
        # A signal as a shell gives it: 128 + its number.
        return 128 - status if status < 0 else status
    finally:
        if window_manager is not None:
            window_manager.stop()
        if other is not None:
            x11.XCloseDisplay(other)
        server.terminate()
        server.wait()


if __name__ == "__main__":
    sys.exit(main())
