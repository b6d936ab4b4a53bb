#!/usr/bin/python3
"""The core's folders are floors: a file may include its own folder and the floors below it,
never one above. Features on one floor stand side by side only in the order listed here.
Usage: floors.py CORE_DIR   Prints each include that reaches up; exits 1 when there is one."""

import pathlib
import re
import sys

# Lowest first. A folder may include any folder that comes before it in this list.
FLOORS = [
    "platform",  # what the core asks of the operating system
    "lib",       # ground: AppState, clock, command types, connection, strict readers, files
    "db",        # the data: schema, records, settings, deadline operations
    "i18n", "net", "badge", "ocr",
    "documents", "calendar", "tray",
    "alerts", "backup", "household", "update", "subscriptions",
    "app",       # assembly: start-up, background threads, command table, dispatcher
]

core = pathlib.Path(sys.argv[1])
rank = {name: i for i, name in enumerate(FLOORS)}
include = re.compile(r'#include "core/([a-z_0-9]+)/')
faults = []
for path in sorted(core.rglob("*")):
    if path.suffix not in (".h", ".cpp"):
        continue
    here = path.relative_to(core).parts[0]
    if here not in rank:
        faults.append(f"{path}: folder {here} has no floor")
        continue
    for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
        match = include.match(line.strip())
        if match and match.group(1) != here and rank.get(match.group(1), len(FLOORS)) > rank[here]:
            faults.append(f"{path}:{number}: {here} reaches up to {match.group(1)}")
print("\n".join(faults) if faults else "floors: every include reaches down")
sys.exit(1 if faults else 0)
