#!/usr/bin/env bash
# Scores `pagestruct import` on the real dev pages against their ground truth.
#
#   scripts/import_score.sh [BUILD_DIR] [VARIANT] [EXT] [-- IMPORT FLAGS...]
#
# VARIANT is tess or tess_nv (Tesseract's files under ../shared/realworld-dev),
# EXT hocr or xml (ALTO). Prints score.py's table; the records stay in
# BUILD_DIR/import-score/VARIANT-EXT/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
variant=${2:-tess}
ext=${3:-hocr}
shift $(( $# < 3 ? $# : 3 ))
[[ ${1:-} == -- ]] && shift
dev=$root/../shared/realworld-dev
if [[ ! -d $dev ]]; then
  echo "import_score: $dev is missing" >&2
  exit 2
fi
work=$build/import-score
out=$work/$variant-$ext
rm -rf "$out"
mkdir -p "$out"
ln -sfn "$(cd "$dev/pages" && pwd)" "$work/pages"
"$build/tools/pagestruct" import "$dev/$variant"/*."$ext" --format records --out-dir "$out" --jobs 4 -q "$@"
/usr/bin/python3 "$dev/score.py" --corpus "$work" --variant "$variant-$ext" --source library --suffix .uda \
  --json "$work/$variant-$ext.json" --text "$work/$variant-$ext.txt"
# The per-family table of docs/import.md.
/usr/bin/python3 - "$work/$variant-$ext.json" <<'PY'
import json, sys
d = json.load(open(sys.argv[1]))
def f(v):
    return "-" if v is None else "%.3f" % v
print("| family | pages | matched | line F1 | para F1 | header R | footer R | title F1 | order |")
print("|---|---|---|---|---|---|---|---|---|")
rows = list(d["groups"].items()) + [("overall", d["overall"])]
for name, g in rows:
    print("| %s | %d | %s | %s | %s | %s | %s | %s | %s |" % (
        name, g["pages"], f(g["chars"]["matched_share"]), f(g["line_f1"]), f(g["para_f1"]),
        f(g["header"]["recall"]), f(g["footer"]["recall"]), f(g["title"]["f1"]), f(g["order_pair_accuracy"])))
PY
