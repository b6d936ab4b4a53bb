#!/usr/bin/python3
"""Measures the footprint of remdex started --hidden (see run.sh, which provides the display
and the session bus). Prints PSS per process and for the tree at each stage, the time from the
tray's activation to the page's first paint, the CPU the tree uses while nobody touches the
shown window, and the page's round trip of a snapshot of 10,000 deadlines.

PSS is counted as a plain session counts it: a page that two processes map counts half in each,
so while it is read no process of the bench maps the program's libraries. This process loads
neither GDK nor the D-Bus bindings (screen.py does the clicks and grabs, and ends before any
read), and the test peers (tray host, notification server) are stopped for each read and started
again after it.

Usage: footprint.py REMDEX_BINARY OUTPUT_DIR [--trace] [--starts N] [--no-idle] [--no-snapshot]
  --trace        the program and its page report their steps (REMDEX_TRACE_START): the first
                 show's timeline is printed, from the click to the first paint
  --starts N     then N more fresh programs, each started --hidden and shown from the tray once:
                 each one's tray-to-paint time and their median
  --no-idle      skips the idle figure (two minutes of a window nobody touches)
  --no-snapshot  skips the snapshot round trip (10,000 deadlines)"""

import argparse
import json
import os
import re
import shutil
import signal
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
DESKTOP = os.path.join(HERE, "..", "..", "tests", "desktop")
SCREEN = os.path.join(HERE, "screen.py")
sys.path.insert(0, DESKTOP)
from webdriver import Driver  # noqa: E402  (urllib only)

APP_ID = "be.remdex.Remdex"
RELEASE_MS = 3000  # stands in for the 10 minutes a hidden window keeps its view
SETTLE = 12.0      # seconds after start, as the first measurement of the issue
IDLE_S = 60.0      # seconds of a shown window nobody touches, per page
SNAPSHOT_ITEMS = 10000
_ARGS = argparse.ArgumentParser()
_ARGS.add_argument("binary")
_ARGS.add_argument("out")
_ARGS.add_argument("--trace", action="store_true")
_ARGS.add_argument("--starts", type=int, default=0)
_ARGS.add_argument("--no-idle", action="store_true")
_ARGS.add_argument("--no-snapshot", action="store_true")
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
    shared = sharers([pid for _, pid, _ in rows])
    if shared:
        print("    not a quiet machine: other processes map its libraries (" +
              ", ".join(f"{name} ×{count}" for name, count in sorted(shared.items(), key=lambda i: -i[1])[:6]) +
              "), so this PSS is lower than a plain session's", flush=True)
    return {"stage": stage, "pss_mib": round(total["Pss"], 1), "rss_mib": round(total["Rss"], 1),
            "private_mib": round(uss, 1),
            "processes": [{"name": n, "pss_mib": round(v["Pss"] / 1024, 1)} for n, _, v in rows]}


def mapped_files(pid):
    files = set()
    try:
        with open(f"/proc/{pid}/maps", encoding="utf-8") as f:
            for line in f:
                fields = line.split(maxsplit=5)
                if len(fields) == 6 and fields[5].startswith("/"):
                    files.add(fields[5].strip())
    except OSError:
        pass
    return files


# What a plain session shares with no other process: the program and its large libraries.
OWN_LIBRARIES = ("webkit2gtk", "javascriptcoregtk", "libLLVM", "libgtk-3", "libgdk-3", "/dri/", "libicu")


def sharers(tree):
    """Processes outside the tree that map the program or its large libraries (another remdex or
    WebKit program on the machine): each halves what those pages count here, so the PSS read is
    lower than on a quiet machine. {file name: count of such processes}."""
    inside = set(tree)
    ours = {path for pid in tree for path in mapped_files(pid)
            if path == BINARY or any(part in path for part in OWN_LIBRARIES)}
    found = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit() and int(entry) not in inside:
            for path in mapped_files(int(entry)) & ours:
                name = os.path.basename(path)
                found[name] = found.get(name, 0) + 1
    return found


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


def program_env(root):
    env = dict(os.environ, HOME=root, XDG_DATA_HOME=os.path.join(root, "data"),
               XDG_CONFIG_HOME=os.path.join(root, "config"), XDG_CACHE_HOME=os.path.join(root, "cache"),
               REMDEX_SERVER_URL="http://127.0.0.1:9", NO_AT_BRIDGE="1", GDK_BACKEND="x11",
               REMDEX_VIEW_RELEASE_MS=str(RELEASE_MS))
    if ARGS.trace:
        env["REMDEX_TRACE_START"] = "1"
    return env


class Peers:
    """The tray host and the notification server of the desktop tests, which the program talks to.
    They map GLib and the D-Bus library as the program does, so they are stopped while its memory
    is read (quiet), and started again after it."""

    def __init__(self):
        self.log = os.path.join(OUT, "peers.jsonl")
        open(self.log, "w").close()
        self.process = None
        self.start()

    def start(self):
        ready = len(self.calls("ready"))
        self.process = subprocess.Popen(["/usr/bin/python3", os.path.join(DESKTOP, "peers.py"), self.log])
        if not wait_for(lambda: len(self.calls("ready")) > ready, 10):
            raise RuntimeError("test peers did not start")

    def stop(self):
        self.process.terminate()
        self.process.wait(10)

    def calls(self, name):
        with open(self.log, encoding="utf-8") as f:
            return [e for e in (json.loads(line) for line in f if line.strip()) if e["call"] == name]

    def quiet(self, read):
        self.stop()
        try:
            return read()
        finally:
            self.start()


def screen(*args):
    return subprocess.run(["/usr/bin/python3", SCREEN, *args], capture_output=True, text=True, check=True).stdout


def visible_windows():
    return int(screen("visible").strip() or 0)


def close_windows():
    screen("close")
    wait_for(lambda: visible_windows() == 0, 10, 0.2)


def show_from_tray(service):
    """The tray's click through screen.py: {clicked, mapped_s, painted_s} (None where it never came)."""
    helper = subprocess.Popen(["/usr/bin/python3", SCREEN, "show", service], stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE, text=True)
    try:
        if helper.stdout.readline().strip() != "ready":
            raise RuntimeError("screen.py did not start")
        helper.stdin.write("go\n")
        helper.stdin.flush()
        return json.loads(helper.stdout.readline())
    finally:
        helper.wait(40)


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


def end_program(app):
    tree = process_tree(app.pid)
    app.send_signal(signal.SIGTERM)
    try:
        app.wait(10)
    except subprocess.TimeoutExpired:
        app.kill()
        app.wait()
    # Its other processes end once they see it gone; the next start should not meet them.
    wait_for(lambda: not any(os.path.exists(f"/proc/{pid}") for pid in tree[1:]), 10, 0.1)
    wait_for(lambda: visible_windows() == 0, 5, 0.2)


def start_once(peers, index):
    """A fresh program started --hidden and shown once from the tray: its tray-to-paint time."""
    root = tempfile.mkdtemp(prefix="remdex-start-")
    registrations = len(peers.calls("RegisterStatusNotifierItem"))
    app = subprocess.Popen([BINARY, "--hidden"], env=program_env(root), stdout=subprocess.DEVNULL,
                           stderr=open(os.path.join(OUT, f"start-{index}.err"), "w"))
    try:
        service = wait_for(lambda: (peers.calls("RegisterStatusNotifierItem")[registrations:] or [{}])[-1]
                           .get("service"), 15)
        if not service:
            raise RuntimeError("no tray registered")
        time.sleep(STARTS_SETTLE)
        shown = show_from_tray(service)
        if shown["mapped_s"] is None:
            raise RuntimeError("the window did not show")
        paint_s = shown["painted_s"] or 30.0
        load = open("/proc/loadavg", encoding="utf-8").read().split()[0]
        print(f"start {index}: tray activation to first paint {paint_s:.2f} s" +
              ("" if shown["painted_s"] else " (never painted)") + f" (load average {load})", flush=True)
        return paint_s
    finally:
        end_program(app)
        shutil.rmtree(root, ignore_errors=True)


def program_tree(driver):
    """Every process the driven program runs (WebKitWebDriver itself left out)."""
    return [pid for pid in process_tree(driver.process.pid) if pid != driver.process.pid]


def driven(env, tag):
    driver = Driver(env, os.path.join(OUT, f"webdriver-{tag}.log"))
    driver.start(BINARY, ["--automation"])
    wait_for(lambda: driver.execute("return document.readyState === 'complete' && location.protocol === 'remdex:'"), 30, 0.2)
    return driver


INVOKE = ("const done = arguments[arguments.length - 1];"
          "window.__REMDEX__.invoke(arguments[0], arguments[1])"
          ".then(r => done({ok: r}), e => done({error: e instanceof Error ? e.message : String(e)}));")


def idle_figures():
    """CPU seconds the whole tree uses in IDLE_S while the window shows the home page, then the
    agenda, nobody touching it (driven through WebDriver to reach the agenda, then left alone)."""
    root = tempfile.mkdtemp(prefix="remdex-idle-")
    env = program_env(root)
    driver = driven(env, "idle")
    figures = {}
    try:
        driver.execute_async(INVOKE, "set_setting", {"key": "onboarded", "value": "1"})
        driver.execute_async(INVOKE, "set_setting", {"key": "share_prompt_next", "value": "2099-01-01"})
        driver.call("POST", "/refresh", {})
        wait_for(lambda: driver.execute("return document.readyState === 'complete' && location.protocol === 'remdex:'"), 30, 0.2)
        for page in ("home", "agenda"):
            if page == "agenda":
                link = driver.call("POST", "/element", {
                    "using": "xpath",
                    "value": "//nav[@aria-label='Menu principal']//a[.//span[normalize-space()='Agenda']]"})
                driver.call("POST", f"/element/{next(iter(link.values()))}/click", {})
                if not wait_for(lambda: driver.execute("return location.pathname") == "/agenda", 10, 0.2):
                    raise RuntimeError("the agenda did not open")
            # What the page does once, as it opens, is not its rest.
            time.sleep(5.0)
            tree = program_tree(driver)
            before = {pid: cpu_seconds([pid]) for pid in tree}
            time.sleep(IDLE_S)
            # A process started meanwhile counts from nothing.
            used = {pid: cpu_seconds([pid]) - before.get(pid, 0.0) for pid in program_tree(driver)}
            total = sum(used.values())
            figures[page] = round(total, 2)
            print(f"idle, window shown on the {page} page: {total:.2f} s of CPU in {IDLE_S:.0f} s (" +
                  ", ".join(f"{name_of(pid)} {seconds:.2f}" for pid, seconds in used.items()) + ")", flush=True)
    finally:
        driver.quit()
        shutil.rmtree(root, ignore_errors=True)
    return figures


def snapshot_round_trip():
    """The page's get_snapshot of SNAPSHOT_ITEMS deadlines, from invoke to its answer: median of 15."""
    root = tempfile.mkdtemp(prefix="remdex-snapshot-")
    env = program_env(root)
    try:
        # A first run makes the database; the deadlines go straight into it while no program runs.
        driver = driven(env, "snapshot-seed")
        driver.execute_async(INVOKE, "set_setting", {"key": "onboarded", "value": "1"})
        driver.execute_async(INVOKE, "set_setting", {"key": "share_prompt_next", "value": "2099-01-01"})
        driver.quit()
        db_path = os.path.join(root, "data", APP_ID, "remdex.db")
        wait_for(lambda: os.path.exists(db_path), 5)
        with sqlite3.connect(db_path) as db:
            db.executemany(
                "INSERT INTO deadlines (kind, title, category, due_date, reminders, created_at, updated_at, uid)"
                " VALUES ('autre', ?, 'maison', ?, '[7]', '2026-01-01T00:00:00', '2026-01-01T00:00:00', ?)",
                [(f"Entrée {i}", f"{2026 + i % 3}-{1 + i % 12:02d}-{1 + i % 28:02d}", f"bench-{i}")
                 for i in range(SNAPSHOT_ITEMS)])
        driver = driven(env, "snapshot")
        try:
            times = driver.execute_async(
                "const done = arguments[arguments.length - 1]; const times = [];"
                "(async () => { for (let i = 0; i < 16; i++) {"
                " const t = performance.now(); const s = await window.__REMDEX__.invoke('get_snapshot', {});"
                " if (s.deadlines.length !== arguments[0]) throw new Error('snapshot of ' + s.deadlines.length);"
                " times.push(performance.now() - t); } })().then(() => done(times), e => done(String(e)));",
                SNAPSHOT_ITEMS)
        finally:
            driver.quit()
        if not isinstance(times, list):
            raise RuntimeError(f"snapshot round trip: {times}")
        median = statistics.median(times[1:])
        print(f"get_snapshot of {SNAPSHOT_ITEMS} deadlines from the page: median {median:.1f} ms"
              f" (" + ", ".join(f"{t:.0f}" for t in times[1:]) + ")", flush=True)
        return round(median, 1)
    finally:
        shutil.rmtree(root, ignore_errors=True)


def main():
    os.makedirs(OUT, exist_ok=True)
    peers = Peers()
    root = tempfile.mkdtemp(prefix="remdex-footprint-")
    env = program_env(root)
    results = []
    summary = {}
    app = None
    try:
        started = time.time()
        stdout_path, stderr_path = os.path.join(OUT, "remdex.out"), os.path.join(OUT, "remdex.err")
        app = subprocess.Popen([BINARY, "--hidden"], env=env, stdout=open(stdout_path, "w"),
                               stderr=open(stderr_path, "w"))
        service = wait_for(lambda: (peers.calls("RegisterStatusNotifierItem") or [{}])[-1].get("service"), 15)
        if not service:
            raise RuntimeError("no tray registered")
        # After the first alert refresh (3 s after start), settled.
        wait_for(lambda: peers.calls("LauncherEntry.Update"), 15)
        time.sleep(max(0.0, SETTLE - (time.time() - started)))

        def read_hidden(stage):
            results.append(measure(stage, app.pid))
            print(f"    WebKit processes: {len(webkit_processes(app.pid))}; remdex's largest parts:", flush=True)
            show_mappings(app.pid)

        peers.quiet(lambda: read_hidden("hidden, never shown"))

        cpu_before = cpu_seconds(process_tree(app.pid))
        shown = show_from_tray(service)
        if shown["mapped_s"] is None:
            raise RuntimeError("the window did not show")
        paint_s = shown["painted_s"] or 30.0
        # On a busy machine the wall time mostly says how long the processes waited for a core.
        cpu_used = cpu_seconds(process_tree(app.pid)) - cpu_before
        load = open("/proc/loadavg", encoding="utf-8").read().split()[0]
        print(f"tray activation to first paint: {paint_s:.2f} s" + ("" if shown["painted_s"] else " (never painted)") +
              f" (window mapped after {shown['mapped_s']:.2f} s; {cpu_used:.2f} s of CPU used by the tree meanwhile;"
              f" load average {load})", flush=True)
        if ARGS.trace:
            print_timeline(shown["clicked"], paint_s, [stderr_path, stdout_path])
        time.sleep(5.0)
        peers.quiet(lambda: results.append(measure("shown", app.pid)))
        if not ARGS.no_idle:
            # The same rest, in a window no driver holds: what the home page costs on its own.
            tree = process_tree(app.pid)
            before = cpu_seconds(tree)
            time.sleep(IDLE_S)
            summary["idle_cpu_tray_home_s"] = round(cpu_seconds(process_tree(app.pid)) - before, 2)
            print(f"idle, window shown from the tray on the home page: {summary['idle_cpu_tray_home_s']:.2f} s of CPU"
                  f" in {IDLE_S:.0f} s", flush=True)

        close_windows()
        wait_for(lambda: not webkit_processes(app.pid), RELEASE_MS / 1000 + 15, 0.2)
        time.sleep(3.0)
        peers.quiet(lambda: read_hidden("hidden again, view released"))

        again = show_from_tray(service)
        print(f"tray activation to first paint after the release: {again['painted_s'] or 30.0:.2f} s" +
              ("" if again["painted_s"] else " (never painted)"), flush=True)
        end_program(app)

        starts = [paint_s] + [start_once(peers, i + 1) for i in range(ARGS.starts)]
        if ARGS.starts:
            print(f"tray activation to first paint over {len(starts)} starts: median {statistics.median(starts):.2f} s"
                  f" (" + ", ".join(f"{s:.2f}" for s in starts) + ")", flush=True)
        summary.update({"stages": results, "tray_to_paint_s": round(paint_s, 2),
                        "tray_to_paint_cpu_s": round(cpu_used, 2),
                        "tray_to_paint_starts_s": [round(s, 2) for s in starts]})
        if not ARGS.no_idle:
            summary["idle_cpu_s"] = idle_figures()
        if not ARGS.no_snapshot:
            summary["snapshot_round_trip_ms"] = snapshot_round_trip()
        with open(os.path.join(OUT, "footprint.json"), "w", encoding="utf-8") as f:
            json.dump(summary, f, indent=1)
    finally:
        if app and app.poll() is None:
            app.send_signal(signal.SIGTERM)
            try:
                app.wait(10)
            except subprocess.TimeoutExpired:
                app.kill()
        peers.stop()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
