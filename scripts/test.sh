#!/usr/bin/env bash
# Installs, builds and runs every test: C++ (CTest), interface unit tests, browser tests,
# desktop tests. Ends with one summary line per suite and exits non-zero if any failed.
#   --sanitize   instead: the C++ tests built with -fsanitize=address,undefined in build-sanitize
#                (no GTK shell), every one of them run; a sanitizer report fails the run.
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build"
results=()
failed=0

if [ "${1:-}" = "--sanitize" ]; then
  "$root/scripts/install-deps.sh" || exit 1
  build="$root/build-sanitize"
  # -O1 and line tables only: the usual sanitizer build, and much quicker to compile than -O2 -g.
  flags="-O1 -g1 -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=None \
    -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_C_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
    -DREMDEX_BUILD_SHELL=OFF -DREMDEX_BUILD_BENCH=OFF -DREMDEX_UI_DIST="$root/ui/dist" >/dev/null || exit 1
  cmake --build "$build" -j"$(nproc)" || exit 1
  export TZ=Europe/Brussels
  # Leaks count too; a child a test kills on purpose reports nothing (it dies by SIGKILL). A small
  # quarantine keeps the tests that measure peak memory meaningful.
  export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:quarantine_size_mb=8"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
  ctest --test-dir "$build" --output-on-failure -j2 --timeout 900
  exit $?
fi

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
