#!/usr/bin/python3
"""Desktop peers on the private session bus: a StatusNotifierWatcher (tray host) and a
notification server with the "actions" capability. Every call is appended as one JSON line
to the log file given. The test drives them through be.remdex.TestPeer on the server's
object: SetCapabilities(as) and InvokeAction(u, s), which emits ActionInvoked as a user's
click would.

    peers.py LOG             the session peers
    peers.py --logind LOG    a fake logind on the system bus (DBUS_SYSTEM_BUS_ADDRESS) whose
                             be.remdex.TestPeer.Sleep(b) emits PrepareForSleep(b)"""

import json
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

LOG = sys.argv[-1]


def record(entry):
    with open(LOG, "a", encoding="utf-8") as out:
        out.write(json.dumps(entry, ensure_ascii=False) + "\n")


def plain(value):
    """dbus types to JSON-friendly Python values."""
    if isinstance(value, (dbus.Array, list)):
        return [plain(v) for v in value]
    if isinstance(value, (dbus.Dictionary, dict)):
        return {str(k): plain(v) for k, v in value.items()}
    if isinstance(value, (dbus.Struct, tuple)):
        return [plain(v) for v in value]
    if isinstance(value, dbus.Boolean):
        return bool(value)
    if isinstance(value, (dbus.String, dbus.ObjectPath)):
        return str(value)
    if isinstance(value, (dbus.Byte,)):
        return int(value)
    if isinstance(value, (dbus.Int16, dbus.Int32, dbus.Int64, dbus.UInt16, dbus.UInt32, dbus.UInt64)):
        return int(value)
    if isinstance(value, dbus.Double):
        return float(value)
    return value


class Watcher(dbus.service.Object):
    IFACE = "org.kde.StatusNotifierWatcher"

    def __init__(self, bus):
        super().__init__(bus, "/StatusNotifierWatcher")
        self.items = []

    @dbus.service.method(IFACE, in_signature="s", out_signature="", sender_keyword="sender")
    def RegisterStatusNotifierItem(self, service, sender=None):
        self.items.append(str(service))
        record({"call": "RegisterStatusNotifierItem", "service": str(service), "sender": str(sender)})

    @dbus.service.method(IFACE, in_signature="s", out_signature="")
    def RegisterStatusNotifierHost(self, service):
        pass

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="ss", out_signature="v")
    def Get(self, interface, prop):
        return self.GetAll(interface)[prop]

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return {
            "RegisteredStatusNotifierItems": dbus.Array(self.items, signature="s"),
            "IsStatusNotifierHostRegistered": True,
            "ProtocolVersion": dbus.Int32(0),
        }


class Notifications(dbus.service.Object):
    IFACE = "org.freedesktop.Notifications"

    def __init__(self, bus):
        super().__init__(bus, "/org/freedesktop/Notifications")
        self.next_id = 1
        self.capabilities = ["actions", "body"]

    @dbus.service.method(IFACE, in_signature="susssasa{sv}i", out_signature="u")
    def Notify(self, app_name, replaces_id, app_icon, summary, body, actions, hints, timeout):
        ident = self.next_id
        record({"call": "Notify", "id": ident, "app_name": str(app_name), "app_icon": str(app_icon),
                "summary": str(summary), "body": str(body), "actions": plain(actions), "hints": plain(hints)})
        self.next_id += 1
        return dbus.UInt32(ident)

    @dbus.service.method(IFACE, in_signature="", out_signature="as")
    def GetCapabilities(self):
        return dbus.Array(self.capabilities, signature="s")

    @dbus.service.signal(IFACE, signature="us")
    def ActionInvoked(self, ident, key):
        pass

    @dbus.service.signal(IFACE, signature="uu")
    def NotificationClosed(self, ident, reason):
        pass

    @dbus.service.method("be.remdex.TestPeer", in_signature="as", out_signature="")
    def SetCapabilities(self, capabilities):
        self.capabilities = [str(c) for c in capabilities]

    @dbus.service.method("be.remdex.TestPeer", in_signature="us", out_signature="")
    def InvokeAction(self, ident, key):
        # As a server does: the action, then the notification closes (reason 2, dismissed).
        self.ActionInvoked(dbus.UInt32(ident), key)
        self.NotificationClosed(dbus.UInt32(ident), dbus.UInt32(2))

    @dbus.service.method(IFACE, in_signature="", out_signature="ssss")
    def GetServerInformation(self):
        return ("remdex-test-peer", "tests", "1.0", "1.2")

    @dbus.service.method(IFACE, in_signature="u", out_signature="")
    def CloseNotification(self, ident):
        pass


class Logind(dbus.service.Object):
    IFACE = "org.freedesktop.login1.Manager"

    def __init__(self, bus):
        super().__init__(bus, "/org/freedesktop/login1")

    @dbus.service.signal(IFACE, signature="b")
    def PrepareForSleep(self, start):
        pass

    @dbus.service.method("be.remdex.TestPeer", in_signature="b", out_signature="")
    def Sleep(self, start):
        record({"call": "PrepareForSleep", "start": bool(start)})
        self.PrepareForSleep(start)


def logind_main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SystemBus()
    logind = Logind(bus)
    name = dbus.service.BusName("org.freedesktop.login1", bus)
    record({"call": "ready"})
    GLib.MainLoop().run()
    del logind, name


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    watcher = Watcher(bus)
    notifications = Notifications(bus)
    # Launcher badge signals, heard as a dock would.
    bus.add_signal_receiver(
        lambda uri, props: record({"call": "LauncherEntry.Update", "uri": str(uri), "properties": plain(props)}),
        signal_name="Update", dbus_interface="com.canonical.Unity.LauncherEntry")
    names = [dbus.service.BusName("org.kde.StatusNotifierWatcher", bus),
             dbus.service.BusName("org.freedesktop.Notifications", bus)]
    record({"call": "ready"})
    GLib.MainLoop().run()
    del watcher, notifications, names


if __name__ == "__main__":
    logind_main() if "--logind" in sys.argv[1:-1] else main()
