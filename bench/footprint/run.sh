#!/usr/bin/env bash
# Footprint of the real remdex: bench/footprint/run.sh BUILD_DIR [--trace] [--starts N] [--no-idle] [--no-snapshot]
# Starts the program hidden under Xvfb with a private session bus and reports the
# proportional memory (PSS) of its process tree hidden, shown and hidden again after the view
# was released, the time from the tray's activation to the page's first paint, the CPU an
# untouched shown window uses (home page, agenda) and the page's snapshot round trip.
# PSS is read as a plain session counts it: no process of the bench maps the program's libraries
# meanwhile (see footprint.py).
set -euo pipefail

build=$(cd "${1:?usage: run.sh BUILD_DIR}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
binary="$build/shell/gtk/remdex"
[ -x "$binary" ] || { echo "remdex not built at $binary"; exit 1; }

if [ -z "${REMDEX_FOOTPRINT_SCREEN:-}" ]; then
  export REMDEX_FOOTPRINT_SCREEN=1
  exec xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp" "$0" "$@"
fi
if [ -z "${REMDEX_FOOTPRINT_BUS:-}" ]; then
  # A bus of our own: the test peers stand in for the desktop's tray host and notifications.
  export REMDEX_FOOTPRINT_BUS=1
  exec dbus-run-session -- "$0" "$@"
fi

export PYTHONDONTWRITEBYTECODE=1
exec /usr/bin/python3 "$here/footprint.py" "$binary" "$build/footprint" "${@:2}"
