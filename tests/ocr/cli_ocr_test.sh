#!/usr/bin/env bash
# pagestruct ocr as a user runs it: the bundled sample image read back,
# a bad image in a batch beside a good one, a missing language, -o misused.
#   cli_ocr_test.sh PAGESTRUCT REPO
set -uo pipefail
tool=$1
repo=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
check() { # name, condition result
  if [[ $2 != 0 ]]; then echo "FAIL: $1"; fail=1; else echo "ok: $1"; fi
}
export OMP_THREAD_LIMIT=1
sample=$repo/examples/sample.png

"$tool" ocr "$sample" -l kor --format plain >"$work/plain.txt" 2>"$work/err.txt"
check "sample: exit 0" $?
grep -q "문서 구조 분석의 첫걸음" "$work/plain.txt"; check "sample: the title read back" $?
grep -q "^\[header\]" "$work/plain.txt" && grep -q "^\[footer\]" "$work/plain.txt"
check "sample: running head and foot line found" $?

"$tool" ocr "$sample" -l kor --format hocr -o "$work/sample.hocr" 2>/dev/null
check "hocr: exit 0" $?
grep -q 'x_confs 9[0-9]' "$work/sample.hocr" && grep -q 'sample.png' "$work/sample.hocr"
check "hocr: Tesseract's confidences and the image named" $?

echo "not an image" >"$work/bad.png"
# --out-dir is created when missing, as in analyze and import.
"$tool" ocr "$work/bad.png" "$sample" -l kor --format records --out-dir "$work/out" \
  --keep-input-records "$work/out" 2>"$work/err.txt"
rc=$?
[[ $rc == 1 ]]; check "batch with a bad image: exit 1 (got $rc)" $?
grep -q "bad.png: not an image" "$work/err.txt"; check "batch: the bad image named" $?
[[ -s $work/out/sample.uda && -s $work/out/sample.iod && -s $work/out/sample.iod.json ]]
check "batch: the good page's records and input records written" $?
ls "$work/out" | grep -q tmp; [[ $? != 0 ]]; check "batch: no temporary files left" $?

"$tool" ocr "$sample" -l xx_nonesuch >/dev/null 2>"$work/err.txt"
rc=$?
[[ $rc == 3 ]]; check "missing language: exit 3 (got $rc)" $?
grep -q "install the Debian package tesseract-ocr-xx-nonesuch" "$work/err.txt"
check "missing language: the package named" $?

"$tool" ocr "$sample" "$sample" -o "$work/x.txt" >/dev/null 2>&1
rc=$?
[[ $rc == 2 ]]; check "-o with two images: exit 2 (got $rc)" $?
exit $fail
