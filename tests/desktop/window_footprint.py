"""The window comes and goes in a process of its own: started --hidden the program (the resident)
runs without a window process, WebKit or a display; the first show starts the window's process,
which builds the page; once the window stayed hidden past the (shortened) release delay that
process and WebKit's end, while the tray and the reminders carry on in the resident, which never
mapped WebKit; showing it again starts a new window whose page works as before, without the
opening splash. Also the page's window-drag call."""

import os
import time

import xwin
from harness import (BINARY, OUT, Remdex, activate_tray, check, click_menu, invoke_notification_action, profile,
                     registered_since, tray_menu, tray_properties, wait_for)
from webdriver import Driver, WebDriverError

RELEASE_MS = 1500

INVOKE = ("const done = arguments[arguments.length - 1];"
          "window.__REMDEX__.invoke(arguments[0], arguments[1])"
          ".then(r => done({ok: r}), e => done({error: e instanceof Error ? e.message : String(e)}));")

EVENT = ("const done = arguments[arguments.length - 1];"
         "const stop = window.__REMDEX__.listen('alerts-updated', p => { stop(); done({event: p}); });"
         "window.__REMDEX__.invoke('refresh_alerts').catch(e => done({error: e.message}));"
         "setTimeout(() => done({timeout: true}), 8000);")


def descendants(root):
    tree = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat", encoding="utf-8") as f:
                    stat = f.read()
            except OSError:
                continue
            tree.setdefault(int(stat[stat.rindex(")") + 2:].split()[1]), []).append(int(entry))
    found, todo = [], list(tree.get(root, []))
    while todo:
        pid = todo.pop()
        found.append(pid)
        todo.extend(tree.get(pid, []))
    return found


def name_of(pid):
    try:
        with open(f"/proc/{pid}/comm", encoding="utf-8") as f:
            return f.read().strip()
    except OSError:
        return ""


def window_process(root):
    """The pid of the resident's window process, or None."""
    found = [pid for pid in descendants(root) if name_of(pid) == "remdex-window"]
    return found[0] if found else None


def webkit_processes(root):
    return sorted(name_of(pid) for pid in descendants(root) if name_of(pid).startswith("WebKit"))


def maps_webkit(pid):
    """True once WebKit's library is mapped into the process."""
    with open(f"/proc/{pid}/maps", encoding="utf-8") as f:
        return "libwebkit2gtk" in f.read()


def maps_gl_driver(pid):
    """True once a GL driver (Mesa's, or the LLVM it compiles with) is mapped into the process."""
    with open(f"/proc/{pid}/maps", encoding="utf-8") as f:
        text = f.read()
    return "/dri/" in text or "libLLVM" in text or "libGLX_mesa" in text or "libEGL_mesa" in text


def painted(window):
    return xwin.brightest(xwin.screenshot(os.path.join(OUT, "footprint-window.png")), xwin.info(window)) > 150


def test_hidden_without_webkit(peers):
    _, env = profile("footprint")
    env["REMDEX_VIEW_RELEASE_MS"] = str(RELEASE_MS)
    registrations = len(peers.calls("RegisterStatusNotifierItem"))
    launcher_before = len(peers.calls("LauncherEntry.Update"))
    app = Remdex(env, "--hidden", tag="footprint")
    pid = app.process.pid
    try:
        service = wait_for(lambda: registered_since(peers, registrations), 15)
        if not check("view release: tray registered", bool(service), app.stderr()[-1000:]):
            return
        wait_for(lambda: peers.calls("LauncherEntry.Update")[launcher_before:], 10)
        check("--hidden: no WebKit process after the first refresh", webkit_processes(pid) == [],
              str(webkit_processes(pid)))
        check("--hidden: WebKit's libraries not even loaded", not maps_webkit(pid))
        check("--hidden: no window process", window_process(pid) is None)
        check("--hidden: the display is not opened, so no GL driver is loaded", not maps_gl_driver(pid))

        activate_tray(service)
        windows = wait_for(lambda: xwin.visible_windows("Remdex"), 10)
        if not check("first show: window shown", bool(windows)):
            return
        check("first show: the page paints", bool(wait_for(lambda: painted(windows[0]), 20, 0.2)))
        check("first show: WebKit processes run", bool(webkit_processes(pid)))
        window = window_process(pid)
        check("first show: the window's process loaded WebKit, the resident did not",
              bool(window) and maps_webkit(window) and not maps_webkit(pid), str(window))
        check("first show: no GL driver in the resident or the window (the web process has its own)",
              not maps_gl_driver(pid) and not (window and maps_gl_driver(window)))

        xwin.close_window(windows[0])
        wait_for(lambda: not xwin.visible_windows("Remdex"), 10)
        gone = wait_for(lambda: not webkit_processes(pid), RELEASE_MS / 1000 + 15, 0.2)
        check("hidden past the release delay: WebKit processes ended", gone, str(webkit_processes(pid)))
        check("hidden past the release delay: the window's process ended, the resident maps no WebKit",
              bool(wait_for(lambda: window_process(pid) is None, 10, 0.2)) and not maps_webkit(pid))

        # The tray and the reminders do not depend on the view.
        updates = len(peers.calls("LauncherEntry.Update"))
        check_id = [i for i, _, label in tray_menu(service, "/MenuBar") if label == "Vérifier mes échéances"]
        if check_id:
            click_menu(service, "/MenuBar", check_id[0])
        check("after the release: the tray's check still refreshes the reminders",
              bool(wait_for(lambda: peers.calls("LauncherEntry.Update")[updates:], 10)))
        tooltip = str(tray_properties(service)["ToolTip"][2])
        check("after the release: tray tooltip kept", tooltip == "Remdex — tout est en ordre", tooltip)
        check("after the release: the program runs", app.running(), app.stderr()[-1000:])

        activate_tray(service)
        windows = wait_for(lambda: xwin.visible_windows("Remdex"), 10)
        check("shown again after the release: the page paints",
              bool(windows) and bool(wait_for(lambda: painted(windows[0]), 20, 0.2)))
        check("shown again: WebKit runs again", bool(webkit_processes(pid)))
    finally:
        app.stop()
        wait_for(lambda: not xwin.windows_named("Remdex"), 5)


def test_page_after_release(peers):
    """Through WebDriver: the page built after a release works (bridge, events) and skipped its splash."""
    _, env = profile("release-driver")
    env["REMDEX_VIEW_RELEASE_MS"] = str(RELEASE_MS)
    registrations = len(peers.calls("RegisterStatusNotifierItem"))
    driver = Driver(env, os.path.join(OUT, "webdriver-release.log"))
    try:
        try:
            driver.start(BINARY, ["--automation"])
        except WebDriverError as failure:
            check("release: webdriver session", False, str(failure)[:500])
            return
        wait_for(lambda: driver.execute("return document.readyState === 'complete' && location.protocol === 'remdex:'"), 20)
        check("first page loads with its splash", "nosplash" not in driver.url(), driver.url())
        drag = driver.execute_async(
            "const done = arguments[arguments.length - 1];"
            "window.__REMDEX__.startWindowDrag().then(v => done({ok: v === undefined}), e => done({error: e.message}));")
        check("startWindowDrag reaches the shell and resolves", drag == {"ok": True}, str(drag))

        # A reminder whose "Ouvrir" will come after the view is gone.
        driver.execute_async(INVOKE, "set_setting", {"key": "onboarded", "value": "1"})
        driver.execute_async(INVOKE, "set_setting", {"key": "notify_hour", "value": "0"})
        since = len(peers.calls("Notify"))
        tomorrow = time.strftime("%Y-%m-%d", time.localtime(time.time() + 86400))
        saved = driver.execute_async(INVOKE, "save_deadline", {"input": {
            "kind": "facture", "title": "Facture de gaz", "category": "maison", "dueDate": tomorrow, "reminders": [1]}})
        ident = (saved.get("ok") or {}).get("id")
        notes = wait_for(lambda: [n for n in peers.calls("Notify")[since:] if n["summary"] == "Facture de gaz"], 15)
        check("release: a reminder is shown", bool(ident) and bool(notes), str(saved)[:200])

        service = wait_for(lambda: registered_since(peers, registrations), 10)
        first = driver.call("GET", "/window")
        windows = xwin.visible_windows("Remdex")
        if not check("release: window shown", bool(windows) and bool(service)):
            return
        xwin.close_window(windows[0])
        wait_for(lambda: not xwin.visible_windows("Remdex"), 10)
        time.sleep(RELEASE_MS / 1000 + 1.5)
        if notes:
            invoke_notification_action(notes[0]["id"], f"open:{ident}")
        else:
            activate_tray(service)
        handles = wait_for(lambda: [h for h in driver.call("GET", "/window/handles") if h != first], 15)
        if not check("a new page after the release", bool(handles), str(driver.call("GET", "/window/handles"))):
            return
        driver.call("POST", "/window", {"handle": handles[0]})
        wait_for(lambda: driver.execute("return document.readyState === 'complete' && location.protocol === 'remdex:'"), 20)
        url = driver.url()
        check("the rebuilt page skips the splash", url.startswith("remdex://app/") and "nosplash" in url, url)
        if notes:
            sheet = wait_for(lambda: driver.execute(
                "const d = document.querySelector('[role=\"dialog\"]'); return d ? d.textContent : ''"), 15)
            check("“Ouvrir” of a reminder after the release opens its sheet in the new page",
                  "Facture de gaz" in (sheet or ""), (sheet or "no dialog")[:200])
        snapshot = driver.execute_async(INVOKE, "get_snapshot", {})
        check("bridge works after the release", isinstance(snapshot.get("ok"), dict)
              and snapshot["ok"].get("settings", {}).get("onboarded") == "1", str(snapshot)[:300])
        event = driver.execute_async(EVENT)
        check("events reach the rebuilt page", isinstance(event.get("event"), dict)
              and list(event["event"]) == ["urgent", "overdue"], str(event))
    finally:
        driver.quit()


def run(peers):
    test_hidden_without_webkit(peers)
    test_page_after_release(peers)
