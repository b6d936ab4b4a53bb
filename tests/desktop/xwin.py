"""What the X server shows: windows by title, their state and size, closing one as a
window manager would, and screenshots of the whole screen; keys and clicks as a user's."""

import ctypes
import ctypes.util
import re
import subprocess
import time

import gi

gi.require_version("Gdk", "3.0")
from gi.repository import Gdk  # noqa: E402


def windows_named(title):
    """Ids of the top-level windows with this exact title (mapped or not)."""
    out = subprocess.run(["xwininfo", "-root", "-children"], capture_output=True, text=True, check=False).stdout
    found = []
    for line in out.splitlines():
        m = re.match(r'\s*(0x[0-9a-f]+) "(.*)":', line)
        if m and m.group(2) == title:
            found.append(int(m.group(1), 16))
    return found


def visible_titles():
    """{window id: title} of the mapped top-level windows that have a title."""
    out = subprocess.run(["xwininfo", "-root", "-children"], capture_output=True, text=True, check=False).stdout
    found = {}
    for line in out.splitlines():
        m = re.match(r'\s*(0x[0-9a-f]+) "(.*)":', line)
        if m and m.group(2) and info(int(m.group(1), 16))["viewable"]:
            found[int(m.group(1), 16)] = m.group(2)
    return found


def info(window):
    out = subprocess.run(["xwininfo", "-id", hex(window)], capture_output=True, text=True, check=False).stdout
    values = dict(re.findall(r"^\s*([A-Za-z -]+):\s+(.*)$", out, re.M))
    return {
        "viewable": values.get("Map State") == "IsViewable",
        "width": int(values.get("Width", 0)),
        "height": int(values.get("Height", 0)),
        "x": int(values.get("Absolute upper-left X", 0)),
        "y": int(values.get("Absolute upper-left Y", 0)),
    }


def visible_windows(title):
    return [w for w in windows_named(title) if info(w)["viewable"]]


def normal_hints(window):
    return subprocess.run(["xprop", "-id", hex(window), "WM_NORMAL_HINTS"], capture_output=True, text=True,
                          check=False).stdout


def icon_property(window):
    return subprocess.run(["xprop", "-id", hex(window), "_NET_WM_ICON"], capture_output=True, text=True,
                          check=False).stdout


class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class _Event(ctypes.Union):
    _fields_ = [("client", _ClientMessage), ("pad", ctypes.c_long * 24)]


def close_window(window):
    """Sends WM_DELETE_WINDOW, as the close button of a window manager does."""
    x11 = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11") or "libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.POINTER(_Event)]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(None)
    if not display:
        raise RuntimeError("cannot open display")
    event = _Event()
    event.client.type = 33  # ClientMessage
    event.client.window = window
    event.client.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
    event.client.format = 32
    event.client.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
    event.client.data[1] = 0  # CurrentTime
    x11.XSendEvent(display, window, 0, 0, ctypes.byref(event))
    x11.XFlush(display)
    x11.XCloseDisplay(display)


def screenshot(path):
    """The whole screen as a PNG; returns the pixbuf for pixel checks."""
    root = Gdk.get_default_root_window()
    pixbuf = Gdk.pixbuf_get_from_window(root, 0, 0, root.get_width(), root.get_height())
    pixbuf.savev(path, "png", [], [])
    return pixbuf


def pixel(pixbuf, x, y):
    data = pixbuf.get_pixels()
    offset = y * pixbuf.get_rowstride() + x * pixbuf.get_n_channels()
    return tuple(data[offset:offset + 3])


def brightest(pixbuf, area):
    """The highest channel value inside the area (x, y, width, height) of a screenshot."""
    data = pixbuf.get_pixels()
    stride, channels = pixbuf.get_rowstride(), pixbuf.get_n_channels()
    x0, y0 = max(area["x"], 0), max(area["y"], 0)
    x1 = min(area["x"] + area["width"], pixbuf.get_width())
    y1 = min(area["y"] + area["height"], pixbuf.get_height())
    best = 0
    for y in range(y0, y1):
        row = data[y * stride + x0 * channels:y * stride + x1 * channels]
        if row:
            best = max(best, max(row))
    return best


# Keyboard and pointer as a user's, through the XTEST extension (libXtst comes with x11-utils).
_XK = {"ctrl": 0xFFE3, "shift": 0xFFE1}
_input = None


def _xtest():
    global _input
    if _input is None:
        x11 = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11") or "libX11.so.6")
        xtst = ctypes.cdll.LoadLibrary(ctypes.util.find_library("Xtst") or "libXtst.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XStringToKeysym.restype = ctypes.c_ulong
        x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
        x11.XKeysymToKeycode.restype = ctypes.c_ubyte
        x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x11.XkbKeycodeToKeysym.restype = ctypes.c_ulong
        x11.XkbKeycodeToKeysym.argtypes = [ctypes.c_void_p, ctypes.c_ubyte, ctypes.c_int, ctypes.c_int]
        x11.XFlush.argtypes = [ctypes.c_void_p]
        xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
        xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        display = x11.XOpenDisplay(None)
        if not display:
            raise RuntimeError("cannot open display")
        _input = (x11, xtst, display)
    return _input


def _keycode(keysym):
    """(keycode, needs shift) of a keysym on the server's keyboard map."""
    x11, _, display = _xtest()
    code = x11.XKeysymToKeycode(display, keysym)
    if not code:
        raise ValueError(f"keysym {keysym:#x} is not on the keyboard")
    return code, x11.XkbKeycodeToKeysym(display, code, 0, 0) != keysym


def _tap(code, modifiers=()):
    x11, xtst, display = _xtest()
    held = [_keycode(_XK[m])[0] for m in modifiers]
    for c in held:
        xtst.XTestFakeKeyEvent(display, c, 1, 0)
    xtst.XTestFakeKeyEvent(display, code, 1, 0)
    xtst.XTestFakeKeyEvent(display, code, 0, 0)
    for c in reversed(held):
        xtst.XTestFakeKeyEvent(display, c, 0, 0)
    x11.XFlush(display)
    time.sleep(0.03)


def press(combo):
    """A key by its X name, with modifiers: "Tab", "Return", "Escape", "ctrl+l"."""
    *modifiers, name = combo.split("+")
    x11, _, _ = _xtest()
    keysym = x11.XStringToKeysym(name.encode())
    code, shifted = _keycode(keysym)
    _tap(code, modifiers + (["shift"] if shifted else []))


def type_text(text):
    """Printable ASCII, one key at a time (Latin-1 keysyms are the characters' codes)."""
    for char in text:
        code, shifted = _keycode(ord(char))
        _tap(code, ["shift"] if shifted else [])


def click_at(x, y):
    x11, xtst, display = _xtest()
    xtst.XTestFakeMotionEvent(display, -1, x, y, 0)
    x11.XFlush(display)
    time.sleep(0.1)
    xtst.XTestFakeButtonEvent(display, 1, 1, 0)
    xtst.XTestFakeButtonEvent(display, 1, 0, 0)
    x11.XFlush(display)
    time.sleep(0.1)
