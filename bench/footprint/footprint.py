#!/usr/bin/python3
"""Measures the footprint of remdex started --hidden (see run.sh, which provides the display
and the session bus). Prints PSS per process and for the tree at each stage, and the time
from the tray's activation to the page's first paint.

Usage: footprint.py REMDEX_BINARY OUTPUT_DIR [--trace] [--starts N]
  --trace     the program and its page report their steps (REMDEX_TRACE_START): the first
              show's timeline is printed, from the click to the first paint
  --starts N  then N more fresh programs, each started --hidden and shown from the tray once:
              each one's tray-to-paint time and their median"""

import argparse
import json
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
DESKTOP = os.path.join(HERE, "..", "..", "tests", "desktop")
sys.path.insert(0, DESKTOP)
import xwin  # noqa: E402

import dbus  # noqa: E402

APP_ID = "be.remdex.Remdex"
RELEASE_MS = 3000  # stands in for the 10 minutes a hidden window keeps its view
SETTLE = 12.0      # seconds after start, as the first measurement of the issue
_ARGS = argparse.ArgumentParser()
_ARGS.add_argument("binary")
_ARGS.add_argument("out")
_ARGS.add_argument("--trace", action="store_true")
_ARGS.add_argument("--starts", type=int, default=0)
ARGS = _ARGS.parse_args()
BINARY = os.path.realpath(ARGS.binary)
OUT = os.path.abspath(ARGS.out)
STARTS_SETTLE = 5.0  # seconds hidden before each further start's click


def wait_for(predicate, timeout, step=0.05):
    end = time.time() + timeout
    while True:
        value = predicate()
        if value or time.time() >= end:
            return value
        time.sleep(step)


def children():
    """{parent pid: [child pids]} of every process."""
    tree = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat", encoding="utf-8") as f:
                stat = f.read()
        except OSError:
            continue
        ppid = int(stat[stat.rindex(")") + 2:].split()[1])
        tree.setdefault(ppid, []).append(int(entry))
    return tree


def process_tree(root):
    tree, found, todo = children(), [], [root]
    while todo:
        pid = todo.pop()
        found.append(pid)
        todo.extend(tree.get(pid, []))
    return found


def rollup(pid):
    """{Rss, Pss, Private_Clean, Private_Dirty, …} in KiB."""
    values = {}
    try:
        with open(f"/proc/{pid}/smaps_rollup", encoding="utf-8") as f:
            for line in f:
                fields = line.split()
                if len(fields) == 3 and fields[2] == "kB":
                    values[fields[0].rstrip(":")] = int(fields[1])
    except OSError:
        pass
    return values


def cpu_seconds(pids):
    """User and system time used so far by these processes."""
    ticks = os.sysconf("SC_CLK_TCK")
    total = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/stat", encoding="utf-8") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            total += int(fields[11]) + int(fields[12])
        except OSError:
            pass
    return total / ticks


def name_of(pid):
    try:
        with open(f"/proc/{pid}/comm", encoding="utf-8") as f:
            return f.read().strip()
    except OSError:
        return "?"


def measure(stage, root):
    """PSS shares every page with the other processes mapping it, so it falls when other programs
    use the same libraries; RSS and the private part (USS) are printed beside it."""
    rows = []
    for pid in process_tree(root):
        values = rollup(pid)
        if values.get("Pss"):
            rows.append((name_of(pid), pid, values))
    total = {k: sum(r[2].get(k, 0) for r in rows) / 1024 for k in ("Pss", "Rss", "Private_Clean", "Private_Dirty")}
    uss = total["Private_Clean"] + total["Private_Dirty"]
    print(f"{stage}: {total['Pss']:.1f} MiB PSS (RSS {total['Rss']:.1f}, private {uss:.1f}), {len(rows)} processes",
          flush=True)
    for name, pid, values in rows:
        private = (values.get("Private_Clean", 0) + values.get("Private_Dirty", 0)) / 1024
        print(f"    {name:<20} {pid:>7} {values['Pss'] / 1024:8.1f} MiB PSS, RSS {values.get('Rss', 0) / 1024:.1f},"
              f" private {private:.1f}", flush=True)
    return {"stage": stage, "pss_mib": round(total["Pss"], 1), "rss_mib": round(total["Rss"], 1),
            "private_mib": round(uss, 1),
            "processes": [{"name": n, "pss_mib": round(v["Pss"] / 1024, 1)} for n, _, v in rows]}


def largest_mappings(pid, count=12):
    """What a process's PSS is made of: the largest files mapped, anonymous memory as one line."""
    sizes, name = {}, "?"
    try:
        with open(f"/proc/{pid}/smaps", encoding="utf-8") as f:
            for line in f:
                fields = line.split()
                if "-" in fields[0] and len(fields) >= 5 and ":" not in fields[0]:
                    name = fields[5] if len(fields) > 5 and fields[5].startswith("/") else "anonymous, heap and stacks"
                elif fields[0] == "Pss:":
                    sizes[name] = sizes.get(name, 0) + int(fields[1])
    except OSError:
        return []
    return sorted(sizes.items(), key=lambda item: -item[1])[:count]


def show_mappings(pid):
    for path, kib in largest_mappings(pid):
        print(f"        {kib / 1024:6.1f} MiB  {path}", flush=True)


def webkit_processes(root):
    return [pid for pid in process_tree(root) if name_of(pid).startswith("WebKit")]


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


def program_env(root):
    env = dict(os.environ, HOME=root, XDG_DATA_HOME=os.path.join(root, "data"),
               XDG_CONFIG_HOME=os.path.join(root, "config"), XDG_CACHE_HOME=os.path.join(root, "cache"),
               REMDEX_SERVER_URL="http://127.0.0.1:9", NO_AT_BRIDGE="1", GDK_BACKEND="x11",
               REMDEX_VIEW_RELEASE_MS=str(RELEASE_MS))
    if ARGS.trace:
        env["REMDEX_TRACE_START"] = "1"
    return env


def print_timeline(clicked, paint_s, files):
    """The steps the program (standard error) and its page (console, on standard output) reported,
    in milliseconds from the tray's click, up to the first paint the screen showed."""
    steps = []
    for path in files:
        with open(path, encoding="utf-8", errors="replace") as f:
            for line in f:
                found = re.search(r"remdex-trace ([0-9.]+) (.*)", line)
                if found:
                    steps.append((float(found.group(1)) / 1000 - clicked, found.group(2).strip()))
    print("    timeline of the first show (ms from the click):", flush=True)
    drawn = False
    for at, step in sorted(steps):
        if at < 0 or at > paint_s + 0.5:
            continue
        if step == "window drawn":
            # The window's background once; the frames after it are the page's.
            if drawn:
                continue
            drawn = True
        print(f"        {at * 1000:7.0f}  {step}", flush=True)
    print(f"        {paint_s * 1000:7.0f}  first paint seen on the screen", flush=True)


def start_once(calls, index):
    """A fresh program started --hidden and shown once from the tray: its tray-to-paint time."""
    root = tempfile.mkdtemp(prefix="remdex-start-")
    registrations = len(calls("RegisterStatusNotifierItem"))
    app = subprocess.Popen([BINARY, "--hidden"], env=program_env(root), stdout=subprocess.DEVNULL,
                           stderr=open(os.path.join(OUT, f"start-{index}.err"), "w"))
    try:
        service = wait_for(lambda: (calls("RegisterStatusNotifierItem")[registrations:] or [{}])[-1].get("service"),
                           15)
        if not service:
            raise RuntimeError("no tray registered")
        time.sleep(STARTS_SETTLE)
        tray = dbus.SessionBus().get_object(service, "/StatusNotifierItem")
        clicked = time.time()
        tray.Activate(0, 0, dbus_interface="org.kde.StatusNotifierItem")
        window = wait_for(lambda: xwin.visible_windows("Remdex"), 10)
        if not window:
            raise RuntimeError("the window did not show")
        area = xwin.info(window[0])
        seen = wait_for(lambda: painted(area), 30, 0.02)
        paint_s = (seen or time.time()) - clicked
        load = open("/proc/loadavg", encoding="utf-8").read().split()[0]
        print(f"start {index}: tray activation to first paint {paint_s:.2f} s" + ("" if seen else " (never painted)")
              + f" (load average {load})", flush=True)
        return paint_s
    finally:
        tree = process_tree(app.pid)
        app.send_signal(signal.SIGTERM)
        try:
            app.wait(10)
        except subprocess.TimeoutExpired:
            app.kill()
        # Its WebKit processes end once they see it gone; the next start should not meet them.
        wait_for(lambda: not any(os.path.exists(f"/proc/{pid}") for pid in tree[1:]), 10, 0.1)
        wait_for(lambda: not xwin.windows_named("Remdex"), 5)
        shutil.rmtree(root, ignore_errors=True)


def main():
    os.makedirs(OUT, exist_ok=True)
    log = os.path.join(OUT, "peers.jsonl")
    open(log, "w").close()
    peers = subprocess.Popen(["/usr/bin/python3", os.path.join(DESKTOP, "peers.py"), log])
    root = tempfile.mkdtemp(prefix="remdex-footprint-")
    env = program_env(root)
    results = []
    app = None
    try:
        def calls(name):
            with open(log, encoding="utf-8") as f:
                return [e for e in (json.loads(line) for line in f if line.strip()) if e["call"] == name]

        if not wait_for(lambda: calls("ready"), 10):
            raise RuntimeError("test peers did not start")
        started = time.time()
        stdout_path, stderr_path = os.path.join(OUT, "remdex.out"), os.path.join(OUT, "remdex.err")
        app = subprocess.Popen([BINARY, "--hidden"], env=env, stdout=open(stdout_path, "w"),
                               stderr=open(stderr_path, "w"))
        service = wait_for(lambda: (calls("RegisterStatusNotifierItem") or [{}])[-1].get("service"), 15)
        if not service:
            raise RuntimeError("no tray registered")
        # After the first alert refresh (3 s after start), settled.
        wait_for(lambda: calls("LauncherEntry.Update"), 15)
        time.sleep(max(0.0, SETTLE - (time.time() - started)))
        results.append(measure("hidden, never shown", app.pid))
        print(f"    WebKit processes: {len(webkit_processes(app.pid))}; remdex's largest parts:", flush=True)
        show_mappings(app.pid)

        bus = dbus.SessionBus()
        tray = bus.get_object(service, "/StatusNotifierItem")
        cpu_before = cpu_seconds(process_tree(app.pid))
        clicked = time.time()
        tray.Activate(0, 0, dbus_interface="org.kde.StatusNotifierItem")
        window = wait_for(lambda: xwin.visible_windows("Remdex"), 10)
        if not window:
            raise RuntimeError("the window did not show")
        shown_s = time.time() - clicked
        area = xwin.info(window[0])
        first_paint = wait_for(lambda: painted(area), 30, 0.02)
        paint_s = (first_paint or time.time()) - clicked
        # On a busy machine the wall time mostly says how long the processes waited for a core.
        cpu_used = cpu_seconds(process_tree(app.pid)) - cpu_before
        load = open("/proc/loadavg", encoding="utf-8").read().split()[0]
        print(f"tray activation to first paint: {paint_s:.2f} s" + ("" if first_paint else " (never painted)") +
              f" (window mapped after {shown_s:.2f} s; {cpu_used:.2f} s of CPU used by the tree meanwhile;"
              f" load average {load})", flush=True)
        if ARGS.trace:
            print_timeline(clicked, paint_s, [stderr_path, stdout_path])
        time.sleep(5.0)
        results.append(measure("shown", app.pid))

        xwin.close_window(window[0])
        wait_for(lambda: not xwin.visible_windows("Remdex"), 10)
        wait_for(lambda: not webkit_processes(app.pid), RELEASE_MS / 1000 + 15, 0.2)
        time.sleep(3.0)
        results.append(measure("hidden again, view released", app.pid))
        print(f"    WebKit processes: {len(webkit_processes(app.pid))}; remdex's largest parts:", flush=True)
        show_mappings(app.pid)

        clicked = time.time()
        tray.Activate(0, 0, dbus_interface="org.kde.StatusNotifierItem")
        window = wait_for(lambda: xwin.visible_windows("Remdex"), 10)
        again = wait_for(lambda: painted(xwin.info(window[0])), 20, 0.02) if window else None
        print(f"tray activation to first paint after the release: {(again or time.time()) - clicked:.2f} s" +
              ("" if again else " (never painted)"), flush=True)
        tree = process_tree(app.pid)
        app.send_signal(signal.SIGTERM)
        app.wait(10)
        wait_for(lambda: not any(os.path.exists(f"/proc/{pid}") for pid in tree[1:]), 10, 0.1)
        wait_for(lambda: not xwin.windows_named("Remdex"), 5)

        starts = [paint_s] + [start_once(calls, i + 1) for i in range(ARGS.starts)]
        if ARGS.starts:
            print(f"tray activation to first paint over {len(starts)} starts: median {statistics.median(starts):.2f} s"
                  f" (" + ", ".join(f"{s:.2f}" for s in starts) + ")", flush=True)
        with open(os.path.join(OUT, "footprint.json"), "w", encoding="utf-8") as f:
            json.dump({"stages": results, "tray_to_paint_s": round(paint_s, 2), "tray_to_paint_cpu_s": round(cpu_used, 2),
                       "tray_to_paint_starts_s": [round(s, 2) for s in starts]}, f, indent=1)
    finally:
        if app and app.poll() is None:
            app.send_signal(signal.SIGTERM)
            try:
                app.wait(10)
            except subprocess.TimeoutExpired:
                app.kill()
        peers.terminate()
        peers.wait(10)
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
