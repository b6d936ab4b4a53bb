#!/usr/bin/env bash
# Builds everything and starts Remdex. Without a display it starts inside Xvfb with a
# private D-Bus session, and says so.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/build.sh" "$root/build"
exe="$root/build/shell/gtk/remdex"

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  if [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then exec "$exe" "$@"; fi
  exec dbus-run-session -- "$exe" "$@"
fi
echo "No display found: starting Remdex inside Xvfb (a virtual screen) with a private D-Bus session."
echo "Stop it with Ctrl+C."
exec xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- "$exe" "$@"
