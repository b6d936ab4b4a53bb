"""What every desktop check shares: the program under test, its profiles, the test peers
on the private bus, and PASS/FAIL bookkeeping. Imported by desktop_test.py and by the
window_*.py check modules it runs; sys.argv is desktop_test.py's (REMDEX_BINARY OUTPUT_DIR)."""

import json
import os
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time

import dbus
import dbus.bus

APP_ID = "be.remdex.Remdex"
HERE = os.path.dirname(os.path.abspath(__file__))
BINARY = os.path.realpath(sys.argv[1])
OUT = os.path.abspath(sys.argv[2])
os.makedirs(OUT, exist_ok=True)

failures = []
profiles = []


def check(name, ok, detail=""):
    print(("PASS" if ok else "FAIL") + f"  {name}" + ("" if ok or not detail else f"  ({detail})"), flush=True)
    if not ok:
        failures.append(name)
    return ok


def wait_for(predicate, timeout=15.0, step=0.1):
    end = time.time() + timeout
    while True:
        value = predicate()
        if value or time.time() >= end:
            return value
        time.sleep(step)


def profile(name, data_home=None):
    root = tempfile.mkdtemp(prefix=f"remdex-desktop-{name}-")
    profiles.append(root)
    env = dict(os.environ)
    env.update({
        "HOME": root,
        "XDG_DATA_HOME": data_home or os.path.join(root, "data"),
        "XDG_CONFIG_HOME": os.path.join(root, "config"),
        "XDG_CACHE_HOME": os.path.join(root, "cache"),
        # Nothing leaves the machine: the maker's server is a closed loopback port.
        "REMDEX_SERVER_URL": "http://127.0.0.1:9",
        "NO_AT_BRIDGE": "1",
        "GDK_BACKEND": "x11",
    })
    return root, env


class Remdex:
    def __init__(self, env, *args, tag="remdex"):
        self.stdout_path = os.path.join(OUT, f"{tag}.out")
        self.stderr_path = os.path.join(OUT, f"{tag}.err")
        self.process = subprocess.Popen([BINARY, *args], env=env, stdout=open(self.stdout_path, "w"),
                                        stderr=open(self.stderr_path, "w"))

    def running(self):
        return self.process.poll() is None

    def stderr(self):
        with open(self.stderr_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def stop(self):
        if self.running():
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


class Peers:
    """The fake tray host and notification server, and what they heard."""

    def __init__(self):
        self.log = os.path.join(OUT, "peers.jsonl")
        open(self.log, "w").close()
        self.process = subprocess.Popen(["/usr/bin/python3", os.path.join(HERE, "peers.py"), self.log])
        if not wait_for(lambda: self.calls("ready"), 10):
            raise RuntimeError("test peers did not start")

    def calls(self, name=None):
        with open(self.log, encoding="utf-8") as f:
            entries = [json.loads(line) for line in f if line.strip()]
        return [e for e in entries if name is None or e["call"] == name]

    def stop(self):
        self.process.terminate()
        self.process.wait(10)


bus = dbus.SessionBus()


def tray_properties(service):
    item = bus.get_object(service, "/StatusNotifierItem")
    return item.GetAll("org.kde.StatusNotifierItem", dbus_interface=dbus.PROPERTIES_IFACE)


def tray_menu(service, menu_path):
    """[(id, type, label)] of the top level of the tray's dbusmenu."""
    menu = bus.get_object(service, menu_path)
    _, layout = menu.GetLayout(0, -1, dbus.Array([], signature="s"), dbus_interface="com.canonical.dbusmenu")
    entries = []
    for child in layout[2]:
        ident, props, _ = child
        entries.append((int(ident), str(props.get("type", "standard")), str(props.get("label", ""))))
    return entries


def click_menu(service, menu_path, ident):
    menu = bus.get_object(service, menu_path)
    menu.Event(dbus.Int32(ident), "clicked", dbus.String("", variant_level=1), dbus.UInt32(0),
               dbus_interface="com.canonical.dbusmenu")


def activate_tray(service):
    bus.get_object(service, "/StatusNotifierItem").Activate(0, 0, dbus_interface="org.kde.StatusNotifierItem")


def settings_of(db_path):
    with sqlite3.connect(db_path) as db:
        version = db.execute("PRAGMA user_version").fetchone()[0]
        settings = dict(db.execute("SELECT key, value FROM settings"))
    return version, settings


def registered_since(peers, count_before):
    calls = peers.calls("RegisterStatusNotifierItem")
    return calls[-1]["service"] if len(calls) > count_before else None


class PrivateSystemBus:
    """A bus of our own standing in for the system bus, with a fake logind on it."""

    def __init__(self):
        self.daemon = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                                       stdout=subprocess.PIPE, text=True)
        self.address = self.daemon.stdout.readline().strip()
        self.log = os.path.join(OUT, "logind.jsonl")
        open(self.log, "w").close()
        env = dict(os.environ, DBUS_SYSTEM_BUS_ADDRESS=self.address)
        self.logind = subprocess.Popen(["/usr/bin/python3", os.path.join(HERE, "peers.py"), "--logind", self.log],
                                       env=env)
        if not wait_for(lambda: open(self.log, encoding="utf-8").read().strip(), 10):
            raise RuntimeError("fake logind did not start")
        self.connection = dbus.bus.BusConnection(self.address)

    def sleep(self, start):
        """logind's PrepareForSleep: True before the computer sleeps, False once it woke up."""
        self.connection.get_object("org.freedesktop.login1", "/org/freedesktop/login1").Sleep(
            dbus.Boolean(start), dbus_interface="be.remdex.TestPeer")

    def stop(self):
        self.connection.close()
        for process in (self.logind, self.daemon):
            process.terminate()
            process.wait(10)


def notification_peer():
    return bus.get_object("org.freedesktop.Notifications", "/org/freedesktop/Notifications")


def invoke_notification_action(ident, key):
    notification_peer().InvokeAction(dbus.UInt32(ident), key, dbus_interface="be.remdex.TestPeer")


def set_notification_capabilities(capabilities):
    notification_peer().SetCapabilities(dbus.Array(capabilities, signature="s"), dbus_interface="be.remdex.TestPeer")
