"""The page's web process killed (kill -9): shown, the window loads the page again at once in a
new web process; hidden, the view is let go and the next show from the tray builds a new page.
The window's own process killed: the resident notices, its tray answers, a reminder still shows,
and the tray's "Ouvrir" starts a new window. The resident, its tray and its reminders carry on
throughout. (WebDriver ends its session when
the page's process dies, so the window is shown from the tray and its loads read from the
program's start trace.)"""

import os
import signal
import sqlite3
import time

import xwin
from harness import (APP_ID, Remdex, activate_tray, check, click_menu, profile, registered_since, tray_menu,
                     tray_properties, wait_for)
from window_footprint import descendants, name_of, painted, webkit_processes, window_process


def web_process(root):
    """The pid of the program's (only) web process, or None."""
    found = [pid for pid in descendants(root) if name_of(pid).startswith("WebKitWebProces")]
    return found[0] if len(found) == 1 else None


def kill(pid):
    try:
        os.kill(pid, signal.SIGKILL)
    except ProcessLookupError:
        pass


def loads(app):
    return app.stderr().count(" load finished\n")


def killed_web_process(peers):
    _, env = profile("crash")
    env["REMDEX_TRACE_START"] = "1"
    registrations = len(peers.calls("RegisterStatusNotifierItem"))
    app = Remdex(env, "--hidden", tag="crash")
    pid = app.process.pid
    try:
        service = wait_for(lambda: registered_since(peers, registrations), 15)
        if not check("crash: tray registered", bool(service), app.stderr()[-1000:]):
            return
        activate_tray(service)
        windows = wait_for(lambda: xwin.visible_windows("Remdex"), 10)
        if not check("crash: window shown from the tray", bool(windows) and bool(wait_for(lambda: painted(windows[0]), 20, 0.2))):
            return
        first = wait_for(lambda: web_process(pid), 10)
        wait_for(lambda: loads(app) >= 1, 10)
        if first:
            kill(first)
        again = wait_for(lambda: (lambda p: p if p not in (None, first) else None)(web_process(pid)), 15, 0.2)
        check("crash: a shown page whose web process died is loaded again at once in a new one",
              bool(first) and bool(again) and bool(wait_for(lambda: loads(app) >= 2, 15, 0.2)),
              f"web processes {webkit_processes(pid)}, {loads(app)} loads")
        check("crash: the reloaded page paints", bool(wait_for(lambda: painted(windows[0]), 20, 0.2)))
        check("crash: the program outlives its web process", app.running(), app.stderr()[-1000:])
        first = again or first
        xwin.close_window(windows[0])
        wait_for(lambda: not xwin.visible_windows("Remdex"), 10)
        if first:
            kill(first)
        gone = wait_for(lambda: not webkit_processes(pid), 15, 0.2)
        check("crash: a hidden window's view is let go when its web process dies", bool(first) and gone,
              str(webkit_processes(pid)))
        check("crash: the program runs on", app.running(), app.stderr()[-1000:])
        tooltip = str(tray_properties(service)["ToolTip"][2])
        check("crash: the tray still answers", tooltip.startswith("Remdex"), tooltip)
        # The tray's "check" refreshes the reminders, seen through the launcher's count.
        updates = len(peers.calls("LauncherEntry.Update"))
        ids = [i for i, _, label in tray_menu(service, "/MenuBar") if label == "Vérifier mes échéances"]
        if ids:
            click_menu(service, "/MenuBar", ids[0])
        check("crash: the reminders are refreshed as before",
              bool(ids) and bool(wait_for(lambda: peers.calls("LauncherEntry.Update")[updates:], 10)))
        activate_tray(service)
        windows = wait_for(lambda: xwin.visible_windows("Remdex"), 10)
        check("crash: the next show builds a page that paints",
              bool(windows) and bool(wait_for(lambda: web_process(pid) not in (None, first), 20, 0.2))
              and bool(wait_for(lambda: painted(windows[0]), 20, 0.2)))

        # The window's own process dies while shown.
        window = window_process(pid)
        if not check("crash: the window runs in a process of its own", bool(window)):
            return
        kill(window)
        check("crash: a killed window goes from the screen, its WebKit processes with it",
              bool(wait_for(lambda: not xwin.visible_windows("Remdex") and not webkit_processes(pid), 15, 0.2)),
              str(webkit_processes(pid)))
        check("crash: the resident outlives its window", app.running(), app.stderr()[-1000:])
        tooltip = str(tray_properties(service)["ToolTip"][2])
        check("crash: the tray answers without a window", tooltip.startswith("Remdex"), tooltip)
        # A reminder comes due meanwhile (written into the database as another program would),
        # and the tray's check shows it.
        tomorrow = time.strftime("%Y-%m-%d", time.localtime(time.time() + 86400))
        with sqlite3.connect(os.path.join(env["XDG_DATA_HOME"], APP_ID, "remdex.db"), timeout=10) as db:
            db.execute("INSERT OR REPLACE INTO settings (key, value) VALUES ('notify_hour', '0')")
            db.execute("INSERT INTO deadlines (kind, title, category, due_date, reminders, created_at, updated_at)"
                       " VALUES ('facture', 'Facture de chauffage', 'maison', ?, '[1]', '2026-01-01T00:00:00',"
                       " '2026-01-01T00:00:00')", (tomorrow,))
        since = len(peers.calls("Notify"))
        if ids:
            click_menu(service, "/MenuBar", ids[0])
        check("crash: a reminder still shows without a window",
              bool(wait_for(lambda: [n for n in peers.calls("Notify")[since:] if n["summary"] == "Facture de chauffage"],
                            15)), str(peers.calls("Notify")[since:]))
        opener = [i for i, _, label in tray_menu(service, "/MenuBar") if label == "Ouvrir Remdex"]
        if opener:
            click_menu(service, "/MenuBar", opener[0])
        windows = wait_for(lambda: xwin.visible_windows("Remdex"), 15)
        check("crash: the tray’s “Ouvrir” starts a new window whose page paints",
              bool(opener) and bool(windows) and window_process(pid) not in (None, window)
              and bool(wait_for(lambda: painted(windows[0]), 20, 0.2)))
    finally:
        app.stop()
        wait_for(lambda: not xwin.windows_named("Remdex"), 5)


def run(peers):
    killed_web_process(peers)
