// The _pagestruct extension: the document model, read-only, for Python.
//
// Every object handed to Python holds a shared reference to its Document,
// so a node stays valid however long Python keeps it, and the tree is
// never copied. The analysis runs with the GIL released. Result codes
// are returned, not raised: the package's Python layer turns them into
// its exception classes.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <utility>

#include "pagestruct/document.h"
#include "pagestruct/formats.h"
#if PAGESTRUCT_PY_IMPORT
#include "pagestruct/import.h"
#endif
#if PAGESTRUCT_PY_RENDER
#include "pagestruct/render.h"
#endif
#if PAGESTRUCT_PY_OCR
#include <mutex>

#include "pagestruct/ocr.h"
#endif
#if PAGESTRUCT_PY_TOOL_FORMS
#include "tool_forms.h"
#endif
#include "pagestruct/pagestruct.h"

namespace py = pybind11;
using pagestruct::Document;
using pagestruct::Node;
using pagestruct::NodeKind;

namespace {

using DocPtr = std::shared_ptr<const Document>;

// What Python sees as a Document. The fields after doc describe the source rather than the
// analysis, so they stay here and are not reachable from a node, which shares doc alone.
// import_file fills the struct by position, so the order of the fields matters there.
struct DocRef {
  // Stays null until an analysis has finished; the getters dereference it without a test, so a
  // DocRef must have it set before it goes to Python.
  DocPtr doc;
  // Where the page came from, for the writers' defaults: the page image
  // the source names, and whether charData carries confidences.
  std::string imageFile;
  bool confidences = false;
  // Filled by the OCR and import paths; a page from analyze_buffer keeps it empty, as it does
  // imageFile and sourceFormat.
  std::vector<std::string> warnings;
  std::string sourceFormat;
};

// A node and the document that owns it. The derived types exist only to
// give each kind its own Python class.
struct NodeRef {
  // Holding the document here is what keeps node valid: the tree owns its nodes by value, and
  // dropping the Python Document while a node is alive gives up one reference, not the tree.
  DocPtr doc;
  // Points into doc's tree and is not owned. The address stays good because the document is
  // reached through a pointer to const once it has been wrapped, so no child vector can grow and
  // move its nodes.
  const Node* node = nullptr;
};
struct PageRef : NodeRef {};
struct HeaderRef : NodeRef {};
struct FooterRef : NodeRef {};
struct ArticleRef : NodeRef {};
struct ColumnSetRef : NodeRef {};
struct ColumnRef : NodeRef {};
// The inheritance here has to match the bases named in the py::class_ registrations below: a
// getter registered on Block receives a TitleRef or TableRef as a BlockRef.
struct BlockRef : NodeRef {};
struct TitleRef : BlockRef {};
struct TextBlockRef : BlockRef {};
struct TableRef : BlockRef {};
struct PictureRef : BlockRef {};
struct RuleRef : BlockRef {};
struct CellRef : NodeRef {};
struct ParagraphRef : NodeRef {};
struct LineRef : NodeRef {};
struct WordRef : NodeRef {};
struct CharRef : NodeRef {};

// Builds the Python object for one node. R must have been registered with pybind11 by then,
// otherwise the cast throws; copying doc adds the reference that keeps the tree alive.
template <class R>
py::object Make(const DocPtr& doc, const Node* n) {
  R r;
  r.doc = doc;
  r.node = n;
  return py::cast(std::move(r));
}

// Picks the Python class from the node's kind. The choice has to be spelled out because NodeRef
// has no virtual functions, so pybind11 cannot find the derived type by itself. A new kind needs
// its struct, a case here, a name in kKindNames and a registration in the module.
py::object Wrap(const DocPtr& doc, const Node* n) {
  switch (n->kind) {
    case NodeKind::kPage: return Make<PageRef>(doc, n);
    case NodeKind::kHeader: return Make<HeaderRef>(doc, n);
    case NodeKind::kFooter: return Make<FooterRef>(doc, n);
    case NodeKind::kArticle: return Make<ArticleRef>(doc, n);
    case NodeKind::kTitle: return Make<TitleRef>(doc, n);
    case NodeKind::kColumnSet: return Make<ColumnSetRef>(doc, n);
    case NodeKind::kColumn: return Make<ColumnRef>(doc, n);
    case NodeKind::kTextBlock: return Make<TextBlockRef>(doc, n);
    case NodeKind::kTable: return Make<TableRef>(doc, n);
    case NodeKind::kCell: return Make<CellRef>(doc, n);
    case NodeKind::kPicture: return Make<PictureRef>(doc, n);
    case NodeKind::kRule: return Make<RuleRef>(doc, n);
    case NodeKind::kParagraph: return Make<ParagraphRef>(doc, n);
    case NodeKind::kLine: return Make<LineRef>(doc, n);
    case NodeKind::kWord: return Make<WordRef>(doc, n);
    case NodeKind::kChar: return Make<CharRef>(doc, n);
  }
  // A kind without a case still reaches Python, as a plain Node that has the shared properties but
  // none of a special class.
  return Make<NodeRef>(doc, n);
}

// Turns node pointers into a tuple in the same order. Each call creates new wrappers, so two reads
// of one property give objects that are equal but not identical.
py::tuple WrapAll(const DocPtr& doc, const std::vector<const Node*>& nodes) {
  py::tuple t(nodes.size());
  for (size_t i = 0; i < nodes.size(); ++i) t[i] = Wrap(doc, nodes[i]);
  return t;
}

// Python's names of the kinds, in NodeKind order.
constexpr const char* kKindNames[] = {"page",   "header",    "footer", "article", "title",     "column_set",
                                      "column", "text_block", "table",  "cell",    "picture",   "rule",
                                      "paragraph", "line",   "word",    "char"};

// The names are looked up by the kind's number, so kChar has to remain the last kind: its value 15
// plus one must match the 16 names. The check covers the count alone; two names in the wrong order
// would still compile.
static_assert(std::size(kKindNames) == static_cast<size_t>(NodeKind::kChar) + 1);

std::string KindPyName(NodeKind kind) { return kKindNames[static_cast<int>(kind)]; }

// "text_block" and "text-block" are both accepted.
NodeKind KindFromName(std::string name) {
  // The name is taken by value so that it can be rewritten in place. The error below therefore
  // shows the rewritten form: "text-blok" is reported as 'text_blok'.
  for (char& c : name) {
    if (c == '-') c = '_';
  }
  // A linear search over the 16 names, with kChar included as the upper bound. The match is exact,
  // so "Page" with a capital is refused.
  for (int k = 0; k <= static_cast<int>(NodeKind::kChar); ++k) {
    if (name == kKindNames[k]) return static_cast<NodeKind>(k);
  }
  throw py::value_error("unknown node kind '" + name + "'");
}

// Walks the tree depth first and appends a node before its own descendants, which yields reading
// order as long as the children are in it. The start node is not tested, and a match does not end
// the descent, so a node of the wanted kind inside another of that kind is found too.
void Collect(const Node& n, NodeKind kind, std::vector<const Node*>& out) {
  for (const Node& c : n.children) {
    if (c.kind == kind) out.push_back(&c);
    Collect(c, kind, out);
  }
}

// The shared body of the properties that look below a node, such as lines, words and cells. It
// searches the whole subtree at each access, so a caller looping over a large page does better to
// keep the tuple.
py::tuple Descendants(const NodeRef& r, NodeKind kind) {
  std::vector<const Node*> found;
  Collect(*r.node, kind, found);
  return WrapAll(r.doc, found);
}

// Copies a run of output records into bytes. A node that stands for no record has a negative index
// and so gives empty bytes instead of an error.
py::bytes RecordBytes(const Document& d, int32_t first, int32_t count) {
  // The signs are tested first, because a negative number cast to size_t would become huge. The
  // sum is then made in size_t, where two int32 values cannot overflow. With 10 records, first 8
  // and count 2 pass and give 64 bytes, while count 3 reaches 11 and gives none.
  if (first < 0 || count <= 0 || static_cast<size_t>(first) + static_cast<size_t>(count) > d.records.size()) {
    return py::bytes("", 0);
  }
  return py::bytes(reinterpret_cast<const char*>(d.records.data() + first), static_cast<size_t>(count) * 32);
}

// A lone surrogate becomes U+FFFD, so that Python gets a valid str.
std::string Utf8(char32_t c) {
  // The result must be well-formed UTF-8, since pybind11 decodes a returned std::string strictly
  // and would raise on an encoded surrogate.
  std::string s;
  pagestruct::AppendUtf8(s, c);
  return s;
}

// Shared by the repr of Box and that of Node, so both print a rectangle alike, for example Box(10,
// 20, 110, 45).
std::string BoxRepr(const pagestruct::Box& b) {
  return "Box(" + std::to_string(b.left) + ", " + std::to_string(b.top) + ", " + std::to_string(b.right) + ", " +
         std::to_string(b.bottom) + ")";
}

// How many whole 32-byte records a contiguous buffer holds; the buffer is
// checked here, with the GIL, and copied later without it.
size_t CheckRecordBuffer(const py::buffer_info& info) {
  // A buffer with no dimensions is a single item and has no strides to look at, so it passes both
  // branches and is judged by its byte count below.
  if (info.ndim > 1) {
    // A C-contiguous array of records: check it really is contiguous.
    py::ssize_t expect = info.itemsize;
    // Goes from the last dimension to the first, with expect as the stride that a gapless layout
    // would have. A 3 x 32 array of bytes needs strides 32 and 1: expect starts at 1, becomes 32,
    // then 96. A column-major array has strides 1 and 3 and fails at the first step. The index is
    // signed so that the loop can end below zero.
    for (py::ssize_t d = info.ndim - 1; d >= 0; --d) {
      if (info.strides[d] != expect) throw py::value_error("records: the buffer must be C-contiguous");
      expect *= info.shape[d];
    }
  } else if (info.ndim == 1 && info.strides[0] != info.itemsize) {
    // A one-dimensional view with a step, such as a slice taking every second item, has gaps
    // between its items; the later copy reads straight through memory and would pick up the
    // skipped ones.
    throw py::value_error("records: the buffer must be contiguous");
  }
  // size counts items, not bytes, so the item type does not matter: 96 single bytes and 24
  // four-byte integers both make 96 bytes, which is 3 records.
  const size_t bytes = static_cast<size_t>(info.size) * static_cast<size_t>(info.itemsize);
  if (bytes % sizeof(IodRecord) != 0) {
    throw py::value_error("records: " + std::to_string(bytes) + " bytes is not a whole number of 32-byte records");
  }
  // The pipeline counts records in an int32_t, so a larger number could not be passed on without
  // being cut.
  if (bytes / sizeof(IodRecord) > static_cast<size_t>(INT32_MAX)) throw py::value_error("records: too many records");
  return bytes / sizeof(IodRecord);
}

#if PAGESTRUCT_PY_TOOL_FORMS
// Gives load_page and read_page_document one result shape. On failure the page is ignored and the
// message goes in the second place; on success the second place is an empty string. It creates
// Python objects, so the GIL must be held.
py::tuple PageTuple(bool ok, const pagestruct::PageInput& in, const std::string& error) {
  if (!ok) return py::make_tuple(py::none(), error);
  py::bytes recs(reinterpret_cast<const char*>(in.records.data()), in.records.size() * sizeof(IodRecord));
  return py::make_tuple(py::make_tuple(recs, in.pageWidth, in.pageHeight, in.resolution, in.mode), "");
}
#endif

// Documents that Python dropped on this thread, freed at the thread's next
// analysis, inside the time the GIL is given up anyway. A page's tree is
// thousands of small blocks, too slow to free while holding the GIL; but
// giving the GIL up a second time per page costs more: with many threads
// each hand-over wakes a sleeping thread that the others wait through, and
// on ordinary pages those waits, not the analysis, limited the threads. A
// few documents at most wait; then they are all freed at once.
class DroppedDocuments {
 public:
  // The array holds owning raw pointers, so a copy of the list would delete the same documents
  // twice; copying is therefore ruled out.
  DroppedDocuments() = default;
  DroppedDocuments(const DroppedDocuments&) = delete;
  DroppedDocuments& operator=(const DroppedDocuments&) = delete;
  ~DroppedDocuments() { FreeAll(); }  // the thread ends

  // Keeps d; true when the list is full and wants FreeAll() now.
  bool Keep(Document* d) {
    // Needs a free slot and does not test for one. The caller has to run FreeAll() after a true
    // result and before the next Keep(): the fourth document fills the array, and a fifth would be
    // written past its end.
    docs_[count_++] = d;
    return count_ == kMax;
  }
  // Deletes from the back and leaves the list empty, ready for use again. Meant to run with the
  // GIL released, which is possible because a Document holds no Python objects.
  void FreeAll() {
    while (count_ > 0) delete docs_[--count_];
  }

 private:
  // The bound on how many dropped documents one thread keeps in memory while it runs no further
  // analysis: at most three remain after a drop, since the fourth triggers the release.
  static constexpr size_t kMax = 4;
  Document* docs_[kMax] = {};
  size_t count_ = 0;
};

// One list per thread, so that Keep() and FreeAll() need no lock even while the GIL is released
// and other threads are doing the same.
thread_local DroppedDocuments tDropped;

// Makes the empty document an analysis will fill. The pointer is to a mutable Document for that
// purpose and becomes a pointer to const when it is moved into a DocRef. The custom deleter
// travels with the shared pointer, so it runs wherever the last Document or node is dropped.
std::shared_ptr<Document> NewDocument() {
  return std::shared_ptr<Document>(new Document, [](Document* d) {
    // The last reference may go on a thread that does not hold the GIL, for instance when an
    // exception unwinds a released section. Nothing is then gained by waiting, and releasing a GIL
    // that is not held would be an error, so the tree is freed at once.
    if (!PyGILState_Check()) {
      delete d;
    } else if (tDropped.Keep(d)) {
      // Reached when the list has just become full. The GIL is given up once for four trees
      // instead of once for each of them.
      py::gil_scoped_release release;
      tDropped.FreeAll();
    }
  });
}

// Analyses a page with the GIL released. A non-null records replaces
// in.records: count records of a buffer the caller holds, copied here
// without the GIL.
DocRef RunAnalysis(pagestruct::PageInput in, const void* records = nullptr, size_t count = 0) {
  // Created before the released block so that it outlives it: the analysis fills the document
  // without the GIL, and the finished pointer is moved into the DocRef once the GIL is back.
  auto doc = NewDocument();
  {
    py::gil_scoped_release release;
    // The GIL is already released here, so the documents this thread dropped earlier are freed
    // without a further hand-over, and before the new page needs memory.
    tDropped.FreeAll();
    if (records != nullptr) {
      const auto* first = static_cast<const IodRecord*>(records);
      // After this copy the analysis no longer depends on the caller's buffer. A null pointer
      // skips it and leaves in.records as it came, which for an empty buffer is an empty list too.
      in.records.assign(first, first + count);
    }
    *doc = pagestruct::Analyze(in);
  }
  // The result code is not looked at: a page whose analysis failed also comes back as a Document,
  // and the caller reads result and error_record from it.
  DocRef d;
  d.doc = std::move(doc);
  return d;
}

#if PAGESTRUCT_PY_OCR
// One Recogniser keeps Tesseract's models loaded; it is not for several
// threads at once, so calls on one object from several threads take turns.
struct PyRecogniser {
  // Both members are built from the argument o, so their order of construction does not matter.
  // The mutex makes the object impossible to copy or move, which is why the Python constructor
  // creates it on the heap.
  explicit PyRecogniser(const pagestruct::OcrOptions& o) : options(o), recogniser(o) {}
  pagestruct::OcrOptions options;
  pagestruct::Recogniser recogniser;
  std::mutex lock;
};

// Indexed by the numeric value of the status, for the file as well as for a single page, so the
// order must follow that enum. The strings are part of what Python receives.
constexpr const char* kOcrStatus[] = {"ok", "unreadable", "missing-language", "empty-page", "failed"};

// [(Document or None, status, message)] per page, or (None, status, message)
// when the file itself cannot be read.
py::object RunOcr(PyRecogniser& r, const std::string& path) {
  pagestruct::OcrResult res;
  std::vector<std::shared_ptr<Document>> docs;
  {
    // The GIL is released before the mutex is taken, and as locals are destroyed in reverse order,
    // the mutex is unlocked before the GIL is taken back. So a thread never waits for one while it
    // holds the other; the opposite order could deadlock two threads using the same object.
    py::gil_scoped_release release;
    tDropped.FreeAll();
    std::lock_guard<std::mutex> hold(r.lock);
    res = r.recogniser.Recognise(path);
    for (const pagestruct::OcrPage& p : res.pages) {
      // A slot is added for a failed page too, so that docs[i] belongs to res.pages[i]. With pages
      // good, bad, good the list is document, null, document; without the null the third page
      // would be paired with the wrong entry.
      docs.push_back(nullptr);
      if (!p.ok) continue;
      docs.back() = NewDocument();
      *docs.back() = pagestruct::Analyze(p.page);
    }
  }
  // A tuple means that the file failed as a whole, a list that it was opened; the Python side can
  // tell them apart by type. This comes after the released block because it creates Python
  // objects.
  if (!res.ok) return py::make_tuple(py::none(), kOcrStatus[static_cast<int>(res.status)], res.error);
  py::list pages;
  for (size_t i = 0; i < res.pages.size(); ++i) {
    pagestruct::OcrPage& p = res.pages[i];
    // One bad page does not spoil the others: it becomes an entry without a document, and the loop
    // goes on.
    if (!p.ok) {
      pages.append(py::make_tuple(py::none(), kOcrStatus[static_cast<int>(p.status)], p.error));
      continue;
    }
    DocRef d;
    // Not null here, since the same p.ok that is tested above decided whether the document was
    // made.
    d.doc = std::move(docs[i]);
    // The file that was read is itself the page image, so the writers can name it without being
    // told.
    d.imageFile = path;
    d.confidences = true;
    d.warnings = std::move(p.warnings);
    d.sourceFormat = "tesseract";
    pages.append(py::make_tuple(py::cast(std::move(d)), "ok", ""));
  }
  return pages;
}
#endif

// Settles the writers' options while the GIL is held, leaving plain C++ values. None means the
// default from the source; another value wins even if it is empty or false. So confidences=False
// switches them off on a recognised page, and image_file='' gives no image name rather than the
// source's.
pagestruct::FormatOptions Options(const DocRef& d, const py::object& image, const py::object& conf,
                                  const std::string& producer, const std::string& created) {
  pagestruct::FormatOptions o;
  o.created = created;
  o.imageFile = image.is_none() ? d.imageFile : image.cast<std::string>();
  o.confidences = conf.is_none() ? d.confidences : conf.cast<bool>();
  o.producer = producer;
  return o;
}

// Document.to_hocr, to_alto and to_page: one writer each, the same options.
using Writer = std::string (*)(const pagestruct::Document&, const pagestruct::FormatOptions&);
// Wraps a writer in a function with the signature pybind11 binds, so the three formats cannot
// drift apart in arguments or GIL handling. The writer is captured by value because the returned
// function lives as long as the module.
auto FormatMethod(Writer write) {
  return [write](const DocRef& d, py::object image, py::object conf, const std::string& producer,
                 const std::string& created) {
    const pagestruct::FormatOptions o = Options(d, image, conf, producer, created);
    // From here on no Python object may be touched. The string is complete before this guard is
    // destroyed, so the GIL is held again when pybind11 turns it into a str.
    py::gil_scoped_release release;
    return write(*d.doc, o);
  };
}

}  // namespace

// Runs once at import. The order of the registrations matters: pybind11 needs a base class to be
// known before a class derived from it, so Node comes before the kinds and Block before Title,
// Table and the other blocks.
PYBIND11_MODULE(_pagestruct, m) {
  m.doc() = "The pagestruct document model (use the pagestruct package, not this module).";
  m.attr("__version__") = pagestruct::Version();

  // Width and height are widened to 64 bits before the subtraction: with right 2147483647 and left
  // -1 the result is 2147483648, which 32 bits cannot hold. The fields are read-only, which also
  // keeps the hash constant while a Box is a dictionary key.
  py::class_<pagestruct::Box>(m, "Box",
                              "A rectangle in page pixels, origin top-left: left, top, right, bottom.\n"
                              "Iterates and compares like the tuple (left, top, right, bottom).")
      .def_readonly("left", &pagestruct::Box::left)
      .def_readonly("top", &pagestruct::Box::top)
      .def_readonly("right", &pagestruct::Box::right)
      .def_readonly("bottom", &pagestruct::Box::bottom)
      .def_property_readonly(
          "width", [](const pagestruct::Box& b) { return static_cast<int64_t>(b.right) - b.left; },
          "right - left")
      .def_property_readonly(
          "height", [](const pagestruct::Box& b) { return static_cast<int64_t>(b.bottom) - b.top; },
          "bottom - top")
      .def_property_readonly("empty", &pagestruct::Box::Empty, "True when the box covers nothing.")
      .def("contains", &pagestruct::Box::Contains, py::arg("other"), "True when other lies inside this box.")
      .def("as_tuple",
           [](const pagestruct::Box& b) { return py::make_tuple(b.left, b.top, b.right, b.bottom); },
           "(left, top, right, bottom)")
      .def("__iter__",
           [](const pagestruct::Box& b) {
             // The iterator holds its own reference to the temporary tuple, so it remains usable
             // after this function returns and after the Box itself is gone.
             return py::iter(py::make_tuple(b.left, b.top, b.right, b.bottom));
           })
      .def("__len__", [](const pagestruct::Box&) { return 4; })
      .def("__getitem__",
           [](const pagestruct::Box& b, py::ssize_t i) {
             return py::make_tuple(b.left, b.top, b.right, b.bottom)[py::int_(i)];
           })
      .def("__eq__",
           [](const pagestruct::Box& b, py::object other) {
             if (py::isinstance<pagestruct::Box>(other)) return b == other.cast<pagestruct::Box>();
             if (py::isinstance<py::tuple>(other) || py::isinstance<py::list>(other)) {
               // A list is first made into a tuple, because in Python a tuple and a list do not
               // compare equal. The hash is also that of the tuple, so a Box and an equal tuple
               // find the same dictionary entry.
               return py::tuple(py::make_tuple(b.left, b.top, b.right, b.bottom)).equal(py::tuple(other));
             }
             // Other types, None among them, compare unequal instead of raising.
             return false;
           })
      .def("__hash__",
           [](const pagestruct::Box& b) { return py::hash(py::make_tuple(b.left, b.top, b.right, b.bottom)); })
      .def("__repr__", &BoxRepr);

  // The Document's page property returns this struct by value, so unlike a node it does not keep
  // the document alive.
  py::class_<pagestruct::PageInfo>(m, "PageInfo", "Page values of the analysed page.")
      .def_readonly("width", &pagestruct::PageInfo::width, "Pixels, as given.")
      .def_readonly("height", &pagestruct::PageInfo::height, "Pixels, as given.")
      .def_readonly("resolution", &pagestruct::PageInfo::resolution, "Dots per inch.")
      .def_readonly("mode", &pagestruct::PageInfo::mode, "The option bits.")
      .def_readonly("skew_slope", &pagestruct::PageInfo::skewSlope,
                    "The slope the analysis measured and undid (dy/dx of horizontal lines, dx/dy of vertical).")
      .def_readonly("skew_degrees", &pagestruct::PageInfo::skewDegrees, "The same slope as an angle in degrees.")
      .def_readonly("page_data1", &pagestruct::PageInfo::pageData1, "Host value of the Page record.")
      .def_readonly("page_data2", &pagestruct::PageInfo::pageData2, "Host value of the Page record.")
      .def_readonly("page_data3", &pagestruct::PageInfo::pageData3, "Host value of the Page record.")
      .def("__repr__", [](const pagestruct::PageInfo& p) {
        return "PageInfo(width=" + std::to_string(p.width) + ", height=" + std::to_string(p.height) +
               ", resolution=" + std::to_string(p.resolution) + ", mode=" + std::to_string(p.mode) + ")";
      });

  // The properties shared by the kinds. Because __len__ gives the number of children, __bool__ is
  // defined as well: without it a node with no children, such as a character, would count as false
  // in a test like "if node".
  py::class_<NodeRef>(m, "Node",
                      "A node of the document tree. Read-only; children are in reading order.\n"
                      "Iterating a node gives its children.")
      .def_property_readonly(
          "kind", [](const NodeRef& r) { return KindPyName(r.node->kind); },
          "'page', 'header', 'footer', 'article', 'title', 'column_set', 'column', 'text_block',\n"
          "'table', 'cell', 'picture', 'rule', 'paragraph', 'line', 'word' or 'char'.")
      .def_property_readonly(
          "writing",
          [](const NodeRef& r) {
            // Whatever is not vertical is reported as horizontal, so there is no third answer for
            // a node without a direction of its own.
            return r.node->writing == pagestruct::Writing::kVertical ? "vertical" : "horizontal";
          },
          "'horizontal' or 'vertical'.")
      .def_property_readonly(
          "vertical", [](const NodeRef& r) { return r.node->writing == pagestruct::Writing::kVertical; },
          "True for vertical writing.")
      .def_property_readonly(
          "box", [](const NodeRef& r) { return r.node->box; },
          "The rectangle in image coordinates: the union of the characters' boxes below.")
      .def_property_readonly(
          "library_box", [](const NodeRef& r) { return r.node->libraryBox; },
          "The library's own rectangle (straightened frame on a skewed page); zero where there is none.")
      .def_property_readonly(
          "record", [](const NodeRef& r) -> py::object {
            // Index 0 is a real record, so the test is for a negative value. The lambda names its
            // return type because the two branches return different Python types.
            if (r.node->record < 0) return py::none();
            return py::int_(r.node->record);
          },
          "Index of the first output record this node stands for, or None (articles, columns).")
      .def_property_readonly(
          "record_count", [](const NodeRef& r) { return r.node->recordCount; },
          "How many output records this node stands for.")
      .def(
          "records", [](const NodeRef& r) { return RecordBytes(*r.doc, r.node->record, r.node->recordCount); },
          "The output records this node stands for, as bytes.")
      .def_property_readonly(
          "children", [](const NodeRef& r) {
            // Wraps the direct children, one level and no deeper; the wrappers point into this
            // node's own child vector rather than copying the subtrees.
            py::tuple t(r.node->children.size());
            for (size_t i = 0; i < r.node->children.size(); ++i) t[i] = Wrap(r.doc, &r.node->children[i]);
            return t;
          },
          "The child nodes, in reading order.")
      .def_property_readonly(
          "text", [](const NodeRef& r) { return r.node->Text(); },
          "The text below: lines joined by newlines, paragraphs and blocks by blank lines.")
      .def(
          "all", [](const NodeRef& r, const std::string& kind) { return Descendants(r, KindFromName(kind)); },
          py::arg("kind"), "Every node of a kind below this one, in reading order.")
      .def("__iter__",
           [](const NodeRef& r) {
             py::tuple t(r.node->children.size());
             for (size_t i = 0; i < r.node->children.size(); ++i) t[i] = Wrap(r.doc, &r.node->children[i]);
             // The iterator keeps the tuple alive, and the tuple's wrappers keep the document
             // alive, so a loop may drop the node it started from.
             return py::iter(t);
           })
      .def("__len__", [](const NodeRef& r) { return r.node->children.size(); })
      .def("__bool__", [](const NodeRef&) { return true; })
      .def("__eq__",
           [](const NodeRef& a, py::object other) {
             // Also accepts the derived classes, since they are registered with Node as their
             // base.
             if (!py::isinstance<NodeRef>(other)) return false;
             const NodeRef& b = other.cast<const NodeRef&>();
             // Compares identity in the tree, not content: doc.root == doc.root holds although
             // each access creates a new wrapper, while the same page analysed twice gives unequal
             // nodes. The hash uses the node's address, so equal wrappers hash alike.
             return a.doc == b.doc && a.node == b.node;
           })
      .def("__hash__", [](const NodeRef& r) { return std::hash<const void*>()(r.node); })
      .def("__repr__", [](const NodeRef& r) {
        // For a line this gives, for example, <pagestruct.line Box(10, 20, 300, 44) record=7>; the
        // record part is left out for a node that has none.
        std::string s = "<pagestruct." + KindPyName(r.node->kind) + " " + BoxRepr(r.node->box);
        if (r.node->record >= 0) s += " record=" + std::to_string(r.node->record);
        return s + ">";
      });

  // The kinds without properties of their own are registered all the same, so that isinstance can
  // tell them apart in Python.
  py::class_<PageRef, NodeRef>(m, "Page", "The page: headers, footers, articles and what no grouping took in.");
  py::class_<HeaderRef, NodeRef>(m, "Header", "A running header zone.");
  py::class_<FooterRef, NodeRef>(m, "Footer", "A running footer zone.");
  // The columns are not direct children but lie under the column set; they are found because the
  // search covers the whole subtree.
  py::class_<ArticleRef, NodeRef>(m, "Article", "Titles and the column set under them.")
      .def_property_readonly(
          "titles", [](const ArticleRef& r) { return Descendants(r, NodeKind::kTitle); }, "The article's titles.")
      .def_property_readonly(
          "columns", [](const ArticleRef& r) { return Descendants(r, NodeKind::kColumn); }, "The article's columns.");
  // The count, width and gap are stored values read from the node, whereas columns is collected
  // from the tree at each access.
  py::class_<ColumnSetRef, NodeRef>(m, "ColumnSet", "Columns side by side (horizontal) or tiers (vertical).")
      .def_property_readonly(
          "column_count", [](const ColumnSetRef& r) { return r.node->columnCount; }, "Columns, as the Zone says.")
      .def_property_readonly(
          "column_width", [](const ColumnSetRef& r) { return r.node->columnWidth; }, "Mean column extent.")
      .def_property_readonly(
          "column_gap", [](const ColumnSetRef& r) { return r.node->columnGap; }, "Gap between columns (signed).")
      .def_property_readonly(
          "columns", [](const ColumnSetRef& r) { return Descendants(r, NodeKind::kColumn); }, "The columns.");
  // The blocks are the column's direct children, taken without looking at their kind and without
  // going deeper, unlike the properties built on Descendants.
  py::class_<ColumnRef, NodeRef>(m, "Column", "One column or tier.")
      .def_property_readonly(
          "blocks",
          [](const ColumnRef& r) {
            std::vector<const Node*> out;
            for (const Node& c : r.node->children) out.push_back(&c);
            return WrapAll(r.doc, out);
          },
          "The blocks of the column, in reading order.");
  // Common base of the five block kinds, so isinstance(node, Block) matches them all. The lines of
  // a table are found inside its cells, since the search does not stop at a cell.
  py::class_<BlockRef, NodeRef>(m, "Block", "A title, text block, table, picture or rule.")
      .def_property_readonly(
          "order", [](const BlockRef& r) { return r.node->order; }, "Position among all blocks in reading order.")
      .def_property_readonly(
          "paragraphs", [](const BlockRef& r) { return Descendants(r, NodeKind::kParagraph); },
          "The block's paragraphs.")
      .def_property_readonly(
          "lines", [](const BlockRef& r) { return Descendants(r, NodeKind::kLine); }, "The block's lines.");
  py::class_<TitleRef, BlockRef>(m, "Title", "A title block.");
  py::class_<TextBlockRef, BlockRef>(m, "TextBlock", "A block of text.");
  py::class_<TableRef, BlockRef>(m, "Table", "A table region.")
      .def_property_readonly(
          "cells", [](const TableRef& r) { return Descendants(r, NodeKind::kCell); }, "The table's cells.");
  py::class_<PictureRef, BlockRef>(m, "Picture", "A picture region.");
  py::class_<RuleRef, BlockRef>(m, "Rule", "A picture thin enough to be a rule.");
  // Derived from Node, not from Block, so a cell has no position in the block order and no
  // paragraphs property; all("paragraph") still works on it.
  py::class_<CellRef, NodeRef>(m, "Cell", "A table cell.")
      .def_property_readonly(
          "cell_data", [](const CellRef& r) { return r.node->cellData; }, "The host value.")
      .def_property_readonly(
          "lines", [](const CellRef& r) { return Descendants(r, NodeKind::kLine); }, "The cell's lines.");
  // Continuity and alignment are offered both as a name and as the raw code: several codes may end
  // up as 'other', and the code is then the way to tell them apart.
  py::class_<ParagraphRef, NodeRef>(m, "Paragraph", "A paragraph.")
      .def_property_readonly(
          "order", [](const ParagraphRef& r) { return r.node->order; },
          "Position among all paragraphs in reading order.")
      .def_property_readonly(
          "continuity", [](const ParagraphRef& r) { return pagestruct::ContinuityName(r.node->continuity); },
          "'whole', 'open-end', 'open-start', 'open-both' or 'other'.")
      .def_property_readonly(
          "continuity_code", [](const ParagraphRef& r) { return r.node->continuityCode; }, "The raw Para value.")
      .def_property_readonly(
          "starts_here", [](const ParagraphRef& r) { return r.node->startsHere; },
          "True when the paragraph starts in this block.")
      .def_property_readonly(
          "ends_here", [](const ParagraphRef& r) { return r.node->endsHere; },
          "True when the paragraph ends in this block.")
      .def_property_readonly(
          "alignment", [](const ParagraphRef& r) { return pagestruct::AlignmentName(r.node->alignment); },
          "'start', 'end', 'centre', 'full' or 'other'.")
      .def_property_readonly(
          "alignment_code", [](const ParagraphRef& r) { return r.node->alignmentCode; }, "The raw Para value.")
      .def_property_readonly(
          "start_gap", [](const ParagraphRef& r) { return r.node->startGap; }, "Pixels from the block's start edge.")
      .def_property_readonly(
          "end_gap", [](const ParagraphRef& r) { return r.node->endGap; }, "Pixels to the block's end edge.")
      .def_property_readonly(
          "first_indent", [](const ParagraphRef& r) { return r.node->firstIndent; },
          "Indent of the first line in pixels (0: none).")
      .def_property_readonly(
          "lines", [](const ParagraphRef& r) { return Descendants(r, NodeKind::kLine); }, "The lines.");
  py::class_<LineRef, NodeRef>(m, "Line", "A line of text.")
      .def_property_readonly(
          "line_data",
          [](const LineRef& r) {
            // Copies the four values into a tuple, so Python cannot write to the node through it.
            const uint16_t* d = r.node->lineData;
            return py::make_tuple(d[0], d[1], d[2], d[3]);
          },
          "The four host values.")
      .def_property_readonly(
          "column_end", [](const LineRef& r) { return r.node->columnEnd; }, "True for the last line of a column.")
      .def_property_readonly(
          "words", [](const LineRef& r) { return Descendants(r, NodeKind::kWord); }, "The line's words.")
      .def_property_readonly(
          "chars", [](const LineRef& r) { return Descendants(r, NodeKind::kChar); },
          "The line's characters, inside words or not.");
  py::class_<WordRef, NodeRef>(m, "Word", "A word.")
      .def_property_readonly(
          "chars", [](const WordRef& r) { return Descendants(r, NodeKind::kChar); }, "The word's characters.");
  // code gives the stored number unchanged, while char has to be valid text. For a lone surrogate
  // such as 0xD800 the two differ: code is still 55296, but char is the replacement character.
  py::class_<CharRef, NodeRef>(m, "Char", "A character with the box the host gave.")
      .def_property_readonly(
          "code", [](const CharRef& r) { return static_cast<uint32_t>(r.node->code); },
          "The code point (a surrogate pair joined).")
      .def_property_readonly(
          "char", [](const CharRef& r) { return Utf8(r.node->code); }, "The character as a string.")
      .def_property_readonly(
          "char_data1", [](const CharRef& r) { return r.node->charData1; }, "Host value of the (first) record.")
      .def_property_readonly(
          "char_data2", [](const CharRef& r) { return r.node->charData2; }, "Host value of the (first) record.");

  // Makes the getter for one kind, to save a dozen nearly equal lambdas below. The kind must be
  // captured by value: the getter is called long after this helper's argument has gone.
  auto kindTuple = [](NodeKind kind) {
    return [kind](const DocRef& d) { return WrapAll(d.doc, d.doc->All(kind)); };
  };
  py::class_<DocRef>(m, "Document",
                     "One analysed page: the tree, the output records and the page values. Read-only.")
      .def_property_readonly(
          "result", [](const DocRef& d) { return d.doc->result; }, "The C API's result code.")
      .def_property_readonly(
          "error_record",
          [](const DocRef& d) -> py::object {
            // Record 0 can be the one at fault, so a negative value, not zero, stands for none.
            if (d.doc->errorRecord < 0) return py::none();
            return py::int_(d.doc->errorRecord);
          },
          "The input record at fault, or None.")
      .def_property_readonly(
          "page", [](const DocRef& d) { return d.doc->page; }, "The page values (PageInfo).")
      .def_property_readonly(
          "image_file", [](const DocRef& d) { return d.imageFile; },
          "The page image the source named ('' when none); the writers' default.")
      .def_property_readonly(
          "confidences", [](const DocRef& d) { return d.confidences; },
          "True when the characters' host values carry a recogniser's confidences.")
      .def_property_readonly(
          "warnings", [](const DocRef& d) { return py::tuple(py::cast(d.warnings)); },
          "What reading the source repaired or doubted.")
      .def_property_readonly(
          "source_format", [](const DocRef& d) { return d.sourceFormat; },
          "The format the page was read from ('tesseract-hocr', ...; '' for records).")
      .def_property_readonly(
          "root", [](const DocRef& d) { return Wrap(d.doc, &d.doc->root); }, "The Page node.")
      .def(
          "records",
          [](const DocRef& d) { return RecordBytes(*d.doc, 0, static_cast<int32_t>(d.doc->records.size())); },
          "The output records, byte for byte as UnderstandDocStruct returns them.")
      .def_property_readonly(
          "record_count", [](const DocRef& d) { return d.doc->records.size(); }, "How many output records.")
      .def_property_readonly(
          "text", [](const DocRef& d) { return d.doc->root.Text(); }, "The page's text in reading order.")
      .def(
          "all", [](const DocRef& d, const std::string& kind) { return WrapAll(d.doc, d.doc->All(KindFromName(kind))); },
          py::arg("kind"), "Every node of a kind ('paragraph', 'text_block', ...), in document order.")
      .def_property_readonly("headers", kindTuple(NodeKind::kHeader), "Running header zones.")
      .def_property_readonly("footers", kindTuple(NodeKind::kFooter), "Running footer zones.")
      .def_property_readonly("articles", kindTuple(NodeKind::kArticle), "Articles, in reading order.")
      .def_property_readonly("column_sets", kindTuple(NodeKind::kColumnSet), "Column sets.")
      .def_property_readonly("columns", kindTuple(NodeKind::kColumn), "Columns and tiers.")
      .def_property_readonly(
          "blocks", [](const DocRef& d) { return WrapAll(d.doc, d.doc->Blocks()); },
          "Titles, text blocks, tables, pictures and rules, in reading order.")
      .def_property_readonly("titles", kindTuple(NodeKind::kTitle), "Title blocks.")
      .def_property_readonly("text_blocks", kindTuple(NodeKind::kTextBlock), "Text blocks.")
      .def_property_readonly("tables", kindTuple(NodeKind::kTable), "Tables.")
      .def_property_readonly("cells", kindTuple(NodeKind::kCell), "Table cells.")
      .def_property_readonly("pictures", kindTuple(NodeKind::kPicture), "Pictures.")
      .def_property_readonly("rules", kindTuple(NodeKind::kRule), "Rules.")
      .def_property_readonly("paragraphs", kindTuple(NodeKind::kParagraph), "Paragraphs, in reading order.")
      .def_property_readonly("lines", kindTuple(NodeKind::kLine), "Lines, in reading order.")
      .def_property_readonly("words", kindTuple(NodeKind::kWord), "Words, in reading order.")
      .def_property_readonly("chars", kindTuple(NodeKind::kChar), "Characters, in reading order.")
      .def(
          "to_hocr", FormatMethod(pagestruct::ToHocr),
          py::arg("image_file") = py::none(), py::arg("confidences") = py::none(),
          py::arg("producer") = "pagestruct", py::arg("created") = "",
          "The page as hOCR 1.2 (XHTML).\n\nimage_file and confidences default to what the source said (import_file, ocr);\n"
          "created is PAGE's Created time, an xsd:dateTime ('' means now).")
      .def(
          "to_alto", FormatMethod(pagestruct::ToAlto),
          py::arg("image_file") = py::none(), py::arg("confidences") = py::none(),
          py::arg("producer") = "pagestruct", py::arg("created") = "",
          "The page as ALTO 4.4.\n\nimage_file and confidences default to what the source said (import_file, ocr);\n"
          "created is PAGE's Created time, an xsd:dateTime ('' means now).")
      .def(
          "to_page", FormatMethod(pagestruct::ToPageXml),
          py::arg("image_file") = py::none(), py::arg("confidences") = py::none(),
          py::arg("producer") = "pagestruct", py::arg("created") = "",
          "The page as PAGE XML 2019-07-15.\n\nimage_file and confidences default to what the source said (import_file, ocr);\n"
          "created is PAGE's Created time, an xsd:dateTime ('' means now).")
#if PAGESTRUCT_PY_TOOL_FORMS
      .def(
          "to_json",
          [](const DocRef& d) {
            // Declared outside the block so that the text survives it; it becomes a Python str
            // once the GIL is held again.
            std::string out;
            {
              py::gil_scoped_release release;
              pagestruct::python::ToolRender(*d.doc, "json", out);
            }
            return out;
          },
          "The output records as the JSON of `pagestruct analyze --format json`, byte for byte.")
#endif
#if PAGESTRUCT_PY_RENDER
      .def(
          "render",
          [](const DocRef& d, const py::object& pathArg, const py::object& image, bool text, bool lines, bool chars,
             bool legend, double scale) {
            // os.fspath lets the caller pass a str or a path object such as pathlib.Path, and
            // raises TypeError for anything else. It runs Python code, so both paths are resolved
            // before the GIL is released.
            const py::object fspath = py::module_::import("os").attr("fspath");
            const std::string path = fspath(pathArg).cast<std::string>();
            pagestruct::RenderOptions o;
            // With None the option keeps its default, and the drawing is made without a page
            // image.
            if (!image.is_none()) o.image = fspath(image).cast<std::string>();
            o.text = text;
            o.lines = lines;
            o.chars = chars;
            o.legend = legend;
            o.scale = scale;
            std::string error;
            bool ok;
            {
              py::gil_scoped_release release;
              // Reads the shared document and plain C++ options, so other Python threads can run
              // during the drawing. The message comes back in error and is turned into an
              // exception after the block.
              ok = pagestruct::RenderFile(*d.doc, path, o, error);
            }
            if (!ok) {
              // The exception class lives in the package's Python code and is looked up when it is
              // needed, so loading this module does not depend on that one. The error has to be
              // set before error_already_set is constructed, because its constructor takes over
              // the pending Python error.
              PyErr_SetString(py::module_::import("pagestruct._errors").attr("RenderError").ptr(), error.c_str());
              throw py::error_already_set();
            }
          },
          py::arg("path"), py::kw_only(), py::arg("image") = py::none(), py::arg("text") = true, py::arg("lines") = false,
          py::arg("chars") = false, py::arg("legend") = true, py::arg("scale") = 1.0,
          "Draws what the analysis found into path (.svg, .png or .pdf), over the PNG image if given,\n"
          "else over a white page with the characters in grey (text). lines and chars add those boxes;\n"
          "legend a key. The file appears whole or not at all. Raises RenderError naming the file.")
#endif
      .def("__repr__", [](const DocRef& d) {
        return "<pagestruct.Document " + std::to_string(d.doc->page.width) + "x" +
               std::to_string(d.doc->page.height) + ", " + std::to_string(d.doc->records.size()) + " records>";
      });

  m.def(
      "analyze_buffer",
      [](const py::buffer& records, int32_t width, int32_t height, int32_t resolution, uint16_t mode) {
        // Holding the view also stops an object such as a bytearray from being resized, which
        // would move the memory, while the GIL is released for the copy.
        const py::buffer_info info = records.request();  // held until the copy is made
        // Done before the page is set up, so a badly shaped buffer raises ValueError and no
        // analysis starts.
        const size_t count = CheckRecordBuffer(info);
        pagestruct::PageInput in;
        in.pageWidth = width;
        in.pageHeight = height;
        in.resolution = resolution;
        in.mode = mode;
        // in.records is still empty at this point; RunAnalysis fills it from the pointer and
        // count, so the copying is done without the GIL.
        return RunAnalysis(std::move(in), info.ptr, count);
      },
      py::arg("records"), py::arg("width"), py::arg("height"), py::arg("resolution"), py::arg("mode") = 0,
      "Analyses one page of input records; the result code is on the Document.");

#if PAGESTRUCT_PY_TOOL_FORMS
  m.def(
      "tool_formats", [] { return pagestruct::python::ToolFormats(); },
      "[(name, extension)] of the tool's output forms, as `pagestruct analyze --out-dir` names the files.");
  m.def(
      "render_output",
      [](const DocRef& d, const std::string& format) {
        std::string out;
        bool ok;
        {
          py::gil_scoped_release release;
          ok = pagestruct::python::ToolRender(*d.doc, format, out);
        }
        // The one failure reported here is a format name that the tool does not know. The
        // exception is thrown after the block, with the GIL held.
        if (!ok) throw py::value_error("unknown format '" + format + "'");
        // Returned as bytes, so the output is passed on unchanged and need not be valid UTF-8.
        return py::bytes(out);
      },
      py::arg("doc"), py::arg("format"), "The page in one of the tool's output forms, as bytes.");
  m.def(
      "expand_inputs",
      [](const std::vector<std::string>& args) {
        std::string error;
        std::vector<std::string> files = pagestruct::python::ToolExpandInputs(args, error);
        // The message is the sign of failure: an empty list without a message is returned as it
        // is, not raised.
        if (!error.empty()) throw py::value_error(error);
        return files;
      },
      py::arg("inputs"), "The pages files and folders name, as `pagestruct analyze` finds them.");
  m.def(
      "load_page",
      [](const std::string& path, py::object width, py::object height, py::object resolution, py::object mode) {
        pagestruct::python::Overrides o;
        // The assignment in the condition records whether a value was given, and the value is read
        // when it was. So width=0 is an override with zero, while None leaves the page's own
        // width. The casts check the range: a mode of 70000 does not fit 16 bits and raises
        // instead of being cut.
        if ((o.hasWidth = !width.is_none())) o.width = width.cast<int32_t>();
        if ((o.hasHeight = !height.is_none())) o.height = height.cast<int32_t>();
        if ((o.hasResolution = !resolution.is_none())) o.resolution = resolution.cast<int32_t>();
        if ((o.hasMode = !mode.is_none())) o.mode = mode.cast<uint16_t>();
        pagestruct::PageInput in;
        std::string error;
        bool ok;
        {
          // The overrides are plain values by now, so reading and parsing the file can go on
          // without the GIL.
          py::gil_scoped_release release;
          ok = pagestruct::python::ToolLoadPage(path, o, in, error);
        }
        return PageTuple(ok, in, error);
      },
      py::arg("path"), py::arg("width") = py::none(), py::arg("height") = py::none(),
      py::arg("resolution") = py::none(), py::arg("mode") = py::none(),
      "Reads a page as the tool does: ((records, width, height, resolution, mode), '') or (None, message).");
  m.def(
      "read_page_document",
      [](const std::string& json) {
        // Works on text that is already in memory and keeps the GIL throughout, unlike load_page,
        // which has to read a file.
        pagestruct::PageInput in;
        std::string error;
        const bool ok = pagestruct::python::ToolReadDocument(json, in, error);
        return PageTuple(ok, in, error);
      },
      py::arg("json"), "Reads a page document: ((records, width, height, resolution, mode), '') or (None, message).");
  m.def(
      "parse_mode",
      [](const std::string& text) {
        // Returned after a successful parse and not otherwise; text that cannot be parsed raises
        // ValueError with the tool's own message.
        uint16_t mode = 0;
        std::string error;
        if (!pagestruct::python::ToolParseMode(text, mode, error)) throw py::value_error(error);
        return mode;
      },
      py::arg("text"), "Option bits from text, as the tool's --mode takes them.");
#endif

#if PAGESTRUCT_PY_OCR
  py::class_<PyRecogniser>(m, "Recogniser",
                           "Tesseract's models for one set of options, kept loaded between images.")
      .def(py::init([](const std::string& languages, const std::string& writing, int32_t dpi, uint16_t mode,
                       const std::string& tessdata) {
             // The arguments are copied into C++ options first, so that the object can then be
             // constructed without the GIL. An unknown writing word is refused before that, which
             // means no recogniser is built for it.
             pagestruct::OcrOptions o;
             o.languages = languages;
             if (writing == "auto") o.writing = pagestruct::OcrWriting::kAuto;
             else if (writing == "horizontal") o.writing = pagestruct::OcrWriting::kHorizontal;
             else if (writing == "vertical") o.writing = pagestruct::OcrWriting::kVertical;
             else throw py::value_error("writing '" + writing + "': expected auto, horizontal or vertical");
             o.dpi = dpi;
             o.mode = mode;
             o.tessdata = tessdata;
             py::gil_scoped_release release;
             // A unique_ptr, because the object contains a mutex and cannot be moved into place.
             // The GIL is held again before pybind11 takes ownership of the pointer.
             return std::make_unique<PyRecogniser>(o);
           }),
           py::arg("languages") = "kor", py::arg("writing") = "auto", py::arg("dpi") = 0, py::arg("mode") = 0,
           py::arg("tessdata") = "")
      .def("recognise", &RunOcr, py::arg("path"),
           "Every page of a PNG, JPEG or TIFF: [(Document or None, status, message)], or\n"
           "(None, status, message) when the file cannot be read.");
  m.def("tesseract_language_package", &pagestruct::TesseractLanguagePackage, py::arg("language"),
        "The Debian package of a Tesseract language ('kor_vert' -> 'tesseract-ocr-kor-vert').");
#endif

#if PAGESTRUCT_PY_IMPORT
  m.def(
      "import_file",
      [](const std::string& path, py::object image, py::object resolution, uint16_t mode, bool repair) {
        pagestruct::ImportOptions o;
        // None leaves the resolution to the importer. A given number also sets forceResolution,
        // since the number alone would not tell the importer that the caller asked for it.
        if (!resolution.is_none()) {
          o.resolution = resolution.cast<int32_t>();
          o.forceResolution = true;
        }
        o.mode = mode;
        o.repair = repair;
        if (!image.is_none()) o.image = image.cast<std::string>();  // ink boxes from the page image
        pagestruct::ImportResult r;
        // Made before the outcome is known. If the import fails, the empty document is dropped at
        // the return with the GIL held, and so goes to this thread's list like any other.
        auto doc = NewDocument();
        {
          // Reading and analysing share one released section, so the GIL is handed over once per
          // page and not twice.
          py::gil_scoped_release release;
          tDropped.FreeAll();
          r = pagestruct::ImportFile(path, o);
          // A failed import has no page to analyse; its status and message are returned below
          // instead.
          if (r.ok) *doc = pagestruct::Analyze(r.page);
        }
        if (!r.ok) {
          // Indexed by the import status, so the order must follow that enum. It is not the same
          // list as kOcrStatus: index 2 is "malformed" here and "missing-language" there.
          static const char* kStatus[] = {"ok", "unreadable", "malformed", "unknown-format", "empty-page"};
          return py::make_tuple(py::none(), kStatus[static_cast<int>(r.status)], r.error);
        }
        // Filled by position in the field order of DocRef: document, image file, confidences,
        // warnings, format. An image given by the caller replaces the name found in the file, so
        // the writers refer to the same image that the import was told to use.
        DocRef d{std::move(doc), image.is_none() ? r.imageFile : image.cast<std::string>(), r.confidences,
                 std::move(r.warnings), pagestruct::ImportFormatName(r.format)};
        return py::make_tuple(py::cast(std::move(d)), "ok", "");
      },
      py::arg("path"), py::arg("image") = py::none(), py::arg("resolution") = py::none(), py::arg("mode") = 0,
      py::arg("repair") = true,
      "Reads a recogniser's file and analyses it: (Document, 'ok', '') or (None, status, message).");
#endif

}
