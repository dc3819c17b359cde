"""The module against the C API and the tool: records, the tree, errors,
page reading."""

import gc
import json
import os
import struct
import subprocess
import sys
import threading
from pathlib import Path

import pytest

import pagestruct
from conftest import EXAMPLES, needs_page_documents


def rec(type_, body=b""):
    return struct.pack("<HH", type_, 0) + body.ljust(28, b"\0")


def page_rec():
    return rec(0)


def region(l, t, r, b, kind=0):
    return rec(2, struct.pack("<iiiiB", l, t, r, b, kind))


def cell(l, t, r, b):
    return rec(3, struct.pack("<iiii", l, t, r, b))


def line():
    return rec(5)


def char(code, l, t, r, b):
    return rec(6, struct.pack("<HHiiii", code, 0, l, t, r, b))


def text_line(x, y, text):
    out = line()
    for i, c in enumerate(text):
        out += char(ord(c), x + 40 * i, y, x + 40 * i + 36, y + 36)
    return out


SIMPLE = page_rec() + region(100, 100, 900, 300) + text_line(100, 100, "가나다 라마") + text_line(100, 160, "바사아")


# ---------------------------------------------------------------------------
# records() is byte for byte what the C API returns

def _pages():
    yield "sample.iod", EXAMPLES / "sample.iod"
    yield "vertical.iod", EXAMPLES / "vertical.iod"
    yield pytest.param("mixed.json", EXAMPLES / "mixed.json", marks=needs_page_documents)


@pytest.mark.parametrize("name,path", list(_pages()))
@pytest.mark.parametrize("mode", [0, 1, 2, 3])
def test_records_equal_c_api_on_bundled_pages(capi, name, path, mode):
    page = pagestruct.read_page(path, mode=mode)
    doc = pagestruct.analyze(page.records, page.width, page.height, page.resolution, page.mode)
    assert capi.analyze(page.records, page.width, page.height, page.resolution, mode) == (0, doc.records())
    assert doc.record_count * 32 == len(doc.records())


def test_records_equal_c_api_on_synthetic_pages(capi, synth_pages):
    for path in synth_pages:
        for mode in (0, 3):
            page = pagestruct.read_page(path, mode=mode)
            doc = pagestruct.analyze_page(page)
            assert capi.analyze(*page)[1] == doc.records(), (path, mode)


@pytest.mark.skipif(not hasattr(pagestruct._pagestruct, "tool_formats"), reason="no tool forms in this build")
@pytest.mark.parametrize("path", [EXAMPLES / "sample.iod", EXAMPLES / "vertical.iod"])
def test_to_json_and_the_batch_forms_are_the_tools_bytes(tool, path, monkeypatch):
    from pagestruct import batch

    monkeypatch.setenv("SOURCE_DATE_EPOCH", "1798675200")  # PAGE's creation time
    doc = pagestruct.analyze_page(path, mode="word-rule")
    for fmt in batch.formats():
        want = subprocess.run([str(tool), "analyze", str(path), "--format", fmt, "--mode", "word-rule"],
                              check=True, capture_output=True).stdout
        assert batch.render(doc, fmt) == want, fmt
    assert doc.to_json().encode("utf-8") == batch.render(doc, "json")
    assert json.loads(doc.to_json())[0]["type"] == "Page"


def test_analyze_takes_any_contiguous_buffer(capi):
    want = capi.analyze(SIMPLE, 1000, 1000, 300)[1]
    for buf in (SIMPLE, bytearray(SIMPLE), memoryview(SIMPLE), memoryview(SIMPLE).cast("I")):
        assert pagestruct.analyze(buf, 1000, 1000, 300).records() == want
    assert pagestruct.analyze(b"", 1000, 1000, 300).record_count == 1  # an empty page: its Page record


@pytest.mark.parametrize("buf,message", [
    (SIMPLE[:-1], "not a whole number of 32-byte records"),
    (memoryview(SIMPLE)[::2], "contiguous"),
])
def test_analyze_refuses_broken_buffers(buf, message):
    with pytest.raises(ValueError, match=message):
        pagestruct.analyze(buf, 1000, 1000, 300)


def test_analyze_refuses_non_buffers_and_bad_modes():
    with pytest.raises(TypeError):
        pagestruct.analyze("text", 1000, 1000, 300)
    with pytest.raises(ValueError, match="65535"):
        pagestruct.analyze(SIMPLE, 1000, 1000, 300, mode=70000)
    assert pagestruct.parse_mode("keep-regions+word-rule") == 3
    assert pagestruct.parse_mode("word-rule,1") == 3
    with pytest.raises(ValueError, match="expected a number"):
        pagestruct.parse_mode("regions")


# ---------------------------------------------------------------------------
# Result codes become exceptions with the code and the record

@pytest.mark.parametrize("records,cls,code,at", [
    (page_rec() + region(0, 0, 100, 100) + rec(9), pagestruct.BadRecordKind, 3, 2),
    (page_rec() + region(0, 0, 100, 100, kind=4) + text_line(0, 0, "가"), pagestruct.BadRecordKind, 3, 1),
    (page_rec() + region(0, 0, 500, 100) + cell(0, 0, 50, 50), pagestruct.BadNesting, 5, 2),
    (page_rec() + region(0, 0, 500, 100, kind=3) + text_line(0, 0, "가"), pagestruct.BadNesting, 5, 2),
    (page_rec() + region(0, 0, 500, 100, kind=2) + text_line(0, 0, "가"), pagestruct.BadNesting, 5, 2),
])
def test_refused_pages_raise_with_code_and_record(capi, records, cls, code, at):
    assert capi.analyze(records, 1000, 1000, 300)[0] == code
    with pytest.raises(cls) as e:
        pagestruct.analyze(records, 1000, 1000, 300)
    assert isinstance(e.value, pagestruct.AnalysisError)
    assert (e.value.code, e.value.record) == (code, at)
    assert f"result {code}" in str(e.value) and f"input record {at}" in str(e.value)


def test_node_limit_raises_analysis_failed(capi):
    # 3000 lines of 21 characters: more nodes than a tree holds.
    records = region(0, 0, 60000, 60000) + b"".join(
        line() + b"".join(char(0xAC00, 10 + 24 * i, 10 + 30 * j, 30 + 24 * i, 30 + 30 * j) for i in range(21))
        for j in range(3000))
    assert capi.analyze(records, 70000, 70000, 300)[0] == 2
    with pytest.raises(pagestruct.AnalysisFailed) as e:
        pagestruct.analyze(records, 70000, 70000, 300)
    assert e.value.code == 2 and e.value.record is None


def test_errors_survive_pickling():
    import pickle
    e = pickle.loads(pickle.dumps(pagestruct.BadNesting(5, 7)))
    assert type(e) is pagestruct.BadNesting and (e.code, e.record) == (5, 7) and "input record 7" in str(e)
    for cls, base in ((pagestruct.ImportFileError, ValueError), (pagestruct.OcrError, pagestruct.PagestructError)):
        e = pickle.loads(pickle.dumps(cls("unreadable", "p.png: cannot open")))
        assert type(e) is cls and isinstance(e, base)
        assert (e.status, str(e)) == ("unreadable", "p.png: cannot open")


# ---------------------------------------------------------------------------
# The tree: typed, read-only, tied to the records

RECORD_TYPE = {"paragraph": 4, "line": 5, "char": 6, "word": 7, "cell": 3, "page": 0}


def _walk(node):
    yield node
    for c in node.children:
        yield from _walk(c)


@pytest.mark.parametrize("path", [EXAMPLES / "sample.iod", EXAMPLES / "vertical.iod",
                                  pytest.param(EXAMPLES / "mixed.json", marks=needs_page_documents)])
def test_tree_nodes_are_typed_and_name_their_records(path):
    doc = pagestruct.analyze_page(path, mode=2)
    recs = doc.records()
    classes = {"page": pagestruct.Page, "header": pagestruct.Header, "footer": pagestruct.Footer,
               "article": pagestruct.Article, "title": pagestruct.Title, "column_set": pagestruct.ColumnSet,
               "column": pagestruct.Column, "text_block": pagestruct.TextBlock, "table": pagestruct.Table,
               "cell": pagestruct.Cell, "picture": pagestruct.Picture, "rule": pagestruct.Rule,
               "paragraph": pagestruct.Paragraph, "line": pagestruct.Line, "word": pagestruct.Word,
               "char": pagestruct.Char}
    seen = set()
    for n in _walk(doc.root):
        seen.add(n.kind)
        assert type(n) is classes[n.kind]
        assert n.records() == (b"" if n.record is None else recs[32 * n.record:32 * (n.record + n.record_count)])
        if n.kind in RECORD_TYPE:
            assert struct.unpack_from("<H", recs, 32 * n.record)[0] == RECORD_TYPE[n.kind]
    assert {"page", "paragraph", "line", "char"} <= seen
    # The typed lists are the tree's nodes of a kind, in document order.
    for name, kind in [("paragraphs", "paragraph"), ("lines", "line"), ("words", "word"), ("chars", "char"),
                       ("articles", "article"), ("columns", "column"), ("cells", "cell")]:
        assert getattr(doc, name) == tuple(n for n in _walk(doc.root) if n.kind == kind)
    assert [b.order for b in doc.blocks] == list(range(len(doc.blocks)))
    assert [p.order for p in doc.paragraphs] == sorted(p.order for p in doc.paragraphs)
    for c in doc.chars:
        assert c.char == chr(c.code) and len(c.children) == 0
    for b in doc.blocks:
        assert isinstance(b, pagestruct.Block)


def test_tree_values_match_the_records():
    doc = pagestruct.analyze_page(EXAMPLES / "sample.iod")
    recs = doc.records()
    for p in doc.paragraphs:
        cont, align, start, end, indent = struct.unpack_from("<HHHHH", recs, 32 * p.record + 4)
        assert (p.continuity_code, p.alignment_code, p.start_gap, p.end_gap, p.first_indent) == (
            cont, align, start, end, indent)
        assert p.continuity in ("whole", "open-end", "open-start", "open-both", "other")
        assert p.starts_here == (p.continuity in ("whole", "open-end"))
    for ln in doc.lines:
        assert ln.column_end == bool(struct.unpack_from("<i", recs, 32 * ln.record + 12)[0])
    for c in doc.chars[:50]:
        code, _, l, t, r, b = struct.unpack_from("<HHiiii", recs, 32 * c.record + 4)
        assert c.code == code and c.box == (l, t, r, b) and tuple(c.box) == (l, t, r, b)
    assert doc.text == doc.root.text and doc.text.startswith(doc.blocks[0].text)
    assert doc.page.width == 2480 and doc.page.resolution == 300


def test_nodes_are_read_only_and_outlive_their_document():
    doc = pagestruct.analyze(SIMPLE, 1000, 1000, 300)
    para = doc.paragraphs[0]
    with pytest.raises(AttributeError):
        para.order = 3
    with pytest.raises(AttributeError):
        para.box.left = 3
    box = para.box
    del doc
    gc.collect()
    assert para.lines[0].text == "가나다 라마" and para.box == box
    with pytest.raises(ValueError, match="unknown node kind"):
        para.all("chapter")
    assert [c.char for c in para.all("char")] == list("가나다 라마바사아")


# ---------------------------------------------------------------------------
# Reading pages

@needs_page_documents
def test_analyze_page_from_dict_equals_from_file():
    path = EXAMPLES / "mixed.json"
    from_file = pagestruct.analyze_page(path)
    from_dict = pagestruct.analyze_page(json.loads(path.read_text(encoding="utf-8")))
    assert from_file.records() == from_dict.records()


def test_analyze_page_overrides_the_page_values(capi):
    page = pagestruct.read_page(EXAMPLES / "sample.iod")
    got = pagestruct.read_page(EXAMPLES / "sample.iod", width=3000, height=4000, resolution=200, mode="word-rule")
    assert (got.width, got.height, got.resolution, got.mode) == (3000, 4000, 200, 2)
    assert got.records == page.records == (EXAMPLES / "sample.iod").read_bytes()


@needs_page_documents
def test_unreadable_pages_name_the_file(tmp_path):
    short = tmp_path / "short.iod"
    short.write_bytes(b"\0" * 33)
    lonely = tmp_path / "lonely.iod"
    lonely.write_bytes(b"\0" * 32)
    broken = tmp_path / "broken.json"
    broken.write_text('{"pageWidth": 10, "pageHeight": 10, "records": [{"type": "Char", "rect": [1, 2]}]}')
    for path, message in [(short, "size 33 is not a multiple of 32"), (lonely, "no page values"),
                          (tmp_path / "missing.json", "cannot open"), (broken, r"records\[0\]")]:
        with pytest.raises(pagestruct.PageDocumentError, match=message) as e:
            pagestruct.analyze_page(path)
        assert str(path) in str(e.value)
    with pytest.raises(ValueError):  # PageDocumentError is a ValueError
        pagestruct.analyze_page({"pageWidth": "wide"})


# ---------------------------------------------------------------------------
# Threads: the GIL is released, results do not depend on what runs beside

def test_threads_give_the_single_threaded_results(synth_pages):
    pages = [pagestruct.read_page(p) for p in synth_pages]
    want = [pagestruct.analyze_page(p).records() for p in pages]
    got = [None] * (16 * len(pages))

    def work(t):
        for i in range(len(pages)):
            j = (i + t) % len(pages)
            got[t * len(pages) + j] = pagestruct.analyze_page(pages[j]).records()

    threads = [threading.Thread(target=work, args=(t,)) for t in range(16)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert got == want * 16


def test_documents_outlive_their_thread_and_are_freed_anywhere(synth_pages):
    # A dropped document waits on its thread's list until that thread's next
    # analysis or its end; documents may also be dropped on a thread that
    # never analyses, many at once, or only when their last node goes.
    pages = [pagestruct.read_page(p) for p in synth_pages]
    want = [pagestruct.analyze_page(p).records() for p in pages]
    kept = []

    def make(j):
        doc = pagestruct.analyze_page(pages[j])
        kept.append((j, doc.lines[0], doc))
        pagestruct.analyze_page(pages[(j + 1) % len(pages)])  # dropped here, left on the list at the end

    threads = [threading.Thread(target=make, args=(j,)) for j in range(len(pages))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    lines = [(j, line) for j, line, _ in kept]
    handed = [doc for _, _, doc in kept]
    kept.clear()
    dropper = threading.Thread(target=handed.clear)  # all but the lines' last references, on another thread
    dropper.start()
    dropper.join()
    for j, line in lines:
        assert line.records() == want[j][32 * line.record:32 * (line.record + line.record_count)]
    lines.clear()
    assert [pagestruct.analyze_page(p).records() for p in pages] == want


# ---------------------------------------------------------------------------
# Importing recogniser output: the tool's records, and errors with a status

SHARED_TESS = Path(__file__).resolve().parents[2].parent / "shared" / "realworld-dev" / "tess"


@pytest.mark.skipif(not hasattr(pagestruct._pagestruct, "import_file"), reason="no importer in this build")
def test_import_file_gives_the_tools_records(tool, tmp_path):
    files = sorted(SHARED_TESS.glob("*.hocr"))[:3] + sorted(SHARED_TESS.glob("*.xml"))[:2]
    if not files:
        pytest.skip("../shared/realworld-dev/tess is missing")
    for f in files:
        for kwargs, flags in [({}, []), ({"repair": False, "mode": "word-rule"}, ["--no-repair", "-m", "word-rule"])]:
            want = subprocess.run([str(tool), "import", str(f), "--format", "records", "-q", *flags],
                                  check=True, capture_output=True).stdout
            doc = pagestruct.import_file(f, **kwargs)
            assert doc.records() == want, (f, kwargs)
            assert doc.source_format.startswith("tesseract-") and doc.confidences
    image = SHARED_TESS.parent / "pages" / (files[0].stem + ".png")
    if image.exists():  # ink boxes from the page image
        want = subprocess.run([str(tool), "import", str(files[0]), "--image", str(image), "--format", "records",
                               "-q"], check=True, capture_output=True).stdout
        doc = pagestruct.import_file(files[0], image=image)
        assert doc.records() == want and doc.image_file == str(image)
        assert doc.records() != pagestruct.import_file(files[0]).records()
    bad = tmp_path / "bad.hocr"
    bad.write_text("<html><body><div class='ocr_page'")
    with pytest.raises(pagestruct.ImportFileError) as e:
        pagestruct.import_file(bad)
    assert e.value.status == "malformed" and str(bad) in str(e.value)
    with pytest.raises(pagestruct.ImportFileError, match="no such image"):
        pagestruct.import_file(files[0], image=tmp_path / "none.png")


# ---------------------------------------------------------------------------
# The standard formats

@pytest.mark.parametrize("path", [EXAMPLES / "sample.iod", EXAMPLES / "vertical.iod"])
def test_writers_give_well_formed_files_naming_the_image(path):
    import xml.etree.ElementTree as ET

    doc = pagestruct.analyze_page(path)
    for write, lines in [(doc.to_hocr, "ocr_line"), (doc.to_alto, "TextLine"), (doc.to_page, "TextLine")]:
        text = write(image_file="scans/p1.png", created="2026-01-02T03:04:05Z")
        root = ET.fromstring(text.encode("utf-8"))
        assert "scans/p1.png" in text
        assert write(image_file="scans/p1.png", created="2026-01-02T03:04:05Z") == text  # no hidden state
        found = [e for e in root.iter() if e.tag.endswith(lines) or lines in (e.get("class") or "").split()]
        assert found, write.__name__
    assert "<Created>2026-01-02T03:04:05Z</Created>" in doc.to_page(created="2026-01-02T03:04:05Z")


# ---------------------------------------------------------------------------
# cmake --install puts the package into the prefix's site-packages

def test_installed_package_imports_from_the_prefix(tmp_path):
    build = os.environ.get("PAGESTRUCT_BUILD_DIR")
    if not build:
        pytest.skip("PAGESTRUCT_BUILD_DIR is not set (ctest sets it)")
    subprocess.run(["cmake", "--install", build, "--prefix", str(tmp_path)], check=True, capture_output=True)
    site = tmp_path / "lib" / f"python{sys.version_info.major}.{sys.version_info.minor}" / "site-packages"
    assert (site / "pagestruct" / "_pagestruct.pyi").exists() and (site / "pagestruct" / "py.typed").exists()
    code = ("import pagestruct, sys; d = pagestruct.analyze_page(sys.argv[1]); "
            "sys.stdout.buffer.write(d.records()); print(pagestruct.__file__, file=sys.stderr)")
    run = subprocess.run(["/usr/bin/python3", "-c", code, str(EXAMPLES / "sample.iod")], capture_output=True,
                         env={"PATH": os.environ.get("PATH", ""), "PYTHONPATH": str(site)}, check=True)
    assert run.stderr.decode().strip() == str(site / "pagestruct" / "__init__.py")
    assert run.stdout == pagestruct.analyze_page(EXAMPLES / "sample.iod").records()


def test_stubs_name_what_the_extension_has():
    import ast

    core = pagestruct._pagestruct
    tree = ast.parse(Path(core.__file__).with_name("_pagestruct.pyi").read_text())
    stubbed = {n.name: n for n in tree.body if isinstance(n, (ast.ClassDef, ast.FunctionDef))}
    optional = {"read_page_document", "import_file", "render", "to_json", "tool_formats", "render_output",
                "load_page", "parse_mode", "Recogniser", "tesseract_language_package", "expand_inputs"}  # only where those layers are built
    public = {k for k in dir(core) if not k.startswith("_")}
    assert public <= set(stubbed) and set(stubbed) - public <= optional
    for name, node in stubbed.items():
        if isinstance(node, ast.ClassDef):
            members = {m.name for m in node.body if isinstance(m, ast.FunctionDef) and not m.name.startswith("_")}
            have = {k for k in vars(getattr(core, name)) if not k.startswith("_")}
            assert have <= members and members - have <= optional, name
            assert getattr(core, name).__doc__, name


# ---------------------------------------------------------------------------
# Pictures

@pytest.mark.skipif(not hasattr(pagestruct.Document, "render"), reason="no renderer in this build")
def test_render_writes_each_format_whole_and_names_the_file_on_failure(tmp_path):
    doc = pagestruct.analyze_page(EXAMPLES / "vertical.iod")
    for name, magic in [("p.svg", b"<?xml"), ("p.png", b"\x89PNG"), ("p.pdf", b"%PDF")]:
        doc.render(tmp_path / name, lines=True, chars=True, scale=0.25)
        assert (tmp_path / name).read_bytes().startswith(magic)
    assert sorted(p.name for p in tmp_path.iterdir()) == ["p.pdf", "p.png", "p.svg"]  # no temporaries
    for bad in [tmp_path / "p.gif", tmp_path / "missing" / "p.svg"]:
        with pytest.raises(pagestruct.RenderError, match=str(bad)):
            doc.render(str(bad))
