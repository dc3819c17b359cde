#!/usr/bin/env bash
# Scores `pagestruct ocr` on the real dev pages against their ground truth:
# all 32 images in one batch, each page's language chosen by the tool.
#
#   scripts/ocr_score.sh [BUILD_DIR] [-- OCR FLAGS...]
#
# Prints score.py's table (per family and overall); the records stay in
# BUILD_DIR/ocr-score/ocr/, the scores in BUILD_DIR/ocr-score/ocr.{json,txt}.
# Takes a few minutes with the default --jobs 8.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
shift $(( $# < 1 ? $# : 1 ))
[[ ${1:-} == -- ]] && shift
dev=$root/../shared/realworld-dev
if [[ ! -d $dev ]]; then
  echo "ocr_score: $dev is missing" >&2
  exit 2
fi
work=$build/ocr-score
out=$work/ocr
rm -rf "$out"
mkdir -p "$out"
ln -sfn "$(cd "$dev/pages" && pwd)" "$work/pages"
OMP_THREAD_LIMIT=1 "$build/tools/pagestruct" ocr "$dev"/pages/*.png -l kor,jpn --format records \
  --out-dir "$out" --jobs 8 -q "$@"
/usr/bin/python3 "$dev/score.py" --corpus "$work" --variant ocr --source library --suffix .uda \
  --json "$work/ocr.json" --text "$work/ocr.txt"
