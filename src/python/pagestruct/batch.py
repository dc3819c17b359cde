"""Batches of pages on a Dask cluster.

    from distributed import Client
    from pagestruct.batch import run_batch
    summary = run_batch(["pages/"], "out/", "json", client=Client("tcp://scheduler:8786"))
    print(summary)

One Dask task per page. The worker that analyses a page writes its output
itself, into a temporary file beside the output that it then renames, so an
output that exists is complete. The outputs are byte-identical to those of
`pagestruct analyze --out-dir DIR --format F` on the same pages, and are
named the same way (the page's file name without its extension, plus the
format's extension).

A page is written once per batch even when a worker dies after writing it
and the scheduler runs its task again: every output of a batch carries the
batch's start time, to the nanosecond, as its modification time, and a task
that finds its output already stamped by its own batch leaves it alone.
With resume=True, pages whose output exists are skipped altogether.

Workers must see the inputs and the output folder at the same paths as the
client (one machine, or a shared file system) and must be able to import
pagestruct.
"""

from __future__ import annotations

import collections
import dataclasses
import os
import sys
import time
from typing import Any, Dict, Iterable, List, Optional, Sequence, TextIO, Tuple

from . import _pagestruct as _core
from ._errors import AnalysisError, PageDocumentError, PagestructError
from ._pages import analyze_page, read_page

# The tool's output forms and the extensions `pagestruct analyze --out-dir`
# gives their files, from the tool's own code.
EXTENSIONS: Dict[str, str] = dict(_core.tool_formats()) if hasattr(_core, "tool_formats") else {"records": ".uda"}


def formats() -> List[str]:
    """The output forms a batch can write."""
    return list(EXTENSIONS)


def render(doc: "_core.Document", fmt: str) -> bytes:
    """A document in one of the tool's output forms, byte for byte as
    `pagestruct analyze --format fmt` writes it."""
    if fmt not in EXTENSIONS:
        raise ValueError(f"unknown format '{fmt}' ({', '.join(EXTENSIONS)})")
    if fmt == "records":
        return doc.records()
    return _core.render_output(doc, fmt)


@dataclasses.dataclass(frozen=True)
class PageResult:
    """What became of one page.

    status is "done" (output written), "skipped" (output already there and
    resume asked for) or "failed". code is the analysis's result code (0, or
    2, 3, 5 for a refused page; None for a page that could not be read or
    written), record the input record at fault when known.
    """

    path: str
    output: str
    status: str
    code: Optional[int] = None
    record: Optional[int] = None
    message: str = ""


@dataclasses.dataclass
class BatchSummary:
    """The results of a batch, in input order."""

    results: List[PageResult]
    seconds: float = 0.0

    def _count(self, status: str) -> int:
        return sum(1 for r in self.results if r.status == status)

    @property
    def total(self) -> int:
        return len(self.results)

    @property
    def done(self) -> int:
        return self._count("done")

    @property
    def skipped(self) -> int:
        return self._count("skipped")

    @property
    def failed(self) -> int:
        return self._count("failed")

    @property
    def ok(self) -> bool:
        return self.failed == 0

    @property
    def failures(self) -> List[PageResult]:
        return [r for r in self.results if r.status == "failed"]

    def codes(self) -> Dict[str, int]:
        """Failed pages by cause: "result 3", "result 5", ..., "unreadable"."""
        c = collections.Counter("unreadable" if r.code is None else f"result {r.code}" for r in self.failures)
        return dict(sorted(c.items()))

    def __str__(self) -> str:
        s = (f"{self.total} page{'' if self.total == 1 else 's'}, {self.done} analysed, "
             f"{self.skipped} skipped, {self.failed} failed")
        if self.failed:
            s += " (" + ", ".join(f"{k}: {v}" for k, v in self.codes().items()) + ")"
        return s


def expand_inputs(inputs: Iterable[str]) -> List[str]:
    """The pages a list of files and folders names, as `pagestruct analyze`
    finds them: a folder gives its .iod files and its .json page documents
    (not the sidecars of .iod files nor the tool's JSON outputs), sorted; a
    file stands for itself."""
    inputs = [os.fspath(a) for a in inputs]
    if "-" in inputs:
        raise PagestructError("a batch reads files, not standard input ('-')")
    if hasattr(_core, "expand_inputs"):
        try:
            return _core.expand_inputs(inputs)
        except ValueError as e:
            raise PagestructError(str(e)) from None
    files: List[str] = []
    for a in inputs:
        a = os.fspath(a)
        if not os.path.isdir(a):
            files.append(a)
            continue
        found = []
        try:
            entries = list(os.scandir(a))
        except OSError as e:
            raise PagestructError(f"{a}: cannot list ({e.strerror})") from None
        for e in entries:
            if not e.is_file():
                continue
            root, ext = os.path.splitext(e.path)
            # PAGE.iod.json is the sidecar of PAGE.iod (PAGE.json beside it the old name).
            sidecar = e.name.endswith((".iod.json", ".out.json", ".tree.json"))
            if ext == ".iod" or (ext == ".json" and not sidecar and not os.path.exists(root + ".iod")):
                found.append(e.path)
        files.extend(sorted(found))
    return files


def output_path(path: str, out_dir: str, fmt: str) -> str:
    """Where a page's output goes: its file name without the extension,
    plus the format's."""
    stem = os.path.splitext(os.path.basename(path))[0]
    return os.path.join(out_dir, stem + EXTENSIONS[fmt])


def _temp_path(dest: str, stamp: int) -> str:
    # One name per page and batch: a task run again after its worker died
    # reuses, and so removes, what the dead attempt left.
    d, name = os.path.split(dest)
    return os.path.join(d, f".{name}.{stamp}.tmp")


def _write_output(dest: str, data: bytes, stamp: int) -> None:
    """Writes dest atomically: a temporary file beside it, flushed to disk,
    stamped with the batch's time, then renamed over dest."""
    tmp = _temp_path(dest, stamp)
    try:
        fd = os.open(tmp, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o666)
        try:
            view = memoryview(data)
            while view:
                view = view[os.write(fd, view):]
            os.fsync(fd)
        finally:
            os.close(fd)
        os.utime(tmp, ns=(stamp, stamp))
        os.replace(tmp, dest)
    except BaseException:
        try:
            os.unlink(tmp)
        except OSError:
            pass
        raise


def _page_task(path: str, dest: str, fmt: str, overrides: Dict[str, Any], stamp: int,
               resume: bool) -> Tuple[str, Optional[int], Optional[int], str]:
    """One page, on a worker: (status, code, record, message)."""
    try:
        st = os.stat(dest)
        if st.st_mtime_ns == stamp:
            return ("done", 0, None, "")  # written by an earlier attempt of this batch
        if resume:
            return ("skipped", None, None, "")
    except FileNotFoundError:
        pass
    except OSError as e:
        return ("failed", None, None, f"{dest}: {e.strerror}")
    try:
        doc = analyze_page(read_page(path, **overrides))
    except PageDocumentError as e:
        return ("failed", None, None, str(e))
    except AnalysisError as e:
        return ("failed", e.code, e.record, f"{path}: {e}")
    try:
        _write_output(dest, render(doc, fmt), stamp)
    except OSError as e:
        return ("failed", None, None, f"{dest}: cannot write ({e.strerror})")
    return ("done", 0, None, "")


def _batch_stamp(out_dir: str) -> int:
    """The batch's time stamp, as the output folder's file system stores it."""
    stamp = time.time_ns()
    probe = os.path.join(out_dir, f".pagestruct-stamp.{os.getpid()}.{stamp}.tmp")
    with open(probe, "wb"):
        pass
    try:
        os.utime(probe, ns=(stamp, stamp))
        return os.stat(probe).st_mtime_ns
    finally:
        os.unlink(probe)


class _Progress:
    def __init__(self, total: int, stream: Optional[TextIO]):
        self.total, self.stream, self.start = total, stream, time.monotonic()
        self.count = self.failed = 0
        self.last = 0.0

    def step(self, failed: bool) -> None:
        self.count += 1
        self.failed += failed
        now = time.monotonic()
        if self.stream is not None and (now - self.last >= 0.1 or self.count == self.total):
            self.last = now
            width = 30
            filled = width * self.count // max(self.total, 1)
            rate = self.count / max(now - self.start, 1e-9)
            self.stream.write(f"\r[{'#' * filled}{'-' * (width - filled)}] {self.count}/{self.total} pages, "
                              f"{self.failed} failed, {rate:.0f} pages/s")
            self.stream.flush()

    def close(self) -> None:
        if self.stream is not None and self.count:
            self.stream.write("\n")
            self.stream.flush()


def _local_client(n: int):
    import logging

    from distributed import Client, LocalCluster

    cluster = LocalCluster(n_workers=n, threads_per_worker=1, processes=True, host="127.0.0.1",
                           dashboard_address=":0", silence_logs=logging.ERROR)
    return Client(cluster), cluster


def run_batch(
    inputs: Sequence[str],
    out_dir: str,
    format: str = "text",
    *,
    client: Any = None,
    scheduler: Optional[str] = None,
    local: Optional[int] = None,
    resume: bool = False,
    progress: Optional[TextIO] = None,
    width: Optional[int] = None,
    height: Optional[int] = None,
    resolution: Optional[int] = None,
    mode: Optional[Any] = None,
) -> BatchSummary:
    """Analyses every page of inputs (files and folders, as expand_inputs
    reads them) on a Dask cluster, one task per page, each output written
    into out_dir by the worker.

    The cluster is client (a distributed.Client, left open), else the
    scheduler at address scheduler, else a local cluster of local worker
    processes (default: one per core) on 127.0.0.1, closed at the end.
    resume skips pages whose output exists. progress is a stream for a
    progress bar (None: no bar). width, height, resolution and mode
    override the pages' own values, as the tool's flags do.

    A page that fails does not stop the others; the summary lists it with
    its result code. Raises PagestructError when the inputs cannot be
    listed or two pages would share one output.
    """
    if format not in EXTENSIONS:
        raise ValueError(f"unknown format '{format}' ({', '.join(EXTENSIONS)})")
    start = time.monotonic()
    files = expand_inputs(inputs)
    out_dir = os.path.abspath(out_dir)
    os.makedirs(out_dir, exist_ok=True)
    dests = [output_path(os.path.abspath(f), out_dir, format) for f in files]
    owner: Dict[str, str] = {}
    for f, d in zip(files, dests):
        if d in owner:
            raise PagestructError(f"{f} and {owner[d]} would both be written to {d}")
        owner[d] = f
    overrides = {k: v for k, v in (("width", width), ("height", height), ("resolution", resolution),
                                   ("mode", mode)) if v is not None}
    stamp = _batch_stamp(out_dir)

    results: List[Optional[PageResult]] = [None] * len(files)
    todo = []
    for i, (f, d) in enumerate(zip(files, dests)):
        if resume and os.path.exists(d):
            results[i] = PageResult(f, d, "skipped")
        else:
            todo.append(i)

    bar = _Progress(len(files), progress)
    for r in results:
        if r is not None:
            bar.step(False)
    own_cluster = None
    if todo:
        if client is None:
            from distributed import Client

            if scheduler is not None:
                client = own_client = Client(scheduler)
            else:
                own_client, own_cluster = _local_client(local or os.cpu_count() or 1)
                client = own_client
        else:
            own_client = None
        try:
            _run(client, files, dests, todo, format, overrides, stamp, resume, results, bar)
        finally:
            if own_client is not None:
                own_client.close()
            if own_cluster is not None:
                own_cluster.close()
    bar.close()
    _remove_temporaries(out_dir, stamp)
    return BatchSummary([r for r in results if r is not None], time.monotonic() - start)


# Tasks in flight at once: enough to keep a large cluster busy, few enough
# that a collection of millions of pages does not sit in the scheduler.
WINDOW = 20000
REFILL = 500  # submitted together once that many have finished


def _run(client, files, dests, todo, fmt, overrides, stamp, resume, results, bar) -> None:
    from distributed import as_completed

    queue = iter(todo)
    index = {}

    def submit(count):
        batch = [i for _, i in zip(range(count), queue)]
        if not batch:
            return []
        futs = client.map(
            _page_task,
            [os.path.abspath(files[i]) for i in batch],
            [dests[i] for i in batch],
            fmt=fmt, overrides=overrides, stamp=stamp, resume=resume,
            key=[f"pagestruct-page-{stamp}-{i}" for i in batch],
            pure=False)
        index.update((f.key, i) for f, i in zip(futs, batch))
        return futs

    pending = as_completed(submit(WINDOW))
    refill = min(REFILL, WINDOW)
    for fut in pending:
        i = index[fut.key]
        if fut.status == "finished":
            status, code, record, message = fut.result()
        elif fut.status in ("error", "cancelled"):
            # The task could not run to its end (its workers kept dying, or
            # it was cancelled): the page failed, the others go on.
            try:
                exc = fut.exception()
            except Exception as e:  # cancelled futures raise here
                exc = e
            status, code, record, message = "failed", None, None, f"{files[i]}: {type(exc).__name__}: {exc}"
        else:
            # Finished, but the worker holding the result died before it
            # reached us: the scheduler runs the task again (which finds the
            # output already written by this batch).
            pending.add(fut)
            continue
        results[i] = PageResult(files[i], dests[i], status, code, record, message)
        bar.step(status == "failed")
        fut.release()
        del index[fut.key]
        if len(index) <= WINDOW - refill:
            for f in submit(refill):
                pending.add(f)


def _remove_temporaries(out_dir: str, stamp: int) -> None:
    # What attempts of this batch left when their worker died mid-write and
    # the page was then finished elsewhere.
    suffix = f".{stamp}.tmp"
    try:
        for e in os.scandir(out_dir):
            if e.name.startswith(".") and e.name.endswith(suffix):
                try:
                    os.unlink(e.path)
                except OSError:
                    pass
    except OSError:
        pass


def main(argv: Optional[Sequence[str]] = None) -> int:
    """`python3 -m pagestruct batch ...`; returns the exit code."""
    import argparse
    import logging

    ap = argparse.ArgumentParser(
        prog="python3 -m pagestruct batch",
        description="Analyse pages on a Dask cluster; each worker writes its pages' outputs.")
    ap.add_argument("inputs", nargs="+", metavar="INPUT",
                    help="record files (.iod), page documents (.json) or folders of them")
    ap.add_argument("--out-dir", "-o", required=True, help="folder of the outputs (made if missing)")
    ap.add_argument("--format", "-f", default="text", choices=list(EXTENSIONS), help="output form (default text)")
    where = ap.add_mutually_exclusive_group()
    where.add_argument("--scheduler", metavar="ADDRESS", help="a running Dask scheduler, e.g. tcp://host:8786")
    where.add_argument("--local", metavar="N", type=int, help="start a local cluster of N worker processes "
                       "(default: one per core)")
    ap.add_argument("--resume", action="store_true", help="skip pages whose output exists")
    ap.add_argument("--progress", dest="progress", action="store_true", default=None,
                    help="show a progress bar (default: when stderr is a terminal)")
    ap.add_argument("--no-progress", dest="progress", action="store_false")
    ap.add_argument("--width", "-W", type=int, help="page width in pixels")
    ap.add_argument("--height", "-H", type=int, help="page height in pixels")
    ap.add_argument("--resolution", "-r", type=int, help="dots per inch")
    ap.add_argument("--mode", "-m", help="option bits: a number, or keep-regions and word-rule joined by '+'")
    args = ap.parse_args(argv)
    if args.local is not None and args.local < 1:
        ap.error("--local: at least one worker")
    if args.mode is not None:
        from ._pages import parse_mode

        try:
            parse_mode(args.mode)
        except ValueError as e:
            ap.error(str(e))
    show = sys.stderr.isatty() if args.progress is None else args.progress
    logging.getLogger("distributed").setLevel(logging.ERROR)
    try:
        summary = run_batch(args.inputs, args.out_dir, args.format, scheduler=args.scheduler, local=args.local,
                            resume=args.resume, progress=sys.stderr if show else None, width=args.width,
                            height=args.height, resolution=args.resolution, mode=args.mode)
    except (PagestructError, ValueError, OSError) as e:
        print(f"pagestruct: {e}", file=sys.stderr)
        return 2
    for r in summary.failures:
        print(f"pagestruct: {r.message}", file=sys.stderr)
    print(f"pagestruct: {summary} in {summary.seconds:.1f} s", file=sys.stderr)
    return 0 if summary.ok else 1
