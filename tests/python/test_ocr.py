"""ocr() and Recogniser against `pagestruct ocr` on a real page image."""

import subprocess
from pathlib import Path

import pytest

import pagestruct

pytestmark = pytest.mark.skipif(not hasattr(pagestruct._pagestruct, "Recogniser"), reason="no OCR in this build")

PAGE = Path(__file__).resolve().parents[2].parent / "shared" / "realworld-dev" / "pages" / "dev_ja_h1_01.png"


def test_ocr_gives_the_tools_records_with_confidences_and_the_image(tool):
    if not PAGE.exists():
        pytest.skip(f"{PAGE} is missing")
    want = subprocess.run([str(tool), "ocr", str(PAGE), "-l", "jpn", "--format", "records", "-q"],
                          check=True, capture_output=True).stdout
    doc = pagestruct.ocr(PAGE, lang="jpn")
    assert doc.records() == want
    assert doc.confidences and doc.image_file == str(PAGE) and doc.source_format == "tesseract"
    assert f'image="{PAGE}"' in doc.to_hocr() or str(PAGE) in doc.to_hocr()


def test_ocr_errors_carry_a_status(tmp_path):
    not_image = tmp_path / "page.png"
    not_image.write_bytes(b"not a picture")
    cases = [(tmp_path / "missing.png", "kor", "unreadable"), (not_image, "kor", "unreadable")]
    for path, lang, status in cases:
        with pytest.raises(pagestruct.OcrError) as e:
            pagestruct.ocr(path, lang=lang)
        assert e.value.status == status and str(path) in str(e.value)
    if PAGE.exists():
        with pytest.raises(pagestruct.OcrError, match="tesseract-ocr-xx-none") as e:
            pagestruct.Recogniser("xx_none").ocr(PAGE)
        assert e.value.status == "missing-language"
    with pytest.raises(ValueError, match="writing"):
        pagestruct.Recogniser("kor", writing="diagonal")
