#!/bin/sh
# Native engine against the page engine on the same 3,000 x 2,000 photo of a printed card.
# Usage: bench/ocr/run.sh BUILD_DIR
set -eu
build=${1:?build folder}
here=$(dirname "$0")
bench="$build/bench/ocr/ocr_bench"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$bench" --write-card "$dir"
echo "== native engine (fra+eng+nld), card.jpg 3000x2000"
"$bench" --benchmark_counters_tabular=true
echo "== page engine (tesseract.js, fra), the same card.jpg"
node "$here/page_engine.cjs" "$dir/card.jpg" 3
echo "== page engine on the page's own preparation (2200 px, grey, contrast 125 %)"
node "$here/page_engine.cjs" "$dir/card-page.png" 3
