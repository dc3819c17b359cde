#!/usr/bin/env bash
# Builds and runs the whole test suite: once normally, once more with
# address and undefined-behaviour sanitizers halting on the first report.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
jobs=$(nproc)

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPAGESTRUCT_TESTS=ON >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build -j"$jobs" --output-on-failure
# The Python suites run inside ctest (pytest's "no tests collected" exit 5
# fails there like any other); make sure they were built at all.
python_suites=$(ctest --test-dir build -N -R '^python\.' | sed -n 's/^Total Tests: //p')
if [ "${python_suites:-0}" -lt 3 ]; then
  echo "test.sh: the Python tests are missing from the build (is src/python configured?)" >&2
  exit 1
fi

# Output bytes against the reference build, short form (the long form is
# scripts/identity.sh with its default 5,000 pages).
scripts/identity.sh --pages 300

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DPAGESTRUCT_SANITIZE=ON >/dev/null
cmake --build build-asan -j"$jobs"
ASAN_OPTIONS=halt_on_error=1:detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  ctest --test-dir build-asan -j"$jobs" --output-on-failure

# Sixteen threads at once under ThreadSanitizer.
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPAGESTRUCT_SANITIZE_THREAD=ON >/dev/null
cmake --build build-tsan -j"$jobs" --target hardening_threads_test
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build-tsan -R '^Threads\.' --output-on-failure

# A short fuzzing pass from a fixed seed, the same inputs on every machine
# (scripts/fuzz.sh SECONDS explores for longer).
scripts/fuzz.sh --runs 10000
