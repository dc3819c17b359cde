#!/usr/bin/env bash
# Draws examples/sample.png, the sample page image that `pagestruct ocr`
# reads in the README, with the project's own generator (Pango, Noto Serif
# CJK KR from fonts-noto-cjk), and checks that ocr reads it back.
#
#   examples/make_sample_image.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")"
build=${1:-../build}
cmake --build "$build" --target pagestruct_sample_image pagestruct_cli >/dev/null
"$build/src/ocr/pagestruct_sample_image" sample.png
OMP_THREAD_LIMIT=1 "$build/tools/pagestruct" ocr sample.png -l kor --format plain
