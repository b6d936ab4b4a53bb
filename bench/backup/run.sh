#!/bin/sh
# Peak memory of exporting a backup with 400 MiB of documents, then of restoring that file
# (read from the file as a stream), against the file's size.
# Usage: bench/backup/run.sh BUILD_DIR [MIB]
set -eu
build=${1:?build folder}
mib=${2:-400}
bench="$build/bench/backup/backup_export_bench"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$bench" seed "$dir" "$mib"
echo "export:"
/usr/bin/time -v "$bench" export "$dir" 2> "$dir/time.txt"
grep "Maximum resident set size" "$dir/time.txt"
echo "restore:"
/usr/bin/time -v "$bench" restore "$dir" 2> "$dir/time.txt"
grep "Maximum resident set size" "$dir/time.txt"
