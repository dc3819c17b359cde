// XOD: the page as the input record stream describes it, as a tree.
//
// Node 0 is the page; its children are the regions in input order; text
// regions hold lines, table regions hold cells, cells hold horizontal
// lines, lines hold characters. The payload Xnode is a plain 48-byte
// record whose type area depends on the node type; the views below lay
// the bytes out exactly (checked by static assertions).
#pragma once

#include <cstdint>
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

constexpr uint8_t kMarkHeader = 0x0F;
constexpr uint8_t kMarkFooter = 0xF0;

struct XPageArea {
  uint16_t pageData1;  // 20
  uint16_t pageData2;  // 22
  int32_t pageData3;   // 24
  uint8_t pad[20];
};
struct XRegionArea {
  Rect inputRect;        // 20
  int32_t regionNumber;  // 36
  uint8_t hfMark;        // 40
  uint8_t pad[7];
};
struct XCellArea {
  Rect inputRect;    // 20
  uint8_t cellData;  // 36
  uint8_t pad[11];
};
struct XLineArea {
  uint16_t centre;        // 20, eighths of a pixel
  uint16_t charSize;      // 22, eighths of a pixel
  uint8_t centreSamples;  // 24
  uint8_t sizeSamples;    // 25
  uint8_t pad1[6];
  uint16_t lineData2;  // 32
  uint16_t lineData1;  // 34
  uint16_t lineData3;  // 36
  uint16_t lineData4;  // 38
  uint8_t pad2[8];
};
struct XCharArea {
  Rect inputRect;     // 20
  uint16_t code;      // 36
  uint16_t pad1;
  int32_t charData2;  // 40
  uint16_t charData1; // 44
  uint16_t pad2;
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

// An all-zero payload of the given type.
Xnode MakeXnode(uint16_t type);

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

  // Releases every node; the page values stay.
  void Clear() { nodes.Clear(); }

  // Stream form: the three page values (4 bytes each), then the tree.
  void Write(std::ostream& os) const;
  // Clear, then read the stream form; a failed allocation fails the stream.
  void Read(std::istream& is);

  int32_t resolution = 0;
  int32_t pageWidth = 0;
  int32_t pageHeight = 0;
  XodTree nodes;
};

// Name of an XnodeType ("HTextRegion", ...), "?" for an unknown code.
const char* XnodeTypeName(uint16_t type);

}  // namespace ps
