// XOD: the page as the input record stream describes it, as a tree.
//
// Node 0 is the page; its children are the regions in input order; text
// regions hold lines, table regions hold cells, cells hold horizontal
// lines, lines hold characters. The payload Xnode is a plain 48-byte
// record whose type area depends on the node type; the views below lay
// the bytes out exactly (checked by static assertions).
#pragma once

#include <cstdint>
#include <cstring>
#include <istream>
#include <ostream>

#include "trees/jtree.h"
#include "trees/rect.h"

namespace ps {

enum XnodeType : uint16_t {
  kXPage = 0,
  kXHTextRegion = 1,
  kXVTextRegion = 2,
  kXPictureRegion = 3,
  kXTableRegion = 4,
  kXHLine = 5,
  kXVLine = 6,
  kXChar = 7,
  kXCell = 8,
};

// The type areas below, field by field: meaning and unit, then who
// writes (w) and who reads (r) it. Rectangles are in page pixels; the
// passes are named after their functions (stage1/geometry.h,
// stage1/removal.h, stage2/...). Bytes a type does not list stay zero.

// Page (0). rect is all zero.
struct XPageArea {
  // Page record values, carried to the layout root and from there to the
  // output Page record. w: BuildXod (the last Page record). r: Xod2Sld.
  uint16_t pageData1;  // 20
  uint16_t pageData2;  // 22
  int32_t pageData3;   // 24
  uint8_t pad[20];
};

// hfMark values: the region goes to the header or the footer.
constexpr uint8_t kMarkHeader = 0x0F;
constexpr uint8_t kMarkFooter = 0xF0;

// Text (1, 2), picture (3) and table (4) regions. rect starts as the
// record's rectangle; ComputeRects replaces a text region's by the union
// of its lines, CorrectSlope moves a table region's, a picture region
// keeps the input one.
struct XRegionArea {
  // The record's rectangle, never moved. w: BuildXod. r: the header and
  // footer copy, TransmitRegions, CopyPictures, CopyTables (into the
  // layout tree's inputRect).
  Rect inputRect;  // 20
  // Ordinal among the regions, 0 for the first. w: BuildXod;
  // EmptyTextRegionRemover renumbers after a removal so that the numbers
  // stay 0, 1, 2 ... r: HFApartor (kept-regions order check), the copies
  // into the layout tree (low 16 bits).
  int32_t regionNumber;  // 36
  // Header and footer decision, by phase:
  //   0            as built (stage 1), and for every region not taken;
  //   kMarkHeader  HFApartor::WriteMarks decided a header region,
  //   kMarkFooter  ... or a footer region; CheckRegionOrder (kept-regions
  //                mode) sets 0 again outside the unbroken runs;
  //   (gone)       SeparateHeadersFooters copies the marked regions
  //                (XHFTansmitter) and deletes them from the XOD, so no
  //                mark outlives stage 2's first step.
  uint8_t hfMark;  // 40
  uint8_t pad[7];
};

// Cell (8), in a table region. rect: the record's, moved by CorrectSlope.
struct XCellArea {
  Rect inputRect;    // 20, the record's rectangle. w: BuildXod. r: CopyTables, TransmitRegions
  uint8_t cellData;  // 36, record value carried to the output Cell. w: BuildXod. r: the same
  uint8_t pad[11];
};

// Horizontal (5) and vertical (6) lines. rect: zero as built, then the
// union of the line's character boxes, spaces left out (ComputeRects,
// run again after CorrectSlope has moved the characters).
struct XLineArea {
  // Position across the writing direction (y for horizontal, x for
  // vertical lines) in eighths of a pixel, and the character size in the
  // same direction, in eighths of a pixel; each with the number of
  // characters that entered it. w: MeasureLines (XLAcalc). r: the line
  // and block searches of stage 2 (centre, charSize), MakeSldLine (all
  // four).
  uint16_t centre;        // 20
  uint16_t charSize;      // 22
  uint8_t centreSamples;  // 24
  uint8_t sizeSamples;    // 25
  uint8_t pad1[6];
  // Line record values carried unchanged to the output Line (note the
  // order: the second value stands first). w: BuildXod. r: MakeSldLine.
  uint16_t lineData2;  // 32
  uint16_t lineData1;  // 34
  uint16_t lineData3;  // 36
  uint16_t lineData4;  // 38
  uint8_t pad2[8];
};

// Character (7). rect: the record's rectangle, moved by CorrectSlope; all
// zero for a space, tab or carriage return, which keep only their code.
struct XCharArea {
  Rect inputRect;      // 20, the record's rectangle, never moved (zero for the three blanks)
  uint16_t code;       // 36, one UTF-16 unit
  uint16_t pad1;
  int32_t charData2;   // 40, record value carried to the output Char
  uint16_t charData1;  // 44, likewise
  uint16_t pad2;
  // w: BuildXod, all four. r: ComputeRects and MeasureLines (code: spaces
  // do not count), MakeSldChar.
};

struct Xnode {
  uint16_t type;
  uint16_t reserved;
  Rect rect;  // 4
  union {     // 20..47
    XPageArea page;
    XRegionArea region;
    XCellArea cell;
    XLineArea line;
    XCharArea chr;
    uint8_t area[28];
  };
};

static_assert(sizeof(Xnode) == 48);
static_assert(offsetof(Xnode, rect) == 4);
static_assert(offsetof(Xnode, page) + offsetof(XPageArea, pageData3) == 24);
static_assert(offsetof(Xnode, region) + offsetof(XRegionArea, regionNumber) == 36);
static_assert(offsetof(Xnode, region) + offsetof(XRegionArea, hfMark) == 40);
static_assert(offsetof(Xnode, cell) + offsetof(XCellArea, cellData) == 36);
static_assert(offsetof(Xnode, line) + offsetof(XLineArea, sizeSamples) == 25);
static_assert(offsetof(Xnode, line) + offsetof(XLineArea, lineData2) == 32);
static_assert(offsetof(Xnode, line) + offsetof(XLineArea, lineData4) == 38);
static_assert(offsetof(Xnode, chr) + offsetof(XCharArea, code) == 36);
static_assert(offsetof(Xnode, chr) + offsetof(XCharArea, charData2) == 40);
static_assert(offsetof(Xnode, chr) + offsetof(XCharArea, charData1) == 44);

// An all-zero payload of the given type (inline: the record build makes
// one a character).
inline Xnode MakeXnode(uint16_t type) {
  Xnode x;
  std::memset(&x, 0, sizeof x);
  x.type = type;
  return x;
}

using XodTree = JTree<Xnode>;
static_assert(sizeof(XodTree::Slot) == 56);

inline bool IsXLine(uint16_t t) { return t == kXHLine || t == kXVLine; }
inline bool IsXTextRegion(uint16_t t) { return t == kXHTextRegion || t == kXVTextRegion; }

class XOD {
 public:
  XOD() = default;
  XOD(const XOD&) = delete;
  XOD& operator=(const XOD&) = delete;
  ~XOD() { Clear(); }

  // Releases every node; the page values stay. They are the caller's
  // values, not part of the tree: stage 1 sets them once from its input
  // (after the build, whose Clear must not undo them), and the tree
  // itself can be rebuilt, read or cleared without losing them. SLD::Clear
  // differs on purpose: the layout tree's page values are a copy that
  // stage 2 makes, and a cleared layout tree says "no page".
  void Clear() { nodes.Clear(); }

  // Stream form: the three page values (4 bytes each), then the tree.
  void Write(std::ostream& os) const;
  // Clear, then read the stream form; a failed allocation fails the stream.
  void Read(std::istream& is);

  // The caller's page values: dots per inch and the page size in pixels.
  // w: CIod2Xod. r: CorrectSlope (the page size bounds the moves),
  // Xod2Sld (copied to the SLD).
  int32_t resolution = 0;
  int32_t pageWidth = 0;
  int32_t pageHeight = 0;
  XodTree nodes;
};

// Name of an XnodeType ("HTextRegion", ...), "?" for an unknown code.
const char* XnodeTypeName(uint16_t type);

}  // namespace ps
