// Hand-built layout trees for the column-set and article passes: a root
// whose children are columns (each holding one text block with one line),
// titles, loose text blocks and column sets.
#pragma once

#include <cstdint>
#include <string>

#include "support/rect_fixtures.h"
#include "trees/sld.h"

namespace pstest {

inline ps::Rect R(int32_t l, int32_t t, int32_t r, int32_t b) { return ps::Rect{l, t, r, b}; }

// Clears the tree and gives it an empty root.
inline void NewPage(ps::SLD& sld) {
  sld.Clear();
  sld.nodes.CreateRoot(ps::MakeSldNode(ps::kSldRoot));
}

// A text block (type 10 or 11) with one line of the same rect under parent.
inline ps::NodeIndex AddBlock(ps::SLD& sld, ps::NodeIndex parent, uint16_t type, const ps::Rect& r) {
  const ps::NodeIndex b = sld.nodes.AppendChild(ps::MakeSldNode(type, r), parent);
  const uint16_t line = type == ps::kSldVTextBlock ? ps::kSldVLine : ps::kSldHLine;
  sld.nodes.AppendChild(ps::MakeSldNode(line, r), b);
  return b;
}

// A column under the root holding one text block of its own rect.
inline ps::NodeIndex AddColumn(ps::SLD& sld, uint16_t type, const ps::Rect& r, uint16_t order = 0) {
  ps::SldNode p = ps::MakeSldNode(type, r);
  p.column.columnOrder = order;
  const ps::NodeIndex c = sld.nodes.AppendChild(p, 0);
  AddBlock(sld, c, type == ps::kSldVColumn ? ps::kSldVTextBlock : ps::kSldHTextBlock, r);
  return c;
}

// A title (type 4 or 5) under the root with one line.
inline ps::NodeIndex AddTitle(ps::SLD& sld, uint16_t type, const ps::Rect& r) {
  const ps::NodeIndex t = sld.nodes.AppendChild(ps::MakeSldNode(type, r), 0);
  sld.nodes.AppendChild(ps::MakeSldNode(type == ps::kSldVTitle ? ps::kSldVLine : ps::kSldHLine, r), t);
  return t;
}

// A column set (type 6 or 7) under the root holding one column of its rect.
inline ps::NodeIndex AddColumnSet(ps::SLD& sld, uint16_t type, const ps::Rect& r) {
  const ps::NodeIndex s = sld.nodes.AppendChild(ps::MakeSldNode(type, r), 0);
  const bool v = type == ps::kSldVColumnSet;
  const ps::NodeIndex c = sld.nodes.AppendChild(ps::MakeSldNode(v ? ps::kSldVColumn : ps::kSldHColumn, r), s);
  AddBlock(sld, c, v ? ps::kSldVTextBlock : ps::kSldHTextBlock, r);
  return s;
}

// Fills the slot array up to `slots` with characters under a picture at
// the root, so that the next insertion has to grow the array.
inline void PadSlots(ps::SLD& sld, int32_t slots) {
  const ps::NodeIndex pic = sld.nodes.AppendChild(ps::MakeSldNode(ps::kSldPicture, R(0, 0, 1, 1)), 0);
  while (sld.nodes.SlotCount() < slots) sld.nodes.AppendChild(ps::MakeSldNode(ps::kSldChar), pic);
}

}  // namespace pstest
