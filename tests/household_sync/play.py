"""Plays a household through two remdex-devbridges whose folders two Syncthing instances keep in
sync, then checks that both hold the same items, the ones the merge rules make win. Started by
two_syncthings.sh, which owns the processes and stops them."""

import argparse
import json
import sys
import time
import urllib.parse
import urllib.request
from pathlib import Path

FOLDER_ID = "remdex-foyer"
SETTLE_SECONDS = 90


class Fault(Exception):
    pass


def http(method, url, headers, body=None, timeout=30):
    data = None if body is None else json.dumps(body).encode()
    request = urllib.request.Request(url, data=data, method=method, headers={**headers, "Content-Type": "application/json"})
    with urllib.request.urlopen(request, timeout=timeout) as answer:
        text = answer.read().decode()
    return json.loads(text) if text.strip() else None


class Syncthing:
    def __init__(self, url, key, listen, folder):
        self.url, self.key, self.listen, self.folder = url, key, listen, Path(folder)
        self.id = None

    def call(self, method, path, body=None, **params):
        query = ("?" + urllib.parse.urlencode(params)) if params else ""
        return http(method, self.url + path + query, {"X-API-Key": self.key}, body)

    def wait_ready(self):
        deadline = time.monotonic() + 60
        while True:
            try:
                if self.call("GET", "/rest/system/ping") == {"ping": "pong"}:
                    break
            except OSError:
                pass
            if time.monotonic() > deadline:
                raise Fault(f"Syncthing at {self.url} does not answer")
            time.sleep(0.2)
        self.id = self.call("GET", "/rest/system/status")["myID"]

    def keep_to_loopback(self):
        wanted = {
            "listenAddresses": [self.listen],
            # A first call refused before the other side knew this device is tried again soon.
            "reconnectionIntervalS": 5,  # its least
            "globalAnnounceEnabled": False,
            "localAnnounceEnabled": False,
            "relaysEnabled": False,
            "natEnabled": False,
            "urAccepted": -1,
            "autoUpgradeIntervalH": 0,
            "startBrowser": False,
            "crashReportingEnabled": False,
        }
        self.call("PATCH", "/rest/config/options", wanted)
        options = self.call("GET", "/rest/config/options")
        for name, value in wanted.items():
            if options.get(name) != value:
                raise Fault(f"Syncthing option {name} is {options.get(name)!r}, not {value!r}")

    # Paused until both know each other: a call refused as coming from an unknown device is
    # tried again only after a while.
    def know(self, other):
        self.call("PUT", f"/rest/config/devices/{other.id}", {
            "deviceID": other.id, "name": other.url, "addresses": [other.listen],
            "introducer": False, "paused": True, "autoAcceptFolders": False,
        })

    def call_on(self, other):
        self.call("PATCH", f"/rest/config/devices/{other.id}", {"paused": False})

    def share_with(self, other):
        # Scans only when asked: the test says when a computer has written.
        self.call("PUT", f"/rest/config/folders/{FOLDER_ID}", {
            "id": FOLDER_ID, "label": "Remdex", "path": str(self.folder), "type": "sendreceive",
            "devices": [{"deviceID": self.id}, {"deviceID": other.id}],
            "rescanIntervalS": 3600, "fsWatcherEnabled": False, "paused": False,
        })

    def connected_to(self, other):
        connections = self.call("GET", "/rest/system/connections")["connections"]
        return connections.get(other.id, {}).get("connected", False)

    def settled_with(self, other):
        status = self.call("GET", "/rest/db/status", folder=FOLDER_ID)
        completion = self.call("GET", "/rest/db/completion", folder=FOLDER_ID, device=other.id)
        return (status["state"] == "idle" and status["needTotalItems"] == 0 and status.get("errors", 0) == 0
                and completion["completion"] == 100 and completion["needItems"] == 0)


class Bridge:
    def __init__(self, address):
        parsed = urllib.parse.urlparse(address)
        self.base = f"{parsed.scheme}://{parsed.netloc}"
        self.token = urllib.parse.parse_qs(parsed.query)["token"][0]

    def post(self, path, body):
        return http("POST", self.base + path, {"X-Remdex-Token": self.token}, body)

    def ok(self, cmd, **args):
        answer = self.post("/invoke", {"cmd": cmd, "args": args})
        if "ok" not in answer:
            raise Fault(f"{cmd}: {answer}")
        return answer["ok"]

    def at(self, stamp):
        self.post("/test/clock", {"now": stamp})

    def deadlines(self):
        return self.ok("get_snapshot")["deadlines"]

    def find(self, title):
        for d in self.deadlines():
            if d["title"] == title:
                return d
        raise Fault(f"no deadline {title!r}")

    def add(self, title, due):
        return self.ok("save_deadline", input={"kind": "autre", "title": title, "category": "maison",
                                               "dueDate": due, "reminders": [7, 1]})

    def edit(self, title, new_title):
        d = self.find(title)
        self.ok("save_deadline", input={"id": d["id"], "kind": d["kind"], "title": new_title, "category": d["category"],
                                        "dueDate": d["dueDate"], "reminders": d["reminders"]})

    def items(self):
        return sorted((d["title"], d["status"], d["dueDate"]) for d in self.deadlines())


def member_files(folder):
    """Each member's file there and its content: what both folders must agree on once settled."""
    return {p.name: p.read_bytes() for p in folder.iterdir() if p.name.startswith("remdex-") and p.name.endswith(".json")}


def settle(a, b):
    """Both scan; then wait until Syncthing reports the folder idle and complete on both sides
    and both folders hold the same member files."""
    for st in (a, b):
        st.call("POST", "/rest/db/scan", folder=FOLDER_ID)
    deadline = time.monotonic() + SETTLE_SECONDS
    while True:
        if (member_files(a.folder) == member_files(b.folder) and a.settled_with(b) and b.settled_with(a)):
            return
        if time.monotonic() > deadline:
            raise Fault("Syncthing did not settle: " + json.dumps({
                "a": a.call("GET", "/rest/db/status", folder=FOLDER_ID),
                "b": b.call("GET", "/rest/db/status", folder=FOLDER_ID),
                "files a": sorted(member_files(a.folder)), "files b": sorted(member_files(b.folder))}))
        time.sleep(0.2)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--syncthing", nargs=4, action="append", metavar=("URL", "KEY", "LISTEN", "FOLDER"), required=True)
    parser.add_argument("--bridge", action="append", required=True)
    options = parser.parse_args()
    st_a, st_b = (Syncthing(*s) for s in options.syncthing)
    pc_a, pc_b = (Bridge(address) for address in options.bridge)

    started = time.monotonic()
    for st in (st_a, st_b):
        st.wait_ready()
        st.keep_to_loopback()
    st_a.know(st_b)
    st_b.know(st_a)
    st_a.share_with(st_b)
    st_b.share_with(st_a)
    st_a.call_on(st_b)
    st_b.call_on(st_a)
    deadline = time.monotonic() + 60
    while not (st_a.connected_to(st_b) and st_b.connected_to(st_a)):
        if time.monotonic() > deadline:
            raise Fault("the two Syncthing instances did not connect")
        time.sleep(0.2)
    print(f"Syncthing connected on loopback after {time.monotonic() - started:.1f} s")

    for pc, st in ((pc_a, st_a), (pc_b, st_b)):
        pc.at("2026-03-10T09:00:00")
        pc.post("/test/folder-choice", {"path": str(st.folder)})
        if pc.ok("household_choose")["folder"] != str(st.folder):
            raise Fault("the household folder was not taken")

    def exchange():
        """Each syncs, Syncthing carries the files, each syncs again, Syncthing carries again."""
        for _ in range(2):
            for pc in (pc_a, pc_b):
                pc.ok("household_sync_now")
            settle(st_a, st_b)

    # Both add.
    pc_a.add("Assurance auto", "2026-05-01")
    pc_a.add("Taxe de circulation", "2026-06-15")
    pc_b.add("Passeport de Léa", "2026-04-20")
    pc_b.add("Entretien chaudière", "2026-09-01")
    exchange()
    if pc_a.items() != pc_b.items() or len(pc_a.items()) != 4:
        raise Fault(f"after adding: {pc_a.items()} against {pc_b.items()}")
    print("both hold the four items added on either side")

    # Both edit, complete and delete, each after having seen the other's items; one item is
    # edited on both, B's later edit wins.
    pc_a.at("2026-03-10T10:00:00")
    pc_a.edit("Passeport de Léa", "Passeport de Léa (rendez-vous pris)")
    pc_b.at("2026-03-10T10:05:00")
    pc_b.ok("complete_deadline", id=pc_b.find("Assurance auto")["id"])
    pc_b.at("2026-03-10T10:06:00")
    pc_b.ok("delete_deadline", id=pc_b.find("Taxe de circulation")["id"])
    pc_a.at("2026-03-10T10:10:00")
    pc_a.edit("Entretien chaudière", "Entretien chaudière (A)")
    pc_b.at("2026-03-10T10:20:00")
    pc_b.edit("Entretien chaudière", "Entretien chaudière (technicien jeudi)")
    pc_a.at("2026-03-10T10:30:00")
    pc_a.add("Contrôle technique", "2026-07-01")
    exchange()

    expected = [
        ("Assurance auto", "done", "2026-05-01"),
        ("Contrôle technique", "active", "2026-07-01"),
        ("Entretien chaudière (technicien jeudi)", "active", "2026-09-01"),
        ("Passeport de Léa (rendez-vous pris)", "active", "2026-04-20"),
    ]
    for name, pc in (("A", pc_a), ("B", pc_b)):
        if pc.items() != expected:
            raise Fault(f"{name} holds {pc.items()}, not {expected}")
    print("both hold the same items after edits, a completion and a deletion on either side")

    # Apart for a while (a laptop away from home): each changes things and syncs alone; the
    # files cross once the two see each other again, late.
    for st, other in ((st_a, st_b), (st_b, st_a)):
        st.call("PATCH", f"/rest/config/devices/{other.id}", {"paused": True})
    deadline = time.monotonic() + 30
    while st_a.connected_to(st_b) or st_b.connected_to(st_a):
        if time.monotonic() > deadline:
            raise Fault("the two Syncthing instances stay connected while paused")
        time.sleep(0.1)
    pc_a.at("2026-03-12T08:00:00")
    pc_a.edit("Contrôle technique", "Contrôle technique (garage Dupont)")
    pc_a.ok("household_sync_now")
    pc_b.at("2026-03-12T09:00:00")
    pc_b.edit("Contrôle technique", "Contrôle technique (garage Martin)")
    pc_b.add("Vignette autoroute", "2026-12-31")
    pc_b.ok("household_sync_now")
    pc_a.at("2026-03-12T10:00:00")
    pc_a.ok("delete_deadline", id=pc_a.find("Passeport de Léa (rendez-vous pris)")["id"])
    pc_a.ok("household_sync_now")
    for st in (st_a, st_b):
        st.call("POST", "/rest/db/scan", folder=FOLDER_ID)
    if member_files(st_a.folder) == member_files(st_b.folder):
        raise Fault("the folders agree while the two Syncthing instances are paused")
    for st, other in ((st_a, st_b), (st_b, st_a)):
        st.call("PATCH", f"/rest/config/devices/{other.id}", {"paused": False})
    deadline = time.monotonic() + 60
    while not (st_a.connected_to(st_b) and st_b.connected_to(st_a)):
        if time.monotonic() > deadline:
            raise Fault("the two Syncthing instances did not connect again")
        time.sleep(0.2)
    exchange()
    expected = [
        ("Assurance auto", "done", "2026-05-01"),
        ("Contrôle technique (garage Martin)", "active", "2026-07-01"),
        ("Entretien chaudière (technicien jeudi)", "active", "2026-09-01"),
        ("Vignette autoroute", "active", "2026-12-31"),
    ]
    for name, pc in (("A", pc_a), ("B", pc_b)):
        if pc.items() != expected:
            raise Fault(f"after being apart, {name} holds {pc.items()}, not {expected}")
    print("both hold the same items after changes made apart and delivered late")

    # Settled: one more sync changes nothing, and each sees the other as its only member.
    for pc, other in ((pc_a, "pc-b"), (pc_b, "pc-a")):
        counts = pc.ok("household_sync_now")
        if counts != {"added": 0, "updated": 0, "deleted": 0}:
            raise Fault(f"a sync after settling still changed {counts}")
        status = pc.ok("household_status")
        if status["members"] != [other] or status["skipped"]:
            raise Fault(f"household status {status}")
    # Each computer writes only its own file: a real engine makes no conflict copy of it.
    for st in (st_a, st_b):
        names = sorted(p.name for p in st.folder.iterdir() if p.name != ".stfolder")
        if len(names) != 2 or any("conflict" in n for n in names):
            raise Fault(f"unexpected files in {st.folder}: {names}")
    print(f"household through Syncthing: done in {time.monotonic() - started:.1f} s")


if __name__ == "__main__":
    try:
        main()
    except (Fault, OSError, KeyError) as fault:
        print(f"FAILED: {fault}", file=sys.stderr)
        sys.exit(1)
