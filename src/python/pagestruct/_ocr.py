"""Pages recognised from images by Tesseract, then analysed."""

from __future__ import annotations

import os
from typing import List, Optional, Union

from . import _pagestruct as _core
from ._errors import OcrError
from ._pages import _raise_on_failure, parse_mode

PathLike = Union[str, "os.PathLike[str]"]


class Recogniser:
    """Tesseract's models for one set of options, loaded once and kept for
    many images. lang is Tesseract's language names joined by '+' ("kor",
    "jpn", "chi_sim+eng"; vertical lines use each language's _vert model),
    or alternatives joined by ',' chosen between per page. writing is
    "auto", "horizontal" or "vertical"; dpi overrides the file's; mode is
    the analysis's option bits. One object serves one thread at a time
    (calls from several threads take turns); make one per thread to run
    them in parallel."""

    def __init__(self, lang: str = "kor", *, writing: str = "auto", dpi: Optional[int] = None,
                 mode: Union[int, str] = 0, tessdata: Optional[PathLike] = None):
        if not hasattr(_core, "Recogniser"):
            raise NotImplementedError("this build of pagestruct has no OCR")
        self._r = _core.Recogniser(lang, writing, dpi or 0, parse_mode(mode),
                                   "" if tessdata is None else os.fspath(tessdata))

    def pages(self, image_path: PathLike) -> List["_core.Document"]:
        """Every page of a PNG, JPEG or (multi-page) TIFF, recognised and
        analysed. Raises OcrError for a file or a page that cannot be read."""
        got = self._r.recognise(os.fspath(image_path))
        if isinstance(got, tuple):
            raise OcrError(got[1], got[2])
        docs = []
        for doc, status, message in got:
            if doc is None:
                raise OcrError(status, message)
            docs.append(_raise_on_failure(doc))
        return docs

    def ocr(self, image_path: PathLike, page: int = 0) -> "_core.Document":
        """One page of an image (the first by default)."""
        pages = self.pages(image_path)
        if not 0 <= page < len(pages):
            raise IndexError(f"{os.fspath(image_path)}: page {page} of {len(pages)}")
        return pages[page]


def ocr(image_path: PathLike, lang: str = "kor", *, page: int = 0, writing: str = "auto", dpi: Optional[int] = None,
        mode: Union[int, str] = 0, tessdata: Optional[PathLike] = None) -> "_core.Document":
    """Recognises a page image with Tesseract (line by line, characters boxed
    from the ink; docs/tesseract.md) and analyses it, as `pagestruct ocr`
    does. The document's characters carry Tesseract's confidences and its
    image_file is the image, so to_hocr, to_alto and to_page write both.
    Loads the models on every call: use a Recogniser for many images."""
    return Recogniser(lang, writing=writing, dpi=dpi, mode=mode, tessdata=tessdata).ocr(image_path, page)
