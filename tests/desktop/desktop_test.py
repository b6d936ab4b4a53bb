#!/usr/bin/python3
"""The real remdex under X with a private session bus: window, data folder, autostart,
single instance, tray, notifications, close-to-tray, --hidden, start-up failure, and the
page inside the window driven through WebKitWebDriver. Every window_*.py module beside
this file adds its own checks through its run(peers).

Usage: desktop_test.py REMDEX_BINARY OUTPUT_DIR [NAME...]   (DISPLAY and DBUS_SESSION_BUS_ADDRESS set)
NAME picks what runs: "base" for the checks of this file, a module as window_settings or
settings; without a NAME everything runs.
Prints PASS/FAIL per check; exits 1 when any check failed."""

import glob
import importlib
import json
import os
import re
import shutil
import subprocess
import sys
import time

import xwin
from harness import (APP_ID, BINARY, HERE, OUT, Peers, Remdex, activate_tray, check, click_menu,
                     failures, profile, profiles, registered_since, settings_of, tray_menu,
                     tray_properties, wait_for)
from webdriver import Driver, WebDriverError

def test_first_start(peers):
    root, env = profile("first")
    data_dir = os.path.join(env["XDG_DATA_HOME"], APP_ID)
    app = Remdex(env, tag="first")
    try:
        windows = wait_for(lambda: xwin.visible_windows("Remdex"), 30)
        if not check("window appears", bool(windows), app.stderr()[-2000:]):
            return
        window = windows[0]
        geometry = xwin.info(window)
        check("window is 1240x820", (geometry["width"], geometry["height"]) == (1240, 820), str(geometry))
        hints = xwin.normal_hints(window)
        check("window minimum size 960x680", "minimum size: 960 by 680" in hints, hints.strip())

        # The page is painted once text shows up on the dark background.
        shot_path = os.path.join(OUT, "desktop-window.png")
        painted = wait_for(lambda: xwin.brightest(xwin.screenshot(shot_path), geometry) > 150, 30, 0.5)
        check("page painted in the window (screenshot desktop-window.png)", painted)
        shot = xwin.screenshot(shot_path)
        corner = xwin.pixel(shot, geometry["x"] + 2, geometry["y"] + geometry["height"] - 3)
        check("window background is dark", sum(corner) < 150, f"pixel {corner}")

        db_path = os.path.join(data_dir, "remdex.db")
        if check("database created in the data folder", os.path.exists(db_path), db_path):
            version, settings = settings_of(db_path)
            check("database at version 7", version == 7, f"user_version {version}")
            expected = {"autostart_initialized": "1", "notifications": "1", "notify_hour": "9"}
            check("first-run settings stored", all(settings.get(k) == v for k, v in expected.items()), str(settings))

        autostart = os.path.join(env["XDG_CONFIG_HOME"], "autostart", f"{APP_ID}.desktop")
        text = open(autostart, encoding="utf-8").read() if os.path.exists(autostart) else ""
        check("autostart entry launches --hidden", f"\nExec={BINARY} --hidden\n" in text, text or "missing")

        service = wait_for(lambda: registered_since(peers, 0), 10)
        if check("tray registered with the tray host", bool(service)):
            props = tray_properties(service)
            check("tray id is remdex-tray", str(props["Id"]) == "remdex-tray", str(props["Id"]))
            tooltip = str(props["ToolTip"][2])
            check("tray tooltip", tooltip.startswith("Remdex"), tooltip)
            pixmaps = props["IconPixmap"]
            check("tray pixmap is 64x64 ARGB",
                  len(pixmaps) == 1 and int(pixmaps[0][0]) == 64 and int(pixmaps[0][1]) == 64
                  and len(pixmaps[0][2]) == 64 * 64 * 4, f"{len(pixmaps)} pixmaps")
            menu = tray_menu(service, str(props["Menu"]))
            labels = [label if kind != "separator" else "-" for _, kind, label in menu]
            check("tray menu entries", labels == ["Ouvrir Remdex", "Vérifier mes échéances", "-", "Quitter Remdex"],
                  str(labels))

        second = subprocess.run([BINARY], env=env, capture_output=True, timeout=20)
        check("second launch exits at once", second.returncode == 0, second.stderr.decode()[-500:])
        check("first instance keeps running", app.running())

        before = len(peers.calls("Notify"))
        xwin.close_window(window)
        hidden = wait_for(lambda: not xwin.visible_windows("Remdex"), 10)
        check("closing hides the window", hidden)
        check("closing keeps the process", app.running())
        notes = wait_for(lambda: peers.calls("Notify")[before:], 10)
        if check("first close posts a notification", bool(notes)):
            note = notes[0]
            check("notification app name is Remdex", note["app_name"] == "Remdex", note["app_name"])
            check("notification title", note["summary"] == "Remdex reste à vos côtés", note["summary"])
            check("notification desktop-entry hint", note["hints"].get("desktop-entry") == APP_ID, str(note["hints"]))
            icon = os.path.join(data_dir, "remdex-notification.png")
            check("notification icon file", note["app_icon"] == "file://" + icon and os.path.exists(icon),
                  note["app_icon"])

        if service:
            activate_tray(service)
            check("tray click shows the window", bool(wait_for(lambda: xwin.visible_windows("Remdex"), 10)))
            windows = xwin.visible_windows("Remdex")
            if windows:
                count = len(peers.calls("Notify"))
                xwin.close_window(windows[0])
                wait_for(lambda: not xwin.visible_windows("Remdex"), 10)
                time.sleep(1.0)
                check("second close posts nothing", len(peers.calls("Notify")) == count)
            subprocess.run([BINARY], env=env, capture_output=True, timeout=20)
            check("second launch shows the hidden window", bool(wait_for(lambda: xwin.visible_windows("Remdex"), 10)))

            quit_id = [ident for ident, _, label in tray_menu(service, "/MenuBar") if label == "Quitter Remdex"]
            if quit_id:
                click_menu(service, "/MenuBar", quit_id[0])
                try:
                    code = app.process.wait(10)
                except subprocess.TimeoutExpired:
                    code = None
                check("tray menu quit ends with code 0", code == 0, f"exit code {code}")
    finally:
        app.stop()
    return env


def test_hidden(peers, env):
    registrations = len(peers.calls("RegisterStatusNotifierItem"))
    launcher_before = len(peers.calls("LauncherEntry.Update"))
    app = Remdex(env, "--hidden", tag="hidden")
    try:
        service = wait_for(lambda: registered_since(peers, registrations), 15)
        check("--hidden: tray registered", bool(service), app.stderr()[-1000:])
        time.sleep(1.0)
        check("--hidden: no window shown", not xwin.visible_windows("Remdex") and app.running())
        # The first alert refresh, 3 s after start, updates the badge (cleared: nothing urgent).
        updates = wait_for(lambda: peers.calls("LauncherEntry.Update")[launcher_before:], 10)
        check("--hidden: launcher badge updated after the first refresh",
              bool(updates) and updates[-1]["uri"] == f"application://{APP_ID}.desktop"
              and updates[-1]["properties"].get("count-visible") is False, str(updates[-1:] or "none"))
        if service:
            tooltip = str(tray_properties(service)["ToolTip"][2])
            check("--hidden: tooltip after the first refresh", tooltip == "Remdex — tout est en ordre", tooltip)
            activate_tray(service)
            check("--hidden: tray click shows the window", bool(wait_for(lambda: xwin.visible_windows("Remdex"), 10)))
    finally:
        app.stop()
        wait_for(lambda: not xwin.windows_named("Remdex"), 5)


def test_startup_failure():
    root, _ = profile("broken")
    blocker = os.path.join(root, "not-a-folder")
    open(blocker, "w").close()
    _, env = profile("broken", data_home=blocker)
    app = Remdex(env, tag="broken")
    try:
        said = wait_for(lambda: "Impossible de démarrer Remdex : " in app.stderr(), 20)
        check("start-up failure says why on stderr", said, app.stderr()[-500:])
        dialog = wait_for(lambda: xwin.visible_windows("Remdex"), 10)
        if check("start-up failure shows a dialog", bool(dialog)):
            xwin.close_window(dialog[0])
        try:
            code = app.process.wait(10)
        except subprocess.TimeoutExpired:
            code = None
        check("start-up failure exits non-zero", code not in (None, 0), f"exit code {code}")
    finally:
        app.stop()


def test_webdriver(peers):
    _, env = profile("webdriver")
    registrations = len(peers.calls("RegisterStatusNotifierItem"))
    driver = Driver(env, os.path.join(OUT, "webdriver.log"))
    try:
        try:
            driver.start(BINARY, ["--automation"])
        except WebDriverError as failure:
            check("webdriver session on the real window", False, str(failure)[:500])
            return
        check("webdriver session on the real window", True)
        wait_for(lambda: driver.execute("return document.readyState === 'complete' && location.protocol === 'remdex:'"), 20)
        url = driver.url()
        check("page served from remdex://app/", url.startswith("remdex://app/"), url)
        check("bridge defined before the page runs", driver.execute("return typeof window.__REMDEX__.invoke") == "function")

        served = driver.execute_async(
            "const done = arguments[arguments.length - 1];"
            "const style = document.querySelector('link[rel=stylesheet]');"
            "const get = u => fetch(u).then(r => r.text().then(t => ({status: r.status,"
            " type: r.headers.get('content-type'), index: t.includes('<div id=\"app\">')})));"
            "Promise.all([get('/echeances/inconnue'), style ? get(style.href) : null])"
            ".then(done, e => done({error: String(e)}));")
        check("unknown paths serve index.html", isinstance(served, list) and served[0]["status"] == 200
              and served[0]["type"].startswith("text/html") and served[0]["index"], str(served))
        if isinstance(served, list) and served[1]:
            check("stylesheets served as text/css", served[1]["type"].startswith("text/css"), str(served[1]))

        invoke = ("const done = arguments[arguments.length - 1];"
                  "window.__REMDEX__.invoke(arguments[0], arguments[1])"
                  ".then(r => done({ok: r}), e => done({error: e instanceof Error ? e.message : 'not an Error'}));")
        snapshot = driver.execute_async(invoke, "get_snapshot", {})
        ok = isinstance(snapshot, dict) and isinstance(snapshot.get("ok"), dict)
        check("invoke get_snapshot answers", ok and "deadlines" in snapshot["ok"] and "settings" in snapshot["ok"],
              json.dumps(snapshot)[:300])
        if ok:
            check("snapshot carries the first-run settings", snapshot["ok"]["settings"].get("notify_hour") == "9",
                  json.dumps(snapshot["ok"].get("settings"))[:300])
        unknown = driver.execute_async(invoke, "no_such_command", {})
        check("unknown command rejects with an Error", bool(unknown.get("error")) and "ok" not in unknown, str(unknown))
        bad = driver.execute_async(invoke, "complete_deadline", {"id": 1.5})
        check("argument decoding error reaches the page", "id" in bad.get("error", ""), str(bad))

        permission = driver.execute_async(invoke, "notification_permission", {})
        check("worker command answers through the main thread", permission == {"ok": "granted"}, str(permission))
        notes_before = len(peers.calls("Notify"))
        sent = driver.execute_async(invoke, "test_notification", {})
        notes = wait_for(lambda: peers.calls("Notify")[notes_before:], 10)
        check("test_notification reaches the notification server",
              "ok" in sent and bool(notes) and notes[0]["app_name"] == "Remdex", f"{sent} {notes[:1]}")
        opened = driver.execute_async(
            "const done = arguments[arguments.length - 1];"
            "window.__REMDEX__.openUrl('remdex-test-nohandler:x').then(() => done({ok: true}),"
            " e => done({error: e instanceof Error ? e.message : 'not an Error'}));")
        check("openUrl failure rejects with the handler's error", bool(opened.get("error")), str(opened))

        # The folder chooser runs on the main thread while a worker waits for it.
        driver.execute("window.__chosen = null; window.__REMDEX__.invoke('household_choose')"
                       ".then(r => { window.__chosen = {ok: r}; }, e => { window.__chosen = {error: e.message}; });")
        chooser = wait_for(lambda: {w: t for w, t in xwin.visible_titles().items() if t != "Remdex"}
                           or driver.execute("return window.__chosen"), 15)
        if isinstance(chooser, dict) and "error" in chooser and chooser["error"] != "CANCELLED":
            # Any other answer is a fault of the chooser, not a reason to look away.
            check("folder chooser shows a dialog", False, f"household_choose answered: {chooser['error']}")
        elif chooser:
            for window in chooser:
                xwin.close_window(window)
            answer = wait_for(lambda: driver.execute("return window.__chosen"), 10)
            check("cancelled folder chooser answers CANCELLED", answer == {"error": "CANCELLED"}, str(answer))
        else:
            check("folder chooser shows a dialog", False, "nothing within 15 s")

        event = driver.execute_async(
            "const done = arguments[arguments.length - 1];"
            "const stop = window.__REMDEX__.listen('alerts-updated', p => { stop(); done({event: p}); });"
            "window.__REMDEX__.invoke('refresh_alerts').catch(e => done({error: e.message}));"
            "setTimeout(() => done({timeout: true}), 8000);")
        # In the order the core wrote them: urgent, then overdue.
        check("events reach listen() from the core, members in order", isinstance(event.get("event"), dict)
              and list(event["event"]) == ["urgent", "overdue"], str(event))

        # One deadline due in two days: the count reaches the launcher and the window icon.
        windows = xwin.visible_windows("Remdex")
        icon_before = xwin.icon_property(windows[0]) if windows else ""
        check("window icon is the 64x64 program image", "Icon (64 x 64)" in icon_before, icon_before[:120])
        launcher_before = len(peers.calls("LauncherEntry.Update"))
        saved = driver.execute_async(
            invoke, "save_deadline",
            {"input": {"kind": "controle-technique", "title": "Contrôle technique", "category": "vehicule",
                       "dueDate": time.strftime("%Y-%m-%d", time.localtime(time.time() + 2 * 86400)),
                       "reminders": [30, 7, 1]}})
        check("save_deadline through the bridge", isinstance(saved.get("ok"), dict), str(saved)[:300])
        counted = wait_for(lambda: [u for u in peers.calls("LauncherEntry.Update")[launcher_before:]
                                    if u["properties"].get("count") == 1 and u["properties"].get("count-visible")], 15)
        check("urgent count reaches the launcher", bool(counted), str(peers.calls("LauncherEntry.Update")[-1:]))
        if windows:
            icon_after = wait_for(lambda: (lambda text: text if text != icon_before else "")(
                xwin.icon_property(windows[0])), 10)
            check("badge drawn onto the window icon", bool(icon_after) and "Icon (64 x 64)" in icon_after)

        autostart = driver.execute_async(
            "const done = arguments[arguments.length - 1];"
            "window.__REMDEX__.autostart.isEnabled().then(v => done({ok: v}), e => done({error: e.message}));")
        check("autostart.isEnabled through the shell", autostart == {"ok": True}, str(autostart))

        blocked = driver.execute_async(
            "const done = arguments[arguments.length - 1];"
            "window.__inlineRan = false; let policy = null;"
            "document.addEventListener('securitypolicyviolation', e => { policy = e.originalPolicy; });"
            "const s = document.createElement('script'); s.textContent = 'window.__inlineRan = true;';"
            "document.head.appendChild(s); setTimeout(() => done({ran: window.__inlineRan, policy}), 300);")
        check("content-security policy blocks inline scripts", blocked.get("ran") is False, str(blocked))
        expected_policy = ("default-src 'self' remdex:; img-src 'self' data: blob:; frame-src 'self' blob: data:; "
                           "object-src 'self' blob: data:; media-src 'self' blob: data: mediastream:; "
                           "style-src 'self' 'unsafe-inline'; font-src 'self' data:; "
                           "script-src 'self' 'wasm-unsafe-eval'; connect-src 'self' remdex: http://127.0.0.1:9 blob: data:")
        check("the policy is the one sent by the custom scheme", blocked.get("policy") == expected_policy,
              str(blocked.get("policy")))

        # The language setting relabels the tray menu at once.
        service = registered_since(peers, registrations)
        if service:
            driver.execute_async(invoke, "set_setting", {"key": "lang", "value": "nl"})
            dutch = ["Remdex openen", "Mijn vervaldagen controleren", "-", "Remdex afsluiten"]
            labels = wait_for(lambda: (lambda found: found if found == dutch else None)(
                [label if kind != "separator" else "-" for _, kind, label in tray_menu(service, "/MenuBar")]), 10)
            check("tray menu in Dutch after set_setting lang", labels == dutch,
                  str([label for _, _, label in tray_menu(service, "/MenuBar")]))

        # Another document in the view has no bridge, and its messages are refused.
        driver.call("POST", "/url", {"url": "about:blank"})
        foreign = driver.execute_async(
            "const done = arguments[arguments.length - 1];"
            "const bridge = typeof window.__REMDEX__;"
            "window.webkit.messageHandlers.remdex.postMessage(JSON.stringify({kind: 'invoke', cmd: 'get_snapshot'}))"
            ".then(r => done({bridge, reply: r}), e => done({bridge, error: String(e)}));")
        refusal = json.loads(foreign["reply"]).get("error", "") if "reply" in foreign else ""
        check("other origins get no bridge and are refused",
              foreign.get("bridge") == "undefined" and refusal.startswith("Message refusé"),
              json.dumps(foreign, ensure_ascii=False)[:300])
        driver.call("POST", "/url", {"url": "remdex://app/"})
        check("back on remdex://app/ the bridge is there again",
              wait_for(lambda: driver.execute("return typeof window.__REMDEX__") == "object", 10))

        # The page draws itself after the bridge exists: wait for its heading before the picture.
        heading = wait_for(lambda: driver.execute(
            "const h = document.querySelector('h1'); return h ? h.textContent.trim() : ''"), 15)
        check("the page shows its greeting", bool(re.match(r"(Bonne nuit|Bonjour|Bon après-midi|Bonsoir|Good |Goede)", heading or "")),
              repr(heading))
        png = driver.screenshot(os.path.join(OUT, "webdriver-page.png"))
        check("screenshot of the page (webdriver-page.png)", png[:8] == b"\x89PNG\r\n\x1a\n" and len(png) > 1000,
              f"{len(png)} bytes")
    finally:
        driver.quit()


def selection(names):
    """(run the base checks, [modules]) for the names asked; an unknown name ends the run."""
    modules = [os.path.splitext(os.path.basename(p))[0] for p in sorted(glob.glob(os.path.join(HERE, "window_*.py")))]
    if not names:
        return True, modules
    chosen = []
    for name in names:
        module = name if name in modules else f"window_{name}"
        if name != "base" and module not in modules:
            sys.exit(f"unknown desktop check {name!r}: base, " + ", ".join(modules))
        if name != "base" and module not in chosen:
            chosen.append(module)
    return "base" in names, [m for m in modules if m in chosen]


def main():
    base, modules = selection(sys.argv[3:])
    peers = Peers()
    try:
        if base:
            env = test_first_start(peers)
            if env:
                test_hidden(peers, env)
            test_startup_failure()
            test_webdriver(peers)
        for name in modules:
            importlib.import_module(name).run(peers)
    finally:
        peers.stop()
        for root in profiles:
            shutil.rmtree(root, ignore_errors=True)
    print(f"desktop: {'FAIL' if failures else 'PASS'} ({len(failures)} failed)" +
          ("" if not failures else ": " + ", ".join(failures)), flush=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
