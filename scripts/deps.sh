#!/usr/bin/env bash
# Makes sure the Debian packages the build and the tests need are present
# (with --build: only what building and running needs).
# As root it installs what is missing (after apt-get update); otherwise it
# names the packages and fails.
set -euo pipefail

# What building and running the tool, the library and the Python module
# needs (scripts/demo.sh installs only these: scripts/deps.sh --build).
build=(cmake make g++ gcc pkg-config libcli11-dev nlohmann-json3-dev libpugixml-dev
  libtesseract-dev libleptonica-dev libcairo2-dev libpango1.0-dev fonts-noto-cjk zlib1g-dev
  pybind11-dev python3-dev
  # Tesseract's language data of the scripts we serve, which pagestruct ocr reads
  tesseract-ocr tesseract-ocr-kor tesseract-ocr-kor-vert tesseract-ocr-jpn tesseract-ocr-jpn-vert
  tesseract-ocr-chi-sim tesseract-ocr-chi-sim-vert tesseract-ocr-chi-tra tesseract-ocr-chi-tra-vert)
# What only the tests, the sanitizer and fuzzing builds and the benchmark need.
tests=(libgtest-dev libgmock-dev libbenchmark-dev python3-jsonschema clang-14 libclang-rt-14-dev
  gcc-multilib g++-multilib
  # validation of the formats
  libxml2-utils w3c-sgml-lib
  # the report tests, cluster batches, the Python tests
  chromium python3-distributed python3-pytest
  valgrind)
if [ "${1:-}" = --build ]; then
  packages=("${build[@]}")
else
  packages=("${build[@]}" "${tests[@]}")
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  echo "installing: ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
else
  echo "missing Debian packages: ${missing[*]}" >&2
  echo "install them with: sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
