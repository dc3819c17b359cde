// SLD: the layout tree built by stage 2 and read by stage 3.
//
// Node 0 is the root; its children are headers, footers, articles and
// what no grouping took in. The payload SldNode is a plain 56-byte record
// whose type area depends on the node type; the views below lay the
// bytes out exactly (checked by static assertions). Even codes 4..13 are
// the horizontal forms, odd codes the vertical twins.
#pragma once

#include <cstdint>
#include <istream>
#include <ostream>
#include <string>

#include "trees/jtree.h"
#include "trees/rect.h"

namespace ps {

struct Xnode;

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

struct SldRootArea {  // 0
  uint16_t pageData1;  // 20
  uint16_t pageData2;  // 22
  int32_t pageData3;   // 24
  uint8_t pad[28];
};
// Text block (10, 11) and title (4, 5).
struct SldBlockArea {
  uint16_t charSize;     // 20
  uint16_t sizeSamples;  // 22
  uint16_t blockMark;    // 24
  uint16_t pad1;         // 26
  Rect inputRect;        // 28
  uint16_t regionNumber; // 44
  NodeIndex leftNeighbour;   // 46 (a title's titleColumnSet)
  NodeIndex rightNeighbour;  // 48
  uint16_t rowFirstCentre;   // 50
  uint16_t rowLastCentre;    // 52
  uint16_t rowSize;          // 54
};
// Column (8, 9): a copy of its source's payload with these fields.
struct SldColumnArea {
  uint16_t columnOrder;  // 20
  uint8_t pad[28];
  uint16_t rowFirstCentre;  // 50
  uint16_t rowLastCentre;   // 52
  uint16_t rowSize;         // 54
};
// Column set (6, 7): a copy of its first column's payload with this field.
struct SldColumnSetArea {
  uint16_t meanColumnExtent;  // 20
  uint8_t pad[34];
};
struct SldLineArea {  // 12, 13
  uint16_t centre;        // 20
  uint16_t charSize;      // 22
  uint8_t centreSamples;  // 24
  uint8_t sizeSamples;    // 25
  uint16_t pad1;          // 26
  int32_t columnEnd;      // 28
  uint16_t lineData2;     // 32
  uint16_t lineData1;     // 34
  uint16_t lineData3;     // 36
  uint16_t lineData4;     // 38
  uint8_t pad2[16];
};
struct SldCharArea {  // 14
  uint16_t code;       // 20
  uint8_t pad1[6];
  int32_t charData2;   // 28
  uint16_t charData1;  // 32
  uint16_t pad2;
  Rect inputRect;      // 36
  uint8_t pad3[4];
};
// Picture (15), table (16), cell (17).
struct SldObjectArea {
  uint8_t hfPicture;  // 20 (picture)
  uint8_t pad1[3];
  Rect inputRect;     // 24
  uint8_t cellData;   // 40 (cell)
  uint8_t pad2;
  uint16_t regionNumber;  // 42 (picture, table)
  uint16_t placedMark;    // 44 (picture, table)
  uint8_t pad3[10];
};
struct SldParagraphArea {  // 19
  uint16_t continuity;     // 20
  uint16_t alignment;      // 22
  uint16_t vertical;       // 24
  uint16_t firstIndent;    // 26
  uint16_t lastShortfall;  // 28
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

// An all-zero payload with the given type and rectangle.
SldNode MakeSldNode(uint16_t type, const Rect& rect = Rect{0, 0, 0, 0});

// Layout line from XOD line x: type 12 for an XOD type 5 line, else 13;
// rect, centre, charSize, both sample counts and the four input values;
// every other byte 0.
SldNode MakeSldLine(const Xnode& x);

// Layout character from XOD character x: rect, code, charData1, charData2
// and inputRect; every other byte 0.
SldNode MakeSldChar(const Xnode& x);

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

  // Releases every node and sets the page values to 0.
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
  int32_t resolution = 0;
  int32_t pageWidth = 0;
  int32_t pageHeight = 0;
};

// Debug dump of the tree in its tag form, e.g. "\n{R\n{A{T{L}T}{CS{C{TB{L}TB}C}CS}A}\nR}\n"
// (see sld.cpp for the exact rules).
std::string DumpSld(const SLD& sld);

}  // namespace ps
