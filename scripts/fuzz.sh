#!/usr/bin/env bash
# Runs one fuzz target under libFuzzer (clang-16, address and undefined-behaviour sanitizers).
# Usage: scripts/fuzz.sh TARGET SECONDS [libFuzzer options...]
#        scripts/fuzz.sh --list
# The corpus under tests/fuzz/corpus/TARGET is read and grown in a work copy under the build
# folder; new crashes are written there as crash-*: copy the reproducer into the corpus once fixed.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${REMDEX_FUZZ_BUILD:-$root/build-fuzz}"

if [ "${1:-}" = "--list" ]; then
  ls "$root/tests/fuzz/corpus"
  exit 0
fi
if [ $# -lt 2 ]; then
  echo "usage: $0 TARGET SECONDS [libFuzzer options...]" >&2
  exit 2
fi
target="$1"; seconds="$2"; shift 2
corpus="$root/tests/fuzz/corpus/$target"
if [ ! -d "$corpus" ]; then
  echo "no such target: $target (scripts/fuzz.sh --list)" >&2
  exit 2
fi

# clang-16 with libstdc++ 12 shows std::expected only when it believes concepts are complete.
flags="-D__cpp_concepts=202002L -Wno-builtin-macro-redefined -fsanitize=address,undefined -fsanitize=fuzzer-no-link -fno-sanitize-recover=undefined -fno-omit-frame-pointer -gline-tables-only"
if [ ! -f "$build/build.ninja" ]; then
  CC=clang-16 CXX=clang++-16 cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_FLAGS="-fsanitize=address,undefined -fsanitize=fuzzer-no-link -fno-omit-frame-pointer" \
    -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="-fuse-ld=lld" \
    -DREMDEX_FUZZ=ON -DREMDEX_BUILD_SHELL=OFF -DREMDEX_BUILD_BENCH=OFF >/dev/null
fi
# REMDEX_FUZZ_NO_BUILD=1 runs the binary as built (while another target builds in the same folder).
[ "${REMDEX_FUZZ_NO_BUILD:-0}" = 1 ] || nice -n 10 cmake --build "$build" --target "fuzz_$target"

work="$build/fuzz-work/$target"
mkdir -p "$work/corpus" "$work/artifacts"
dict=()
[ -f "$root/tests/fuzz/dict/$target.dict" ] && dict=(-dict="$root/tests/fuzz/dict/$target.dict")
export TZ=Europe/Brussels
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
cd "$work"
exec nice -n 10 "$build/tests/fuzz/fuzz_$target" "${dict[@]}" -max_total_time="$seconds" -print_final_stats=1 \
  -rss_limit_mb=2048 -timeout=20 -artifact_prefix="$work/artifacts/" "$@" "$work/corpus" "$corpus"
