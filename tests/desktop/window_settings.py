"""The settings page in the real window: the start-with-the-computer switch writes and removes the
XDG autostart entry in the test's own config folder, and reads it back when the page opens again;
the version line names Linux, or Linux (portable) without an uninstaller beside the program; a
backup restored twice from the same file (the chooser is emptied after use), then through GTK's
own file chooser, driven by the keyboard in the window without WebDriver; "Autoriser" opens the
desktop's notification panel (stand-in programs first on PATH that record their arguments), or
says that there is none."""

import os
import shutil
import sqlite3
import time

import page
import xwin
from harness import APP_ID, BINARY, OUT, Remdex, check, profile, wait_for
from webdriver import WebDriverError

AUTOSTART = "//button[@role='switch' and @aria-label='Démarrer avec l’ordinateur']"
PANELS = ("gnome-control-center", "systemsettings", "systemsettings5")
NO_PANEL = "Aucun panneau de réglages des notifications (GNOME ou KDE) n’est installé."

# Records its name and arguments, one line per call, in the file named by PANEL_LOG.
STAND_IN = '#!/bin/sh\nprintf "%s" "$(basename "$0")" >> "$PANEL_LOG"\nprintf " %s" "$@" >> "$PANEL_LOG"\necho >> "$PANEL_LOG"\n'


def switch_state(driver):
    element = page.find(driver, AUTOSTART)
    return driver.call("GET", f"/element/{element}/attribute/aria-checked") if element else None


def open_settings(driver):
    driver.call("POST", "/url", {"url": "remdex://app/reglages"})
    return wait_for(lambda: page.find(driver, AUTOSTART), 20)


def version_line(driver):
    return driver.execute("const p = document.querySelector('.version__line');"
                          "return p ? p.textContent.replace(/\\s+/g, ' ').trim() : ''")


def autostart(driver, env, binary):
    entry = os.path.join(env["XDG_CONFIG_HOME"], "autostart", f"{APP_ID}.desktop")
    # The first start turned it on, and the switch says what the entry says.
    check("settings: the start switch is on with the entry of the first start",
          os.path.exists(entry) and wait_for(lambda: switch_state(driver) == "true", 10), str(switch_state(driver)))
    page.click(driver, AUTOSTART)
    check("settings: switching off removes the autostart entry",
          wait_for(lambda: not os.path.exists(entry), 10) and wait_for(lambda: switch_state(driver) == "false", 5),
          f"entry {os.path.exists(entry)}, switch {switch_state(driver)}")
    driver.call("POST", "/refresh", {})
    check("settings: opened again, the switch reads the missing entry as off",
          bool(wait_for(lambda: switch_state(driver) == "false", 15)), str(switch_state(driver)))
    page.click(driver, AUTOSTART)
    written = wait_for(lambda: os.path.exists(entry) and open(entry, encoding="utf-8").read(), 10)
    check("settings: switching on writes the entry that starts this program hidden",
          bool(written) and f"\nExec={binary} --hidden\n" in written and switch_state(driver) == "true",
          repr(written)[:300])


def restore(driver):
    saved = page.invoke(driver, "save_deadline", {"input": {
        "kind": "passeport", "title": "Passeport de Léa", "category": "identite",
        "dueDate": time.strftime("%Y-%m-%d", time.localtime(time.time() + 200 * 86400)), "reminders": [30]}})
    backup = page.invoke(driver, "export_backup").get("ok")
    if not check("settings: a backup of one deadline written", "ok" in saved and bool(backup) and os.path.exists(backup),
                 f"{saved} {backup}"):
        return

    def copies():
        snap = page.invoke(driver, "get_snapshot").get("ok", {})
        return sum(1 for d in snap.get("deadlines", []) if d["title"] == "Passeport de Léa")

    def choose(path):
        # Under WebDriver, WebKit shows no chooser: the file is handed over as the user's choice.
        chooser = page.find(driver, "//input[@type='file' and @data-restore]")
        try:
            driver.call("POST", f"/element/{chooser}/value", {"text": path})
            return True
        except WebDriverError as failure:
            return str(failure)

    for attempt in ("first", "same file again"):
        before = copies()
        chosen = choose(backup)
        toast = wait_for(lambda: [t for t in page.toasts(driver) if t[0] == "Sauvegarde restaurée"], 10)
        check(f"settings: restore through the chooser ({attempt}) adds the deadline and says so",
              chosen is True and toast == [("Sauvegarde restaurée", "1 échéance récupérée.")]
              and wait_for(lambda: copies() == before + 1, 5),
              f"chosen {chosen}, toasts {page.toasts(driver)}, copies {before} -> {copies()}")
        emptied = driver.execute("return document.querySelector('input[data-restore]').value")
        check(f"settings: the chooser is emptied after the restore ({attempt})", emptied == "", repr(emptied))
        page.dismiss_toasts(driver)
    return backup


def keyboard_route(driver):
    """Under WebDriver, the way a user goes from the home page to "Restaurer": a click on the side
    bar's "Réglages" (its centre in the page), then Tab until the button has the focus (how many).
    WebDriver's keys and clicks reach WebKit as a user's would, so the count holds without it."""
    link = "nav[aria-label='Menu principal'] a[href='/reglages']"
    centre = wait_for(lambda: driver.execute(
        f"const a = document.querySelector(\"{link}\"); if (!a) return null;"
        "const r = a.getBoundingClientRect();"
        "return r.width ? [Math.round(r.x + r.width / 2), Math.round(r.y + r.height / 2)] : null"), 15)
    # The opening splash covers the page for its first seconds.
    if not centre or not page.past_splash(driver):
        return "the side bar’s “Réglages” never showed"
    time.sleep(0.5)
    driver.call("POST", "/actions", {"actions": [{
        "type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"},
        "actions": [{"type": "pointerMove", "x": centre[0], "y": centre[1], "origin": "viewport"},
                    {"type": "pointerDown", "button": 0}, {"type": "pointerUp", "button": 0}]}]})
    if not wait_for(lambda: driver.execute("return location.pathname") == "/reglages", 5):
        return "a click on “Réglages” did not open the page"
    time.sleep(3)
    for tabs in range(1, 80):
        driver.call("POST", "/actions", {"actions": [{"type": "key", "id": "keys", "actions": [
            {"type": "keyDown", "value": "\ue004"}, {"type": "keyUp", "value": "\ue004"}]}]})
        if driver.execute("const e = document.activeElement; return !!e && e.textContent.trim() === 'Restaurer'"):
            return centre, tabs, driver.execute("return [innerWidth, innerHeight]")
    return "Tab never reached “Restaurer”"


def restore_with_gtk_chooser(backup):
    """Without WebDriver, WebKit shows GTK's own file chooser: the user's keys choose the backup in it."""
    root, env = profile("settings-chooser")
    chosen = os.path.join(root, "sauvegarde.json")
    shutil.copy(backup, chosen)
    driver = page.start(env, "settings-chooser")
    if not driver:
        return
    try:
        page.past_first_run(driver, share_prompt=False)
        route = keyboard_route(driver)
    finally:
        driver.quit()
    if not check("chooser: the way to “Restaurer” by the side bar and Tab", isinstance(route, tuple), str(route)):
        return
    (x, y), tabs, (_, height) = route
    wait_for(lambda: not xwin.windows_named("Remdex"), 10)

    app = Remdex(env, tag="settings-chooser")
    db = os.path.join(env["XDG_DATA_HOME"], APP_ID, "remdex.db")

    def copies():
        with sqlite3.connect(db) as con:
            return con.execute("SELECT COUNT(*) FROM deadlines WHERE title = 'Passeport de Léa'").fetchone()[0]

    def dialogs():
        return [w for w, t in xwin.visible_titles().items() if t != "Remdex"]
    try:
        windows = wait_for(lambda: xwin.visible_windows("Remdex"), 20)
        if not check("chooser: the window shows without WebDriver", bool(windows), app.stderr()[-500:]):
            return
        window = xwin.info(windows[0])
        wait_for(lambda: xwin.brightest(xwin.screenshot(os.path.join(OUT, "window-chooser.png")), window) > 150, 20, 0.5)
        time.sleep(8)  # the opening splash, slower on a busy machine
        # The page fills the window below whatever the window draws above it.
        xwin.click_at(window["x"] + x, window["y"] + window["height"] - height + y)
        time.sleep(3)
        for _ in range(tabs):
            xwin.press("Tab")
        xwin.press("Return")
        if not check("chooser: “Restaurer” opens GTK's file chooser", bool(wait_for(dialogs, 10)),
                     str(xwin.visible_titles())):
            xwin.screenshot(os.path.join(OUT, "window-chooser.png"))
            return
        xwin.screenshot(os.path.join(OUT, "window-chooser-dialog.png"))
        before = copies()
        # Closed without a choice: nothing happens, and the button (still focused) opens it again.
        xwin.press("Escape")
        cancelled = wait_for(lambda: not dialogs(), 10)
        time.sleep(1.0)
        check("chooser: Escape closes it and restores nothing", bool(cancelled) and copies() == before,
              f"closed {bool(cancelled)}, copies {before} -> {copies()}")
        xwin.press("Return")
        if not check("chooser: “Restaurer” opens it again", bool(wait_for(dialogs, 10)), str(xwin.visible_titles())):
            return
        xwin.press("ctrl+l")
        time.sleep(0.5)
        xwin.type_text(chosen)
        time.sleep(0.5)
        xwin.press("Return")
        closed = wait_for(lambda: not dialogs(), 10)
        restored = wait_for(lambda: copies() == before + 1, 10)
        time.sleep(0.5)
        xwin.screenshot(os.path.join(OUT, "window-chooser-restored.png"))
        check("chooser: the backup typed into GTK's chooser is restored (window-chooser-restored.png)",
              bool(closed) and bool(restored), f"dialog closed {bool(closed)}, copies {before} -> {copies()}")
    finally:
        app.stop()


def notification_panel(driver, panels, log):
    """The core says notifications are allowed on Linux; the page is told they are blocked, as a
    desktop that blocks them would, so that its red row offers "Autoriser"."""
    blocked = ("const pinia = document.getElementById('app').__vue_app__.config.globalProperties.$pinia;"
               "pinia._s.get('notifications').permission = 'denied';")
    button = "//*[@role='alert']//button[normalize-space()='Autoriser']"
    cases = [
        # (stand-ins present, what must have run)
        (PANELS, "gnome-control-center notifications"),
        (PANELS[1:], "systemsettings kcm_notifications"),
        (PANELS[2:], "systemsettings5 kcm_notifications"),
        ((), None),
    ]
    for present, expected in cases:
        for name in PANELS:
            path = os.path.join(panels, name)
            if name in present and not os.path.exists(path):
                with open(path, "w", encoding="utf-8") as out:
                    out.write(STAND_IN)
                os.chmod(path, 0o755)
            elif name not in present and os.path.exists(path):
                os.remove(path)
        open(log, "w").close()
        page.dismiss_toasts(driver)
        driver.execute(blocked)
        clicked = page.click(driver, button, 10)
        label = ", ".join(present) or "no panel"
        if expected:
            ran = wait_for(lambda: open(log, encoding="utf-8").read().strip(), 10)
            check(f"settings: “Autoriser” with {label} runs {expected}", clicked and ran == expected, repr(ran))
        else:
            toast = wait_for(lambda: [t for t in page.toasts(driver) if t[0] == "Réglages des notifications introuvables"], 10)
            check("settings: “Autoriser” without any panel says so",
                  clicked and toast == [("Réglages des notifications introuvables", NO_PANEL)]
                  and not open(log, encoding="utf-8").read(), f"{page.toasts(driver)}")


def session(tag, binary, installed):
    root, env = profile(f"settings-{tag}")
    panels = os.path.join(root, "panels")
    os.makedirs(panels)
    log = os.path.join(root, "panels.log")
    # The stand-ins first; no real panel of this machine behind them.
    real = [d for d in env["PATH"].split(os.pathsep) if d and not any(os.access(os.path.join(d, n), os.X_OK) for n in PANELS)]
    env["PATH"] = os.pathsep.join([panels] + real)
    env["PANEL_LOG"] = log
    driver = page.start(env, f"settings-{tag}", binary)
    if not driver:
        return
    try:
        page.past_first_run(driver, share_prompt=False)
        if not check(f"settings ({tag}): the page opens", bool(open_settings(driver))):
            return
        version = page.invoke(driver, "app_info").get("ok", {}).get("version")
        expected = f"Remdex {version} · " + ("Linux" if installed else "Linux (portable)")
        check(f"settings ({tag}): the version line reads “{expected}”",
              bool(version) and wait_for(lambda: version_line(driver) == expected, 5), repr(version_line(driver)))
        if not installed:
            return
        page.past_splash(driver)
        time.sleep(1.0)
        driver.screenshot(os.path.join(OUT, "window-settings.png"))
        autostart(driver, env, binary)
        backup = restore(driver)
        notification_panel(driver, panels, log)
        return backup
    except WebDriverError as failure:
        check(f"settings ({tag}): the window answered every step", False, str(failure)[:300])
    finally:
        driver.quit()


def run(peers):
    # An installed copy has its uninstaller beside it; the build's own program has none.
    root, _ = profile("settings-copy")
    copy = os.path.join(root, "remdex")
    shutil.copy2(BINARY, copy)
    with open(os.path.join(root, "uninstall"), "w", encoding="utf-8") as out:
        out.write("#!/bin/sh\n")
    backup = session("installed", copy, installed=True)
    session("portable", BINARY, installed=False)
    if backup:
        restore_with_gtk_chooser(backup)
