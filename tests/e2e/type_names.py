"""Types names into the editors of a host's session as a musician does, with the X server's own
pointer and keys (its XTest extension), on an X server of its own under a window manager or none,
and tells which names arrived.

    python3 type_names.py [--hold-ms N] --window-manager openbox|fluxbox|none --until-file FILE COMMAND [ARGUMENTS...]

COMMAND is a host session that shows the plug-in's editors in windows titled "Tolvane (VST3)" and
"Tolvane (VST2)" and keeps them open until FILE exists (tolvane-host pair --until-file FILE). In
each editor the sound is saved under a new name through the top bar's Save panel, and a new pack
is made through the preset browser's new-pack form: each name is typed after a click in its
field, then the panel's button takes it. Then, with a new sound loaded, the preset saved is
renamed from its row's menu in the browser: part of the new name is typed, then a click at its
end in the field puts the caret there, then the rest follows, and Return. The names are looked
for in the main folder (TOLVANE_INSTALLDIR), and one line each tells whether they are there:

    vst3: preset "Deep Two" saved | not saved
    vst3: pack "Pack Two" made | not made
    vst3: preset renamed "Wide Two" | not renamed

A preset counts as renamed when its file has the new name in its pack, the old one is gone and the
top bar still names the sound loaded before (the click in the field did not load a row).

The exit status is the session's, or 1 when it ended well but a name did not arrive.

Each click holds the button down N ms (0 by default), as a musician's click lasts 60 to 150 ms;
the keys are typed and the next click made at once after, faster than a musician, so that the
editor may have still to handle a click's release and the keys typed after it when the next
press comes.

The editors open at zoom 1.0 in a fresh main folder: the points clicked are those of the editor's
design. A window manager that gives the keyboard to a window when it is clicked (openbox) gives it
to the host's window first, at every click in the editor, and then hands the click on.
"""

import ctypes
import ctypes.util
import os
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import x_server

# What a musician types, per format: a preset's name, a pack's, and the preset's new name in two
# parts, with a click at the end of the first. The new names sort after both formats' presets, so
# that each format's own preset is the list's first row when it is renamed.
NAMES = {"vst3": ("Deep Two", "Pack Two", ("Wide", " Two")),
         "vst2": ("Deep Three", "Pack Three", ("Wide", " Three"))}
TITLES = {"vst3": b"Tolvane (VST3)", "vst2": b"Tolvane (VST2)"}

# Points of the editor's design, at zoom 1.0.
TOP_BAR_SAVE = (557, 37)
SAVE_PANEL_NAME = (310, 84)
SAVE_PANEL_SAVE = (210, 184)
SAVE_PANEL_CANCEL = (280, 184)
PRESET_NAME = (310, 35)  # opens the preset browser
NEW_PACK = (443, 156)
NEW_PACK_NAME = (311, 85)
NEW_PACK_SAVE = (211, 135)
NEW_SOUND = (605, 37)  # the default sound, which no row of the browser holds; closes the browser
TOP_BAR_NAME = ((310, 35), (260, 20))  # the name of the sound loaded: centre and size
FIRST_ROW = (281, 201)  # of the browser's list, right of its title
ROW_MENU_RENAME = (343, 215)  # the row's menu opens with its corner beside the pointer
RENAME_FIELD = ((315, 191), (154, 16))  # inside the field over the first row's title: centre and size
# Where a panel shows, once faded in, a colour that nothing showed there before it opened.
SAVE_PANEL_SHOWN = ((450, 60), 0x2E3134)  # its box
BROWSER_SHOWN = ((200, 60), 0x2E3134)  # its tags' ground
NEW_PACK_SHOWN = ((200, 60), 0x202123)  # the form over the tags
ROW_MENU_SHOWN = ((390, 245), 0x202124)  # its "Delete..." item, right of the text
RENAME_FIELD_SHOWN = ((235, 191), 0x8E989B)  # the field's left edge

# Longer than any panel's fade.
FADE_SECONDS = 0.4
# How long a step may take on a loaded machine before it counts as failed.
STEP_SECONDS = 20.0

ZPIXMAP = 2
ALL_PLANES = 0xFFFFFFFF
POINTER_ROOT = 1


def load_xtest(x11):
    xtst = ctypes.CDLL(ctypes.util.find_library("Xtst") or "libXtst.so.6")
    display, window = ctypes.c_void_p, ctypes.c_ulong
    signatures = {
        "XTestFakeMotionEvent": (xtst, ctypes.c_int, [display, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                                      ctypes.c_ulong]),
        "XTestFakeButtonEvent": (xtst, ctypes.c_int, [display, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]),
        "XTestFakeKeyEvent": (xtst, ctypes.c_int, [display, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]),
        "XQueryTree": (x11, ctypes.c_int, [display, window, ctypes.POINTER(window), ctypes.POINTER(window),
                                           ctypes.POINTER(ctypes.POINTER(window)), ctypes.POINTER(ctypes.c_uint)]),
        "XTranslateCoordinates": (x11, ctypes.c_int, [display, window, window, ctypes.c_int, ctypes.c_int,
                                                      ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int),
                                                      ctypes.POINTER(window)]),
        "XGetInputFocus": (x11, ctypes.c_int, [display, ctypes.POINTER(window), ctypes.POINTER(ctypes.c_int)]),
        "XQueryPointer": (x11, ctypes.c_int, [display, window, ctypes.POINTER(window), ctypes.POINTER(window),
                                              ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int),
                                              ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int),
                                              ctypes.POINTER(ctypes.c_uint)]),
        "XGetImage": (x11, ctypes.c_void_p, [display, window, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                             ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]),
        "XGetPixel": (x11, ctypes.c_ulong, [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]),
        "XDestroyImage": (x11, ctypes.c_int, [ctypes.c_void_p]),
        "XRaiseWindow": (x11, ctypes.c_int, [display, window]),
        "XMoveWindow": (x11, ctypes.c_int, [display, window, ctypes.c_int, ctypes.c_int]),
        "XKeysymToKeycode": (x11, ctypes.c_ubyte, [display, ctypes.c_ulong]),
        "XStringToKeysym": (x11, ctypes.c_ulong, [ctypes.c_char_p]),
        "XGetWindowProperty": (x11, ctypes.c_int, [display, window, ctypes.c_ulong, ctypes.c_long, ctypes.c_long,
                                                   ctypes.c_int, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                                   ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong),
                                                   ctypes.POINTER(ctypes.c_ulong),
                                                   ctypes.POINTER(ctypes.c_void_p)]),
    }
    functions = {}
    for name, (library, result, arguments) in signatures.items():
        function = getattr(library, name)
        function.restype, function.argtypes = result, arguments
        functions[name] = function
    return type("X", (), {name: staticmethod(f) for name, f in functions.items()})


def wait_for(condition, what):
    deadline = time.monotonic() + STEP_SECONDS
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.02)
    print(f"type_names.py: {what} within {STEP_SECONDS:.0f} s: no", file=sys.stderr, flush=True)
    return False


class Screen:
    """The musician's view of the X server: windows, pixels, the focus, the pointer and the keys."""

    def __init__(self, name, hold_seconds=0.0):
        self.hold_seconds = hold_seconds
        self.x11 = x_server.load_xlib()
        self.x = load_xtest(self.x11)
        # A window may go between two requests about it (the host ends): Xlib's own handler
        # would end this program.
        handler_type = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
        self.ignore_errors = handler_type(lambda display, error: 0)
        self.x11.XSetErrorHandler.restype = ctypes.c_void_p
        self.x11.XSetErrorHandler.argtypes = [handler_type]
        self.x11.XSetErrorHandler(self.ignore_errors)
        self.display = self.x11.XOpenDisplay(name.encode())
        if not self.display:
            sys.exit("type_names.py: no connection to " + name)
        self.root = self.x11.XDefaultRootWindow(self.display)
        self.name = name

    def close(self):
        self.x11.XCloseDisplay(self.display)

    def children(self, window):
        root, parent = ctypes.c_ulong(), ctypes.c_ulong()
        children, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
        if not self.x.XQueryTree(self.display, window, ctypes.byref(root), ctypes.byref(parent),
                                 ctypes.byref(children), ctypes.byref(count)):
            return []
        found = [children[i] for i in range(count.value)]
        if children:
            self.x11.XFree(children)
        return found

    def descendants(self, window):
        found = []
        for child in self.children(window):
            found += [child] + self.descendants(child)
        return found

    def titled(self, title):
        for window in self.descendants(self.root):
            name = x_server.XTextProperty()
            if self.x11.XGetWMName(self.display, window, ctypes.byref(name)) and name.value:
                match = ctypes.string_at(name.value, name.nitems) == title
                self.x11.XFree(name.value)
                if match:
                    return window
        return None

    def origin(self, window):
        x, y, child = ctypes.c_int(), ctypes.c_int(), ctypes.c_ulong()
        self.x.XTranslateCoordinates(self.display, window, self.root, 0, 0, ctypes.byref(x), ctypes.byref(y),
                                     ctypes.byref(child))
        return x.value, y.value

    def pixels(self, point, size=(24, 6)):
        image = self.x.XGetImage(self.display, self.root, point[0] - size[0] // 2, point[1] - size[1] // 2,
                                 size[0], size[1], ALL_PLANES, ZPIXMAP)
        if not image:
            return None
        values = tuple(self.x.XGetPixel(image, i, j) for j in range(size[1]) for i in range(size[0]))
        self.x.XDestroyImage(image)
        return values

    def focus(self):
        window, revert = ctypes.c_ulong(), ctypes.c_int()
        self.x.XGetInputFocus(self.display, ctypes.byref(window), ctypes.byref(revert))
        return window.value

    def pointer(self):
        root, child = ctypes.c_ulong(), ctypes.c_ulong()
        x, y, wx, wy, mask = ctypes.c_int(), ctypes.c_int(), ctypes.c_int(), ctypes.c_int(), ctypes.c_uint()
        self.x.XQueryPointer(self.display, self.root, ctypes.byref(root), ctypes.byref(child), ctypes.byref(x),
                             ctypes.byref(y), ctypes.byref(wx), ctypes.byref(wy), ctypes.byref(mask))
        return x.value, y.value

    def sync(self):
        self.x11.XSync(self.display, 0)

    def move(self, point):
        self.x.XTestFakeMotionEvent(self.display, -1, point[0], point[1], 0)
        self.sync()

    def click(self, point, button=1):
        self.move(point)
        self.x.XTestFakeButtonEvent(self.display, button, 1, 0)
        if self.hold_seconds > 0:  # as long as a musician holds it
            self.sync()
            time.sleep(self.hold_seconds)
        self.x.XTestFakeButtonEvent(self.display, button, 0, 0)
        self.sync()
        # A window manager may hold the press until it has moved the focus: the pointer follows
        # a step made after it only once the press has gone on to the window under it.
        beside = (point[0] + 1, point[1])
        self.move(beside)
        return wait_for(lambda: self.pointer() == beside, "the click taken")

    def key(self, name, control=False, shift=False):
        code = self.x.XKeysymToKeycode(self.display, self.x.XStringToKeysym(name.encode()))
        held = ([self.x.XKeysymToKeycode(self.display, self.x.XStringToKeysym(b"Control_L"))] if control else []) \
            + ([self.x.XKeysymToKeycode(self.display, self.x.XStringToKeysym(b"Shift_L"))] if shift else [])
        for modifier in held:
            self.x.XTestFakeKeyEvent(self.display, modifier, 1, 0)
        self.x.XTestFakeKeyEvent(self.display, code, 1, 0)
        self.x.XTestFakeKeyEvent(self.display, code, 0, 0)
        for modifier in reversed(held):
            self.x.XTestFakeKeyEvent(self.display, modifier, 0, 0)
        self.sync()

    def type(self, text):
        for character in text:
            if character == " ":
                self.key("space")
            else:
                self.key(character.lower(), shift=character.isupper())

    def has_window_manager(self):
        atom = self.x11.XInternAtom(self.display, b"_NET_SUPPORTING_WM_CHECK", 0)
        kind, size, count, after = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_ulong(), ctypes.c_ulong()
        data = ctypes.c_void_p()
        self.x.XGetWindowProperty(self.display, self.root, atom, 0, 1, 0, 0, ctypes.byref(kind), ctypes.byref(size),
                                  ctypes.byref(count), ctypes.byref(after), ctypes.byref(data))
        if data.value:
            self.x11.XFree(data)
        return count.value > 0


class Editor:
    """One editor in its host window, as the musician points at it."""

    def __init__(self, screen, window):
        self.screen, self.window = screen, window
        self.before = {}

    def at(self, point):
        x, y = self.screen.origin(self.window)
        return x + point[0], y + point[1]

    def has_keyboard(self):
        # The plug-in's own window, inside the host's: the host's window itself is where a window
        # manager puts the focus first.
        return self.screen.focus() in self.screen.descendants(self.window)

    def colour(self, point):
        pixels = self.screen.pixels(self.at(point), (1, 1))
        return pixels[0] if pixels else None

    def picture(self, area):
        """The pixels of an area (centre and size), row by row."""
        (x, y), (width, height) = area
        pixels = self.screen.pixels(self.at((x, y)), (width, height))
        return [pixels[row * width:(row + 1) * width] for row in range(height)] if pixels else None

    def open(self, opener, shown, what, button=1):
        """Clicks the opener and waits until what it opens has faded in."""
        spot, colour = shown
        self.before[shown] = self.colour(spot)
        if self.before[shown] == colour:
            print(f"type_names.py: {what} seems open before the click", file=sys.stderr, flush=True)
            return False
        if not self.screen.click(self.at(opener), button):
            return False
        # A fading panel is a picture that lets clicks through to what lies under it, and looks
        # as it will to the last shade a little before the fade ends: the panel is taken to be
        # there once it has looked so for longer than its fade.
        held_since = [None]

        def held():
            if self.colour(spot) != colour:
                held_since[0] = None
                return False
            held_since[0] = held_since[0] or time.monotonic()
            return time.monotonic() - held_since[0] >= FADE_SECONDS

        return wait_for(held, what + " on the screen")

    def closed(self, shown, what):
        """Waits until what was opened has faded out: the screen shows there what it showed before."""
        spot, _ = shown
        return wait_for(lambda: self.colour(spot) == self.before[shown], what + " gone")

    def type_into(self, field, text):
        """A click in the field, then the text in place of what it held, then Return."""
        if not self.screen.click(self.at(field)) or not wait_for(self.has_keyboard, "the editor with the keyboard"):
            return False
        self.screen.key("a", control=True)
        self.screen.type(text)
        self.screen.key("Return")
        return True


def text_end(picture, area):
    """The editor's x of the last column of the area that shows text (white, as is the caret), or None."""
    def bright(pixel):
        return min((pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF) >= 0xB0

    (x, _), (width, _) = area
    columns = [i for i in range(width) if any(bright(row[i]) for row in picture)]
    return x - width // 2 + columns[-1] if columns else None


def rename_first_row(editor, main_folder, old, parts):
    """With a new sound loaded, renames the browser's first row (old) from its menu: the first part
    typed, a click at its end where the field shows it, the rest, Return.

    Here the editor has read the click by the time it takes in a loss of the keyboard that came
    with it, so this step passes whether or not the editor waits for a click that is still to be
    read when the keyboard goes (its look into the events' queue). The
    unit test of how a rename ends (UiEditorOnScreen.ARowRenamedFromItsMenuEndsAsTheMusicianEndsIt…)
    carries that case and fails every time without that look."""
    screen = editor.screen
    old_file = next(main_folder.glob(f"Patches/*/{old}.mirl"), None)
    if old_file is None:
        print(f'type_names.py: no preset "{old}" to rename', file=sys.stderr, flush=True)
        return False
    new_file = old_file.with_name("".join(parts) + ".mirl")
    if not (screen.click(editor.at(NEW_SOUND)) and editor.closed(BROWSER_SHOWN, "the preset browser")
            and editor.open(PRESET_NAME, BROWSER_SHOWN, "the preset browser")
            and editor.open(FIRST_ROW, ROW_MENU_SHOWN, "the row's menu", button=3)):
        return False
    loaded = editor.picture(TOP_BAR_NAME)
    if not editor.open(ROW_MENU_RENAME, RENAME_FIELD_SHOWN, "the row's name field"):
        return False
    shown = editor.picture(RENAME_FIELD)
    screen.key("a", control=True)
    screen.type(parts[0])
    # As a musician looks where the text typed ends before clicking there: another picture than the
    # name chosen, whose text has ended at one place (give or take the caret) for a while.
    settled = {"end": None, "since": 0.0}

    def typed():
        picture = editor.picture(RENAME_FIELD)
        end = text_end(picture, RENAME_FIELD) if picture and picture != shown else None
        if end is None or settled["end"] is None or abs(end - settled["end"]) > 3:
            settled.update(end=end, since=time.monotonic())
            return False
        return time.monotonic() - settled["since"] >= FADE_SECONDS

    if not wait_for(typed, f'"{parts[0]}" in the field') \
            or not screen.click(editor.at((settled["end"] + 3, RENAME_FIELD[0][1]))):
        return False
    screen.type(parts[1])
    screen.key("Return")
    # The renamed preset is written whole under its new name, and only then does the old file go.
    if not wait_for(lambda: new_file.exists() and not old_file.exists(),
                    f"{old_file.relative_to(main_folder)} renamed {new_file.name}"):
        return False
    time.sleep(FADE_SECONDS)  # a row that the click loaded shows its name by then
    if editor.picture(TOP_BAR_NAME) != loaded:
        print("type_names.py: the top bar names another sound", file=sys.stderr, flush=True)
        return False
    return True


def start_window_manager(name, display, home):
    if name == "none":
        return None
    command = {"openbox": ["openbox", "--sm-disable"], "fluxbox": ["fluxbox"]}[name]
    # Fluxbox sets the style's wallpaper with a helper that, where it fails, shows a box that takes
    # the focus at a time of its own.
    (Path(home) / ".fluxbox").mkdir(exist_ok=True)
    (Path(home) / ".fluxbox" / "overlay").write_text("background: none\n")
    if shutil.which(command[0]) is None:
        sys.exit(f"type_names.py: {command[0]} is not installed (scripts/install-deps.sh installs it)")
    return subprocess.Popen(command, env=dict(os.environ, DISPLAY=display, HOME=home, XDG_CONFIG_HOME=home),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def work_the_editors(screen, main_folder):
    """Both editors, one after the other; one line per name."""
    arrived = True
    found = {}
    if not wait_for(lambda: all(screen.titled(t) for t in TITLES.values()), "both editors' windows"):
        return False
    for place, (format_name, title) in enumerate(TITLES.items()):
        window = screen.titled(title)
        # Side by side, where nothing else places them.
        screen.x11.XMoveWindow(screen.display, window, place * 1000, 0)
        found[format_name] = Editor(screen, window)
    screen.sync()
    for format_name, editor in found.items():
        preset, pack, new_name = NAMES[format_name]
        screen.x.XRaiseWindow(screen.display, editor.window)
        # The plug-in has put its window in the host's and drawn the editor in it.
        if not wait_for(lambda e=editor: e.screen.descendants(e.window) and e.colour((700, 10)) == 0x202123,
                        "the editor drawn"):
            return False

        saved = editor.open(TOP_BAR_SAVE, SAVE_PANEL_SHOWN, "the Save panel") \
            and editor.type_into(SAVE_PANEL_NAME, preset) \
            and screen.click(editor.at(SAVE_PANEL_SAVE)) \
            and wait_for(lambda p=preset: any(main_folder.glob(f"Patches/*/{p}.mirl")), f'"{preset}" saved') \
            and editor.closed(SAVE_PANEL_SHOWN, "the Save panel")
        print(f'{format_name}: preset "{preset}" {"saved" if saved else "not saved"}', flush=True)
        if not saved:
            # The pack is tried all the same, once the panel has gone.
            screen.click(editor.at(SAVE_PANEL_CANCEL))
            editor.closed(SAVE_PANEL_SHOWN, "the Save panel")

        made = editor.open(PRESET_NAME, BROWSER_SHOWN, "the preset browser") \
            and editor.open(NEW_PACK, NEW_PACK_SHOWN, "the new-pack form") \
            and editor.type_into(NEW_PACK_NAME, pack) \
            and screen.click(editor.at(NEW_PACK_SAVE)) \
            and wait_for(lambda p=pack: (main_folder / "Patches" / p).is_dir(), f'"{pack}" made') \
            and editor.closed(NEW_PACK_SHOWN, "the new-pack form")
        print(f'{format_name}: pack "{pack}" {"made" if made else "not made"}', flush=True)

        renamed = saved and rename_first_row(editor, main_folder, preset, new_name)
        print(f'{format_name}: preset renamed "{"".join(new_name)}"' if renamed else f"{format_name}: not renamed",
              flush=True)
        arrived = arrived and saved and made and renamed
    return arrived


def main() -> int:
    arguments = sys.argv[1:]
    hold_ms = 0
    if arguments[:1] == ["--hold-ms"] and len(arguments) > 1 and arguments[1].isdigit():
        hold_ms, arguments = int(arguments[1]), arguments[2:]
    if len(arguments) < 5 or arguments[0] != "--window-manager" or arguments[2] != "--until-file":
        sys.exit(__doc__)
    manager, until_file, command = arguments[1], Path(arguments[3]), arguments[4:]
    main_folder = Path(os.environ["TOLVANE_INSTALLDIR"])

    server, display = x_server.start_server(screen="2048x1024x24")
    home = tempfile.mkdtemp(prefix="type-names-home-")
    window_manager = host = screen = None
    try:
        window_manager = start_window_manager(manager, display, home)
        screen = Screen(display, hold_ms / 1000.0)
        if window_manager is not None and not wait_for(screen.has_window_manager, manager + " running"):
            return 1
        host = subprocess.Popen(command, env=dict(os.environ, DISPLAY=display))
        arrived = work_the_editors(screen, main_folder)
        until_file.touch()
        status = host.wait()
        host = None
        if status != 0:
            return 128 - status if status < 0 else status
        return 0 if arrived else 1
    finally:
        until_file.touch()
        if host is not None:
            host.wait()
        if screen is not None:
            screen.close()
        if window_manager is not None:
            window_manager.terminate()
            window_manager.wait()
        server.terminate()
        server.wait()
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
