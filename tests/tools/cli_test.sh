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

[ $fails -eq 0 ] && echo "cli tests passed"
exit $fails
