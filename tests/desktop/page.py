"""The page inside the real window, through WebKitWebDriver: a session on a new remdex, the
bridge, elements found by XPath and clicked once they take the click, the toasts, and the
settings that keep the first run and the sharing prompt out of the way."""

import os

from harness import BINARY, OUT, check, wait_for
from webdriver import Driver, WebDriverError

ELEMENT = "element-6066-11e4-a52e-4f735466cecf"

# One command through the bridge: {ok: answer} or {error: text}.
INVOKE = ("const done = arguments[arguments.length - 1];"
          "window.__REMDEX__.invoke(arguments[0], arguments[1])"
          ".then(r => done({ok: r}), e => done({error: e instanceof Error ? e.message : String(e)}));")


def start(env, tag, binary=BINARY, session_check=None):
    """A WebDriver session on the window of a new remdex, its page loaded; None, with a failed
    check, when the session cannot start. The caller quits the driver it gets."""
    driver = Driver(env, os.path.join(OUT, f"webdriver-{tag}.log"))
    try:
        driver.start(binary, ["--automation"])
        wait_for(lambda: ready(driver), 20)
    except WebDriverError as failure:
        check(session_check or f"{tag}: webdriver session on the real window", False, str(failure)[:500])
        driver.quit()
        return None
    return driver


def ready(driver):
    """The program's page has loaded (not the blank document a new view starts with)."""
    return driver.execute("return document.readyState === 'complete' && location.protocol === 'remdex:'")


def past_splash(driver, timeout=20):
    """True once the opening splash has left the page."""
    return bool(wait_for(lambda: driver.execute("return !document.querySelector('.splash')"), timeout))


def invoke(driver, command, args=None):
    return driver.execute_async(INVOKE, command, args or {})


def past_first_run(driver, share_prompt=True):
    """The first run marked done, and with share_prompt=False the sharing prompt put off, then the
    page reloaded: their layers would cover the page."""
    driver.execute_async("const done = arguments[arguments.length - 1];"
                         "const later = arguments[0];"
                         "window.__REMDEX__.invoke('set_setting', {key: 'onboarded', value: '1'})"
                         ".then(() => later && window.__REMDEX__.invoke('set_setting',"
                         " {key: 'share_prompt_next', value: '2099-01-01'}))"
                         ".then(() => done(true), () => done(false));", not share_prompt)
    driver.call("POST", "/refresh", {})
    wait_for(lambda: ready(driver), 20)


def find(driver, xpath):
    try:
        return driver.call("POST", "/element", {"using": "xpath", "value": xpath})[ELEMENT]
    except WebDriverError:
        return None


def click(driver, xpath, timeout=10):
    """Clicks once the element is there and takes the click (a splash, a sliding sheet or a
    layer fading out may cover it at first)."""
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


def toasts(driver):
    """[(title, body)] of the toasts on screen."""
    return [tuple(t) for t in driver.execute(
        "return [...document.querySelectorAll('.toast')].map(t => [t.querySelector('.toast__title'),"
        " t.querySelector('.toast__body')].map(e => e ? e.textContent.trim() : ''))")]


def dismiss_toasts(driver):
    """Closes every toast, so that the next one is read alone."""
    driver.execute("document.querySelectorAll('.toast__close').forEach(b => b.click())")
    wait_for(lambda: not toasts(driver), 5)
