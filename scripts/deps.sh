#!/usr/bin/env bash
# Makes sure the Debian packages the build and the tests need are present.
# As root it installs what is missing (after apt-get update); otherwise it
# names the packages and fails.
set -euo pipefail

packages=(cmake make g++ gcc pkg-config libgtest-dev libgmock-dev libbenchmark-dev
  libcli11-dev nlohmann-json3-dev python3-jsonschema clang-14 libclang-rt-14-dev gcc-multilib g++-multilib
  # formats and their validation
  libpugixml-dev libxml2-utils w3c-sgml-lib
  # Tesseract and the language data of the scripts we serve
  libtesseract-dev libleptonica-dev tesseract-ocr
  tesseract-ocr-kor tesseract-ocr-kor-vert tesseract-ocr-jpn tesseract-ocr-jpn-vert
  tesseract-ocr-chi-sim tesseract-ocr-chi-sim-vert tesseract-ocr-chi-tra tesseract-ocr-chi-tra-vert
  # pictures: cairo and pango with a CJK font; chromium for the report tests
  libcairo2-dev libpango1.0-dev fonts-noto-cjk chromium zlib1g-dev
  # Python module and cluster batches, for Debian's own python3
  pybind11-dev python3-dev python3-distributed python3-pytest
  valgrind)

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
