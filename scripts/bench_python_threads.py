#!/usr/bin/python3
"""Thread scaling of the Python module: T threads analysing different pages
at once against one thread.

    PYTHONPATH=build/python /usr/bin/python3 scripts/bench_python_threads.py [--threads 16] [--rounds 10] [--repeat 3]

Makes synthetic pages with the tool (build/tools/pagestruct, or
$PAGESTRUCT_TOOL), analyses them all on one thread, then on T threads each
starting at a different page, checks that every thread's records are the
single-threaded ones, and prints both throughputs (each the fastest of
--repeat runs), C (the cores this process may use) and the speed-up against
the goal 0.6 x min(C, T). Exits 1 when the outputs differ; the speed-up is
reported, not enforced (a loaded machine gives less).
"""

import argparse
import os
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

import pagestruct

REPO = Path(__file__).resolve().parents[1]
TOOL = os.environ.get("PAGESTRUCT_TOOL", str(REPO / "build" / "tools" / "pagestruct"))
KINDS = ["columns", "vertical", "table", "pictures", "mixed"]


def make_pages(n, chars):
    pages = []
    with tempfile.TemporaryDirectory() as d:
        for i in range(n):
            out = os.path.join(d, f"p{i}.iod")
            args = [TOOL, "synth", "--kind", KINDS[i % len(KINDS)], "--seed", str(i), "-o", out]
            if chars:
                args += ["--chars", str(chars)]
            subprocess.run(args, check=True, stderr=subprocess.DEVNULL)
            pages.append(pagestruct.read_page(out))
    return pages


class CApi:
    """UnderstandDocStruct through ctypes, which also releases the GIL
    during the call: how the bare library scales on this machine now."""

    def __init__(self, path):
        import ctypes

        class Params(ctypes.Structure):
            _fields_ = [("records", ctypes.c_char_p), ("recordCount", ctypes.c_int32),
                        ("resolution", ctypes.c_int32), ("pageWidth", ctypes.c_int32),
                        ("pageHeight", ctypes.c_int32), ("nodes", ctypes.c_void_p),
                        ("nodeCount", ctypes.c_int32), ("mode", ctypes.c_uint16), ("reserved", ctypes.c_uint16)]

        self.ctypes, self.Params = ctypes, Params
        self.lib = ctypes.CDLL(path)
        self.lib.UnderstandDocStruct.argtypes = [ctypes.POINTER(Params)]
        self.lib.SafeFreeNodes.argtypes = [ctypes.c_void_p]

    def analyze(self, page):
        p = self.Params(page.records, len(page.records) // 32, page.resolution, page.width, page.height, None, 0,
                        page.mode, 0)
        assert self.lib.UnderstandDocStruct(self.ctypes.byref(p)) == 0
        out = self.ctypes.string_at(p.nodes, p.nodeCount * 32)
        self.lib.SafeFreeNodes(p.nodes)
        return out


def run(pages, threads, rounds, analyze=lambda page: pagestruct.analyze_page(page).records()):
    """Seconds for every thread to analyse every page `rounds` times, and
    each thread's records in page order."""
    results = [[None] * len(pages) for _ in range(threads)]
    barrier = threading.Barrier(threads + 1)

    def work(t):
        barrier.wait()
        for _ in range(rounds):
            for k in range(len(pages)):
                j = (k + t * 7) % len(pages)
                results[t][j] = analyze(pages[j])

    pool = [threading.Thread(target=work, args=(t,)) for t in range(threads)]
    for p in pool:
        p.start()
    barrier.wait()
    start = time.perf_counter()
    for p in pool:
        p.join()
    return time.perf_counter() - start, results


def best(repeat, measure):
    """The fastest of `repeat` runs of measure() -> (seconds, results)."""
    runs = [measure() for _ in range(max(1, repeat))]
    return min(runs, key=lambda r: r[0])


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--threads", type=int, default=16)
    ap.add_argument("--pages", type=int, default=40)
    ap.add_argument("--chars", type=int, default=0, help="characters per page (0: an ordinary page)")
    ap.add_argument("--rounds", type=int, default=10, help="passes over the pages by each thread")
    ap.add_argument("--repeat", type=int, default=3,
                    help="runs of each measurement, the fastest kept (a shared machine's noise only slows)")
    ap.add_argument("--library", default=str(REPO / "build" / "libpagestruct.so"),
                    help="libpagestruct.so, for the bare library's figure through ctypes ('' to skip)")
    args = ap.parse_args()

    cores = len(os.sched_getaffinity(0))
    pages = make_pages(args.pages, args.chars)
    chars = sum(len(p.records) // 32 for p in pages)
    print(f"{len(pages)} pages, {chars} input records; C = {cores} cores; load average "
          f"{' '.join(f'{x:.1f}' for x in os.getloadavg())}")
    run(pages, 1, 1)  # warm-up
    # One thread does as many pages as all threads together would take at
    # the goal's pace divided down: the same rounds, per thread.
    t1, single = best(args.repeat, lambda: run(pages, 1, args.rounds))
    tn, multi = best(args.repeat, lambda: run(pages, args.threads, args.rounds))
    same = all(r == single[0] for r in multi)
    rate1 = len(pages) * args.rounds / t1
    raten = len(pages) * args.rounds * args.threads / tn
    goal = 0.6 * min(cores, args.threads)
    print(f"1 thread: {rate1:.0f} pages/s; {args.threads} threads: {raten:.0f} pages/s")
    print(f"speed-up {raten / rate1:.2f} x (goal 0.6 x min({cores}, {args.threads}) = {goal:.2f} x): "
          f"{'met' if raten / rate1 >= goal else 'NOT met'}")
    print(f"outputs of every thread identical to the single-threaded ones: {'yes' if same else 'NO'}")
    if args.library and os.path.exists(args.library):
        c = CApi(args.library)
        c1, csingle = best(args.repeat, lambda: run(pages, 1, args.rounds, c.analyze))
        cn, cmulti = best(args.repeat, lambda: run(pages, args.threads, args.rounds, c.analyze))
        same = same and csingle == single and all(r == single[0] for r in cmulti)
        print(f"the bare C API through ctypes, for comparison: speed-up {c1 / cn * args.threads:.2f} x "
              f"({len(pages) * args.rounds / c1:.0f} -> {len(pages) * args.rounds * args.threads / cn:.0f} pages/s)")
    return 0 if same else 1


if __name__ == "__main__":
    sys.exit(main())
