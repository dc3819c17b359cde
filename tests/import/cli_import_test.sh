#!/usr/bin/env bash
# pagestruct import as a user runs it: a batch with bad files in it, the
# output forms, the kept input records, and real dev pages when ../shared
# is there.  Usage: cli_import_test.sh PAGESTRUCT REPO_ROOT
set -uo pipefail
tool=$1
root=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
passed=0 failed=0
check() {  # check NAME CONDITION...
  local name=$1; shift
  if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAIL: $name"; fi
}

good=$tmp/good.hocr
{
  echo "<html><head><meta name='ocr-system' content='tesseract 5.3.0'/></head><body>"
  echo "<div class='ocr_page' title='bbox 0 0 1000 1000; scan_res 300 300'><div class='ocr_carea' title='bbox 0 0 1000 1000'><p class='ocr_par' lang='kor'>"
  for y in 100 160 220; do
    echo "<span class='ocr_line' title='bbox 100 $y 600 $((y + 40))'><span class='ocrx_word' title='bbox 100 $y 600 $((y + 40)); x_wconf 90'>"
    for k in 0 1 2 3 4 5 6 7 8 9; do
      x=$((100 + 46 * k))
      echo "<span class='ocrx_cinfo' title='x_bboxes $x $y $((x + 38)) $((y + 40)); x_conf 97.5'>가</span>"
    done
    echo "</span></span>"
  done
  echo "</p></div></div></body></html>"
} > "$good"
printf '<html><body><div class="ocr_page">\n<span></div>\n' > "$tmp/broken.hocr"
printf "<html><body><div class='ocr_page' title='bbox 0 0 10 10'></div></body></html>" > "$tmp/empty.hocr"
sed 's/<span class=.ocrx_cinfo[^>]*>\(.\)<\/span>/\1/g' "$good" > "$tmp/nochars.hocr"

# A batch goes on past bad files, names each, and exits 1.
mkdir -p "$tmp/out"
"$tool" import "$good" "$tmp/broken.hocr" "$tmp/empty.hocr" "$tmp/nochars.hocr" --format records \
  --out-dir "$tmp/out" 2> "$tmp/err"
rc=$?
check "batch exit 1" test $rc -eq 1
check "good page written" test -s "$tmp/out/good.uda"
check "page without character boxes written" test -s "$tmp/out/nochars.uda"
check "no output for a bad page" test ! -e "$tmp/out/broken.uda" -a ! -e "$tmp/out/empty.uda"
check "no temporary files" test -z "$(ls "$tmp/out" | grep -v '\.uda$')"
check "malformed XML named" grep -q "broken.hocr: malformed XML at line 2" "$tmp/err"
check "empty page named" grep -q "empty.hocr: the page holds no characters" "$tmp/err"
check "word boxes warned" grep -q "warning: .*nochars.hocr: .*hocr_char_boxes=1" "$tmp/err"
check "summary" grep -q "4 files, 2 analysed, 2 failed" "$tmp/err"
check "records are whole" test $(( $(stat -c %s "$tmp/out/good.uda") % 32 )) -eq 0

# One page to standard output; the kept input records and their sidecar.
"$tool" import "$good" --format plain --keep-input-records "$tmp/kept.iod" > "$tmp/plain" 2> "$tmp/err"
check "single page exit 0" test $? -eq 0
check "plain text" grep -q "가가가가가가가가가가" "$tmp/plain"
check "kept records" test -s "$tmp/kept.iod" -a -s "$tmp/kept.iod.json"
"$tool" analyze "$tmp/kept.iod" --format records > "$tmp/again.uda"
"$tool" import "$good" --format records > "$tmp/direct.uda"
check "kept records analyse to the same output" cmp -s "$tmp/again.uda" "$tmp/direct.uda"

# Usage errors exit 2.
"$tool" import "$good" --format nonsense > /dev/null 2>&1
check "unknown format exit 2" test $? -eq 2
"$tool" import "$good" "$good" --format records > /dev/null 2>&1
check "records of several files need --out-dir" test $? -eq 2

# Real Tesseract output, both formats, through every output form.
dev=$root/../shared/realworld-dev/tess
if [[ -d $dev ]]; then
  for f in json tree text; do
    "$tool" import "$dev/dev_ko_h2_01.hocr" "$dev/dev_ja_v1_01.xml" --format $f --out-dir "$tmp/out" -q 2> "$tmp/err"
    check "dev pages as $f" test $? -eq 0
  done
else
  echo "skipping the dev pages: $dev is missing"
fi

echo "$passed passed, $failed failed"
test $failed -eq 0
