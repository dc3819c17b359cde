// Hand-built layout trees for the stage-3 passes: root > article > column
// set > columns > text blocks > lines > characters.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/rect_fixtures.h"
#include "trees/sld.h"

namespace pstest {

struct ColSetPage {
  ps::SLD sld;
  ps::SldTree& t = sld.nodes;

  ColSetPage() { t.CreateRoot(ps::MakeSldNode(ps::kSldRoot)); }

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
  // Adds pictures at the head of the root's children until the tree has
  // `count` slots (1024: the first slot block is full, so the next
  // insertion must grow it; kMaxNodes: the tree is full).
  void FillToSlots(int32_t count) {
    while (t.SlotCount() < count) t.InsertFirstChild(ps::MakeSldNode(ps::kSldPicture), 0);
  }
};

}  // namespace pstest
