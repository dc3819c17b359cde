// Hand-built layout trees with column sets: for the column-set and
// article passes, a root whose children are columns (each holding one text
// block with one line), titles, loose text blocks and column sets; for the
// stage-3 passes, ColSetPage: root > article > column set > columns > text
// blocks > lines > characters.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/rect_fixtures.h"
#include "support/sld_fixtures.h"
#include "trees/sld.h"

namespace pstest {

inline ps::Rect R(int32_t l, int32_t t, int32_t r, int32_t b) { return ps::Rect{l, t, r, b}; }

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

struct ColSetPage {
  ps::SLD sld;
  ps::SldTree& t = sld.nodes;

  ColSetPage() { NewSld(sld); }

  ps::NodeIndex Add(ps::NodeIndex parent, uint16_t type, ps::Rect r = ps::Rect{0, 0, 0, 0}) {
    return t.AppendChild(ps::MakeSldNode(type, r), parent);
  }
  // An article under the root holding one column set.
  ps::NodeIndex Set(bool vertical = false, ps::Rect r = ps::Rect{0, 0, 0, 0}) {
    const ps::NodeIndex art = Add(0, ps::kSldArticle, r);
    return Add(art, vertical ? ps::kSldVColumnSet : ps::kSldHColumnSet, r);
  }
  bool Vertical(ps::NodeIndex n) const { return (t.PayloadRef(n).type & 1) != 0; }
  ps::NodeIndex Column(ps::NodeIndex set, ps::Rect r) {
    return Add(set, Vertical(set) ? ps::kSldVColumn : ps::kSldHColumn, r);
  }
  ps::NodeIndex Block(ps::NodeIndex col, ps::Rect r, uint16_t charSize = 160) {
    ps::SldNode p = ps::MakeSldNode(Vertical(col) ? ps::kSldVTextBlock : ps::kSldHTextBlock, r);
    p.block.charSize = charSize;
    return t.AppendChild(p, col);
  }
  // A line of the block's orientation with `chars` characters splitting
  // it evenly along the writing direction; the centre is the rectangle's
  // middle across it, in eighths of a pixel.
  ps::NodeIndex Line(ps::NodeIndex blk, ps::Rect r, uint16_t charSize = 160, int chars = 1) {
    const bool v = Vertical(blk);
    ps::SldNode p = ps::MakeSldNode(v ? ps::kSldVLine : ps::kSldHLine, r);
    p.line.charSize = charSize;
    p.line.centre = static_cast<uint16_t>(v ? (int64_t{r.left} + r.right) * 4 : (int64_t{r.top} + r.bottom) * 4);
    const ps::NodeIndex line = t.AppendChild(p, blk);
    for (int i = 0; i < chars; ++i) {
      ps::Rect c = r;
      if (v) {
        c.top = static_cast<int32_t>(r.top + (int64_t{r.bottom} - r.top) * i / chars);
        c.bottom = static_cast<int32_t>(r.top + (int64_t{r.bottom} - r.top) * (i + 1) / chars);
      } else {
        c.left = static_cast<int32_t>(r.left + (int64_t{r.right} - r.left) * i / chars);
        c.right = static_cast<int32_t>(r.left + (int64_t{r.right} - r.left) * (i + 1) / chars);
      }
      ps::SldNode ch = ps::MakeSldNode(ps::kSldChar, c);
      ch.chr.code = 0x4E00;
      t.AppendChild(ch, line);
    }
    return line;
  }
  // Appends a carriage return as the line's last character.
  ps::NodeIndex Mark(ps::NodeIndex line) {
    ps::SldNode ch = ps::MakeSldNode(ps::kSldChar, t.PayloadRef(line).rect);
    ch.chr.code = 13;
    return t.AppendChild(ch, line);
  }
  // Carriage-return characters among the line's children.
  int Marks(ps::NodeIndex line) const {
    int k = 0;
    for (ps::NodeIndex c = t.FirstChild(line); t.IsValid(c); c = t.NextSibling(c)) {
      const ps::SldNode& p = t.PayloadRef(c);
      if (p.type == ps::kSldChar && p.chr.code == 13) ++k;
    }
    return k;
  }
  std::vector<ps::NodeIndex> Children(ps::NodeIndex n) const {
    std::vector<ps::NodeIndex> v;
    for (ps::NodeIndex c = t.FirstChild(n); t.IsValid(c); c = t.NextSibling(c)) v.push_back(c);
    return v;
  }
};

}  // namespace pstest
