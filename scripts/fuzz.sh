#!/usr/bin/env bash
# Fuzzes the library and its readers with libFuzzer (clang, ASan+UBSan)
# over the seed corpora.
#   scripts/fuzz.sh [SECONDS]  explores for SECONDS per target (default 60)
#   scripts/fuzz.sh --runs N   N inputs per target from a fixed seed: the same
#                              inputs on every machine, so a pass here passes
#                              in CI too (the test command's short pass)
# New findings land in build-fuzz/findings/; turn each into a file under the
# target's regressions folder (replayed by ctest) and fix it.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${1:-}" = --runs ]; then
  budget=(-runs="${2:?--runs needs a count}" -seed=1)
  timeout=60  # only a hang fails here; slow inputs are for the long runs
  fresh=1     # and from the seeds alone, never an earlier run's corpus
else
  budget=(-max_total_time="${1:-60}")
  timeout=10
  fresh=0
fi
scripts/deps.sh
CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPAGESTRUCT_FUZZ=ON -DPAGESTRUCT_TESTS=OFF -DPAGESTRUCT_TOOLS=OFF >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target fuzz_page fuzz_determinism fuzz_model fuzz_import_hocr \
  fuzz_import_alto fuzz_import_roundtrip fuzz_page_document
mkdir -p build-fuzz/findings

failed=0
# fuzz NAME BINARY DICT SEED_DIR... : one target, its working corpus kept
# between runs in build-fuzz/corpus/NAME.
fuzz() {
  local name=$1 binary=$2 dict=$3
  shift 3
  [ "$fresh" = 0 ] || rm -rf "build-fuzz/corpus/$name"
  mkdir -p "build-fuzz/corpus/$name"
  echo "== $name"
  ASAN_OPTIONS=detect_leaks=1:halt_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    "$binary" "build-fuzz/corpus/$name" "$@" -dict="$dict" "${budget[@]}" -timeout="$timeout" \
    -rss_limit_mb=2048 -max_len=65536 -artifact_prefix="build-fuzz/findings/$name-" -print_final_stats=1 \
    >"build-fuzz/$name.log" 2>&1 || { tail -n 60 "build-fuzz/$name.log"; failed=1; return 0; }
  tail -n 6 "build-fuzz/$name.log"
}

for target in page determinism model; do
  fuzz "$target" "build-fuzz/fuzz/fuzz_$target" fuzz/page.dict fuzz/corpus fuzz/regressions
done
for reader in hocr alto; do
  fuzz "import_$reader" "build-fuzz/fuzz/import/fuzz_import_$reader" "fuzz/import/$reader.dict" \
    "fuzz/import/corpus_$reader" fuzz/import/regressions
done
# Records -> model -> each writer -> its reader -> records.
fuzz import_roundtrip build-fuzz/fuzz/import/fuzz_import_roundtrip fuzz/page.dict fuzz/corpus fuzz/import/regressions
fuzz page_document build-fuzz/fuzz/page_document/fuzz_page_document fuzz/page_document/page_document.dict \
  fuzz/page_document/corpus fuzz/page_document/regressions
exit "$failed"
