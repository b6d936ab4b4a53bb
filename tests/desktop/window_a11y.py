"""The page as a screen reader gets it in the real window: WebKit hands its accessible tree to the
accessibility bus (AT-SPI), read here as Orca reads it. The home page's heading, the side bar's
links and the next deadline's buttons are found by role and name; a button pressed through AT-SPI
opens the detail sheet, a dialog that takes the focus while the page behind leaves the tree, whose
edit form names its fields, and that gives the focus back when it closes."""

import os
import signal
import subprocess
import time

import dbus
import dbus.bus
import pyatspi
from gi.repository import GLib

from harness import APP_ID, OUT, bus, check, profile, wait_for
from page import invoke, past_first_run, start
from webdriver import WebDriverError

TITLE = "Assurance habitation"
NAV = ["Accueil", "Agenda", "Budget", "Mes échéances", "Historique", "Réglages"]


def greeting(hour):
    if hour < 5:
        return "Bonne nuit"
    if hour < 12:
        return "Bonjour"
    return "Bon après-midi" if hour < 18 else "Bonsoir"


def walk(root):
    """Every node under root, depth first in reading order; a node gone meanwhile ends its branch."""
    stack = [root] if root is not None else []
    while stack:
        node = stack.pop()
        yield node
        try:
            children = [node.getChildAtIndex(i) for i in range(node.childCount)]
        except GLib.Error:
            continue
        stack.extend(child for child in reversed(children) if child is not None)


def read(node, what):
    try:
        return what(node)
    except (GLib.Error, NotImplementedError):
        return None


def attributes(node):
    return dict(a.split(":", 1) for a in read(node, lambda n: n.getAttributes()) or [] if ":" in a)


def states(node):
    return set(read(node, lambda n: n.getState().getStates()) or [])


def nodes(root, role, name=None, level=None):
    return [n for n in walk(root) if read(n, lambda n: n.getRole()) == role
            and (name is None or read(n, lambda n: n.name) == name)
            and (level is None or attributes(n).get("level") == str(level))]


def one(root, role, name, level=None):
    found = nodes(root, role, name, level)
    return found[0] if found else None


def names(root, role):
    return [read(n, lambda n: n.name) for n in nodes(root, role)]


def document():
    """The page's document in remdex's window, read afresh from the bus."""
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and read(app, lambda a: a.name) == APP_ID:
            app.clearCache()
            found = nodes(app, pyatspi.ROLE_DOCUMENT_WEB)
            if found:
                return found[0]
    return None


def focused_within(root):
    return any(pyatspi.STATE_FOCUSED in states(n) for n in walk(root))


def press(node):
    """Focus on the node, then its first action: what a screen reader does on Enter."""
    read(node, lambda n: n.queryComponent().grabFocus())
    action = read(node, lambda n: n.queryAction())
    return bool(action and action.nActions > 0 and action.doAction(0))


def dump(root, path):
    """The tree as roles and names, indented: what the check saw, to read when it fails."""
    def lines(node, depth):
        role = read(node, lambda n: n.getRoleName())
        yield "  " * depth + f"{role} {read(node, lambda n: n.name)!r}"
        for i in range(read(node, lambda n: n.childCount) or 0):
            child = read(node, lambda n: n.getChildAtIndex(i))
            if child is not None:
                yield from lines(child, depth + 1)
    with open(path, "w", encoding="utf-8") as out:
        out.write("\n".join(lines(root, 0)) + "\n")


def owner_pid(connection, name):
    try:
        return int(connection.get_object("org.freedesktop.DBus", "/org/freedesktop/DBus").GetConnectionUnixProcessID(
            name, dbus_interface="org.freedesktop.DBus"))
    except dbus.DBusException:
        return None


class AccessibilityBus:
    """The session's accessibility bus. The first program that asks for it wakes it through D-Bus,
    with the session daemon's environment: its socket then lands in the real home. Started here
    when the session has none yet, with its socket in the profile, and ended with the check; so
    is the registry it wakes, which outlives its bus."""

    LAUNCHER = "/usr/libexec/at-spi-bus-launcher"

    def __init__(self, root):
        self.launcher = None
        if owner_pid(bus, "org.a11y.Bus") is not None:
            return
        runtime = os.path.join(root, "runtime")
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        self.launcher = subprocess.Popen([self.LAUNCHER], env=dict(os.environ, XDG_RUNTIME_DIR=runtime),
                                         stdout=subprocess.DEVNULL, stderr=open(os.path.join(OUT, "a11y-bus.err"), "w"))

    def up(self):
        owner = wait_for(lambda: owner_pid(bus, "org.a11y.Bus"), 10)
        return owner is not None and (self.launcher is None or owner == self.launcher.pid)

    def stop(self):
        if self.launcher is None:
            return
        registry = None
        try:
            address = bus.get_object("org.a11y.Bus", "/org/a11y/bus").GetAddress(dbus_interface="org.a11y.Bus")
            connection = dbus.bus.BusConnection(str(address))
            registry = owner_pid(connection, "org.a11y.atspi.Registry")
            connection.close()
        except dbus.DBusException:
            pass
        if registry:
            try:
                os.kill(registry, signal.SIGTERM)
            except ProcessLookupError:
                pass
        self.launcher.terminate()
        try:
            self.launcher.wait(10)
        except subprocess.TimeoutExpired:
            self.launcher.kill()
            self.launcher.wait()
        gone = wait_for(lambda: not (registry and os.path.exists(f"/proc/{registry}")), 5)
        check("a11y: the accessibility bus and its registry end with the check", gone, f"registry {registry}")


def run(peers):
    root, env = profile("a11y")
    a11y = AccessibilityBus(root)
    try:
        if check("a11y: the session has an accessibility bus", a11y.up()):
            check_window(env)
    finally:
        a11y.stop()


def greeted(expected):
    return next((h for h in nodes(document(), pyatspi.ROLE_HEADING, level=1) if read(h, lambda n: n.name) in expected),
                None)


def sheet():
    return one(document(), pyatspi.ROLE_DIALOG, TITLE)


def sheet_with(role, name):
    """The sheet once it shows the node, else None."""
    dialog = sheet()
    return dialog if dialog is not None and one(dialog, role, name) is not None else None


def name_field(dialog):
    # The labels are drawn in capitals, and WebKit names the fields as drawn.
    return next((n for n in nodes(dialog, pyatspi.ROLE_ENTRY) if (read(n, lambda n: n.name) or "").casefold() == "nom"),
                None)


def focused(root, role, name):
    node = one(root, role, name)
    return node if node is not None and pyatspi.STATE_FOCUSED in states(node) else None


def check_window(env):
    # The other checks keep the bridge to the accessibility bus off; a screen reader needs it.
    env.pop("NO_AT_BRIDGE", None)
    driver = start(env, "a11y")
    if not driver:
        return
    try:
        driver.execute("localStorage.setItem('remdex-lang', 'fr')")
        invoke(driver, "set_setting", {"key": "user_name", "value": "Camille"})
        saved = invoke(driver, "save_deadline", {"input": {
            "kind": "assurance-habitation", "title": TITLE, "category": "maison",
            "dueDate": time.strftime("%Y-%m-%d", time.localtime(time.time() + 20 * 86400)),
            "recurrenceMonths": 12, "reminders": [30, 7]}})
        check("a11y: a deadline saved through the bridge", isinstance(saved.get("ok"), dict), str(saved)[:300])
        started = time.localtime().tm_hour
        past_first_run(driver, share_prompt=False)

        expected = {f"{greeting(h)}, Camille." for h in (started, time.localtime().tm_hour)}
        doc = wait_for(document, 15, 0.25)
        if not check("a11y: the page is on the accessibility bus as a web document", doc is not None):
            return
        found = wait_for(lambda: greeted(expected), 15, 0.25)
        dump(doc, os.path.join(OUT, "a11y-home.txt"))
        driver.screenshot(os.path.join(OUT, "window-a11y-home.png"))
        check("a11y: the home page's level-1 heading greets by name", found is not None,
              f"headings {[(read(h, lambda n: n.name), attributes(h).get('level')) for h in nodes(doc, pyatspi.ROLE_HEADING)]}"
              f", expected one of {sorted(expected)}")

        nav = one(doc, pyatspi.ROLE_LANDMARK, "Menu principal")
        links = names(nav, pyatspi.ROLE_LINK) if nav else []
        check("a11y: the side bar's navigation lists its links by name", links == NAV, str(links))
        current = [read(n, lambda n: n.name) for n in nodes(nav, pyatspi.ROLE_LINK)
                   if attributes(n).get("current") == "page"] if nav else []
        check("a11y: the side bar says which page is current", current == ["Accueil"], str(current))
        check("a11y: the side bar's links can be followed",
              nav is not None and all(read(n, lambda n: n.queryAction().nActions) for n in nodes(nav, pyatspi.ROLE_LINK)))

        hero = one(doc, pyatspi.ROLE_LANDMARK, "Prochaine échéance")
        check("a11y: the next deadline is a region named \"Prochaine échéance\" headed by its title",
              one(hero, pyatspi.ROLE_HEADING, TITLE, level=2) is not None,
              str(names(hero, pyatspi.ROLE_HEADING)) if hero else "no such region")
        buttons = names(hero, pyatspi.ROLE_PUSH_BUTTON) if hero else []
        check("a11y: the next deadline's buttons are named", buttons == ["C’est fait", "Voir le détail"], str(buttons))

        opener = one(hero, pyatspi.ROLE_PUSH_BUTTON, "Voir le détail")
        check("a11y: \"Voir le détail\" pressed through its action", opener is not None and press(opener))
        dialog = wait_for(lambda: sheet_with(pyatspi.ROLE_PUSH_BUTTON, "Modifier"), 10, 0.25)
        doc = document()
        if doc is not None:
            dump(doc, os.path.join(OUT, "a11y-sheet.txt"))
        if not check("a11y: the sheet is a dialog named by its title, with \"Modifier\"", dialog is not None,
                     f"dialogs {names(doc, pyatspi.ROLE_DIALOG)}"):
            return
        time.sleep(0.5)
        driver.screenshot(os.path.join(OUT, "window-a11y-sheet.png"))
        inside = names(dialog, pyatspi.ROLE_PUSH_BUTTON)
        check("a11y: the sheet's actions are named", {"Fermer", "Supprimer", "Modifier"} <= set(inside), str(inside))
        check("a11y: the focus is inside the sheet", wait_for(lambda: focused_within(dialog), 5, 0.25))
        behind = [n for n in (one(doc, pyatspi.ROLE_LANDMARK, "Menu principal"),
                              one(doc, pyatspi.ROLE_PUSH_BUTTON, "Voir le détail")) if n is not None]
        check("a11y: the page behind the sheet is out of the tree", not behind,
              str([read(n, lambda n: n.name) for n in behind]))

        check("a11y: \"Modifier\" pressed through its action", press(one(dialog, pyatspi.ROLE_PUSH_BUTTON, "Modifier")))
        field = wait_for(lambda: name_field(sheet()), 10, 0.25)
        text = read(field, lambda n: n.queryText().getText(0, -1)) if field else None
        check("a11y: the edit form's name field is named \"Nom\" and holds the title", text == TITLE,
              f"{text!r}; entries {names(sheet(), pyatspi.ROLE_ENTRY)}")
        cancel = one(sheet(), pyatspi.ROLE_PUSH_BUTTON, "Annuler")
        check("a11y: \"Annuler\" leaves the edit form", cancel is not None and press(cancel) and bool(
            wait_for(lambda: sheet_with(pyatspi.ROLE_PUSH_BUTTON, "Modifier"), 10, 0.25)))

        closer = one(sheet(), pyatspi.ROLE_PUSH_BUTTON, "Fermer")
        check("a11y: \"Fermer\" pressed through its action", closer is not None and press(closer))
        check("a11y: the sheet leaves the tree once closed", wait_for(lambda: sheet() is None, 10, 0.25))
        back = wait_for(lambda: focused(document(), pyatspi.ROLE_PUSH_BUTTON, "Voir le détail"), 5, 0.25)
        check("a11y: the focus is back on \"Voir le détail\"", back is not None,
              str([read(n, lambda n: n.name) for n in walk(document()) if pyatspi.STATE_FOCUSED in states(n)]))
    except WebDriverError as failure:
        check("a11y: the window answered every step", False, str(failure)[:300])
    finally:
        driver.quit()
