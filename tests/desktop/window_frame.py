"""The frame in the real window: every page reached through the side bar, and the update banner
driven by a real offer of remdex-server on loopback (release notes, "Plus tard")."""

import json
import os
import re
import subprocess
import tempfile
import time

from harness import BINARY, OUT, check, profile, wait_for
from page import click, find, past_first_run, start
from webdriver import WebDriverError

SERVER = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(BINARY))), "server", "remdex-server")

PAGES = [
    ("Accueil", "/", None),
    ("Agenda", "/agenda", None),  # its heading is the month shown
    ("Budget", "/budget", "Ce que vous coûtent vos échéances"),
    ("Mes échéances", "/echeances", "Mes échéances"),
    ("Historique", "/historique", "Historique"),
    ("Réglages", "/reglages", "Réglages"),
]

NOTES = "## Nouveautés\n- Rappels plus précis\n"


def releases():
    """One offer, 1.4.0, for both segments; its package is a placeholder (never installed here)."""
    root = tempfile.mkdtemp(prefix="remdex-desktop-releases-")
    for segment in ("linux", "linux-portable"):
        folder = os.path.join(root, segment, os.uname().machine, "1.4.0")
        os.makedirs(folder)
        with open(os.path.join(folder, "release.json"), "w", encoding="utf-8") as out:
            json.dump({"file": "remdex.deb", "notes": NOTES}, out)
        with open(os.path.join(folder, "remdex.deb"), "w") as out:
            out.write("not a package")
        with open(os.path.join(folder, "remdex.deb.minisig"), "w") as out:
            out.write("untrusted comment: placeholder\nRWQ=\n")
    return root


def start_server(root):
    data = tempfile.mkdtemp(prefix="remdex-desktop-server-")
    process = subprocess.Popen([SERVER, "--data-dir", data, "--listen", "127.0.0.1:0", "--releases", root],
                               stdout=subprocess.PIPE, stderr=open(os.path.join(OUT, "frame-server.err"), "w"),
                               text=True)
    line = process.stdout.readline()
    match = re.search(r"listening on (\S+)", line)
    return process, (match.group(1) if match else None)


def navigation(driver):
    side = "//nav[@aria-label='Menu principal']"
    reached = []
    for label, path, title in PAGES:
        link = f"{side}//a[.//span[normalize-space()='{label}']]"
        if not click(driver, link, 15):
            check(f"frame: the side bar’s entry “{label}” takes the click", False)
            continue
        at = wait_for(lambda: driver.execute("return location.pathname") == path, 5)
        heading = driver.execute("const h = document.querySelector('main h1');"
                                 "return h ? h.textContent.replace(/\\s+/g, ' ').trim() : null")
        current = driver.execute("const a = document.querySelector('nav[aria-label=\"Menu principal\"] [aria-current=page]');"
                                 "return a ? a.textContent.trim() : null")
        ok = bool(at) and (title is None or heading == title) and (current or "").startswith(label)
        if ok:
            reached.append(label)
        else:
            check(f"frame: “{label}” opens {path}", False, f"path ok={bool(at)} h1={heading!r} current={current!r}")
    check("frame: every side-bar entry opens its page in the window and is marked current",
          len(reached) == len(PAGES), ", ".join(reached))
    driver.screenshot(os.path.join(OUT, "window-frame-settings.png"))
    click(driver, f"{side}//a[.//span[normalize-space()='Accueil']]")


def banner(driver):
    region = "//section[@aria-label='Mise à jour']"
    shown = wait_for(lambda: find(driver, region), 30, 0.5)
    if not check("frame: the update banner shows the server’s offer", bool(shown)):
        return
    text = driver.execute("return document.querySelector('section[aria-label=\"Mise à jour\"]').textContent"
                          ".replace(/\\s+/g, ' ')")
    check("frame: the banner reads “Remdex 1.4.0 est disponible”", "Remdex 1.4.0 est disponible" in (text or ""), text)
    check("frame: the notes open", click(driver, f"{region}//button[normalize-space()='Voir les nouveautés']"))
    lines = driver.execute("return [...document.querySelectorAll('.update__notes p')].map(p => p.textContent.trim())")
    check("frame: the notes show their heading and bullet", lines == ["Nouveautés", "• Rappels plus précis"], str(lines))
    time.sleep(0.5)
    driver.screenshot(os.path.join(OUT, "window-frame-update.png"))
    check("frame: “Plus tard” pressed", click(driver, f"{region}//button[normalize-space()='Plus tard']"))
    check("frame: “Plus tard” hides the banner", bool(wait_for(lambda: not find(driver, region), 5)))


def run(peers):
    if not os.access(SERVER, os.X_OK):
        check("frame: remdex-server built beside the program", False, SERVER)
        return
    server, url = start_server(releases())
    try:
        if not check("frame: remdex-server listens on loopback", bool(url)):
            return
        _, env = profile("frame")
        env["REMDEX_SERVER_URL"] = url
        driver = start(env, "frame")
        if not driver:
            return
        try:
            # The first-run flow stays out of the way: this check is about the frame.
            past_first_run(driver)
            navigation(driver)
            banner(driver)
        except WebDriverError as failure:
            check("frame: the window answered every step", False, str(failure)[:300])
        finally:
            driver.quit()
    finally:
        server.terminate()
        server.wait(10)
