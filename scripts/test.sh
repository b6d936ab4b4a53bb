#!/usr/bin/env bash
# Installs, builds and runs every test: C++ (CTest), interface unit tests, browser tests,
# desktop tests. Ends with one summary line per suite and exits non-zero if any failed.
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build"
results=()
failed=0

suite() {  # suite NAME COMMAND...
  local name="$1"; shift
  echo
  echo "======== $name"
  local start=$SECONDS
  if "$@"; then
    results+=("PASS  $name ($((SECONDS - start)) s)")
  else
    results+=("FAIL  $name ($((SECONDS - start)) s)")
    failed=1
  fi
}

summary() {
  echo
  echo "======== summary"
  printf '%s\n' "${results[@]}"
  if [ "$failed" -eq 0 ]; then echo "ALL TESTS PASSED"; else echo "SOME TESTS FAILED"; fi
}

if ! "$root/scripts/build.sh" "$build"; then
  results+=("FAIL  build")
  failed=1
  summary
  exit 1
fi

export TZ=Europe/Brussels
suite "C++ tests (ctest)" ctest --test-dir "$build" --output-on-failure -j2 --timeout 300
suite "interface unit tests" bash -c "cd '$root/ui' && npm test"
suite "browser tests" bash -c "cd '$root/ui' && REMDEX_DEVBRIDGE='$build/shell/devbridge/remdex-devbridge' npm run test:browser"
if [ -x "$root/tests/desktop/run.sh" ]; then
  suite "desktop tests" xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- "$root/tests/desktop/run.sh" "$build"
fi
suite "Debian package" "$root/tests/package/check.sh" "$build"

summary
exit "$failed"
