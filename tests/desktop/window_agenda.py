"""The agenda in the real window: it opens on the month view, and a day's "Ajouter ce jour-là"
leads to the add form with that date."""

from harness import check, profile, wait_for
from page import click, past_first_run, start


def run(peers):
    _, env = profile("agenda")
    driver = start(env, "agenda")
    if not driver:
        return
    try:
        past_first_run(driver)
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
