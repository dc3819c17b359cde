#!/usr/bin/env bash
# The pagestruct command as a user runs it: inputs, formats, errors, batches.
set -uo pipefail
tool=$1
root=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fails=0
check() {  # description, then a command that must succeed
  local what=$1
  shift
  if ! "$@" >"$work/out" 2>"$work/err"; then
    echo "FAIL: $what" >&2
    sed 's/^/  /' "$work/err" >&2
    fails=$((fails + 1))
  fi
}
refuse() {  # description, expected stderr text, then a command that must fail
  local what=$1 text=$2
  shift 2
  if "$@" >"$work/out" 2>"$work/err"; then
    echo "FAIL: $what: succeeded" >&2
    fails=$((fails + 1))
  elif ! grep -qF -- "$text" "$work/err"; then
    echo "FAIL: $what: stderr lacks '$text':" >&2
    sed 's/^/  /' "$work/err" >&2
    fails=$((fails + 1))
  fi
}

check "analyze the sample with its sidecar" "$tool" analyze "$root/examples/sample.iod" -f listing
grep -q "^0 Page pageWidth=2480 pageHeight=3508" "$work/out" || { echo "FAIL: page line" >&2; fails=$((fails + 1)); }
check "flags override the sidecar" "$tool" analyze "$root/examples/sample.iod" -W 70000 -H 10 -r 200 -f listing
grep -q "^0 Page pageWidth=4464 pageHeight=10 .*resolution=200" "$work/out" || { echo "FAIL: overrides" >&2; fails=$((fails + 1)); }
check "a JSON page document" "$tool" analyze "$root/examples/mixed.json" --format json
check "tree format" "$tool" analyze "$root/examples/mixed.json" --format tree
check "plain format" "$tool" analyze "$root/examples/sample.iod" --format plain
check "raw records format" "$tool" analyze "$root/examples/sample.iod" --format records
[ $(( $(stat -c %s "$work/out") % 32 )) -eq 0 ] || { echo "FAIL: records size" >&2; fails=$((fails + 1)); }
check "mode names" "$tool" analyze "$root/examples/sample.iod" --mode keep-regions+word-rule
check "inspect xod" "$tool" inspect xod "$root/examples/sample.iod"
grep -q "^Page #0" "$work/out" || { echo "FAIL: inspect xod" >&2; fails=$((fails + 1)); }
check "inspect sld" "$tool" inspect sld "$root/examples/sample.iod"

refuse "missing file" "nope.iod: cannot open" "$tool" analyze "$work/nope.iod" -W 1 -H 1
printf 'abc' >"$work/short.iod"
refuse "size not a multiple of 32" "not a multiple of 32" "$tool" analyze "$work/short.iod" -W 1 -H 1
cp "$root/examples/sample.iod" "$work/lonely.iod"
refuse "no page values" "no page values" "$tool" analyze "$work/lonely.iod"
printf '{"pageWidth": 1, "pageHeight": 1, "records": [{"type": "Line", "lineData9": 1}]}' >"$work/bad.json"
refuse "bad document" "records[0].lineData9: unknown field" "$tool" analyze "$work/bad.json"
printf '{"pageWidth": 1, "pageHeight": 1, "records": [{"type": 7}]}' >"$work/kind.json"
refuse "result 3 by name" "kDocBadRecordKind" "$tool" analyze "$work/kind.json"
printf '{"pageWidth": 1, "pageHeight": 1, "records": [{"type": "Cell", "rect": [0,0,1,1]}]}' >"$work/nest.json"
refuse "result 5 by name" "kDocBadNesting" "$tool" analyze "$work/nest.json"
refuse "bad mode" "mode 'fast'" "$tool" analyze "$root/examples/sample.iod" --mode fast

# A JSON page round trip through the command: every line, character and
# cell of the document comes back with its values (a space or tab with an
# all-zero rectangle), in both modes.
for mode in 0 keep-regions; do
  check "round trip, mode $mode" "$tool" analyze "$root/examples/mixed.json" --format json --mode "$mode"
  /usr/bin/python3 - "$root/examples/mixed.json" "$work/out" <<'PY' || { echo "FAIL: round trip, mode $mode" >&2; fails=$((fails + 1)); }
import json, sys
doc = json.load(open(sys.argv[1]))
out = json.load(open(sys.argv[2]))
def code(r):
    return ord(r["code"]) if isinstance(r["code"], str) else r["code"]
def key(r):
    t = r["type"]
    if t == "Line":
        return (t, r.get("lineData1", 0), r.get("lineData2", 0), r.get("lineData3", 0), r.get("lineData4", 0))
    if t == "Char":
        rect = [0, 0, 0, 0] if code(r) in (9, 32) else r["rect"]
        return (t, code(r), tuple(rect), r.get("charData1", 0), r.get("charData2", 0))
    if t == "Cell":
        return (t, tuple(r["rect"]), r.get("cellData", 0))
ins = sorted(k for k in map(key, doc["records"]) if k and not (k[0] == "Char" and k[1] == 13))
outs = sorted(k for k in map(key, out) if k)
if ins != outs:
    sys.exit("round trip differs: %d records in, %d out" % (len(ins), len(outs)))
PY
done

# A batch: eight threads give what one gives, and a corrupt page is named.
mkdir -p "$work/pages" "$work/one" "$work/eight"
for i in $(seq 1 200); do
  kinds=(columns vertical table pictures mixed)
  "$tool" synth --kind "${kinds[$((i % 5))]}" --seed "$i" -o "$work/pages/p$i.iod" 2>/dev/null
done
printf 'xyz' >"$work/pages/broken.iod"
cp "$work/pages/p1.iod.json" "$work/pages/broken.iod.json"
refuse "batch with a corrupt page" "broken.iod: size 3" "$tool" analyze "$work/pages" --out-dir "$work/one" -f json
grep -q "201 pages, 200 analysed, 1 failed" "$work/err" || { echo "FAIL: batch summary" >&2; cat "$work/err" >&2; fails=$((fails + 1)); }
refuse "batch on eight threads" "1 failed" "$tool" analyze "$work/pages" --out-dir "$work/eight" -f json --jobs 8
diff -r "$work/one" "$work/eight" >/dev/null || { echo "FAIL: --jobs 8 differs from one job" >&2; fails=$((fails + 1)); }
[ "$(ls "$work/one" | wc -l)" -eq 200 ] || { echo "FAIL: batch outputs" >&2; fails=$((fails + 1)); }

# The published schema accepts the bundled document and refuses the bad one.
if /usr/bin/python3 -c "import jsonschema" 2>/dev/null; then
  /usr/bin/python3 - "$root/docs/page.schema.json" "$root/examples/mixed.json" "$work/bad.json" <<'PY' || fails=$((fails + 1))
import json, sys, jsonschema
schema = json.load(open(sys.argv[1]))
jsonschema.Draft202012Validator.check_schema(schema)
v = jsonschema.Draft202012Validator(schema)
errors = list(v.iter_errors(json.load(open(sys.argv[2]))))
if errors:
    sys.exit("schema refuses the bundled document: %s" % errors[0].message)
if v.is_valid(json.load(open(sys.argv[3]))):
    sys.exit("schema accepts a document with an unknown field")
PY
else
  echo "FAIL: python3-jsonschema is missing (scripts/deps.sh installs it)" >&2
  fails=$((fails + 1))
fi

# The conventions: each row is a description, the expected exit code, a
# text stderr must hold ('' for none) and the command.
expect() {
  local what=$1 code=$2 text=$3
  shift 3
  "$@" >"$work/out" 2>"$work/err"
  local rc=$?
  if [ "$rc" -ne "$code" ]; then
    echo "FAIL: $what: exit $rc, expected $code" >&2
    sed 's/^/  /' "$work/err" >&2
    fails=$((fails + 1))
  elif [ -n "$text" ] && ! grep -qF -- "$text" "$work/err"; then
    echo "FAIL: $what: stderr lacks '$text':" >&2
    sed 's/^/  /' "$work/err" >&2
    fails=$((fails + 1))
  fi
}
fail() { echo "FAIL: $1" >&2; fails=$((fails + 1)); }
sample=$root/examples/sample.iod
mixed=$root/examples/mixed.json
mkdir -p "$work/d1" "$work/d2"
cp "$sample" "$work/d1/p.iod"; cp "$sample.json" "$work/d1/p.iod.json" 2>/dev/null || cp "${sample%.iod}.json" "$work/d1/p.iod.json"
cp "$work/d1/p.iod" "$work/d1/p.iod.json" "$work/d2/"
printf '{"pageWidth": 1, "pageHeight": 1, "pageWidth": 2, "records": []}' >"$work/dup.json"
printf '{"pageWidth": 100, "pageHeight": 100, "records": [{"type": "Page"}, {"type": "Line"}, {"type": "Char", "code": "a", "rect": [1,1,5,5]}, {"type": "Region", "rect": [0,0,90,90], "regionKind": 0}, {"type": "Line"}, {"type": "Char", "code": "b", "rect": [1,1,5,5]}]}' >"$work/outside.json"
printf '{"pageWidth": 0, "pageHeight": 10, "resolution": -1, "records": []}' >"$work/values.json"
printf '{"pageWidth": 9, "pageHeight": 9, "records": [{"type": "Page"}, {"type": 9}]}' >"$work/type9.json"
printf '{"pageWidth": 9, "pageHeight": 9, "mode": 4, "records": []}' >"$work/mode4.json"
long=$work/$(printf 'x%.0s' $(seq 1 300)).iod

expect "--version" 0 "" "$tool" --version
grep -qx "pagestruct [0-9]*\.[0-9]*\.[0-9]*" "$work/out" || fail "--version prints the version"
expect "no command: usage" 2 "" "$tool"
expect "unknown flag: usage (not CLI11's own code)" 2 "" "$tool" analyze "$sample" --bogus
expect "unknown format: usage" 2 "" "$tool" analyze "$sample" -f docx
expect "missing file: unreadable input" 2 "cannot open" "$tool" analyze "$work/nope.iod" -W 1 -H 1
expect "library rejection: the page failed, record named" 1 "record 1: type 9" "$tool" analyze "$work/type9.json"
expect "standard output full" 1 "No space left on device" sh -c '"$0" analyze "$1" >/dev/full' "$tool" "$sample"
# A FIFO or device given to -o is written in place, never renamed over.
mkfifo "$work/pipe.txt" "$work/pipe.svg"
cat "$work/pipe.txt" >"$work/pipe.txt.out" &
expect "-o FIFO" 0 "" "$tool" analyze "$mixed" -f plain -o "$work/pipe.txt"
wait
[ -p "$work/pipe.txt" ] && [ -s "$work/pipe.txt.out" ] || fail "-o FIFO writes through the FIFO and keeps it"
cat "$work/pipe.svg" >"$work/pipe.svg.out" &
expect "render -o FIFO" 0 "" "$tool" render "$mixed" -o "$work/pipe.svg"
wait
[ -p "$work/pipe.svg" ] && grep -q "<svg" "$work/pipe.svg.out" || fail "render -o FIFO writes through the FIFO and keeps it"
expect "stdin page document" 0 "" sh -c '"$0" analyze - -f json <"$1"' "$tool" "$mixed"
cmp -s "$work/out" <("$tool" analyze "$mixed" -f json) || fail "'-' reads what the file gives"
expect "-o - is standard output" 0 "" "$tool" analyze "$mixed" -f tree -o -
[ "$(wc -l <"$work/out")" -eq 1 ] || fail "tree is compact by default"
expect "--pretty" 0 "" "$tool" analyze "$mixed" -f tree --pretty
[ "$(wc -l <"$work/out")" -gt 10 ] || fail "--pretty indents the tree"
expect "-o FILE" 0 "" "$tool" analyze "$mixed" -f alto -o "$work/m.alto.xml"
grep -q "<alto" "$work/m.alto.xml" || fail "-o FILE holds the ALTO file"
expect "-o FILE with two pages" 2 "use --out-dir" "$tool" analyze "$sample" "$mixed" -o "$work/two.txt"
[ ! -e "$work/two.txt" ] || fail "no file for a refused -o"
expect "JSON Lines" 0 "" "$tool" analyze "$sample" "$mixed" -f json
/usr/bin/python3 -c 'import json,sys; l=open(sys.argv[1]).read().splitlines(); assert len(l)==2 and [json.loads(x)["input"] for x in l]==sys.argv[2:], l' \
  "$work/out" "$sample" "$mixed" || fail "two pages give two named JSON lines"
expect "missing --out-dir is created" 0 "" "$tool" analyze "$mixed" "$sample" --out-dir "$work/new/deep" -f hocr
[ -s "$work/new/deep/mixed.hocr" ] && [ -s "$work/new/deep/sample.hocr" ] || fail "--out-dir outputs by format extension"
expect "name collision refused before any work" 2 "would both be written" "$tool" analyze "$work/d1" "$work/d2" --out-dir "$work/clash"
[ -z "$(ls -A "$work/clash" 2>/dev/null)" ] || fail "a collision leaves no output"
expect "text shows the characters" 0 "" "$tool" analyze "$sample"
grep -q "paragraph" "$work/out" && /usr/bin/python3 -c 'import sys; t=open(sys.argv[1], encoding="utf-8").read(); assert any(0xAC00 <= ord(c) <= 0xD7A3 for c in t)' "$work/out" || fail "text has structure markers and UTF-8 text"
expect "--no-headers" 0 "" "$tool" analyze "$sample" -f plain --no-headers
! grep -q "^\[header\]" "$work/out" || fail "--no-headers drops the header"
expect "folder where a page is expected" 2 "is a folder" "$tool" inspect xod "$work/d1" -W 10 -H 10
expect "a device" 2 "is a device" "$tool" analyze /dev/zero -W 10 -H 10
expect "input size limit" 2 "above the input limit" "$tool" analyze "$sample" --max-input 1K
expect "a path too long" 2 "too long" "$tool" analyze "$long" -W 1 -H 1
expect "duplicate key" 2 'duplicate key "pageWidth"' "$tool" analyze "$work/dup.json"
expect "mode out of range" 2 "mode" "$tool" analyze "$work/mode4.json"
expect "lines outside any region: a warning" 0 "record 1: a Line before any Region is ignored" "$tool" analyze "$work/outside.json"
expect "senseless page values: warnings" 0 "width and height should be above 0" "$tool" analyze "$work/values.json"
grep -q "resolution -1 dpi" "$work/err" && grep -q "no Page record" "$work/err" || fail "resolution and Page warnings"
expect "--quiet silences warnings" 0 "" "$tool" analyze "$work/outside.json" --quiet
[ ! -s "$work/err" ] || fail "--quiet leaves stderr empty"
mkfifo "$work/fifo.iod"
cat "$sample" >"$work/fifo.iod" &
expect "a FIFO is read as a stream" 0 "" "$tool" analyze "$work/fifo.iod" -W 2480 -H 3508 -f records
wait
[ $(( $(stat -c %s "$work/out") % 32 )) -eq 0 ] && [ -s "$work/out" ] || fail "FIFO records"
cp "$sample" "$work/locked.iod"
chmod 000 "$work/locked.iod"
if [ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null; then
  chmod 755 "$work"
  expect "unreadable file" 2 "Permission denied" setpriv --reuid=65534 --regid=65534 --clear-groups "$tool" analyze "$work/locked.iod" -W 9 -H 9
elif [ "$(id -u)" -ne 0 ]; then
  expect "unreadable file" 2 "Permission denied" "$tool" analyze "$work/locked.iod" -W 9 -H 9
fi
expect "synth" 0 "" "$tool" synth --kind vertical -o "$work/s.iod"
[ -s "$work/s.iod.json" ] || fail "synth sidecar is PAGE.iod.json"
expect "synth refuses to overwrite" 1 "give --force" "$tool" synth --kind vertical --seed 2 -o "$work/s.iod"
expect "synth --force" 0 "" "$tool" synth --kind vertical --seed 2 -o "$work/s.iod" --force
expect "synth past the node limit" 2 "above the library's limit" "$tool" synth --kind tinyregions --chars 30000 -o "$work/big.iod"
mv "$work/s.iod.json" "$work/s.json"
expect "the old sidecar name is read, with a note" 0 "the old sidecar name" "$tool" analyze "$work/s.iod"

# The readable samples: their numbered paragraphs come out in order.
for page in article tate; do
  expect "readable sample $page" 0 "" "$tool" analyze "$root/examples/$page.json" -f plain
  /usr/bin/python3 -c '
import re, sys
t = open(sys.argv[1], encoding="utf-8").read()
nums = re.findall(r"^(\d+)\. |^([一二三四五六])、", t, re.M)
got = [int(a) if a else "一二三四五六".index(b) + 1 for a, b in nums]
assert got == list(range(1, len(got) + 1)) and len(got) >= 5, got
' "$work/out" || fail "$page: paragraphs in reading order"
done
grep -q "^\[title\]" <("$tool" analyze "$root/examples/article.json" -f plain) || fail "plain marks the title"

[ $fails -eq 0 ] && echo "cli tests passed"
exit $fails
