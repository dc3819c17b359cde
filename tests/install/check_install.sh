#!/usr/bin/env bash
# Installs the built project into a scratch prefix and uses it the way a C
# host would: gcc against the installed header and shared library,
# pkg-config, find_package, and the exported symbol list.
set -euo pipefail
build_dir=$1
src_dir=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build_dir" --prefix "$work/prefix" >/dev/null
lib=$(find "$work/prefix" -name 'libpagestruct.so' | head -n 1)
libdir=$(dirname "$lib")

# Exactly the two entry points are exported.
exported=$(nm -D --defined-only "$lib" | awk '{print $3}' | sort | tr '\n' ' ')
if [ "$exported" != "SafeFreeNodes UnderstandDocStruct " ]; then
  echo "unexpected exported symbols: $exported" >&2
  exit 1
fi

# A C program built with gcc against the installed header.
gcc -std=c11 -Wall -Wextra -Werror -I"$work/prefix/include" "$src_dir/consumer.c" \
  -L"$libdir" -lpagestruct -Wl,-rpath,"$libdir" -o "$work/consumer"
"$work/consumer"

# pkg-config finds it.
if command -v pkg-config >/dev/null 2>&1; then
  PKG_CONFIG_PATH="$libdir/pkgconfig" pkg-config --exists pagestruct
  flags=$(PKG_CONFIG_PATH="$libdir/pkgconfig" pkg-config --cflags --libs pagestruct)
  gcc -std=c11 "$src_dir/consumer.c" $flags -Wl,-rpath,"$libdir" -o "$work/consumer_pc"
  "$work/consumer_pc"
fi

# find_package(pagestruct) works for a CMake consumer.
cmake -S "$src_dir" -B "$work/consumer_build" -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/consumer_build" >/dev/null
LD_LIBRARY_PATH="$libdir" "$work/consumer_build/consumer_cmake"
echo "install check passed"
