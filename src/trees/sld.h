// SLD: the layout tree built by stage 2 and read by stage 3.
//
// Node 0 is the root; its children are headers, footers, articles and
// what no grouping took in. The payload SldNode is a plain 56-byte record
// whose type area depends on the node type; the views below lay the
// bytes out exactly (checked by static assertions). Even codes 4..13 are
// the horizontal forms, odd codes the vertical twins.
#pragma once

#include <cstdint>
#include <cstring>
#include <istream>
#include <ostream>
#include <string>

#include "trees/jtree.h"
#include "trees/rect.h"
#include "trees/xod.h"

namespace ps {


enum SldNodeType : uint16_t {
  kSldRoot = 0,
  kSldArticle = 1,
  kSldHTitle = 4,
  kSldVTitle = 5,
  kSldHColumnSet = 6,
  kSldVColumnSet = 7,
  kSldHColumn = 8,
  kSldVColumn = 9,
  kSldHTextBlock = 10,
  kSldVTextBlock = 11,
  kSldHLine = 12,
  kSldVLine = 13,
  kSldChar = 14,
  kSldPicture = 15,
  kSldTable = 16,
  kSldCell = 17,
  kSldParagraph = 19,
  kSldHeader = 21,
  kSldFooter = 22,
};

// The type areas below, field by field: meaning and unit, then who
// writes (w) and who reads (r) it. Rectangles are in page pixels after
// stage 1's slope correction; line measures are in eighths of a pixel.
// Passes are named after their functions (stage2/..., stage3/...); "the
// header and footer copy" is XHFTansmitter, "the view builder" writes the
// output records. Bytes a type does not list are zero when the node is
// made and carried along unchanged; a column or column set starts as a
// byte copy of its first member, so it carries that member's fields too.

// Root (0). rect is all zero.
struct SldRootArea {
  // The page record values. w: Xod2Sld (from the XOD page). r: the view builder.
  uint16_t pageData1;  // 20
  uint16_t pageData2;  // 22
  int32_t pageData3;   // 24
  uint8_t pad[28];
};

// blockMark values of stage 3's column passes (stage 2 uses 0 and 1).
constexpr uint16_t kHeadMark = 200;
constexpr uint16_t kTailMark = 300;

// Text block (10, 11) and title (4, 5). A title is a text block that
// ClassifyTitles retyped; it keeps every field.
struct SldBlockArea {
  // Mean charSize of the block's lines weighted by their sizeSamples, in
  // eighths of a pixel, and the 16-bit sum of those sizeSamples.
  // w: RefreshBlock (whenever lines join: block building, merging,
  // TransmitRegions); 0 in the header and footer copies.
  // r: the block searches and merges, ClassifyTitles, MarkSimilarBlocks,
  // ParagraphBuilder (a gap counts above half of charSize).
  uint16_t charSize;     // 20
  uint16_t sizeSamples;  // 22
  // Scratch mark shared by passes that never overlap, by phase:
  //   0    as made by CreateBlock and the header and footer copy;
  //   1    merged: ExtendBlock marks the block it grows, so that no
  //        other block absorbs it (ClearBlockMarks sets 0 again between
  //        the strict and the loose merge). After BuildLinesAndBlocks
  //        every root-level block holds 1, and TransmitRegions makes its
  //        blocks with 1: waiting to be united into a column. The unions
  //        take the blocks with 1 under the root; in a column a block
  //        keeps its 1.
  //   kHeadMark, kTailMark   stage 3, AlignColumnHeads/Tails via
  //        MarkSimilarBlocks: the blocks of a column whose line heads
  //        (tails) are swept together; marks of earlier turns stay.
  uint16_t blockMark;    // 24
  uint16_t pad1;         // 26
  // The input region's rectangle and ordinal (low 16 bits), for blocks
  // copied from input regions (the header and footer copy,
  // TransmitRegions); zero for blocks built from lines.
  // r: the view builder (inputRect, mode bit 0), TBfinder (regionNumber).
  Rect inputRect;        // 28
  uint16_t regionNumber; // 44
  // Text block: the side-by-side neighbours of like width, left and
  // right (vertical: above and below), kNoNode when none.
  // w: FindBlockRows (LinkNeighbours). r: SpanRow.
  // Title: titleColumnSet, the column set it heads. w: GroupTitles
  // (0, the root, until then and for a title that heads nothing; 0 is
  // never a column set). r: GroupTitles.
  NodeIndex leftNeighbour;   // 46
  NodeIndex rightNeighbour;  // 48
  // The row the block stands in: the widest span of first and last line
  // centres (eighths of a pixel) over the row, and the number of other
  // blocks in it. w: FindBlockRows. r: the column unions' row rule.
  uint16_t rowFirstCentre;   // 50
  uint16_t rowLastCentre;    // 52
  uint16_t rowSize;          // 54
};

// Column (8, 9): a copy of its first member's payload (block, title,
// picture or table) with these fields. Columns of the header and footer
// copy hold type and rect only.
struct SldColumnArea {
  // Kept-regions mode: the column's number in input order (0, 1, ...).
  // w: UnionBlocksInOrder. r: BuildOrderedColumnSets. Otherwise the
  // source's bytes 20..21 (a block's charSize).
  uint16_t columnOrder;  // 20
  uint8_t pad[28];
  // The row the column was assembled under, as in SldBlockArea.
  // w and r: the column unions' row rule.
  uint16_t rowFirstCentre;  // 50
  uint16_t rowLastCentre;   // 52
  uint16_t rowSize;         // 54
};

// Column set (6, 7): a copy of its first column's payload with this field.
struct SldColumnSetArea {
  // Running mean extent of its columns in pixels: width in a set of type
  // 6, height in one of type 7. w: BuildColumnSets, BuildOrderedColumnSets.
  // r: the same (the next column must match it), the view builder
  // (columns Zone).
  uint16_t meanColumnExtent;  // 20
  uint8_t pad[34];
};

// Line (12, 13), made by MakeSldLine from an XOD line.
struct SldLineArea {
  // As in the XOD line: position across the writing direction and
  // character size, eighths of a pixel, with their sample counts.
  // w: MakeSldLine; NormalizeLineSpace (EvenOutCentres) rewrites centre.
  // r: the block searches, FindBlockRows, the unions, stage 3's
  // normalizers, paragraph ends and ParagraphBuilder (charSize).
  uint16_t centre;        // 20
  uint16_t charSize;      // 22
  uint8_t centreSamples;  // 24
  uint8_t sizeSamples;    // 25
  uint16_t pad1;          // 26
  // 1 on the last line of a column's last text block, else 0.
  // w: ParagraphBuilder::MarkColumnEnds. r: the view builder.
  int32_t columnEnd;      // 28
  // Line record values, carried unchanged. w: MakeSldLine. r: the view builder.
  uint16_t lineData2;     // 32
  uint16_t lineData1;     // 34
  uint16_t lineData3;     // 36
  uint16_t lineData4;     // 38
  uint8_t pad2[16];
};

// Character (14), made by MakeSldChar; a line-end marker (code 13, empty
// rect) is added by CutColumnSets and writes no record.
struct SldCharArea {
  uint16_t code;       // 20, one UTF-16 unit
  uint8_t pad1[6];
  int32_t charData2;   // 28, record value carried unchanged
  uint16_t charData1;  // 32, likewise
  uint16_t pad2;
  Rect inputRect;      // 36, the record's rectangle, never moved
  uint8_t pad3[4];
  // w: MakeSldChar. r: the normalizers (visible characters), paragraph
  // ends (code 13), the view builder (all).
};

// Picture (15), table (16), cell (17).
struct SldObjectArea {
  // Picture: 1 when it was copied into a header or footer.
  // w: the header and footer copy. r: the view builder.
  uint8_t hfPicture;  // 20
  uint8_t pad1[3];
  // The input region's or cell's rectangle. w: CopyPictures, CopyTables,
  // TransmitRegions, the header and footer copy. r: the view builder.
  Rect inputRect;     // 24
  // Cell: record value carried unchanged. w: CopyTables, TransmitRegions.
  // r: the view builder.
  uint8_t cellData;   // 40
  uint8_t pad2;
  // Picture, table: the input region's ordinal (low 16 bits). w: as
  // inputRect. r: TBfinder.
  uint16_t regionNumber;  // 42
  // Picture, table, kept-regions mode only: 0 as copied, 1 once
  // UnionBlocksInOrder has put it into a column (its own, or a growing
  // one it joined). r: TBfinder, which skips the placed ones.
  uint16_t placedMark;    // 44
  uint8_t pad3[10];
};

// Paragraph (19), made by ParagraphBuilder between a text block and its
// lines; read by the view builder into the Para record. Distances are in
// pixels of the rectangles, measured along the writing direction.
struct SldParagraphArea {
  // kCont* (2..5): SetIndents, then FixContinuity along the column.
  uint16_t continuity;     // 20
  uint16_t alignment;      // 22, kAlign* (0..3), SetAlignment
  uint16_t vertical;       // 24, 1 for vertical lines
  // First line's indent from the paragraph's start edge, 0 unless more
  // than the line's character size.
  uint16_t firstIndent;    // 26
  // Last line's shortfall from the paragraph's end edge, 0 unless more
  // than the line's character size. Not written to the output.
  uint16_t lastShortfall;  // 28
  // Gaps between the paragraph and its block's start and end edges, 0
  // unless more than half the block's charSize value.
  uint16_t startGap;       // 30
  uint16_t endGap;         // 32
  uint8_t pad[22];
};

struct SldNode {
  uint16_t type;
  uint16_t reserved;
  Rect rect;  // 4
  union {     // 20..55
    SldRootArea root;
    SldBlockArea block;
    SldColumnArea column;
    SldColumnSetArea colset;
    SldLineArea line;
    SldCharArea chr;
    SldObjectArea obj;
    SldParagraphArea para;
    uint8_t area[36];
  };
};

static_assert(sizeof(SldNode) == 56);
#define PS_SLD_OFF(view, field) (offsetof(SldNode, view) + offsetof(decltype(SldNode::view), field))
static_assert(PS_SLD_OFF(root, pageData3) == 24);
static_assert(PS_SLD_OFF(block, blockMark) == 24 && PS_SLD_OFF(block, inputRect) == 28);
static_assert(PS_SLD_OFF(block, regionNumber) == 44 && PS_SLD_OFF(block, leftNeighbour) == 46);
static_assert(PS_SLD_OFF(block, rightNeighbour) == 48 && PS_SLD_OFF(block, rowSize) == 54);
static_assert(PS_SLD_OFF(column, rowFirstCentre) == 50 && PS_SLD_OFF(column, rowSize) == 54);
static_assert(PS_SLD_OFF(colset, meanColumnExtent) == 20);
static_assert(PS_SLD_OFF(line, columnEnd) == 28 && PS_SLD_OFF(line, lineData2) == 32);
static_assert(PS_SLD_OFF(line, lineData4) == 38);
static_assert(PS_SLD_OFF(chr, charData2) == 28 && PS_SLD_OFF(chr, charData1) == 32);
static_assert(PS_SLD_OFF(chr, inputRect) == 36);
static_assert(PS_SLD_OFF(obj, inputRect) == 24 && PS_SLD_OFF(obj, cellData) == 40);
static_assert(PS_SLD_OFF(obj, regionNumber) == 42 && PS_SLD_OFF(obj, placedMark) == 44);
static_assert(PS_SLD_OFF(para, vertical) == 24 && PS_SLD_OFF(para, endGap) == 32);
#undef PS_SLD_OFF

// An all-zero payload with the given type and rectangle (inline: block
// building makes one a character).
inline SldNode MakeSldNode(uint16_t type, const Rect& rect = Rect{0, 0, 0, 0}) {
  SldNode s;
  std::memset(&s, 0, sizeof s);
  s.type = type;
  s.rect = rect;
  return s;
}

// Layout line from XOD line x: type 12 for an XOD type 5 line, else 13;
// rect, centre, charSize, both sample counts and the four input values;
// every other byte 0.
SldNode MakeSldLine(const Xnode& x);

// Layout character from XOD character x: rect, code, charData1, charData2
// and inputRect; every other byte 0. Inline: block building makes one a
// character.
// MakeSldChar(x) written into c (all of it).
inline void FillSldChar(SldNode& c, const Xnode& x) {
  std::memset(&c, 0, sizeof c);
  c.type = kSldChar;
  c.rect = x.rect;
  c.chr.code = x.chr.code;
  c.chr.charData1 = x.chr.charData1;
  c.chr.charData2 = x.chr.charData2;
  c.chr.inputRect = x.chr.inputRect;
}

inline SldNode MakeSldChar(const Xnode& x) {
  SldNode c;
  FillSldChar(c, x);
  return c;
}

using SldTree = JTree<SldNode>;
static_assert(sizeof(SldTree::Slot) == 64);

inline bool IsSldLine(uint16_t t) { return t == kSldHLine || t == kSldVLine; }
inline bool IsSldTextBlock(uint16_t t) { return t == kSldHTextBlock || t == kSldVTextBlock; }
inline bool IsSldTitle(uint16_t t) { return t == kSldHTitle || t == kSldVTitle; }
inline bool IsSldColumn(uint16_t t) { return t == kSldHColumn || t == kSldVColumn; }
inline bool IsSldColumnSet(uint16_t t) { return t == kSldHColumnSet || t == kSldVColumnSet; }

class SLD {
 public:
  SLD() = default;
  SLD(const SLD&) = delete;
  SLD& operator=(const SLD&) = delete;
  ~SLD() { Clear(); }

  // Releases every node and sets the page values to 0: they are a copy
  // that stage 2 makes from the XOD, and a cleared layout tree describes
  // no page (XOD::Clear keeps its values, which are the caller's).
  void Clear() {
    nodes.Clear();
    resolution = 0;
    pageWidth = 0;
    pageHeight = 0;
  }

  // Stream form: the three page values (4 bytes each), then the tree.
  void Write(std::ostream& os) const;
  // Clear, then read the stream form; a failed allocation fails the stream.
  void Read(std::istream& is);

  SldTree nodes;
  // The page values, copied from the XOD. w: Xod2Sld.
  // r: the view builder (the Page record, IsRule, ClampToPage).
  int32_t resolution = 0;
  int32_t pageWidth = 0;
  int32_t pageHeight = 0;
};

// Debug dump of the tree in its tag form, e.g. "\n{R\n{A{T{L}T}{CS{C{TB{L}TB}C}CS}A}\nR}\n"
// (see sld.cpp for the exact rules).
std::string DumpSld(const SLD& sld);

}  // namespace ps
