"""Batches on a real Dask cluster of worker processes on 127.0.0.1: 200
synthetic pages against the C++ tool, resuming, failing pages, and workers
killed in the middle of a batch."""

import os
import subprocess
import sys
from pathlib import Path

import pytest

distributed = pytest.importorskip("distributed")

import pagestruct  # noqa: E402
from pagestruct import batch  # noqa: E402
from conftest import KINDS, REPO  # noqa: E402
from test_module import page_rec, region, rec, cell, text_line  # noqa: E402

PAGES = 200


def _local_cluster(workers=2):
    import logging

    cluster = distributed.LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                                       host="127.0.0.1", dashboard_address=":0", silence_logs=logging.CRITICAL)
    return cluster, distributed.Client(cluster)


@pytest.fixture(scope="module", autouse=True)
def fixed_creation_time():
    """PAGE files carry their creation time: one for the tool and the workers."""
    old = os.environ.get("SOURCE_DATE_EPOCH")
    os.environ["SOURCE_DATE_EPOCH"] = "1798675200"
    yield
    if old is None:
        del os.environ["SOURCE_DATE_EPOCH"]
    else:
        os.environ["SOURCE_DATE_EPOCH"] = old


@pytest.fixture(scope="module")
def client(fixed_creation_time):
    cluster, c = _local_cluster()
    yield c
    c.close()
    cluster.close()


@pytest.fixture(scope="module")
def corpus(tool, tmp_path_factory):
    """200 synthetic pages of every ordinary kind (.iod with sidecars)."""
    d = tmp_path_factory.mktemp("corpus")
    procs = []
    for i in range(PAGES):
        kind = KINDS[i % len(KINDS)]
        procs.append(subprocess.Popen([str(tool), "synth", "--kind", kind, "--seed", str(i), "-o",
                                       str(d / f"{kind}-{i:03d}.iod")], stderr=subprocess.DEVNULL))
        if len(procs) >= 8:
            assert procs.pop(0).wait() == 0
    for p in procs:
        assert p.wait() == 0
    return d


_refs = {}


def reference(tool, corpus, fmt, tmp_path_factory):
    """The tool's outputs of the corpus in a format: {file name: bytes}."""
    if fmt not in _refs:
        out = tmp_path_factory.mktemp(f"ref-{fmt}")
        subprocess.run([str(tool), "analyze", str(corpus), "--format", fmt, "--out-dir", str(out), "--jobs", "4"],
                       check=True, stderr=subprocess.DEVNULL)
        _refs[fmt] = {p.name: p.read_bytes() for p in out.iterdir()}
        assert len(_refs[fmt]) == PAGES
    return _refs[fmt]


def contents(d):
    """Every file in d, hidden ones too: {name: bytes}."""
    return {p.name: p.read_bytes() for p in Path(d).iterdir()}


@pytest.mark.parametrize("fmt", batch.formats())
def test_200_pages_match_the_tool(client, corpus, tool, tmp_path, tmp_path_factory, fmt):
    summary = batch.run_batch([str(corpus)], str(tmp_path), fmt, client=client)
    assert (summary.total, summary.done, summary.failed) == (PAGES, PAGES, 0), summary.failures[:3]
    assert contents(tmp_path) == reference(tool, corpus, fmt, tmp_path_factory)
    assert all(r.status == "done" and r.code == 0 for r in summary.results)
    assert [r.path for r in summary.results] == sorted(str(p) for p in corpus.glob("*.iod"))


def test_resume_skips_complete_outputs_and_a_rerun_rewrites(client, corpus, tool, tmp_path, tmp_path_factory,
                                                           monkeypatch):
    monkeypatch.setattr(batch, "WINDOW", 16)  # the tasks go out a few at a time
    monkeypatch.setattr(batch, "REFILL", 5)
    want = reference(tool, corpus, "records", tmp_path_factory)
    batch.run_batch([str(corpus)], str(tmp_path), "records", client=client)
    gone = sorted(want)[::40]
    for name in gone:
        (tmp_path / name).unlink()
    (tmp_path / sorted(want)[1]).write_bytes(b"kept")  # resume trusts what exists
    summary = batch.run_batch([str(corpus)], str(tmp_path), "records", client=client, resume=True)
    assert (summary.done, summary.skipped, summary.failed) == (len(gone), PAGES - len(gone), 0)
    assert contents(tmp_path) == {**want, sorted(want)[1]: b"kept"}
    summary = batch.run_batch([str(corpus)], str(tmp_path), "records", client=client)
    assert summary.done == PAGES and contents(tmp_path) == want


def _bad_pages(d):
    d.mkdir()
    good = page_rec() + region(100, 100, 900, 300) + text_line(100, 100, "가나다")
    values = b'{"resolution": 300, "pageWidth": 1000, "pageHeight": 1000}'
    pages = {
        "good": good,
        "kind": page_rec() + region(0, 0, 100, 100) + rec(9),
        "nesting": page_rec() + region(0, 0, 500, 100) + cell(0, 0, 50, 50),
        "short": good[:-5],
    }
    for name, data in pages.items():
        (d / f"{name}.iod").write_bytes(data)
        (d / f"{name}.iod.json").write_bytes(values)
    return d


def test_failed_pages_are_summarised_and_the_others_written(client, tmp_path):
    pages = _bad_pages(tmp_path / "in")
    summary = batch.run_batch([str(pages)], str(tmp_path / "out"), "records", client=client)
    by_name = {Path(r.path).stem: r for r in summary.results}
    assert (summary.done, summary.failed) == (1, 3)
    assert summary.codes() == {"result 3": 1, "result 5": 1, "unreadable": 1}
    assert (by_name["kind"].code, by_name["kind"].record) == (3, 2)
    assert (by_name["nesting"].code, by_name["nesting"].record) == (5, 2)
    assert "short.iod" in by_name["short"].message and "multiple of 32" in by_name["short"].message
    assert contents(tmp_path / "out") == {"good.uda": pagestruct.analyze_page(pages / "good.iod").records()}
    assert "4 pages, 1 analysed, 0 skipped, 3 failed (result 3: 1, result 5: 1, unreadable: 1)" == str(summary)


def test_command_line_on_its_own_local_cluster_and_on_a_running_one(client, tool, corpus, tmp_path,
                                                                    tmp_path_factory):
    pages = _bad_pages(tmp_path / "in")
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    run = subprocess.run(["/usr/bin/python3", "-m", "pagestruct", "batch", str(pages), str(corpus / "table-002.iod"),
                          "--out-dir", str(tmp_path / "out"), "--format", "records", "--local", "2", "--progress"],
                         capture_output=True, text=True, env=env, cwd=REPO, timeout=120)
    assert run.returncode == 1, run.stderr
    assert "5 pages, 2 analysed, 0 skipped, 3 failed (result 3: 1, result 5: 1, unreadable: 1)" in run.stderr
    assert "kind.iod" in run.stderr and "result 3" in run.stderr
    assert "] 5/5 pages, 3 failed" in run.stderr  # the progress bar's last state
    assert (tmp_path / "out" / "table-002.uda").read_bytes() == \
        reference(tool, corpus, "records", tmp_path_factory)["table-002.uda"]
    # A running scheduler by its address; --resume leaves the finished page.
    run = subprocess.run(["/usr/bin/python3", "-m", "pagestruct", "batch", str(corpus / "table-002.iod"),
                          str(corpus / "mixed-004.iod"), "--out-dir", str(tmp_path / "out"), "--format", "records",
                          "--scheduler", client.scheduler.address, "--resume"],
                         capture_output=True, text=True, env=env, cwd=REPO, timeout=120)
    assert run.returncode == 0, run.stderr
    assert "2 pages, 1 analysed, 1 skipped, 0 failed" in run.stderr
    assert (tmp_path / "out" / "mixed-004.uda").read_bytes() == \
        reference(tool, corpus, "records", tmp_path_factory)["mixed-004.uda"]
    usage = subprocess.run(["/usr/bin/python3", "-m", "pagestruct", "batch", str(pages), "--out-dir", str(tmp_path),
                            "--format", "nope"], capture_output=True, text=True, env=env, cwd=REPO)
    assert usage.returncode == 2 and "nope" in usage.stderr


def test_killed_workers_lose_nothing_and_write_nothing_twice(corpus, tool, tmp_path, tmp_path_factory):
    from batch_faults import Faults

    want = reference(tool, corpus, "records", tmp_path_factory)
    names = sorted(want)
    log, flags, out = tmp_path / "log", tmp_path / "flags", tmp_path / "out"
    flags.mkdir()
    cluster, client = _local_cluster()
    try:
        # One worker dies half-way through writing a page, another just
        # after committing one, both in the middle of the batch.
        client.register_worker_plugin(Faults(log, flags, names[60], names[120]))
        pids = set(client.run(os.getpid).values())
        summary = batch.run_batch([str(corpus)], str(out), "records", client=client)
        after = set(client.run(os.getpid).values())
    finally:
        client.close()
        cluster.close()
    assert sorted(p.name for p in flags.iterdir()) == ["after", "while"]
    assert pids - after, "killed worker processes were replaced"
    assert (summary.done, summary.failed) == (PAGES, 0), summary.failures[:3]
    assert contents(out) == want  # every output complete, no temporary left
    written = log.read_text().split()
    assert sorted(written) == names  # each page committed exactly once
