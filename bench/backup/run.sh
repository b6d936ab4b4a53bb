#!/bin/sh
# Peak memory of exporting a backup with 400 MiB of documents, against the file's size.
# Usage: bench/backup/run.sh BUILD_DIR [MIB]
set -eu
build=${1:?build folder}
mib=${2:-400}
bench="$build/bench/backup/backup_export_bench"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$bench" seed "$dir" "$mib"
/usr/bin/time -v "$bench" export "$dir" 2> "$dir/time.txt"
grep "Maximum resident set size" "$dir/time.txt"
