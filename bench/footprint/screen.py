#!/usr/bin/python3
"""The bench's hands and eyes on the X screen and the session bus, in a process of their own:
GDK (which opens the display and loads the GL driver) and the D-Bus bindings map libraries the
program maps too, and a page two processes map counts half in each one's PSS. footprint.py
itself maps none of them, and reads the program's memory only while no copy of this runs.

    screen.py show SERVICE   prints "ready", waits for a line on standard input, then activates
                             the tray item of SERVICE and prints one JSON line: the click's wall
                             time, when the window mapped and when the page first painted
    screen.py close          closes every visible window titled "Remdex" as a window manager does
    screen.py visible        prints how many windows titled "Remdex" are visible"""

import json
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "desktop"))
import xwin  # noqa: E402


def wait_for(predicate, timeout, step=0.02):
    end = time.time() + timeout
    while True:
        value = predicate()
        if value or time.time() >= end:
            return value
        time.sleep(step)


def painted(area):
    """When text of the page showed on the dark background: the moment a grab of the window's area
    (only) was taken that holds it, else None. The moment is taken as the grab returns, before its
    pixels are scanned: the scan's own time is not the program's."""
    root = xwin.Gdk.get_default_root_window()
    shot = xwin.Gdk.pixbuf_get_from_window(root, area["x"], area["y"], area["width"], area["height"])
    taken = time.time()
    if shot is None:
        return None
    if shot.get_n_channels() == 3 and shot.get_rowstride() == 3 * shot.get_width():
        # Rows without padding: the brightest channel of the whole grab in one pass.
        bright = max(shot.get_pixels(), default=0)
    else:
        bright = xwin.brightest(shot, dict(area, x=0, y=0))
    return taken if bright > 150 else None


def show(service):
    import dbus
    tray = dbus.SessionBus().get_object(service, "/StatusNotifierItem")
    xwin.Gdk.get_default_root_window()  # the display opened before the click, not after it
    print("ready", flush=True)
    sys.stdin.readline()
    clicked = time.time()
    tray.Activate(0, 0, dbus_interface="org.kde.StatusNotifierItem")
    window = wait_for(lambda: xwin.visible_windows("Remdex"), 10, 0.01)
    result = {"clicked": clicked, "mapped_s": None, "painted_s": None}
    if window:
        result["mapped_s"] = time.time() - clicked
        seen = wait_for(lambda: painted(xwin.info(window[0])), 30)
        if seen:
            result["painted_s"] = seen - clicked
    print(json.dumps(result), flush=True)


def main():
    command = sys.argv[1]
    if command == "show":
        show(sys.argv[2])
    elif command == "close":
        for window in xwin.visible_windows("Remdex"):
            xwin.close_window(window)
    elif command == "visible":
        print(len(xwin.visible_windows("Remdex")))
    else:
        sys.exit(f"unknown command {command!r}")


if __name__ == "__main__":
    main()
