"""The detail sheet in the real window: open it from its row, edit and save, attach a small PDF
through the page and preview it inside the WebKit view, with the two fonts loaded."""

import json
import os
import time

from harness import OUT, check, profile, wait_for
from page import INVOKE, click, find, past_first_run, start
from webdriver import WebDriverError

# A one-page PDF (with its cross-reference table), handed to the page's file input as a user's file would be.
ATTACH = """
const done = arguments[arguments.length - 1];
const stream = 'BT /F1 28 Tf 60 160 Td (Facture) Tj ET';
const objs = ['<</Type/Catalog/Pages 2 0 R>>', '<</Type/Pages/Kids[3 0 R]/Count 1>>',
  '<</Type/Page/Parent 2 0 R/MediaBox[0 0 420 300]/Contents 4 0 R/Resources<</Font<</F1 5 0 R>>>>>>',
  '<</Length ' + stream.length + '>>\\nstream\\n' + stream + '\\nendstream',
  '<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>'];
let pdf = '%PDF-1.4\\n';
const at = [];
objs.forEach((o, i) => { at.push(pdf.length); pdf += (i + 1) + ' 0 obj\\n' + o + '\\nendobj\\n'; });
const xref = pdf.length;
pdf += 'xref\\n0 6\\n0000000000 65535 f \\n' + at.map(o => String(o).padStart(10, '0') + ' 00000 n \\n').join('');
pdf += 'trailer\\n<</Size 6/Root 1 0 R>>\\nstartxref\\n' + xref + '\\n%%EOF\\n';
const input = document.querySelector('[role="dialog"] section[aria-label="Documents"] input[type="file"]');
if (!input) { done({error: 'no file input'}); return; }
const files = new DataTransfer();
files.items.add(new File([pdf], 'facture.pdf', {type: 'application/pdf'}));
input.files = files.files;
input.dispatchEvent(new Event('change', {bubbles: true}));
done({ok: true});
"""


def snapshot_item(driver, title):
    snap = driver.execute_async(INVOKE, "get_snapshot", {})
    return next((d for d in snap.get("ok", {}).get("deadlines", []) if d["title"] == title), None)


def run(peers):
    _, env = profile("sheet")
    driver = start(env, "sheet")
    if not driver:
        return
    try:
        # No sharing prompt once the sheet closes: its layer would cover the page.
        past_first_run(driver, share_prompt=False)
        saved = driver.execute_async(INVOKE, "save_deadline", {"input": {
            "kind": "assurance-habitation", "title": "Assurance habitation", "category": "maison",
            "dueDate": time.strftime("%Y-%m-%d", time.localtime(time.time() + 20 * 86400)),
            "recurrenceMonths": 12, "reminders": [30, 7]}})
        check("sheet: a deadline saved through the bridge", isinstance(saved.get("ok"), dict), str(saved)[:300])
        # Rows are opened from the list page, which lists every item.
        driver.call("POST", "/url", {"url": "remdex://app/echeances"})

        row = "//main//button[.//span[normalize-space()='Assurance habitation']]"
        check("sheet: its row is listed", bool(wait_for(lambda: find(driver, row), 20)))
        fonts = driver.execute_async(
            "const done = arguments[arguments.length - 1];"
            "document.fonts.ready.then(() => done([document.fonts.check('600 16px \"Cormorant Garamond\"'),"
            " document.fonts.check('400 16px Inter'),"
            " getComputedStyle(document.querySelector('h1')).fontFamily]));")
        check("sheet: both fonts are loaded when the page shows", fonts[:2] == [True, True], str(fonts))

        check("sheet: the row takes the click", click(driver, row))
        dialog = wait_for(lambda: find(driver, "//*[@role='dialog' and .//h2[normalize-space()='Assurance habitation']]"), 10)
        check("sheet: a click on the row opens the sheet", bool(dialog))
        inside = driver.execute("return !!document.activeElement.closest('[role=\"dialog\"]')")
        check("sheet: focus moves into the sheet", inside is True)
        time.sleep(1)
        driver.screenshot(os.path.join(OUT, "window-sheet.png"))

        check("sheet: edit mode opens", click(driver, "//*[@role='dialog']//button[normalize-space()='Modifier']"))
        name = wait_for(lambda: find(driver, "//*[@role='dialog']//label[normalize-space()='Nom']/following-sibling::input"), 10)
        if check("sheet: edit mode shows the name field", bool(name)):
            driver.call("POST", f"/element/{name}/clear", {})
            driver.call("POST", f"/element/{name}/value", {"text": "Assurance habitation — maison"})
            check("sheet: save pressed", click(driver, "//*[@role='dialog']//button[normalize-space()='Enregistrer']"))
            renamed = wait_for(lambda: snapshot_item(driver, "Assurance habitation — maison"), 10)
            check("sheet: the edit is saved in the core", bool(renamed) and renamed["recurrenceMonths"] == 12,
                  json.dumps(renamed, ensure_ascii=False)[:300])
            toast = wait_for(lambda: find(driver, "//*[@role='status']//*[normalize-space()='Modifications enregistrées']"), 5)
            check("sheet: the save is confirmed by its toast", bool(toast))

        attached = driver.execute_async(ATTACH)
        item = wait_for(lambda: (lambda d: d if d and d["attachments"] == 1 else None)(
            snapshot_item(driver, "Assurance habitation — maison")), 10)
        check("sheet: a PDF chosen in the page is attached", attached == {"ok": True} and bool(item), str(attached))
        opened = click(driver, "//*[@role='dialog']//section[@aria-label='Documents']//button[.//span[normalize-space()='facture.pdf']]")
        frame = wait_for(lambda: find(driver, "//*[@role='dialog' and .//h2[normalize-space()='facture.pdf']]//iframe"), 10)
        check("sheet: the PDF preview opens inside the window", opened and bool(frame))
        if frame:
            shown = driver.execute_async(
                "const done = arguments[arguments.length - 1];"
                "const f = document.querySelector('iframe');"
                "fetch(f.src).then(r => r.blob()).then(b => done({src: f.src.slice(0, 5), type: b.type, size: b.size}),"
                " e => done({error: String(e)}));")
            check("sheet: the preview reads the PDF from an object address",
                  shown.get("src") == "blob:" and shown.get("type") == "application/pdf" and shown.get("size", 0) > 100,
                  str(shown))
            time.sleep(1.5)
            png = driver.screenshot(os.path.join(OUT, "window-sheet-preview.png"))
            check("sheet: screenshot of the preview (window-sheet-preview.png)", png[:4] == b"\x89PNG")
        opener = find(driver, "//*[@role='dialog']//button[normalize-space()='Ouvrir avec l’application']")
        check("sheet: the preview offers the application inside the window", bool(opener))

        def escape():
            driver.call("POST", "/actions", {"actions": [{"type": "key", "id": "keys", "actions": [
                {"type": "keyDown", "value": "\ue00c"}, {"type": "keyUp", "value": "\ue00c"}]}]})

        # Dialogs on screen: other layers of the frame may keep theirs in the page, out of sight.
        dialogs = ("return [...document.querySelectorAll('[role=\"dialog\"]')]"
                   ".filter((d) => d.getClientRects().length > 0).length")
        escape()
        check("sheet: Escape closes the preview first", wait_for(lambda: driver.execute(dialogs) == 1, 5))
        escape()
        check("sheet: a second Escape closes the sheet", wait_for(lambda: driver.execute(dialogs) == 0, 5),
              driver.execute("return [...document.querySelectorAll('[role=\"dialog\"]')]"
                             ".map((d) => (d.getAttribute('aria-label') || d.className) + ':' + d.getClientRects().length).join(', ')"))
        back = driver.execute("return document.activeElement ? document.activeElement.textContent : ''")
        check("sheet: focus is back on its row", "Assurance habitation" in (back or ""), repr(back)[:120])
    except WebDriverError as failure:
        check("sheet: the window answered every step", False, str(failure)[:300])
    finally:
        driver.quit()
