// Hand-built layout trees for the stage-2 pass tests.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "support/sld_fixtures.h"
#include "trees/sld.h"

namespace pstest {

// Appends a zero payload of the type and rectangle under parent.
inline ps::NodeIndex AddSldNode(ps::SLD& sld, uint16_t type, ps::Rect r, ps::NodeIndex parent = 0) {
  return sld.nodes.AppendChild(ps::MakeSldNode(type, r), parent);
}

// Appends a line to a block; a horizontal line's default centre is its
// vertical middle, a vertical line's its horizontal middle, in eighths.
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

}  // namespace pstest
