#!/usr/bin/env bash
# Builds everything and analyses the bundled sample page.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)"
./build/tools/pagestruct analyze examples/sample.iod
