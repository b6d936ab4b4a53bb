#!/usr/bin/env bash
# The Debian package: built by scripts/package.sh from BUILD_DIR, its desktop entry and
# metainfo validated, lintian without errors, and the program, unpacked into a scratch root,
# starting under Xvfb and reporting the "installer" kind.
# Usage: tests/package/check.sh BUILD_DIR
set -uo pipefail
build=$(cd "${1:?usage: check.sh BUILD_DIR}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
check() {  # check NAME COMMAND...
  local name="$1"; shift
  local log="$work/log"
  if "$@" >"$log" 2>&1; then echo "PASS  $name"; else echo "FAIL  $name"; sed 's/^/      /' "$log" | tail -30; failed=1; fi
}

deb=$("$root/scripts/package.sh" "$build" "$work/out" | tail -1)
if [ ! -f "$deb" ]; then echo "FAIL  package built"; exit 1; fi
echo "PASS  package built: $(basename "$deb")"

scratch="$work/root"
check "package unpacks into a scratch root" dpkg-deb -x "$deb" "$scratch"
app_id=be.remdex.Remdex
check "desktop-file-validate" desktop-file-validate "$scratch/usr/share/applications/$app_id.desktop"
check "appstreamcli validate --no-net" appstreamcli validate --no-net "$scratch/usr/share/metainfo/$app_id.metainfo.xml"
# Warnings are listed below the checks; only errors fail.
check "lintian without errors" lintian --fail-on error --allow-root --no-tag-display-limit "$deb"
lintian --allow-root "$deb" 2>/dev/null | sed 's/^/      lintian: /'

version=$(dpkg-deb -f "$deb" Version)
expected=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
check "version is the build's ($expected)" test "$version" = "$expected"
# The libraries the program links are declared, each by its package.
depends=$(dpkg-deb -f "$deb" Depends)
check "dependencies from the linked libraries" bash -c \
  "grep -q 'libwebkit2gtk-4.1-0' <<<'$depends' && grep -q 'libgtk-3-0' <<<'$depends' && grep -q 'libsqlite3-0' <<<'$depends' && grep -q 'pkexec' <<<'$depends'"
icons=0
for size in 16 24 32 48 64 128 256 512; do
  [ -f "$scratch/usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png" ] && icons=$((icons + 1))
done
check "icons at the hicolor sizes and a scalable one" test "$icons" -eq 8 -a -f "$scratch/usr/share/icons/hicolor/scalable/apps/$app_id.svg"
check "installed program marked by its uninstall file" test -x "$scratch/usr/lib/remdex/uninstall" -a -L "$scratch/usr/bin/remdex"

check "the unpacked program starts and reports the installer kind" \
  xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- \
  /usr/bin/python3 "$here/installed_program.py" "$scratch/usr/bin/remdex" "$version" "$work/run"

exit "$failed"
