#!/usr/bin/env bash
# Desktop tests of the real remdex: tests/desktop/run.sh BUILD_DIR [NAME...]
# NAME: "base" (the checks of desktop_test.py) or a window_*.py module, with or without its
# "window_" prefix; none runs everything. Screenshots and logs go to REMDEX_DESKTOP_OUT,
# else BUILD_DIR/desktop-test (emptied first).
# Needs an X display of at least 1280x900 in 24-bit colour and a private session bus;
# whatever is missing is started here (Xvfb through xvfb-run, dbus-run-session).
set -euo pipefail

build=$(cd "${1:?usage: run.sh BUILD_DIR}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
binary="$build/shell/gtk/remdex"
[ -x "$binary" ] || { echo "FAIL  remdex not built at $binary"; exit 1; }

screen_ok() {
  [ -n "${DISPLAY:-}" ] || return 1
  local info; info=$(xwininfo -root 2>/dev/null) || return 1
  local w h d
  w=$(sed -n 's/^ *Width: //p' <<<"$info"); h=$(sed -n 's/^ *Height: //p' <<<"$info"); d=$(sed -n 's/^ *Depth: //p' <<<"$info")
  [ "${w:-0}" -ge 1280 ] && [ "${h:-0}" -ge 900 ] && [ "${d:-0}" -ge 24 ]
}

if [ -z "${REMDEX_DESKTOP_SCREEN:-}" ] && ! screen_ok; then
  # xvfb-run's default screen (640x480, 8-bit) cannot hold the 1240x820 window.
  export REMDEX_DESKTOP_SCREEN=1
  exec xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp" "$0" "$@"
fi
if [ -z "${REMDEX_DESKTOP_BUS:-}" ]; then
  # Always a bus of our own, so that no desktop service answers in place of the test peers.
  export REMDEX_DESKTOP_BUS=1
  exec dbus-run-session -- "$0" "$@"
fi

out="${REMDEX_DESKTOP_OUT:-$build/desktop-test}"
rm -rf "$out"; mkdir -p "$out"; out=$(cd "$out" && pwd)
cd "$here"
export PYTHONDONTWRITEBYTECODE=1
status=0
/usr/bin/python3 "$here/desktop_test.py" "$binary" "$out" "${@:2}" || status=$?
echo "screenshots and logs: $out"
exit $status
