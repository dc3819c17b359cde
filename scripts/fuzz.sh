#!/usr/bin/env bash
# Fuzzes the library with libFuzzer (clang, ASan+UBSan) over the seed
# corpus. Usage: scripts/fuzz.sh [seconds per target, default 60]
# New findings land in build-fuzz/findings/; turn each into a file under
# fuzz/regressions/ (replayed by ctest) and fix it.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
scripts/deps.sh
CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPAGESTRUCT_FUZZ=ON -DPAGESTRUCT_TESTS=OFF -DPAGESTRUCT_TOOLS=OFF >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target fuzz_page fuzz_determinism fuzz_model fuzz_import_hocr fuzz_import_alto fuzz_import_roundtrip fuzz_page_document
mkdir -p build-fuzz/findings build-fuzz/corpus
for target in page determinism model; do
  work=build-fuzz/corpus/$target
  mkdir -p "$work"
  ASAN_OPTIONS=detect_leaks=1:halt_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    build-fuzz/fuzz/fuzz_$target "$work" fuzz/corpus fuzz/regressions -dict=fuzz/page.dict \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
    -artifact_prefix=build-fuzz/findings/ -print_final_stats=1 2>&1 | tail -n 12
done
# The import readers: each with its own seeds and dictionary.
for reader in hocr alto; do
  work=build-fuzz/corpus/import_$reader
  mkdir -p "$work"
  ASAN_OPTIONS=detect_leaks=1:halt_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    build-fuzz/fuzz/import/fuzz_import_$reader "$work" fuzz/import/corpus_$reader fuzz/import/regressions \
    -dict=fuzz/import/$reader.dict -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
    -artifact_prefix=build-fuzz/findings/import_$reader- -print_final_stats=1 2>&1 | tail -n 12
done
# Records -> model -> each writer -> its reader -> records.
mkdir -p build-fuzz/corpus/import_roundtrip
ASAN_OPTIONS=detect_leaks=1:halt_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  build-fuzz/fuzz/import/fuzz_import_roundtrip build-fuzz/corpus/import_roundtrip fuzz/corpus fuzz/import/regressions \
  -dict=fuzz/page.dict -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
  -artifact_prefix=build-fuzz/findings/import_roundtrip- -print_final_stats=1 2>&1 | tail -n 12
# The page-document JSON reader.
mkdir -p build-fuzz/corpus/page_document
ASAN_OPTIONS=detect_leaks=1:halt_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  build-fuzz/fuzz/page_document/fuzz_page_document build-fuzz/corpus/page_document fuzz/page_document/corpus \
  fuzz/page_document/regressions -dict=fuzz/page_document/page_document.dict -max_total_time="$seconds" -timeout=10 \
  -rss_limit_mb=2048 -max_len=65536 -artifact_prefix=build-fuzz/findings/page_document- -print_final_stats=1 2>&1 |
  tail -n 12
