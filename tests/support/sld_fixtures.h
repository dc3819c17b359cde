// Hand-built layout trees for tests.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "support/rect_fixtures.h"
#include "trees/sld.h"
#include "trees/uda.h"
#include "trees/xod.h"

namespace pstest {

// The one way to start a tree by hand: clears it, sets its page values
// (0 unless given) and makes its root, node 0. ReadSld and ReadXod
// (tree_text.h) start a tree from text instead.
inline void NewSld(ps::SLD& sld, int32_t width = 0, int32_t height = 0, int32_t resolution = 0) {
  sld.Clear();
  sld.resolution = resolution;
  sld.pageWidth = width;
  sld.pageHeight = height;
  ASSERT_EQ(sld.nodes.CreateRoot(ps::MakeSldNode(ps::kSldRoot)), 0);
}
inline void NewXod(ps::XOD& xod, int32_t width = 0, int32_t height = 0, int32_t resolution = 0) {
  xod.Clear();
  xod.resolution = resolution;
  xod.pageWidth = width;
  xod.pageHeight = height;
  ASSERT_EQ(xod.nodes.CreateRoot(ps::MakeXnode(ps::kXPage)), 0);
}

// An empty XOD and layout tree, each with its root, for the stage-2
// passes that read the one and write the other.
struct TwoTrees {
  TwoTrees() {
    NewXod(xod);
    NewSld(sld);
  }
  ps::XOD xod;
  ps::SLD sld;
};

// An A4 page at 300 dpi, for NewSld(sld, kA4Width, kA4Height, 300).
constexpr int32_t kA4Width = 2480;
constexpr int32_t kA4Height = 3508;

// Appends filler characters below `under` until the slot array holds
// `count` slots, so that a pass meets the edge of the array's capacity
// (1024: the first slot block is full; ps::kMaxNodes: the tree is full).
inline void FillSlotsTo(ps::SLD& sld, int32_t count, ps::NodeIndex under) {
  while (sld.nodes.SlotCount() < count) sld.nodes.AppendChild(ps::MakeSldNode(ps::kSldChar), under);
}

// Appends a node of the given type and rect as the last child of parent.
inline ps::NodeIndex AddSld(ps::SLD& sld, ps::NodeIndex parent, uint16_t type,
                            const ps::Rect& rect = ps::Rect{0, 0, 0, 0}) {
  const ps::NodeIndex n = sld.nodes.AppendChild(ps::MakeSldNode(type, rect), parent);
  EXPECT_NE(n, ps::kNoNode);
  return n;
}

// Appends a prepared payload as the last child of parent.
inline ps::NodeIndex AddSldPayload(ps::SLD& sld, ps::NodeIndex parent, const ps::SldNode& payload) {
  const ps::NodeIndex n = sld.nodes.AppendChild(payload, parent);
  EXPECT_NE(n, ps::kNoNode);
  return n;
}

// Appends a character with the given code whose rect and inputRect are r.
inline ps::NodeIndex AddSldChar(ps::SLD& sld, ps::NodeIndex line, uint16_t code,
                                const ps::Rect& r = ps::Rect{0, 0, 0, 0}) {
  ps::SldNode c = ps::MakeSldNode(ps::kSldChar, r);
  c.chr.code = code;
  c.chr.inputRect = r;
  return AddSldPayload(sld, line, c);
}

// Appends one character per code, each 10 pixels wide, left to right.
inline void AddSldChars(ps::SLD& sld, ps::NodeIndex line, std::initializer_list<uint16_t> codes) {
  int32_t x = 0;
  for (uint16_t c : codes) {
    AddSldChar(sld, line, c, ps::Rect{x, 0, x + 10, 20});
    x += 10;
  }
}

// Appends a line to a block, a vertical line to a vertical block, title or
// column. Its centre is its middle across the writing direction (a
// horizontal line's vertical middle), in eighths; the block is left as it
// is. The measured form below sets the line's measures instead.
inline ps::NodeIndex AddSldLine(ps::SLD& sld, ps::NodeIndex block, ps::Rect r) {
  const uint16_t bt = sld.nodes.PayloadRef(block).type;
  const bool vertical = bt == ps::kSldVTextBlock || bt == ps::kSldVTitle || bt == ps::kSldVColumn;
  ps::SldNode l = ps::MakeSldNode(vertical ? ps::kSldVLine : ps::kSldHLine, r);
  const int64_t mid2 = vertical ? int64_t{r.left} + r.right : int64_t{r.top} + r.bottom;
  l.line.centre = static_cast<uint16_t>(static_cast<uint64_t>(mid2 * 4));
  return sld.nodes.AppendChild(l, block);
}

// Appends a text block (or title) with blockMark 1 and one line per
// rectangle; the block's rect is the union of the lines, or `box` when
// there are none.
inline ps::NodeIndex AddSldBlock(ps::SLD& sld, uint16_t type, std::initializer_list<ps::Rect> lines,
                                 ps::NodeIndex parent = 0, ps::Rect box = ps::Rect{0, 0, 0, 0}) {
  ps::Rect r = box;
  for (const ps::Rect& l : lines) ps::UnionRect(r, r, l);
  ps::SldNode b = ps::MakeSldNode(type, r);
  b.block.blockMark = 1;
  const ps::NodeIndex n = sld.nodes.AppendChild(b, parent);
  for (const ps::Rect& l : lines) AddSldLine(sld, n, l);
  return n;
}

// Appends an SLD text block (10 or 11 by vertical) under parent.
ps::NodeIndex AddEmptySldBlock(ps::SLD& sld, bool vertical, ps::NodeIndex parent = 0);
// AddSldLine with the line's centre, charSize and sizeSamples given; then
// the block's rect, charSize and sizeSamples are refreshed from its lines
// (RefreshBlock), as block building leaves them.
ps::NodeIndex AddSldLine(ps::SLD& sld, ps::NodeIndex block, ps::Rect rect, uint16_t centre, uint16_t charSize,
                         uint8_t sizeSamples = 1);

// The charData1 values of the characters under an SLD node, in tree
// order ("0 1 2 0 1 ...").
std::string SldCharTrail(const ps::SLD& sld, ps::NodeIndex n);
// The centres of a block's lines in order ("100 200 287").
std::string SldLineCentres(const ps::SLD& sld, ps::NodeIndex block);

inline std::vector<UdaNode> UdaRecords(const ps::UDA& uda) {
  return std::vector<UdaNode>(uda.Data(), uda.Data() + uda.Count());
}

}  // namespace pstest
