#!/usr/bin/env bash
# Regenerates the bundled sample pages with the tool's own generator.
set -euo pipefail
cd "$(dirname "$0")"
tool=${1:-../build/tools/pagestruct}
"$tool" synth --force --kind columns --columns 2 --seed 7 -o sample.iod
"$tool" synth --force --kind vertical --columns 2 --seed 3 -o vertical.iod
"$tool" synth --force --kind mixed --seed 11 --no-footer -o mixed.json
/usr/bin/python3 make_readable.py .   # article.json, tate.json: real text, numbered paragraphs
