"""pagestruct: the layout structure of recognised pages of Korean, Japanese
and Chinese, written horizontally or vertically.

    import pagestruct
    doc = pagestruct.analyze_page("examples/sample.iod")
    for p in doc.paragraphs:
        print(p.box, p.text)
    open("page.hocr", "w").write(doc.to_hocr())

analyze() takes the C API's 32-byte input records as bytes or any buffer;
analyze_page() reads a page document (.json, or a dict) or a record file
with its page values beside it. Both return a read-only Document: the tree
of articles, columns, blocks, paragraphs, lines, words and characters with
their rectangles, and the output records byte for byte as the C API returns
them. `python3 -m pagestruct batch` analyses collections on a Dask cluster
(see pagestruct.batch).
"""

from ._pagestruct import (  # noqa: F401
    Article,
    Block,
    Box,
    Cell,
    Char,
    Column,
    ColumnSet,
    Document,
    Footer,
    Header,
    Line,
    Node,
    Page,
    PageInfo,
    Paragraph,
    Picture,
    Rule,
    Table,
    TextBlock,
    Title,
    Word,
    __version__,
)
from ._errors import (  # noqa: F401
    BAD_NESTING,
    BAD_RECORD_KIND,
    FAILED,
    OK,
    AnalysisError,
    AnalysisFailed,
    BadNesting,
    BadRecordKind,
    ImportFileError,
    OcrError,
    PageDocumentError,
    PagestructError,
    RenderError,
)
from ._ocr import Recogniser, ocr  # noqa: F401
from ._pages import (  # noqa: F401
    MODE_KEEP_INPUT_REGIONS,
    MODE_WORD_RULE,
    PageInput,
    analyze,
    analyze_page,
    import_file,
    parse_mode,
    read_page,
)

__all__ = [
    "analyze", "analyze_page", "import_file", "ocr", "Recogniser", "read_page", "parse_mode", "PageInput",
    "Document", "PageInfo", "Box", "Node", "Page", "Header", "Footer", "Article", "ColumnSet", "Column",
    "Block", "Title", "TextBlock", "Table", "Cell", "Picture", "Rule", "Paragraph", "Line", "Word", "Char",
    "PagestructError", "PageDocumentError", "ImportFileError", "OcrError", "RenderError", "AnalysisError", "AnalysisFailed", "BadRecordKind", "BadNesting",
    "OK", "FAILED", "BAD_RECORD_KIND", "BAD_NESTING", "MODE_KEEP_INPUT_REGIONS", "MODE_WORD_RULE",
]
