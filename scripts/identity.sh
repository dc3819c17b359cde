#!/usr/bin/env bash
# Byte-identity check: the library built from this tree must give exactly the
# output of a reference revision, record for record, on synthetic pages of
# every kind (the worst-case kinds included), in every mode value, and on the
# real pages in ../shared/perf-pages when they are there.
#
# usage: scripts/identity.sh [--ref REV] [--pages N] [--jobs J] [--modes M] [PAGE.iod...]
#   --ref REV    reference revision (default: the commit recorded below)
#   --pages N    synthetic pages (default 5000; scripts/test.sh runs a short form)
#   --jobs J     build and analysis jobs (default: up to 4)
#   --modes M    mode values 0..M-1 (default 4: every combination of the two bits)
# Both libraries are built with the same compiler and flags in a scratch
# folder outside the source tree ($PAGESTRUCT_IDENTITY_DIR, default
# ${TMPDIR:-/tmp}/pagestruct-identity-$USER); the reference build is kept and
# reused. Prints the counts of pages, analyses and differing pages; each
# difference names the mode and the synth command that remakes its page.
# Exit: 0 identical, 1 differences, 2 usage or build error.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

# The library as it stood before the indexed searches: the output every
# later build must reproduce. A full clone (CI has the whole history) has it.
ref=26ba26a855881de0413fe2ac146ee174ce26c096
pages=5000
jobs=$(( $(nproc) < 4 ? $(nproc) : 4 ))
modes=4
files=()
while [ $# -gt 0 ]; do
  case "$1" in
    --ref) ref=${2:?--ref needs a revision}; shift 2 ;;
    --pages) pages=${2:?--pages needs a number}; shift 2 ;;
    --jobs) jobs=${2:?--jobs needs a number}; shift 2 ;;
    --modes) modes=${2:?--modes needs a number}; shift 2 ;;
    -h|--help) sed -n '2,17p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "identity: unknown option $1" >&2; exit 2 ;;
    *) files+=("$1"); shift ;;
  esac
done

rev=$(git rev-parse --verify --quiet "$ref^{commit}") || {
  echo "identity: reference revision $ref is not in this clone (a shallow clone? fetch the full history)" >&2
  exit 2
}
scratch=${PAGESTRUCT_IDENTITY_DIR:-${TMPDIR:-/tmp}/pagestruct-identity-${USER:-$(id -u)}}
mkdir -p "$scratch"
flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DPAGESTRUCT_TESTS=OFF -DPAGESTRUCT_TOOLS=OFF -DPAGESTRUCT_BENCH=OFF)

# Reference: exported from git (no worktree), built once per revision.
refdir=$scratch/ref-$rev
if [ ! -f "$refdir/ok" ]; then
  rm -rf "$refdir"
  mkdir -p "$refdir/src"
  git archive "$rev" | tar -x -C "$refdir/src"
  cmake -S "$refdir/src" -B "$refdir/build" "${flags[@]}" >/dev/null
  cmake --build "$refdir/build" -j"$jobs" --target pagestruct >/dev/null
  touch "$refdir/ok"
fi

# This tree, in its own build folder under the scratch folder.
curdir=$scratch/cur-$(printf '%s' "$root" | md5sum | cut -c1-12)
cmake -S "$root" -B "$curdir" "${flags[@]}" >/dev/null
cmake --build "$curdir" -j"$jobs" --target pagestruct >/dev/null

find_lib() { find "$1" -name 'libpagestruct.so' \( -type f -o -type l \) | head -n1; }
reflib=$(find_lib "$refdir/build")
curlib=$(find_lib "$curdir")
[ -n "$reflib" ] && [ -n "$curlib" ] || { echo "identity: libpagestruct.so not built" >&2; exit 2; }

# The comparer: the tool's page synthesizer and the public header only; it
# loads the two libraries at run time.
checker=$curdir/identity_check
if [ ! -x "$checker" ] || [ -n "$(find scripts/identity/identity_check.cpp tools/synth.cpp tools/synth.h \
      include/pagestruct/pagestruct.h -newer "$checker")" ]; then
  g++ -std=c++20 -O2 -ffp-contract=off -Wall -Wextra -I include -I tools \
    scripts/identity/identity_check.cpp tools/synth.cpp -o "$checker" -ldl -pthread
fi

if [ ${#files[@]} -eq 0 ] && [ -d ../shared/perf-pages ]; then
  files=(../shared/perf-pages/*.iod)
fi
echo "identity: reference $(git rev-parse --short "$rev"), this tree $(git rev-parse --short HEAD)$(git diff --quiet HEAD -- src include || echo ' with changes')"
"$checker" "$reflib" "$curlib" --pages "$pages" --jobs "$jobs" --modes "$modes" ${files[@]+"${files[@]}"}
