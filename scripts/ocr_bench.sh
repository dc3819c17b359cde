#!/usr/bin/env bash
# Speed and peak memory of `pagestruct ocr` beside Tesseract's own run on
# the same image, one core each (OMP_THREAD_LIMIT=1), alternating so both
# see the same machine load:
#   tesseract IMAGE out -l LANG --psm 3 hocr
#   pagestruct ocr IMAGE -l LANG --format records -o out.uda
# then --jobs scaling over a batch of pages.
#
#   scripts/ocr_bench.sh [BUILD_DIR] [RUNS]
#
# Pages: a Korean two-column page and a Japanese two-tier vertical page
# from ../shared/realworld-dev. Prints the median wall time and the
# largest peak resident size of RUNS runs (default 3).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
runs=${2:-3}
dev=$root/../shared/realworld-dev/pages
[[ -d $dev ]] || { echo "ocr_bench: $dev is missing" >&2; exit 2; }
tool=$build/tools/pagestruct
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export OMP_THREAD_LIMIT=1

# measure NAME CMD... : appends "seconds kilobytes" to $work/NAME
measure() {
  local name=$1; shift
  /usr/bin/time -f "%e %M" -o "$work/t" "$@" >/dev/null 2>&1
  cat "$work/t" >>"$work/$name"
}
median() { sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }

printf '%-14s %-12s %9s %9s %7s %9s %9s %7s\n' page lang "tess s" "ocr s" ratio "tess MB" "ocr MB" ratio
for spec in dev_ko_h2_01:kor:kor dev_ja_v2_01:jpn_vert+jpn:jpn; do
  IFS=: read -r page tlang olang <<<"$spec"
  img=$dev/$page.png
  rm -f "$work/tess" "$work/ocr"
  for ((i = 0; i < runs; i++)); do
    measure tess tesseract "$img" "$work/out" -l "$tlang" --psm 3 hocr
    measure ocr "$tool" ocr "$img" -l "$olang" --format records -o "$work/out.uda"
  done
  ts=$(cut -d' ' -f1 "$work/tess" | median); os=$(cut -d' ' -f1 "$work/ocr" | median)
  tm=$(cut -d' ' -f2 "$work/tess" | sort -n | tail -1); om=$(cut -d' ' -f2 "$work/ocr" | sort -n | tail -1)
  awk -v p="$page" -v l="$olang" -v ts="$ts" -v os="$os" -v tm="$tm" -v om="$om" 'BEGIN {
    printf "%-14s %-12s %9.2f %9.2f %7.2f %9.1f %9.1f %7.2f\n", p, l, ts, os, os / ts, tm / 1024, om / 1024, om / tm }'
done

# --jobs over 8 Korean pages.
pages=$(ls "$dev"/dev_ko_h[1-4]_0[12].png)
for jobs in 1 4 8; do
  mkdir -p "$work/j$jobs"
  start=$(date +%s.%N)
  "$tool" ocr $pages -l kor --format records --out-dir "$work/j$jobs" --jobs "$jobs" -q 2>/dev/null
  end=$(date +%s.%N)
  awk -v j="$jobs" -v s="$start" -v e="$end" 'BEGIN { printf "--jobs %d: 8 pages in %.1f s\n", j, e - s }'
done
