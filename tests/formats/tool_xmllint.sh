#!/usr/bin/env bash
# The tool's hOCR, ALTO and PAGE output, validated by xmllint against the
# official schemas: the bundled examples, and synthetic pages of every kind,
# straight and skewed. Exit 77 (skipped) when ../shared/schemas, xmllint
# or the XHTML DTD is missing, or when the tool does not write the formats.
set -uo pipefail
tool=$1
root=$2
schemas=$root/../shared/schemas
dtd=/usr/share/xml/w3c-sgml-lib/schema/dtd/REC-xhtml1-20020801/xhtml1-transitional.dtd
[ -f "$schemas/catalog.xml" ] || { echo "skip: no ../shared/schemas"; exit 77; }
command -v xmllint >/dev/null || { echo "skip: no xmllint (Debian libxml2-utils)"; exit 77; }
[ -f "$dtd" ] || { echo "skip: no XHTML DTD (Debian w3c-sgml-lib)"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

pages=()
for f in "$root"/examples/*.iod "$root"/examples/*.json; do
  [ -e "$f" ] || continue
  case $f in *.iod.json) continue ;; esac                # a sidecar
  [ "${f%.json}" != "$f" ] && [ -e "${f%.json}.iod" ] && continue  # the old sidecar name
  pages+=("$f")
done
mkdir -p "$work/synth"
for kind in columns vertical table pictures mixed; do
  for skew in 0 1.5; do
    "$tool" synth --kind "$kind" --skew "$skew" --seed 5 -o "$work/synth/$kind-$skew.iod" >/dev/null 2>&1 ||
      { echo "FAIL: synth --kind $kind --skew $skew" >&2; exit 1; }
    pages+=("$work/synth/$kind-$skew.iod")
  done
done

if ! "$tool" analyze "${pages[0]}" --format hocr --out-dir "$work/probe" >/dev/null 2>"$work/err"; then
  if grep -q "format" "$work/err"; then echo "skip: the tool writes no hOCR yet"; exit 77; fi
fi

fails=0
for format in hocr alto page; do
  out=$work/$format
  if ! "$tool" analyze "${pages[@]}" --format "$format" --out-dir "$out" >/dev/null 2>"$work/err"; then
    echo "FAIL: analyze --format $format" >&2
    sed 's/^/  /' "$work/err" >&2
    fails=$((fails + 1))
    continue
  fi
  files=("$out"/*)
  if [ "${#files[@]}" -ne "${#pages[@]}" ]; then
    echo "FAIL: $format: ${#files[@]} files for ${#pages[@]} pages" >&2
    fails=$((fails + 1))
  fi
  case $format in
    hocr) env -u XML_CATALOG_FILES xmllint --nonet --noout --valid "${files[@]}" 2>"$work/lint" ;;
    alto) XML_CATALOG_FILES=$schemas/catalog.xml xmllint --nonet --noout --schema "$schemas/alto-4-4.xsd" \
            "${files[@]}" 2>"$work/lint" ;;
    page) XML_CATALOG_FILES=$schemas/catalog.xml xmllint --nonet --noout \
            --schema "$schemas/pagecontent-2019-07-15.xsd" "${files[@]}" 2>"$work/lint" ;;
  esac
  if [ $? -ne 0 ]; then
    echo "FAIL: $format does not validate:" >&2
    grep -v ' validates$' "$work/lint" | head -20 | sed 's/^/  /' >&2
    fails=$((fails + 1))
  else
    echo "ok: $format, ${#files[@]} pages valid"
  fi
done
exit $((fails > 0))
