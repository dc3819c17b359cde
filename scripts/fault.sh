#!/usr/bin/env bash
# The tool's fault sweep in full: every allocation failed in turn on a small
# page in each format and an --out-dir batch, every 25th on the bundled
# sample; every allocation of the XML writers, of import (Tesseract's hOCR
# and ALTO, pagestruct's own hOCR, ALTO and PAGE) and of render (SVG, PNG,
# PDF) on small inputs, every 25th on the sample; every 50th of ocr on the
# sample image; the full-disk and SIGTERM cases (the test command runs a
# sample). About an hour on 4 cores.
# Usage: scripts/fault.sh [step on the small page, default 1] [step on the sample, default 25]
#                         [step of ocr, default 50]
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPAGESTRUCT_TESTS=ON >/dev/null
cmake --build build -j"$(nproc)" --target pagestruct_cli pagestruct_fault_shim
/usr/bin/python3 tests/tools/fault/fault_test.py build/tools/pagestruct build/tests/libpagestruct_fault_shim.so . \
  --step "${1:-1}" --sample "${2:-25}" --points 0 --ocr "${3:-50}"
