#!/usr/bin/python3
"""Starts a program unpacked from the package (under X, with a session bus) and asks it
app_info through its own page: the version and the "installer" kind.

Usage: installed_program.py PROGRAM VERSION WORK_DIR"""

import os
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "desktop"))
from webdriver import Driver  # noqa: E402

program, version, work = sys.argv[1:4]
os.makedirs(work, exist_ok=True)
home = tempfile.mkdtemp(prefix="remdex-package-", dir=work)
env = dict(os.environ, HOME=home, XDG_DATA_HOME=os.path.join(home, "data"), XDG_CONFIG_HOME=os.path.join(home, "config"),
           XDG_CACHE_HOME=os.path.join(home, "cache"), REMDEX_SERVER_URL="http://127.0.0.1:9", NO_AT_BRIDGE="1",
           GDK_BACKEND="x11")
driver = Driver(env, os.path.join(work, "webdriver.log"))
try:
    driver.start(program, ["--automation"])
    deadline = time.time() + 20
    while driver.execute("return document.readyState") != "complete" and time.time() < deadline:
        time.sleep(0.1)
    info = driver.execute_async(
        "const done = arguments[arguments.length - 1];"
        "window.__REMDEX__.invoke('app_info').then(r => done({ok: r}), e => done({error: String(e)}));")
    print(info)
    ok = info.get("ok", {}).get("installKind") == "installer" and info["ok"].get("version") == version
    # The package's desktop entry names the program; no entry of the user's may hide it.
    own_entry = os.path.join(env["XDG_DATA_HOME"], "applications", "be.remdex.Remdex.desktop")
    if os.path.exists(own_entry):
        print(f"{own_entry} hides the package's desktop entry")
        ok = False
    sys.exit(0 if ok else 1)
finally:
    driver.quit()
