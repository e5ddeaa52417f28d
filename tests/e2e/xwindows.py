"""Reading the program's windows as the X server sees them (xwininfo, xprop, xdotool)."""
import ctypes
import re
import subprocess
import time


def window_info(window_id):
    return subprocess.run(["xwininfo", "-id", window_id], capture_output=True, text=True).stdout


def x_windows(title):
    """X windows whose name is exactly `title` (xdotool's own match ignores case)."""
    out = subprocess.run(["xdotool", "search", "--name", f"^{re.escape(title)}$"],
                         capture_output=True, text=True).stdout
    return [w for w in out.split() if _named(w, title)]


def _named(window_id, title):
    # A window destroyed since the search has no information left: it is not there.
    lines = window_info(window_id).splitlines()
    return len(lines) > 1 and f'"{title}"' in lines[1]


def map_state(window_id):
    match = re.search(r"Map State: (\w+)", window_info(window_id))
    return match.group(1) if match else None


def geometry(window_id):
    """(x, y, width, height) of the window on the screen."""
    info = window_info(window_id)

    def field(name):
        return int(re.search(rf"{name}:\s+(-?\d+)", info).group(1))

    return (field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"),
            field("Height"))


def screen_size():
    out = subprocess.run(["xdpyinfo"], capture_output=True, text=True).stdout
    width, height = re.search(r"dimensions:\s+(\d+)x(\d+) pixels", out).groups()
    return int(width), int(height)


def xprop(window_id, *names):
    return subprocess.run(["xprop", "-id", window_id, *names], capture_output=True,
                          text=True).stdout


def active_window():
    return subprocess.run(["xdotool", "getactivewindow"], capture_output=True,
                          text=True).stdout.strip()


def wait_until(predicate, timeout=10):
    deadline = time.time() + timeout
    while time.time() < deadline:
        if predicate():
            return True
        time.sleep(0.05)
    return predicate()


class _CursorImage(ctypes.Structure):
    _fields_ = [("x", ctypes.c_short), ("y", ctypes.c_short), ("width", ctypes.c_ushort),
                ("height", ctypes.c_ushort), ("xhot", ctypes.c_ushort), ("yhot", ctypes.c_ushort),
                ("cursor_serial", ctypes.c_ulong), ("pixels", ctypes.POINTER(ctypes.c_ulong)),
                ("atom", ctypes.c_ulong), ("name", ctypes.c_char_p)]


def pointer_cursor():
    """The shape the pointer shows now (size, hot spot and pixels), through XFixes."""
    xlib = ctypes.CDLL("libX11.so.6")
    xfixes = ctypes.CDLL("libXfixes.so.3")
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    xlib.XFree.argtypes = [ctypes.c_void_p]
    xfixes.XFixesGetCursorImage.restype = ctypes.POINTER(_CursorImage)
    xfixes.XFixesGetCursorImage.argtypes = [ctypes.c_void_p]
    display = xlib.XOpenDisplay(None)
    if not display:
        raise OSError("cannot open the X display")
    try:
        image = xfixes.XFixesGetCursorImage(display)
        if not image:
            raise OSError("XFixesGetCursorImage failed")
        try:
            c = image.contents
            pixels = tuple(c.pixels[i] & 0xFFFFFFFF for i in range(c.width * c.height))
            return (c.width, c.height, c.xhot, c.yhot, pixels)
        finally:
            xlib.XFree(image)
    finally:
        xlib.XCloseDisplay(display)


def _xlib():
    """Xlib with the signatures every client here needs: open, the root window, sync, close."""
    x = ctypes.cdll.LoadLibrary("libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XDefaultRootWindow.restype = ctypes.c_ulong
    x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]
    return x


class KeyGrab:
    """A key chord grabbed on the root window by an X client of the test's own, as another
    program would hold it. With `refusal_ok`, a chord another client already holds is left to it
    (the state wanted: someone else holds it); otherwise a refusal ends the test (Xlib's default
    handler)."""

    def __init__(self, keysym, modifiers, refusal_ok=False):
        x = _xlib()
        x.XKeysymToKeycode.restype = ctypes.c_ubyte
        x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x.XGrabKey.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_uint, ctypes.c_ulong,
                               ctypes.c_int, ctypes.c_int, ctypes.c_int]
        self.x = x
        self.display = x.XOpenDisplay(None)
        assert self.display, "no X display"
        handler_type = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
        self.ignore_errors = handler_type(lambda display, event: 0)
        previous = x.XSetErrorHandler(self.ignore_errors) if refusal_ok else None
        grab_async = 1
        x.XGrabKey(self.display, x.XKeysymToKeycode(self.display, keysym), modifiers,
                   x.XDefaultRootWindow(self.display), 0, grab_async, grab_async)
        x.XSync(self.display, 0)
        if refusal_ok:
            x.XSetErrorHandler(previous)

    def close(self):
        if self.display:
            self.x.XCloseDisplay(self.display)
            self.display = None


def chord_grabbed(keysym, modifiers):
    """Whether another X client holds a grab of the chord: this client's own grab of it is refused.
    The server is grabbed around the try, so no other client's grab can fall between taking the
    chord and letting it go again: the probe never takes the chord from its holder-to-be."""
    x = _xlib()
    x.XKeysymToKeycode.restype = ctypes.c_ubyte
    x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x.XGrabKey.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_uint, ctypes.c_ulong,
                           ctypes.c_int, ctypes.c_int, ctypes.c_int]
    x.XUngrabKey.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_uint, ctypes.c_ulong]
    x.XGrabServer.argtypes = [ctypes.c_void_p]
    x.XUngrabServer.argtypes = [ctypes.c_void_p]
    display = x.XOpenDisplay(None)
    assert display, "no X display"
    refused = []
    handler_type = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
    record = handler_type(lambda display, event: refused.append(True) or 0)
    previous = x.XSetErrorHandler(record)
    try:
        code, root, grab_async = x.XKeysymToKeycode(display, keysym), x.XDefaultRootWindow(display), 1
        x.XGrabServer(display)
        x.XGrabKey(display, code, modifiers, root, 0, grab_async, grab_async)
        x.XSync(display, 0)
        if not refused:
            x.XUngrabKey(display, code, modifiers, root)
        x.XUngrabServer(display)
        x.XSync(display, 0)
    finally:
        x.XSetErrorHandler(previous)
        x.XCloseDisplay(display)
    return bool(refused)


class KeyboardGrab:
    """The whole keyboard grabbed by an X client of the test's own, as an open menu or a screen
    locker holds it."""

    def __init__(self):
        x = _xlib()
        x.XGrabKeyboard.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                    ctypes.c_int, ctypes.c_ulong]
        self.x = x
        self.display = x.XOpenDisplay(None)
        assert self.display, "no X display"
        grab_async, grab_success = 1, 0
        status = x.XGrabKeyboard(self.display, x.XDefaultRootWindow(self.display), 0, grab_async,
                                 grab_async, 0)
        x.XSync(self.display, 0)
        assert status == grab_success, f"XGrabKeyboard: {status}"

    def close(self):
        if self.display:
            self.x.XCloseDisplay(self.display)
            self.display = None


class PlainWindow:
    """An opaque window of the test's own, managed by the window manager like any program's,
    to lay over the program's windows."""

    def __init__(self, x, y, width, height, title="Cover"):
        lib = _xlib()
        lib.XCreateSimpleWindow.restype = ctypes.c_ulong
        lib.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int,
                                            ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                                            ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
        lib.XStoreName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_char_p]
        for name in ("XMapRaised", "XUnmapWindow", "XDestroyWindow"):
            getattr(lib, name).argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.lib = lib
        self.display = lib.XOpenDisplay(None)
        assert self.display, "no X display"
        self.window = lib.XCreateSimpleWindow(self.display, lib.XDefaultRootWindow(self.display),
                                              x, y, width, height, 0, 0, 0x303030)
        lib.XStoreName(self.display, self.window, title.encode())
        self.id = str(self.window)

    def show(self):
        """Mapped, on top and focused, as the program the user turns to; a window manager may
        otherwise map a new window below the focused one."""
        self.lib.XMapRaised(self.display, self.window)
        self.lib.XSync(self.display, 0)
        wait_until(lambda: map_state(self.id) == "IsViewable")
        subprocess.run(["xdotool", "windowactivate", "--sync", self.id], check=False, timeout=10)

    def hide(self):
        self.lib.XUnmapWindow(self.display, self.window)
        self.lib.XSync(self.display, 0)

    def move(self, x, y):
        """Where the window manager puts it, its frame included (xdotool waits for the move)."""
        subprocess.run(["xdotool", "windowmove", "--sync", self.id, str(x), str(y)], check=False,
                       timeout=10)

    def close(self):
        if self.display:
            self.lib.XDestroyWindow(self.display, self.window)
            self.lib.XCloseDisplay(self.display)
            self.display = None
