#!/usr/bin/env bash
# Installs what is missing, builds the interface, then the native programs and tests.
# Usage: scripts/build.sh [build-dir]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
# A relative folder is the caller's, not ui/'s (the script changes folder below).
mkdir -p "$build" && build="$(cd "$build" && pwd)"

"$root/scripts/install-deps.sh"

echo "== interface"
cd "$root/ui"
# npm ci only when the lock file changed since the last install.
stamp=node_modules/.remdex-lock-stamp
if [ ! -f "$stamp" ] || ! cmp -s package-lock.json "$stamp"; then
  npm ci --no-audit --no-fund
  cp package-lock.json "$stamp"
fi
npm run build

echo "== native"
cmake -S "$root" -B "$build" -G Ninja -DREMDEX_UI_DIST="$root/ui/dist" >/dev/null
cmake --build "$build" -j"$(nproc)"
