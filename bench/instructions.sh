#!/usr/bin/env bash
# Instruction counts of the layout step on the real page of
# ../shared/perf-pages, in default and kept-regions mode: callgrind's
# inclusive count of UnderstandDocStruct (independent of the machine's
# load), beside poppler's count for its text layout phase.
#
# usage: bench/instructions.sh [BUILD_DIR]   (default build-bench; needs
#        bench/pagestruct_count_one built there, Release)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench}
tool=$build/bench/pagestruct_count_one
pages=${PAGESTRUCT_PERF_PAGES:-../shared/perf-pages}
[ -x "$tool" ] || { echo "instructions: $tool not built (cmake --build $build --target pagestruct_count_one)" >&2; exit 2; }
[ -d "$pages" ] || { echo "instructions: $pages not found" >&2; exit 2; }
command -v valgrind >/dev/null || { echo "instructions: valgrind not installed" >&2; exit 2; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# poppler's instructions for the same characters (perf-pages/README.md).
declare -A poppler=([ko_h2_02_x3]=9.50 [ko_h2_02_x30]=561)
printf '| page | characters | mode | instructions | per character | poppler | poppler / pagestruct |\n|---|---:|---|---:|---:|---:|---:|\n'
for f in ko_h2_02 ko_h2_02_x3 ko_h2_02_x12 ko_h2_02_x30; do
  side=$pages/$f.page.json
  chars=$(od -An -v -tu2 -w32 "$pages/$f.iod" | awk '$1 == 6' | wc -l)
  for m in 0 1; do
    valgrind --tool=callgrind --toggle-collect=UnderstandDocStruct --callgrind-out-file="$tmp/cg" \
      "$tool" "$pages/$f.iod" $m >/dev/null 2>"$tmp/log" || true
    ir=$(grep -o 'refs: *[0-9,]*' "$tmp/log" | tr -d ', ' | cut -d: -f2)
    mode=$([ $m = 0 ] && echo default || echo kept regions)
    ref=${poppler[$f]:-}
    ratio=""
    [ -n "$ref" ] && [ $m = 0 ] && ratio=$(awk -v a="$ir" -v b="$ref" 'BEGIN { printf "%.2f", b * 1e6 / a }')
    awk -v f="$f" -v c="$chars" -v mo="$mode" -v ir="$ir" -v ref="$([ $m = 0 ] && echo "$ref")" -v ra="$ratio" \
      'BEGIN { printf "| %s | %d | %s | %.2f M | %.0f | %s | %s |\n", f, c, mo, ir / 1e6, ir / c, (ref == "" ? "" : ref " M"), ra }'
  done
done
