#!/usr/bin/env bash
# Builds the library, the tool and the Python module (no tests: only the
# packages that needs, scripts/deps.sh --build) and shows the structure of
# the bundled sample page. The build's own log goes to build/demo-build.log.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh --build
echo "building (log in build/demo-build.log) ..."
mkdir -p build
{ cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPAGESTRUCT_TESTS=OFF &&
  cmake --build build -j"$(nproc)"; } >build/demo-build.log 2>&1 || { tail -n 30 build/demo-build.log; exit 1; }
./build/tools/pagestruct analyze examples/article.json --format plain

# The sample page as an image, read by Tesseract line by line, then analysed.
echo
echo "pagestruct ocr examples/sample.png:"
./build/tools/pagestruct ocr examples/sample.png -l kor --format plain

# The picture of the sample page that the README shows.
./build/tools/pagestruct render examples/sample.iod --scale 0.3 -o docs/sample.png

# The same page through the Python package, against the C API's records.
PYTHONPATH=build/python /usr/bin/python3 -c "
import subprocess, pagestruct
doc = pagestruct.analyze_page('examples/sample.iod')
c_api = subprocess.run(['build/tools/pagestruct', 'analyze', 'examples/sample.iod', '--format', 'records'],
                       check=True, capture_output=True).stdout
print(f'python: {len(doc.blocks)} blocks, {len(doc.paragraphs)} paragraphs, {doc.record_count} records,',
      'equal to the C API' if doc.records() == c_api else 'DIFFERENT from the C API')
assert doc.records() == c_api
"
