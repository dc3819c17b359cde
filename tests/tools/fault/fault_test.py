#!/usr/bin/python3
"""Fault tests of the pagestruct tool as a whole process.

  fault_test.py TOOL SHIM ROOT [--step S] [--sample N] [--points P] [--ocr K] [--only NAME]

An allocation-failure sweep (every S-th allocation of a run failed in turn
on a small page, default every one; every N-th on the bundled sample; at
most P points of each run of the XML writers, import and render, default
every allocation on small inputs and every N-th on the sample; every K-th
of ocr), write failures (/dev/full and
a disk that fills after n bytes) and SIGTERM in the middle of a batch. Every
run must exit 0 with exactly the normal bytes, or exit 1 or 2 leaving no
output file and no temporary file; never a signal. Prints one line of
figures per case and exits 1 on any fault.
"""
import concurrent.futures
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

tool, shim, root = sys.argv[1:4]
sample_step = int(sys.argv[sys.argv.index("--sample") + 1]) if "--sample" in sys.argv else 25
small_step = int(sys.argv[sys.argv.index("--step") + 1]) if "--step" in sys.argv else 1
# The other commands: at most this many failure points per case, every k-th
# allocation for the smallest k that keeps within it (0: every allocation).
points = int(sys.argv[sys.argv.index("--points") + 1]) if "--points" in sys.argv else 0
# Every n-th allocation of the Tesseract run (its own allocations are most of it).
ocr_step = int(sys.argv[sys.argv.index("--ocr") + 1]) if "--ocr" in sys.argv else 500
# Only the allocation sweeps whose names hold this text (for a look at one).
only = sys.argv[sys.argv.index("--only") + 1] if "--only" in sys.argv else None
work = tempfile.mkdtemp(prefix="psfault-")
faults = []


def run(args, env_extra=None, cwd=None, stdout_path=None, stdin=None):
    env = dict(os.environ)
    env["LD_PRELOAD"] = shim
    env["SOURCE_DATE_EPOCH"] = "1700000000"  # PAGE's creation time, the same in every run
    env.update(env_extra or {})
    out = open(stdout_path, "wb") if stdout_path else subprocess.PIPE
    inp = open(stdin, "rb") if stdin else subprocess.DEVNULL
    p = subprocess.run([tool] + args, env=env, cwd=cwd, stdin=inp, stdout=out, stderr=subprocess.PIPE)
    if stdin:
        inp.close()
    if stdout_path:
        out.close()
    return p


def temporaries(folder):
    return [n for n in os.listdir(folder) if n.startswith(".pagestruct-")]


# A small page (one region, two lines) and a two-page batch folder of it.
small = os.path.join(work, "small.json")
records = [{"type": "Page"}, {"type": "Region", "rect": [100, 100, 900, 300], "regionKind": "horizontalText"}]
for y, text in ((100, "가나다 라마"), (160, "日本語 abc")):
    records.append({"type": "Line"})
    for i, ch in enumerate(text):
        x = 100 + i * 44
        records.append({"type": "Char", "code": ch, "rect": [x, y, x + 40, y + 40]})
json.dump({"pageWidth": 1000, "pageHeight": 400, "records": records}, open(small, "w"), ensure_ascii=False)
batch = os.path.join(work, "batch")
os.mkdir(batch)
for n in ("a", "b"):
    shutil.copy(small, os.path.join(batch, n + ".json"))
sample = os.path.join(root, "examples", "sample.iod")


def sweep(name, page, args, out_dir=False, step=1):
    """Fails allocation k for every step-th k of the run; returns the figures."""
    if only is not None and only not in name:
        return
    count_file = os.path.join(work, name + ".count")
    ref_dir = os.path.join(work, name + ".ref")
    full = args + ([ "--out-dir", ref_dir] if out_dir else [])
    ref = run([*full[:1], page, *full[1:]], {"PSFAULT_COUNT": count_file})
    if ref.returncode != 0:
        faults.append(f"{name}: the reference run failed: {ref.stderr.decode()}")
        return
    total = int(open(count_file).read().split()[0])
    ref_files = {f: open(os.path.join(ref_dir, f), "rb").read() for f in os.listdir(ref_dir)} if out_dir else None
    figures = {"tried": 0, "correct": 0, "clean": 0, "signals": 0, "wrong": 0, "leftovers": 0}

    def one(k):
        d = os.path.join(work, f"{name}.{k}")
        a = args + (["--out-dir", d] if out_dir else [])
        p = run([*a[:1], page, *a[1:]], {"PSFAULT_ALLOC": str(k)})
        res = "correct"
        left = 0
        if p.returncode < 0:
            res = "signals"
        elif out_dir:
            files = {f: open(os.path.join(d, f), "rb").read() for f in os.listdir(d)} if os.path.isdir(d) else {}
            tmp = [f for f in files if f.startswith(".pagestruct-")]
            partial = [f for f in files if not f.startswith(".pagestruct-") and files[f] != ref_files.get(f)]
            left = len(tmp) + len(partial)
            if p.returncode == 0:
                res = "correct" if files == ref_files else "wrong"
            elif p.returncode in (1, 2):
                res = "clean"
            else:
                res = "signals"
            shutil.rmtree(d, ignore_errors=True)
        else:
            if p.returncode == 0:
                res = "correct" if p.stdout == ref.stdout else "wrong"
            elif p.returncode in (1, 2):
                # Nothing on standard output, or the whole page already out.
                res = "clean" if p.stdout in (b"", ref.stdout) else "wrong"
            else:
                res = "signals"
        if res in ("signals", "wrong") or left:
            return k, res, left, p.returncode, p.stderr.decode(errors="replace")[-300:]
        return k, res, left, p.returncode, ""

    ks = list(range(1, total + 1, step))
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        for k, res, left, rc, err in pool.map(one, ks):
            figures["tried"] += 1
            figures[res] += 1
            figures["leftovers"] += left
            if err or left:
                faults.append(f"{name}: allocation {k}: {res}, exit {rc}, {left} leftover files: {err}")
    print(f"alloc sweep {name}: {total} allocations, {figures['tried']} failure points tried, "
          f"{figures['correct']} correct, {figures['clean']} clean failures, {figures['signals']} signals, "
          f"{figures['wrong']} wrong successes, {figures['leftovers']} leftover files")


def sweep_cmd(name, argv, step=0, out_name=None, stdin=None, scope=None, large=False):
    """Fails allocation k of `pagestruct ARGV` for every step-th k (the
    first and last always among them; step 0: as --points gives). With
    out_name, the output goes to a file of that name ("{out}" in argv) in a
    folder of the run's own ("{dir}"), else to standard output. A run must
    exit 0 with the normal bytes, or exit 1 with a message that says memory
    ran out and no output file (in a batch, only the other pages' whole
    ones), and never leave more blocks allocated than
    the normal run. Scope "own": only the allocations the executable makes
    (the shim's PSFAULT_SCOPE)."""
    if only is not None and only not in name:
        return
    scoped = {"PSFAULT_SCOPE": scope} if scope else {}
    count_file = os.path.join(work, name + ".count")

    def args_for(d):
        return [a.replace("{dir}", d).replace("{out}", os.path.join(d, out_name or "")) for a in argv]

    ref_dir = os.path.join(work, name + ".ref")
    os.mkdir(ref_dir)
    ref = run(args_for(ref_dir), {"PSFAULT_COUNT": count_file, **scoped}, stdin=stdin)
    if ref.returncode != 0:
        faults.append(f"{name}: the reference run failed: {ref.stderr.decode()}")
        return
    total, ref_live = map(int, open(count_file).read().split())

    def contents(d):
        # cairo dates a PDF with the time it was made.
        return {f: re.sub(rb"/CreationDate \(D:[0-9Z+'-]*\)", b"", open(os.path.join(d, f), "rb").read())
                for f in os.listdir(d)}

    ref_files = contents(ref_dir)
    figures = {"correct": 0, "clean": 0, "signals": 0, "other exits": 0, "wrong": 0, "leftovers": 0, "leaks": 0,
               "unclear": 0}

    def one(k):
        d = os.path.join(work, f"{name}.{k}")
        os.mkdir(d)
        cf = d + ".count"
        p = run(args_for(d), {"PSFAULT_ALLOC": str(k), "PSFAULT_COUNT": cf, **scoped}, stdin=stdin)
        files = contents(d)
        live = int(open(cf).read().split()[1]) if os.path.exists(cf) else None
        # A leak must show again: Pango's font thread can still hold a few
        # blocks when main returns on a busy machine.
        for _ in range(2):
            if live is None or live <= ref_live:
                break
            again = os.path.join(work, f"{name}.{k}.again")
            os.mkdir(again)
            run(args_for(again), {"PSFAULT_ALLOC": str(k), "PSFAULT_COUNT": cf, **scoped}, stdin=stdin)
            shutil.rmtree(again, ignore_errors=True)
            live = min(live, int(open(cf).read().split()[1]))
        err = p.stderr.decode(errors="replace")
        problems = []
        if p.returncode == 0:
            res = "correct" if p.stdout == ref.stdout and files == ref_files else "wrong"
        elif p.returncode == 1:
            # Nothing on standard output, or the whole page already out.
            res = "clean" if p.stdout in (b"", ref.stdout) else "wrong"
            if "memory" not in err:
                problems.append("unclear")
        else:
            res = "signals" if p.returncode < 0 else "other exits"
        # A failed run leaves no file but the whole ones of a batch's other pages.
        if p.returncode != 0 and any(f not in ref_files or files[f] != ref_files[f] for f in files):
            problems.append("leftovers")
        if live is not None and live > ref_live:
            problems.append("leaks")
        shutil.rmtree(d, ignore_errors=True)
        if os.path.exists(cf):
            os.remove(cf)
        detail = f"exit {p.returncode}, files {sorted(files)}, blocks left {live} (normal {ref_live}): {err[-300:]}"
        return k, res, problems, detail

    if step == 0:
        # Without --points: every allocation, every --sample-th on a large page.
        step = max(1, -(-total // points)) if points else sample_step if large else 1
    ks = sorted(set(range(1, total + 1, step)) | {total})
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        for k, res, problems, detail in pool.map(one, ks):
            figures[res] += 1
            for pr in problems:
                figures[pr] += 1
            if res in ("signals", "other exits", "wrong") or problems:
                faults.append(f"{name}: allocation {k}: {res} {problems}, {detail}")
    print(f"alloc sweep {name}: {total} {'own ' if scope else ''}allocations, {len(ks)} failure points tried "
          f"(every {step}th), "
          + ", ".join(f"{v} {k}" for k, v in figures.items()), flush=True)


sweep("small-text", small, ["analyze", "--format", "text"], step=small_step)
sweep("small-json", small, ["analyze", "--format", "json"], step=small_step)
sweep("small-tree", small, ["analyze", "--format", "tree"], step=small_step)
sweep("small-records", small, ["analyze", "--format", "records"], step=small_step)
sweep("small-outdir", batch, ["analyze", "--format", "json", "--quiet"], out_dir=True, step=small_step)
sweep("sample-text", sample, ["analyze", "--format", "text"], step=sample_step)
sweep("sample-json", sample, ["analyze", "--format", "json"], step=sample_step)
sweep("sample-tree", sample, ["analyze", "--format", "tree"], step=sample_step)
sweep("sample-records", sample, ["analyze", "--format", "records"], step=sample_step)

# The other readers and writers, each on small inputs in full and on the
# sample sampled: the XML writers, import of Tesseract's hOCR and ALTO and of
# pagestruct's own three formats, the pictures, and Tesseract itself.
tess_hocr = os.path.join(work, "tess.hocr")
with open(tess_hocr, "w") as f:
    f.write("<html><head><meta name='ocr-system' content='tesseract 5.3.0'/></head><body>"
            "<div class='ocr_page' title='bbox 0 0 1000 400; scan_res 300 300'>"
            "<div class='ocr_carea' title='bbox 100 100 600 200'><p class='ocr_par' lang='kor'>")
    for y in (100, 160):
        f.write(f"<span class='ocr_line' title='bbox 100 {y} 600 {y + 40}'>"
                f"<span class='ocrx_word' title='bbox 100 {y} 280 {y + 40}; x_wconf 90'>")
        for i in range(4):
            x = 100 + 46 * i
            f.write(f"<span class='ocrx_cinfo' title='x_bboxes {x} {y} {x + 40} {y + 40}; x_conf 97'>가</span>")
        f.write("</span></span>")
    f.write("</p></div></div></body></html>")
tess_alto = os.path.join(work, "tess-alto.xml")
with open(tess_alto, "w") as f:
    f.write("<?xml version='1.0' encoding='UTF-8'?><alto xmlns='http://www.loc.gov/standards/alto/ns-v3#'>"
            "<Description><MeasurementUnit>pixel</MeasurementUnit><OCRProcessing ID='O'><ocrProcessingStep>"
            "<processingSoftware><softwareName>tesseract 5.3.0</softwareName></processingSoftware>"
            "</ocrProcessingStep></OCRProcessing></Description><Layout><Page WIDTH='1000' HEIGHT='400' ID='p'>"
            "<PrintSpace><ComposedBlock ID='c'><TextBlock ID='b' HPOS='100' VPOS='100' WIDTH='500' HEIGHT='100'>")
    for n, y in enumerate((100, 160)):
        f.write(f"<TextLine ID='l{n}' HPOS='100' VPOS='{y}' WIDTH='500' HEIGHT='40'>"
                f"<String ID='s{n}a' HPOS='100' VPOS='{y}' WIDTH='80' HEIGHT='40' WC='0.96' CONTENT='가나'/>"
                f"<SP WIDTH='20'/><String ID='s{n}b' HPOS='200' VPOS='{y}' WIDTH='120' HEIGHT='40' WC='0.9' "
                f"CONTENT='다라마'/></TextLine>")
    f.write("</TextBlock></ComposedBlock></PrintSpace></Page></Layout></alto>")
own = {}
for fmt, ext in (("hocr", ".hocr"), ("alto", ".alto.xml"), ("page", ".page.xml")):
    for src, base in ((small, "small"), (sample, "sample")):
        path = os.path.join(work, base + ext)
        subprocess.run([tool, "analyze", src, "-f", fmt, "-o", path], check=True)
        own[base, fmt] = path
for fmt in ("hocr", "alto", "page"):
    sweep_cmd(f"small-{fmt}", ["analyze", small, "-f", fmt])
    sweep_cmd(f"sample-{fmt}-file", ["analyze", sample, "-f", fmt, "-o", "{out}"], out_name="p.xml", large=True)
sweep_cmd("import-tess-hocr", ["import", tess_hocr, "-f", "json"])
sweep_cmd("import-tess-alto", ["import", tess_alto, "-f", "text"])
sweep_cmd("import-tess-outdir", ["import", tess_hocr, tess_alto, "-f", "records", "--out-dir", "{dir}", "-q"])
for fmt in ("hocr", "alto", "page"):
    sweep_cmd(f"import-own-{fmt}", ["import", own["small", fmt], "-f", "json"])
    sweep_cmd(f"import-own-{fmt}-sample-file", ["import", own["sample", fmt], "-f", "tree", "-o", "{out}"],
              out_name="p.json", large=True)
# PNG and PDF draw text with Pango, over GLib, which ends the process when
# an allocation fails (by design), and fontconfig, which prints an error and
# goes on with what it has: those two sweep the executable's own allocations.
sweep_cmd("render-svg", ["render", small, "-o", "{out}"], out_name="p.svg")
for ext in ("png", "pdf"):
    sweep_cmd(f"render-{ext}", ["render", small, "-o", "{out}"], out_name="p." + ext, scope="own")
# Tesseract on the sample image, one thread (OMP_THREAD_LIMIT) so that the
# allocations come in one order: the executable's own allocations (every
# operator new, Tesseract's too), not Leptonica's, which Tesseract does not
# check and which crash (pixCreateHeader) or leak (bmfCreate) inside
# Leptonica itself when they fail.
os.environ["OMP_THREAD_LIMIT"] = "1"
sweep_cmd("tesseract-hocr", ["ocr", os.path.join(root, "examples", "sample.png"), "-f", "hocr", "-o", "{out}"],
          ocr_step, out_name="p.hocr", scope="own")
if only is not None:
    for f in faults[:40]:
        print("FAULT:", f)
    print(f"{len(faults)} faults")
    shutil.rmtree(work, ignore_errors=True)
    sys.exit(1 if faults else 0)

# Write failures: standard output on /dev/full, and files on a disk that
# fills after n bytes (every n up to the file's size, sampled).
for fmt in ("text", "json", "records"):
    with open("/dev/full", "wb") as full:
        p = subprocess.run([tool, "analyze", sample, "--format", fmt], stdout=full, stderr=subprocess.PIPE)
    ok = p.returncode == 1 and b"No space left" in p.stderr
    print(f"/dev/full --format {fmt}: exit {p.returncode}" + ("" if ok else " FAULT"))
    if not ok:
        faults.append(f"/dev/full {fmt}: exit {p.returncode}: {p.stderr.decode()}")
size = len(subprocess.run([tool, "analyze", sample, "--format", "json"], capture_output=True).stdout)
ref_synth = os.path.join(work, "synthref")
os.mkdir(ref_synth)
subprocess.run([tool, "synth", "--kind", "columns", "-o", os.path.join(ref_synth, "p.iod")], check=True,
               capture_output=True)
synth_size = sum(os.path.getsize(os.path.join(ref_synth, f)) for f in os.listdir(ref_synth))
tried = bad = 0
for n in sorted({0, 1, 100, 4096, 65536, 70000, size // 2, size - 1}):
    d = os.path.join(work, f"full{n}")
    os.mkdir(d)
    target = os.path.join(d, "out.json")
    p = run(["analyze", sample, "--format", "json", "-o", target], {"PSFAULT_WRITE": str(n)})
    tried += 1
    if p.returncode != 1 or os.listdir(d):
        bad += 1
        faults.append(f"full disk after {n} bytes: exit {p.returncode}, left {os.listdir(d)}")
    if n >= synth_size:
        continue
    d2 = os.path.join(work, f"fullsynth{n}")
    os.mkdir(d2)
    p = run(["synth", "--kind", "columns", "-o", os.path.join(d2, "p.iod")], {"PSFAULT_WRITE": str(n)})
    tried += 1
    if p.returncode != 1 or os.listdir(d2):
        bad += 1
        faults.append(f"synth on a full disk after {n} bytes: exit {p.returncode}, left {os.listdir(d2)}")
print(f"full disk: {tried} runs (-o file and synth with its sidecar), {tried - bad} non-zero with no file left")

# SIGTERM in the middle of a batch: only whole outputs, no temporary files.
pages = os.path.join(work, "pages")
os.mkdir(pages)
for i in range(40):
    subprocess.run([tool, "synth", "--kind", "columns", "--seed", str(i), "-o", os.path.join(pages, f"p{i}.iod")],
                   check=True, capture_output=True)
refs = os.path.join(work, "refs")
subprocess.run([tool, "analyze", pages, "--out-dir", refs, "-f", "tree", "--quiet"], check=True)
kills = 0
for delay in (0.01, 0.03, 0.06, 0.1):
    out = os.path.join(work, f"term{delay}")
    p = subprocess.Popen([tool, "analyze", pages, "--out-dir", out, "-f", "tree", "--jobs", "4", "--quiet"],
                         stderr=subprocess.DEVNULL)
    time.sleep(delay)
    p.send_signal(signal.SIGTERM)
    rc = p.wait()
    done = os.listdir(out) if os.path.isdir(out) else []
    tmp = [f for f in done if f.startswith(".pagestruct-")]
    broken = [f for f in done if f not in tmp and open(os.path.join(out, f), "rb").read() !=
              open(os.path.join(refs, f), "rb").read()]
    kills += 1
    print(f"SIGTERM after {delay}s: exit {rc}, {len(done) - len(tmp)} whole outputs of 40, "
          f"{len(tmp)} temporary files, {len(broken)} partial")
    if rc == 0 and len(done) != 40 or tmp or broken:
        faults.append(f"SIGTERM after {delay}s: {tmp} {broken}")

shutil.rmtree(work, ignore_errors=True)
for f in faults[:20]:
    print("FAULT:", f)
print(f"{len(faults)} faults")
sys.exit(1 if faults else 0)
