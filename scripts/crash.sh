#!/usr/bin/env bash
# The long crash tests: 50 kills -9 per operation, and the resource limits with the 2 GiB backup.
# Usage: scripts/crash.sh [build-dir]   (after scripts/build.sh; the test command runs a few kills)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
# Through the build folder's lock: the shared build is used by others at the same time.
mkdir -p "$build"
flock "$build/.lock" nice -n 10 cmake --build "$build" --target crash_test resource_test crash_child
export TZ=Europe/Brussels REMDEX_CRASH_KILLS="${REMDEX_CRASH_KILLS:-50}" REMDEX_RESOURCE_LARGE=1
status=0
"$build/tests/crash/crash_test" --gtest_also_run_disabled_tests || status=1
"$build/tests/crash/resource_test" || status=1
exit $status
