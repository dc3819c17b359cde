#!/usr/bin/python3
"""Fault tests of the pagestruct tool as a whole process.

  fault_test.py TOOL SHIM ROOT [--step S] [--sample N]

An allocation-failure sweep (every S-th allocation of a run failed in turn
on a small page, default every one; every N-th on the bundled sample), write failures (/dev/full and
a disk that fills after n bytes) and SIGTERM in the middle of a batch. Every
run must exit 0 with exactly the normal bytes, or exit 1 or 2 leaving no
output file and no temporary file; never a signal. Prints one line of
figures per case and exits 1 on any fault.
"""
import concurrent.futures
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

tool, shim, root = sys.argv[1:4]
sample_step = int(sys.argv[sys.argv.index("--sample") + 1]) if "--sample" in sys.argv else 25
small_step = int(sys.argv[sys.argv.index("--step") + 1]) if "--step" in sys.argv else 1
work = tempfile.mkdtemp(prefix="psfault-")
faults = []


def run(args, env_extra=None, cwd=None, stdout_path=None):
    env = dict(os.environ)
    env["LD_PRELOAD"] = shim
    env.update(env_extra or {})
    out = open(stdout_path, "wb") if stdout_path else subprocess.PIPE
    p = subprocess.run([tool] + args, env=env, cwd=cwd, stdout=out, stderr=subprocess.PIPE)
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
    count_file = os.path.join(work, name + ".count")
    ref_dir = os.path.join(work, name + ".ref")
    full = args + ([ "--out-dir", ref_dir] if out_dir else [])
    ref = run([*full[:1], page, *full[1:]], {"PSFAULT_COUNT": count_file})
    if ref.returncode != 0:
        faults.append(f"{name}: the reference run failed: {ref.stderr.decode()}")
        return
    total = int(open(count_file).read())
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


sweep("small-text", small, ["analyze", "--format", "text"], step=small_step)
sweep("small-json", small, ["analyze", "--format", "json"], step=small_step)
sweep("small-tree", small, ["analyze", "--format", "tree"], step=small_step)
sweep("small-records", small, ["analyze", "--format", "records"], step=small_step)
sweep("small-outdir", batch, ["analyze", "--format", "json", "--quiet"], out_dir=True, step=small_step)
sweep("sample-text", sample, ["analyze", "--format", "text"], step=sample_step)
sweep("sample-json", sample, ["analyze", "--format", "json"], step=sample_step)
sweep("sample-tree", sample, ["analyze", "--format", "tree"], step=sample_step)
sweep("sample-records", sample, ["analyze", "--format", "records"], step=sample_step)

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
