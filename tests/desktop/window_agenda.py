"""The agenda in the real window: it opens on the month view, and a day's "Ajouter ce jour-là"
leads to the add form with that date."""

import os

from harness import BINARY, OUT, check, profile, wait_for
from webdriver import Driver, WebDriverError

ELEMENT = "element-6066-11e4-a52e-4f735466cecf"


def find(driver, xpath):
    try:
        found = driver.call("POST", "/element", {"using": "xpath", "value": xpath})
        return found[ELEMENT]
    except WebDriverError:
        return None


def click(driver, xpath, timeout=10):
    def attempt():
        element = find(driver, xpath)
        if not element:
            return False
        try:
            driver.call("POST", f"/element/{element}/click", {})
            return True
        except WebDriverError:
            return False
    return bool(wait_for(attempt, timeout, 0.25))


def run(peers):
    _, env = profile("agenda")
    driver = Driver(env, os.path.join(OUT, "webdriver-agenda.log"))
    try:
        try:
            driver.start(BINARY, ["--automation"])
        except WebDriverError as failure:
            check("agenda: webdriver session on the real window", False, str(failure)[:500])
            return
        wait_for(lambda: driver.execute("return document.readyState") == "complete", 20)
        # Past the first run: its layer would cover the page.
        driver.execute_async("const done = arguments[arguments.length - 1];"
                             "window.__REMDEX__.invoke('set_setting', {key: 'onboarded', value: '1'})"
                             ".then(() => done(true), () => done(false));")
        driver.call("POST", "/refresh", {})
        wait_for(lambda: driver.execute("return document.readyState") == "complete", 20)
        driver.execute("localStorage.setItem('remdex-lang', 'fr')")
        driver.call("POST", "/url", {"url": "remdex://app/agenda"})
        shown = wait_for(lambda: driver.execute(
            "const t = document.querySelector('[role=tab][aria-selected=true]');"
            "return !!t && t.textContent.trim() === 'Mois' && document.querySelectorAll('.grid .cell').length === 42"), 20, 0.25)
        check("agenda: the window opens the agenda on the month view (42 days)", bool(shown))
        today = driver.execute("return document.querySelector('.cell--selected')?.getAttribute('data-day') || ''")
        clicked = click(driver, "//button[normalize-space(.)='Ajouter ce jour-là']")
        at = wait_for(lambda: driver.execute("return location.pathname + location.search").startswith("/ajouter"), 10, 0.25)
        address = driver.execute("return location.pathname + location.search")
        check("agenda: \"Ajouter ce jour-là\" leads to the add form with that date",
              clicked and bool(at) and bool(today) and f"date={today}" in address, f"{address} (day {today})")
    finally:
        driver.quit()
