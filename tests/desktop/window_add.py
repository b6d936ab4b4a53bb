"""The add form in the real window: a kind from the address saved into the core, then a photo of a
card read inside the WebKit view (the native engine first, the page's own engine when it answers
nothing) that fills the answer."""

import json
import os
import time

from harness import OUT, check, profile, wait_for
from page import INVOKE, click, past_first_run, start
from webdriver import WebDriverError

# A photographed card drawn in the page and handed to the scan's file input as a user's file would be.
PHOTO = """
const done = arguments[arguments.length - 1];
const c = document.createElement('canvas');
c.width = 1400; c.height = 900;
const g = c.getContext('2d');
g.fillStyle = '#f7f5ee'; g.fillRect(0, 0, c.width, c.height);
g.fillStyle = '#111'; g.font = '600 84px sans-serif'; g.textBaseline = 'top';
['CARTE D’IDENTITÉ', 'Délivrée le 12.07.2021', 'VALABLE JUSQU’AU', '15.07.2031'].forEach((l, i) => g.fillText(l, 80, 80 + i * 190));
c.toBlob((blob) => {
  const input = document.querySelector('input[type="file"][accept="image/*"]');
  if (!input) { done({error: 'no scan input'}); return; }
  const files = new DataTransfer();
  files.items.add(new File([blob], 'carte.png', {type: 'image/png'}));
  input.files = files.files;
  input.dispatchEvent(new Event('change', {bubbles: true}));
  done({ok: true});
}, 'image/png');
"""

TOASTS = "return Array.from(document.querySelectorAll('.toast__title')).map(e => e.textContent.trim())"


def heading(driver):
    return driver.execute("const h = document.querySelector('h1'); return h ? h.textContent.trim() : ''")


def run(peers):
    _, env = profile("add")
    driver = start(env, "add")
    if not driver:
        return
    try:
        past_first_run(driver)
        driver.call("POST", "/url", {"url": "remdex://app/ajouter?kind=ct"})
        check("add: the address opens the answer step of its kind",
              wait_for(lambda: heading(driver) == "Contrôle technique", 20), repr(heading(driver)))
        time.sleep(0.5)
        driver.screenshot(os.path.join(OUT, "window-add-answer.png"))

        check("add: save pressed", click(driver, "//aside//button[normalize-space()='Enregistrer']"))
        check("add: the done step follows", wait_for(lambda: heading(driver) == "C’est noté.", 10), repr(heading(driver)))
        snap = driver.execute_async(INVOKE, "get_snapshot", {}).get("ok", {})
        item = next((d for d in snap.get("deadlines", []) if d["kind"] == "ct"), None)
        check("add: the item is in the core’s snapshot",
              bool(item) and item["title"] == "Contrôle technique" and item["recurrenceMonths"] == 12
              and item["reminders"] == [45, 14, 3, 0] and item["dueDate"] > snap.get("today", ""),
              json.dumps(item, ensure_ascii=False)[:300])

        driver.call("POST", "/url", {"url": "remdex://app/ajouter?kind=eid"})
        check("add: a second kind from the address", wait_for(lambda: heading(driver) == "Carte d'identité (eID)", 20))
        handed = driver.execute_async(PHOTO)
        check("add: a photo handed to the scan", handed == {"ok": True}, str(handed))
        titles = wait_for(lambda: [t for t in driver.execute(TOASTS) if t in ("Date lue sur la photo ✦", "Lecture impossible", "Aucune date trouvée")],
                          120, 0.5)
        answer = driver.execute(
            "const g = document.querySelector('[role=\"group\"]');"
            "return g ? Array.from(g.querySelectorAll('select')).map(s => s.value).join('-') : ''")
        check("add: the page engine reads the photo inside the window", titles == ["Date lue sur la photo ✦"] and answer == "15-7-2031",
              f"{titles} {answer}")
        time.sleep(0.5)
        driver.screenshot(os.path.join(OUT, "window-add-scan.png"))

        # No camera on this machine: WebKit's media stream says so, and the dialog tells the user.
        check("add: the camera dialog opens", click(driver, "//button[normalize-space()='Prendre une photo']"))
        said = wait_for(lambda: driver.execute(
            "const a = document.querySelector('[role=\"dialog\"] [role=\"alert\"]'); return a ? a.textContent.trim() : ''"), 15)
        check("add: without a camera the dialog says so", said == "Aucune caméra trouvée sur cet ordinateur.", repr(said))
        driver.screenshot(os.path.join(OUT, "window-add-camera.png"))
    except WebDriverError as failure:
        check("add: the window answered every step", False, str(failure)[:300])
    finally:
        driver.quit()
