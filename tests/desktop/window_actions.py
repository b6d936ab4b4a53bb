"""Reminders you can act on, in the real window: the buttons of a notification where the
server offers actions ("C’est fait", "Ouvrir"), a click on its body, the grouped
notification's "Ouvrir", nothing more without the capability, and the refresh on waking
from sleep (a fake logind on a private system bus)."""

import time

import page
import xwin
from harness import PrivateSystemBus, check, invoke_notification_action, profile, set_notification_capabilities, wait_for

# Everything that may differ between two deadlines completed the same way.
OWN = {"id", "title", "uid", "createdAt", "updatedAt", "completedAt", "deadlineId", "doneAt"}


def same_but_own(a, b):
    return {k: v for k, v in a.items() if k not in OWN} == {k: v for k, v in b.items() if k not in OWN}


def run(peers):
    _, env = profile("actions")
    system = PrivateSystemBus()
    env["DBUS_SYSTEM_BUS_ADDRESS"] = system.address
    driver = page.start(env, "actions", session_check="actions: webdriver session")
    if not driver:
        system.stop()
        return
    try:
        driver.execute("window.__opened = []; window.__counts = [];"
                       "window.__REMDEX__.listen('open-deadline', p => window.__opened.push(p));"
                       "window.__REMDEX__.listen('alerts-updated', p => window.__counts.push(p));")

        def invoke(cmd, args=None):
            return page.invoke(driver, cmd, args)

        def save(title, months=None):
            tomorrow = time.strftime("%Y-%m-%d", time.localtime(time.time() + 86400))
            fields = {"kind": "facture", "title": title, "category": "maison", "dueDate": tomorrow, "reminders": [1]}
            if months:
                fields["recurrenceMonths"] = months
            saved = invoke("save_deadline", {"input": fields})
            return saved.get("ok", {}).get("id")

        def notified(summary, since):
            return wait_for(lambda: [n for n in peers.calls("Notify")[since:] if n["summary"] == summary], 15)

        # Day reminders at any hour of the test run.
        invoke("set_setting", {"key": "notify_hour", "value": "0"})

        # One deadline: its two buttons and the body.
        since = len(peers.calls("Notify"))
        first = save("Facture d’eau", 12)
        notes = notified("Facture d’eau", since)
        if not check("actions: a reminder is shown", bool(first) and bool(notes), str(peers.calls("Notify")[-2:])):
            return
        note = notes[0]
        check("actions: one deadline carries “C’est fait”, “Ouvrir” and the body click",
              note["actions"] == [f"complete:{first}", "C’est fait", f"open:{first}", "Ouvrir", "default", ""],
              str(note["actions"]))

        windows = xwin.visible_windows("Remdex")
        for window in windows:
            xwin.close_window(window)
        wait_for(lambda: not xwin.visible_windows("Remdex"), 10)
        invoke_notification_action(note["id"], "default")
        check("actions: a click on the body shows the window", bool(wait_for(lambda: xwin.visible_windows("Remdex"), 10)))
        opened = wait_for(lambda: driver.execute("return window.__opened"), 10)
        check("actions: the page is asked to open that deadline", opened == [{"id": first}], str(opened))

        # "C’est fait" completes as complete_deadline does, and the counts follow.
        twin = save("Facture d’eau bis", 12)
        since = len(peers.calls("Notify"))
        second = save("Facture de gaz", 12)
        notes = notified("Facture de gaz", since)
        if check("actions: a second reminder", bool(notes) and bool(twin)):
            by_command = invoke("complete_deadline", {"id": twin})
            # The command's own refresh first, so that only the action's is counted below.
            counts = wait_for(lambda: driver.execute("return window.__counts"), 10)
            time.sleep(1.0)
            counts_before = len(driver.execute("return window.__counts"))
            invoke_notification_action(notes[0]["id"], f"complete:{second}")

            def completed():
                snapshot = invoke("get_snapshot").get("ok", {})
                ours = {d["id"]: d for d in snapshot.get("deadlines", [])}
                history = {h["deadlineId"]: h for h in snapshot.get("history", [])}
                done = second in history and twin in history and ours[second]["dueDate"] != ours[first]["dueDate"]
                return (ours, history) if done else None

            found = wait_for(completed, 10)
            if check("actions: “C’est fait” completed the deadline", bool(found) and "ok" in by_command,
                     str(invoke("get_snapshot").get("ok", {}).get("history"))[:400]):
                ours, history = found
                check("actions: the same change as complete_deadline (roll-forward and history)",
                      same_but_own(ours[second], ours[twin]) and same_but_own(history[second], history[twin]),
                      f"{ours[second]} / {ours[twin]}")
            counts = wait_for(lambda: driver.execute("return window.__counts")[counts_before:], 10)
            check("actions: the counts are refreshed after the completion", bool(counts), str(counts))

        # Four reminders in one refresh: one grouped notification, whose only button opens the list.
        invoke("set_setting", {"key": "notifications", "value": "0"})
        for title in ("Assurance auto", "Taxe voirie", "Abonnement train", "Contrôle chaudière"):
            save(title)
        time.sleep(1.0)
        since = len(peers.calls("Notify"))
        invoke("set_setting", {"key": "notifications", "value": "1"})
        grouped = notified("4 échéances demandent votre attention", since)
        if check("actions: a grouped notification", bool(grouped), str(peers.calls("Notify")[since:])):
            check("actions: the grouped one only has “Ouvrir” (the list)",
                  grouped[0]["actions"] == ["open-list", "Ouvrir", "default", ""], str(grouped[0]["actions"]))
            before = len(driver.execute("return window.__opened"))
            invoke_notification_action(grouped[0]["id"], "open-list")
            opened = wait_for(lambda: driver.execute("return window.__opened")[before:], 10)
            check("actions: “Ouvrir” of the grouped one opens the list", opened == [{"id": None}], str(opened))

        # The buttons speak the user's language.
        invoke("set_setting", {"key": "lang", "value": "nl"})
        since = len(peers.calls("Notify"))
        dutch = save("Rijbewijs")
        notes = notified("Rijbewijs", since)
        check("actions: Dutch buttons", bool(notes) and notes[0]["actions"][1::2] == ["Gedaan", "Openen", ""],
              str(notes[:1]))
        invoke("set_setting", {"key": "lang", "value": "fr"})
        if notes:
            # Only the keys sent with a notification count: another deadline's key is ignored.
            history = len(invoke("get_snapshot").get("ok", {}).get("history", []))
            invoke_notification_action(notes[0]["id"], f"complete:{first}")
            time.sleep(1.0)
            after = invoke("get_snapshot").get("ok", {})
            check("actions: a key not sent with the notification does nothing",
                  len(after.get("history", [])) == history and dutch in [d["id"] for d in after.get("deadlines", [])],
                  f"{history} -> {len(after.get('history', []))}")

        # Without the capability, the notification goes out as before.
        set_notification_capabilities(["body"])
        since = len(peers.calls("Notify"))
        save("Passeport")
        notes = notified("Passeport", since)
        check("actions: none without the server's actions capability", bool(notes) and notes[0]["actions"] == [],
              str(notes[:1]))
        set_notification_capabilities(["actions", "body"])

        # Waking from sleep runs one refresh at once (each refresh sets the launcher count).
        def settled():
            before = len(peers.calls("LauncherEntry.Update"))
            time.sleep(2.0)
            return len(peers.calls("LauncherEntry.Update")) == before
        wait_for(settled, 20, 0)
        updates = len(peers.calls("LauncherEntry.Update"))
        system.sleep(True)
        time.sleep(1.0)
        check("wake: going to sleep refreshes nothing", len(peers.calls("LauncherEntry.Update")) == updates)
        system.sleep(False)
        woke = wait_for(lambda: len(peers.calls("LauncherEntry.Update")) > updates, 10)
        time.sleep(1.5)
        check("wake: waking up runs one alert refresh", bool(woke) and len(peers.calls("LauncherEntry.Update")) == updates + 1,
              f"{len(peers.calls('LauncherEntry.Update')) - updates} refreshes")
    finally:
        driver.quit()
        system.stop()
