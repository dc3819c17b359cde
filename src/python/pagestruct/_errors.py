"""Exceptions of the pagestruct package."""

from __future__ import annotations

from typing import Optional

OK = 0
FAILED = 2
BAD_RECORD_KIND = 3
BAD_NESTING = 5

_MEANINGS = {
    FAILED: "memory exhausted, a tree reached its node limit, or unusable input",
    BAD_RECORD_KIND: "a record type above 6, or a region kind above 3",
    BAD_NESTING: "a record out of place",
}


class PagestructError(Exception):
    """Base class of every error the package raises."""


class PageDocumentError(PagestructError, ValueError):
    """A page file or page document that cannot be read; the message names
    the file and the record or field at fault."""


class AnalysisError(PagestructError):
    """The analysis refused the page.

    ``code`` is the C API's result code (2, 3 or 5) and ``record`` the index
    of the input record at fault, or None when the analysis cannot name one.
    """

    code: int
    record: Optional[int]

    def __init__(self, code: int, record: Optional[int] = None, message: Optional[str] = None):
        if message is None:
            message = f"result {code}: {_MEANINGS.get(code, 'unknown result')}"
            if record is not None:
                message += f" (input record {record})"
        super().__init__(message)
        self.code = code
        self.record = record
        self.message = message

    def __reduce__(self):
        # Keeps the code and record across pickling (Dask sends results
        # between processes).
        return (type(self), (self.code, self.record, self.message))


class AnalysisFailed(AnalysisError):
    """Result 2: memory exhausted, a tree reached its 65,535-node limit, or
    the parameters are unusable."""


class BadRecordKind(AnalysisError):
    """Result 3: an input record's type is above 6, or a region kind above 3."""


class BadNesting(AnalysisError):
    """Result 5: a cell outside a table region, a line in a picture region,
    or a line in a table region before its first cell."""


_BY_CODE = {FAILED: AnalysisFailed, BAD_RECORD_KIND: BadRecordKind, BAD_NESTING: BadNesting}


def error_for(code: int, record: Optional[int] = None, message: Optional[str] = None) -> AnalysisError:
    """The exception for a result code."""
    return _BY_CODE.get(code, AnalysisError)(code, record, message)


class _WithStatus:
    """An error whose ``status`` says in a word why it was raised, beside
    its message; both survive pickling (Dask sends errors between
    processes)."""

    status: str

    def __init__(self, status: str, message: str):
        super().__init__(message)
        self.status = status

    def __reduce__(self):
        return (type(self), (self.status, str(self)))


class ImportFileError(_WithStatus, PageDocumentError):
    """A recogniser's file that cannot be imported. ``status`` says why:
    "unreadable", "malformed", "unknown-format" or "empty-page"; the
    message names the file and, where known, the line or element."""


class RenderError(PagestructError, OSError):
    """A picture that cannot be drawn or written (Document.render); the
    message names the file or the image."""


class OcrError(_WithStatus, PagestructError):
    """An image that cannot be recognised (ocr). ``status`` says why:
    "unreadable", "missing-language" (the message names the Debian package
    to install), "empty-page" or "failed"."""
