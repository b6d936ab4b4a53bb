"""Reminders you can act on, in the real window: the buttons of a notification where the
server offers actions ("C’est fait", "Ouvrir", "Plus tard"), a click on its body, the grouped
notification's "Ouvrir", nothing more without the capability, bodies escaped for a server
that reads markup, and the refresh on waking from sleep (a fake logind on a private system
bus)."""

import os
import sqlite3
import time

import page
import xwin
from harness import (APP_ID, PrivateSystemBus, check, invoke_notification_action, profile, set_notification_capabilities,
                     wait_for)

# Everything that may differ between two deadlines completed the same way.
OWN = {"id", "title", "uid", "createdAt", "updatedAt", "completedAt", "deadlineId", "doneAt"}


def same_but_own(a, b):
    return {k: v for k, v in a.items() if k not in OWN} == {k: v for k, v in b.items() if k not in OWN}


def run(peers):
    _, env = profile("actions")
    db_path = os.path.join(env["XDG_DATA_HOME"], APP_ID, "remdex.db")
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

        tomorrow = time.strftime("%Y-%m-%d", time.localtime(time.time() + 86400))

        def save(title, months=None, hint=None):
            fields = {"kind": "facture", "title": title, "category": "maison", "dueDate": tomorrow, "reminders": [1]}
            if months:
                fields["recurrenceMonths"] = months
            if hint:
                fields["hint"] = hint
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
        check("actions: one deadline carries “C’est fait”, “Ouvrir”, “Plus tard” and the body click",
              note["actions"] == [f"complete:{first}", "C’est fait", f"open:{first}", "Ouvrir", f"snooze:{first}",
                                  "Plus tard", "default", ""],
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
        check("actions: Dutch buttons", bool(notes) and notes[0]["actions"][1::2] == ["Gedaan", "Openen", "Later", ""],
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

        # "Plus tard" puts the reminders off until tomorrow, kept in the database.
        since = len(peers.calls("Notify"))
        later = save("Vignette vélo")
        notes = notified("Vignette vélo", since)
        if check("actions: a reminder to put off", bool(notes) and bool(later)):
            invoke_notification_action(notes[0]["id"], f"snooze:{later}")

            def snoozed():
                with sqlite3.connect(db_path) as db:
                    return db.execute("SELECT until FROM snoozes WHERE deadline_id = ?", (later,)).fetchall()
            until = wait_for(snoozed, 10)
            check("actions: “Plus tard” puts it off until tomorrow", until == [(tomorrow,)], str(until))

        # A server that reads markup in bodies gets them escaped; one that does not, as written.
        hint = "Tarif < 20 € & <a href='https://example.org'>frais</a>"
        for capabilities, body in ((["actions", "body", "body-markup"],
                                    "C'est demain · Tarif &lt; 20 € &amp; &lt;a href='https://example.org'&gt;frais&lt;/a&gt;"),
                                   (["actions", "body"], "C'est demain · " + hint)):
            set_notification_capabilities(capabilities)
            since = len(peers.calls("Notify"))
            title = "Impôts " + capabilities[-1]
            save(title, hint=hint)
            notes = notified(title, since)
            check(f"markup: the body as the server reads it ({capabilities[-1]})",
                  bool(notes) and notes[0]["body"] == body, str(notes[:1]))
        set_notification_capabilities(["actions", "body"])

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
