"""Reading pages and analysing them."""

from __future__ import annotations

import json
import os
from typing import Any, Mapping, NamedTuple, Optional, Union

from . import _pagestruct as _core
from ._errors import ImportFileError, PageDocumentError, error_for

MODE_KEEP_INPUT_REGIONS = 0x0001
MODE_WORD_RULE = 0x0002

_MODE_NAMES = {"keep-regions": MODE_KEEP_INPUT_REGIONS, "word-rule": MODE_WORD_RULE}

PathLike = Union[str, "os.PathLike[str]"]


class PageInput(NamedTuple):
    """One page ready for analysis: its input records and page values."""

    records: bytes
    width: int
    height: int
    resolution: int
    mode: int


def parse_mode(mode: Union[int, str]) -> int:
    """The option bits from a number or from names joined by '+' or ','
    ('keep-regions', 'word-rule'), as the tool's --mode takes them."""
    if isinstance(mode, bool):
        raise TypeError("mode: expected an int or a string")
    if isinstance(mode, int):
        if not 0 <= mode <= 0xFFFF:
            raise ValueError(f"mode {mode}: a number must be 0 to 65535")
        return mode
    if not isinstance(mode, str):
        raise TypeError("mode: expected an int or a string")
    if hasattr(_core, "parse_mode"):
        return _core.parse_mode(mode)
    if not mode:
        raise ValueError("mode is empty")
    bits = 0
    for part in mode.split("," if "," in mode else "+"):
        if part in _MODE_NAMES:
            bits |= _MODE_NAMES[part]
        elif part.isdigit() and part.isascii() and len(part) <= 5 and int(part) <= 0xFFFF:
            bits |= int(part)
        else:
            raise ValueError(f"mode '{mode}': expected a number or keep-regions, word-rule")
    return bits


def _raise_on_failure(doc: "_core.Document") -> "_core.Document":
    if doc.result != 0:
        raise error_for(doc.result, doc.error_record)
    return doc


def analyze(records: Any, width: int, height: int, resolution: int, mode: Union[int, str] = 0) -> "_core.Document":
    """Analyses one page.

    records is bytes, bytearray, memoryview or any contiguous buffer of
    32-byte input records (the layout of pagestruct.h). width and height are
    the page size in pixels, resolution its dots per inch, mode the option
    bits (MODE_KEEP_INPUT_REGIONS | MODE_WORD_RULE, or their names joined
    by '+').

    The GIL is released while the page is analysed, so threads analysing
    different pages run in parallel. Raises BadRecordKind (result 3),
    BadNesting (5) or AnalysisFailed (2), each carrying .code and .record.
    """
    return _raise_on_failure(_core.analyze_buffer(records, width, height, resolution, parse_mode(mode)))


def _read_document_text(text: str, where: str) -> PageInput:
    if not hasattr(_core, "read_page_document"):
        return _read_values_only(text, where)
    page, error = _core.read_page_document(text)
    if page is None:
        raise PageDocumentError(f"{where}: {error}")
    return PageInput(*page)


def _read_values_only(text: str, where: str) -> PageInput:
    # Page values of a sidecar when the library has no page-document reader.
    try:
        doc = json.loads(text)
    except ValueError as e:
        raise PageDocumentError(f"{where}: not valid JSON: {e}") from None
    if not isinstance(doc, dict):
        raise PageDocumentError(f"{where}: page: expected an object")
    for key in ("pageWidth", "pageHeight"):
        if not isinstance(doc.get(key), int):
            raise PageDocumentError(f"{where}: page.{key}: missing or not an integer")
    if doc.get("records"):
        raise PageDocumentError(f"{where}: this build cannot read page documents with records")
    return PageInput(b"", doc["pageWidth"], doc["pageHeight"], doc.get("resolution", 300), parse_mode(doc.get("mode", 0)))


def sidecar_path(path: str) -> str:
    """PAGE.iod.json beside PAGE.iod: the file that holds a record file's page values."""
    return path + ".json"


def _read_text(path: str) -> str:
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError as e:
        raise PageDocumentError(f"{path}: cannot open ({e.strerror})") from None
    try:
        return data.decode("utf-8")
    except UnicodeDecodeError as e:
        raise PageDocumentError(f"{path}: not UTF-8 (byte {e.start})") from None


def read_page(
    page: Union[PathLike, Mapping[str, Any]],
    *,
    width: Optional[int] = None,
    height: Optional[int] = None,
    resolution: Optional[int] = None,
    mode: Optional[Union[int, str]] = None,
) -> PageInput:
    """Reads a page the way `pagestruct analyze` does.

    page is a page document (a .json file or the same as a dict, see
    docs/page.schema.json) or a raw record file (.iod) whose page values
    come from PAGE.iod.json beside it unless width and height are given. The
    keyword values override the file's. Raises PageDocumentError naming the
    file and the record or field at fault.
    """
    if isinstance(page, Mapping):
        try:
            text = json.dumps(page, ensure_ascii=False)
        except (TypeError, ValueError) as e:
            raise PageDocumentError(f"page document: {e}") from None
        got = _read_document_text(text, "page document")
    elif hasattr(_core, "load_page"):
        got, error = _core.load_page(os.fspath(page), width, height, resolution,
                                     None if mode is None else parse_mode(mode))
        if got is None:
            raise PageDocumentError(error)
        return PageInput(*got)
    else:
        path = os.fspath(page)
        if path.endswith(".json"):
            got = _read_document_text(_read_text(path), path)
        else:
            try:
                with open(path, "rb") as f:
                    records = f.read()
            except OSError as e:
                raise PageDocumentError(f"{path}: cannot open ({e.strerror})") from None
            if len(records) % 32:
                raise PageDocumentError(f"{path}: size {len(records)} is not a multiple of 32 bytes")
            if width is not None and height is not None:
                got = PageInput(records, width, height, 300, 0)
            else:
                side = sidecar_path(path)
                if not os.path.exists(side):
                    raise PageDocumentError(
                        f"{path}: no page values: give width and height, or put them in {side}")
                text = _read_text(side)
                try:
                    values = json.loads(text)
                except ValueError as e:
                    raise PageDocumentError(f"{side}: not valid JSON: {e}") from None
                if isinstance(values, dict):
                    # The sidecar holds page values only; read them with the
                    # page-document reader so both are checked alike.
                    values = {k: values[k] for k in ("resolution", "pageWidth", "pageHeight", "mode") if k in values}
                    values["records"] = []
                    text = json.dumps(values)
                got = _read_document_text(text, side)._replace(records=records)
    return got._replace(
        width=got.width if width is None else width,
        height=got.height if height is None else height,
        resolution=got.resolution if resolution is None else resolution,
        mode=got.mode if mode is None else parse_mode(mode),
    )


def analyze_page(
    page: Union[PathLike, Mapping[str, Any], PageInput],
    *,
    width: Optional[int] = None,
    height: Optional[int] = None,
    resolution: Optional[int] = None,
    mode: Optional[Union[int, str]] = None,
) -> "_core.Document":
    """Reads a page (see read_page) and analyses it (see analyze)."""
    if not isinstance(page, PageInput):
        page = read_page(page, width=width, height=height, resolution=resolution, mode=mode)
    return analyze(page.records, page.width, page.height, page.resolution, page.mode)


def import_file(
    path: PathLike,
    image: Optional[PathLike] = None,
    *,
    resolution: Optional[int] = None,
    mode: Union[int, str] = 0,
    repair: bool = True,
) -> "_core.Document":
    """Reads a recogniser's output and analyses it.

    path is Tesseract's hOCR (best made with -c hocr_char_boxes=1) or ALTO,
    or an hOCR, ALTO or PAGE XML file that pagestruct wrote; the format is
    found from the content. Tesseract's output is repaired on the way in
    unless repair is False (docs/import.md). image is the page image: each
    line's characters get their ink boxes from it where the ink cuts into
    as many characters as the line has (Tesseract's files), as `pagestruct
    import --image` does; it also becomes the image the writers name
    (default: the one the file names). The file's confidences become the
    writers' default too.
    resolution overrides the file's dots per inch.

    Raises ImportFileError (a PageDocumentError, with .status) for a file
    that cannot be read, and the AnalysisError family for a refused page.
    The document's warnings say what the repairs did.
    """
    if not hasattr(_core, "import_file"):
        raise NotImplementedError("this build of pagestruct has no importer")
    if image is not None and not os.path.isfile(image):
        raise ImportFileError("unreadable", f"{os.fspath(image)}: no such image")
    doc, status, error = _core.import_file(
        os.fspath(path), None if image is None else os.fspath(image), resolution, parse_mode(mode), repair)
    if doc is None:
        raise ImportFileError(status, error)
    return _raise_on_failure(doc)
