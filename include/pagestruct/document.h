// pagestruct/document.h - the structure of one analysed page, as a C++ tree
//
// The C API (pagestruct.h) returns a flat array of output records. This
// header gives the same analysis as a tree that also holds what the records
// cannot carry: articles and their columns, a rectangle on every container
// in image coordinates, the page's measured skew, and an explicit reading
// order. The records come back too, byte for byte as UnderstandDocStruct
// returns them, and every node names the records it stands for.
//
//   pagestruct::PageInput in;          // records and page values
//   pagestruct::Document doc = pagestruct::Analyze(in);
//   if (doc.result != kDocOk) ...;     // the C API's result code
//   for (const pagestruct::Node* p : doc.Paragraphs()) std::cout << p->Text() << '\n';
//
// Link with the CMake target pagestruct::document (C++20).
#ifndef PAGESTRUCT_DOCUMENT_H
#define PAGESTRUCT_DOCUMENT_H

#include <cstdint>
#include <string>
#include <vector>

#include "pagestruct/pagestruct.h"

#define PAGESTRUCT_VERSION_MAJOR 0
#define PAGESTRUCT_VERSION_MINOR 2
#define PAGESTRUCT_VERSION_PATCH 0
#define PAGESTRUCT_VERSION_STRING "0.2.0"

namespace pagestruct {

// "MAJOR.MINOR.PATCH" of the library this program runs with.
const char* Version();

// A rectangle in page pixels, origin top-left, as the records give it.
struct Box {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  // True when the box covers nothing (right <= left or bottom <= top);
  // spaces and tabs have all-zero boxes.
  bool Empty() const { return right <= left || bottom <= top; }
  bool Contains(const Box& b) const {
    return b.left >= left && b.top >= top && b.right <= right && b.bottom <= bottom;
  }
  friend bool operator==(const Box&, const Box&) = default;
};

// One page to analyse: its input records and the page values of the
// parameter block.
struct PageInput {
  std::vector<IodRecord> records;
  int32_t resolution = 300;  // dots per inch
  int32_t pageWidth = 0;     // pixels
  int32_t pageHeight = 0;
  uint16_t mode = 0;         // kModeKeepInputRegions | kModeWordRule

  // Char records whose box was changed for the analysis only: the index
  // of the input record and the character's true box. The line breaker
  // of `pagestruct ocr` and of the Tesseract import carries the last
  // character of a line broken short to the line end so that the
  // analysis sees a full line; every output (records, tree, writers)
  // shows the true box instead. Empty for records given as they are.
  struct TrueBox {
    size_t record = 0;
    Box box;
  };
  std::vector<TrueBox> trueBoxes{};  // {}: an initialiser list that stops before it draws no warning
};

enum class NodeKind : uint8_t {
  kPage,
  kHeader,     // a running header zone
  kFooter,     // a running footer zone
  kArticle,    // titles and the column set under them
  kTitle,      // a title block (holds paragraphs or lines like a text block)
  kColumnSet,  // columns side by side (horizontal) or tiers (vertical)
  kColumn,     // one column or tier
  kTextBlock,
  kTable,
  kCell,
  kPicture,
  kRule,       // a picture thin enough to be a rule
  kParagraph,
  kLine,
  kWord,
  kChar,
};

// "page", "header", ..., "char".
const char* KindName(NodeKind kind);

// Appends c as UTF-8; a surrogate or a value above U+10FFFF becomes U+FFFD.
void AppendUtf8(std::string& out, char32_t c);

enum class Writing : uint8_t { kHorizontal, kVertical };

// Para.continuity, decoded.
enum class Continuity : uint8_t {
  kWhole,      // starts and ends in this block
  kOpenEnd,    // starts here, runs on past the block
  kOpenStart,  // continues from the previous block, ends here
  kOpenBoth,   // continues from before and runs on
  kOther,      // a value outside 2..5 (kept raw in Node::continuityCode)
};
enum class Alignment : uint8_t { kStart, kEnd, kCentre, kFull, kOther };

const char* ContinuityName(Continuity c);  // "whole", "open-end", "open-start", "open-both", "other"
const char* AlignmentName(Alignment a);    // "start", "end", "centre", "full", "other"

// One node of the tree. Children are in document order, which is the
// reading order: headers first, then the body, footers last, exactly the
// order of the output records. Fields that do not apply to a kind are 0.
struct Node {
  NodeKind kind = NodeKind::kPage;
  // Blocks, lines and paragraphs: their own. The page, zones and articles:
  // the direction most of their characters are written in.
  Writing writing = Writing::kHorizontal;

  // In image coordinates: the union of the non-empty boxes of the
  // characters below, or, where there are none, the library's own
  // rectangle clamped to the page. Characters keep the box the host gave
  // (for those of PageInput::trueBoxes, the true one).
  Box box;
  // The library's own rectangle (in the straightened frame on a skewed
  // page); all zero for kinds that have none (words, chars: same as box).
  Box libraryBox;

  // The output records this node stands for: records[record ..
  // record + recordCount). recordCount is 0 for articles, columns and the
  // columns inside headers and footers, which have no record; 2 for a
  // title (Zone + Region), a picture or table standing on the page (Zone
  // + Region) and a character outside the BMP (two Char records).
  int32_t record = -1;
  int32_t recordCount = 0;

  // Reading order among all blocks (titles, text blocks, tables,
  // pictures, rules) of the page, and separately among all paragraphs;
  // -1 for other kinds.
  int32_t order = -1;

  // kColumnSet: the columns Zone values (count, mean extent, gap; the gap
  // is the 16-bit two's complement value, signed here).
  int32_t columnCount = 0;
  int32_t columnWidth = 0;
  int32_t columnGap = 0;

  // kParagraph.
  uint16_t continuityCode = 0;  // the raw Para.continuity
  Continuity continuity = Continuity::kOther;
  bool startsHere = false;  // kWhole or kOpenEnd
  bool endsHere = false;    // kWhole or kOpenStart
  uint16_t alignmentCode = 0;
  Alignment alignment = Alignment::kOther;
  uint16_t startGap = 0;     // pixels from the block's start edge
  uint16_t endGap = 0;       // pixels to the block's end edge
  uint16_t firstIndent = 0;  // pixels; 0 when the first line is not indented

  // kLine: host values and the end-of-column flag.
  uint16_t lineData[4] = {0, 0, 0, 0};
  bool columnEnd = false;

  // kChar: the character (a surrogate pair joined into one code point)
  // and the host values of its (first) record.
  char32_t code = 0;
  uint16_t charData1 = 0;
  int32_t charData2 = 0;

  // kCell: the host value.
  uint8_t cellData = 0;

  std::vector<Node> children;

  // The text below this node as UTF-8: characters in order, lines of a
  // paragraph joined with "\n", paragraphs and blocks with "\n\n".
  std::string Text() const;
};

// Page values of the analysed page.
struct PageInfo {
  int32_t width = 0;  // pixels, as given in the parameter block
  int32_t height = 0;
  int32_t resolution = 0;
  uint16_t mode = 0;
  // The page slope that stage 1 measured and undid (dy/dx of horizontal
  // lines, dx/dy of vertical ones) and the same as an angle in degrees.
  double skewSlope = 0.0;
  double skewDegrees = 0.0;
  uint16_t pageData1 = 0, pageData2 = 0;  // host values of the Page record
  int32_t pageData3 = 0;
};

struct Document {
  // The C API's result code; on anything but kDocOk, records is empty and
  // root has no children, and errorRecord may name the input record at
  // fault (-1 when unknown).
  int32_t result = kDocOk;
  int32_t errorRecord = -1;
  PageInfo page;
  // Exactly the bytes UnderstandDocStruct returns for the same input
  // records, except that the characters of PageInput::trueBoxes have
  // their true box again, and so have the words holding them (a word's
  // box is the union of its characters', as the library makes it).
  std::vector<UdaNode> records;
  // kPage; its children are headers, footers, articles and whatever no
  // grouping took in, in document order.
  Node root;

  // Every node of a kind, in document order (pointers into root).
  std::vector<const Node*> All(NodeKind kind) const;
  std::vector<const Node*> Paragraphs() const { return All(NodeKind::kParagraph); }
  // Titles, text blocks, tables, pictures and rules, in reading order.
  std::vector<const Node*> Blocks() const;
};

// Analyses one page. Never throws for a bad page: the result code says
// what went wrong. std::bad_alloc may escape when the model itself cannot
// be built, and std::invalid_argument when an entry of page.trueBoxes
// names no Char record.
Document Analyze(const PageInput& page);

// A page document (JSON, see docs/page.schema.json) read into records and
// page values. False with a message naming the field or record at fault.
bool ReadPageDocument(const std::string& json, PageInput& page, std::string& error);

}  // namespace pagestruct

#endif  // PAGESTRUCT_DOCUMENT_H
