/*
 * Marks paragraph ends by appending a character of code 13 to the last line of each paragraph in a
 * column set. Cut compares the first line not yet covered with the next by block size, centre
 * distance and the shift of both edges; where that pair does not settle the end, one of three
 * scans reads on. The horizontal and vertical cutters supply only the geometry. NextLine depends
 * on the set and the remembered answer that Cut prepares.
 */
#include "stage3/paraend.h"

#include "stage3/last_children.h"
#include "trees/arith.h"

namespace ps {

namespace {

constexpr float kSameSizeRatio = 0.52f;
constexpr float kCloseRatio = 1.5f;
constexpr uint16_t kEndMarkCode = 13;

// Tells how an edge moves from a to b: 'c' for a shift small beside s, else 'r' when b lies
// further on and 'l' when it lies further back. With s 20, a move from 5 to 0 compares 25 with 20
// and gives 'c'; from 0 to 30 it compares -10 with 20 and gives 'r'.
uint8_t EdgeLetter(int32_t s, int32_t a, int32_t b) {
  if (IsNear(WSub(WAdd(s, a), b), s, kSameSizeRatio)) return 'c';
  return a < b ? 'r' : 'l';
}

}  // namespace

NodeIndex ColumnSetCutter::NextLine(NodeIndex after) const {
  // Cut asks the same question twice running when DecidePair ends the paragraph at its first line.
  if (asked_ && after == askedAfter_) return answer_;
  NextLineFinder finder(tree_);
  // Without the kNoNode test, a restart from the top after an exhausted search would pass for a
  // continuation.
  const bool met = asked_ && after != kNoNode && after == answer_;
  const NodeIndex next = met ? finder.FindFromMet(set_, after) : finder.Find(set_, after);
  asked_ = true;
  askedAfter_ = after;
  answer_ = next;
  return next;
}

NodeIndex ColumnSetCutter::ColumnOf(NodeIndex line) const { return tree_.Parent(tree_.Parent(line)); }

int32_t ColumnSetCutter::BlockSizePixels(NodeIndex line) const {
  return tree_.PayloadRef(tree_.Parent(line)).block.charSize >> 3;
}

bool ColumnSetCutter::SameSizeBlocks(NodeIndex a, NodeIndex b) const {
  const NodeIndex ba = tree_.Parent(a);
  const NodeIndex bb = tree_.Parent(b);
  const int32_t sa = tree_.PayloadRef(ba).block.charSize;
  // Most pairs share their block: a size against itself differs by
  // nothing, so only a size of 0 (no limit) fails.
  if (ba == bb) return sa != 0;
  const int32_t sb = tree_.PayloadRef(bb).block.charSize;
  return IsNear(sa, sb, kSameSizeRatio);
}

bool ColumnSetCutter::CentresClose(uint16_t ca, uint16_t cb, int32_t extentA, int32_t extentB) {
  // Shifting drops three fractional bits before the comparison with rect extents: 800 and 1040
  // become 100 and 130, a distance of 30.
  const int32_t d = (ca >> 3) - (cb >> 3);
  const int32_t h = Sar(WAdd(extentA, extentB), 1);
  return IsNear(d < 0 ? -d : d, h, kCloseRatio);
}

uint16_t ColumnSetCutter::RelationOf(int32_t s, int32_t aS, int32_t aE, int32_t bS, int32_t bE) {
  // Start letter in the high byte, end letter in the low one: 'c' and 'l' give 99 * 256 + 108 =
  // 25452.
  return static_cast<uint16_t>(EdgeLetter(s, aS, bS) * 256 + EdgeLetter(s, aE, bE));
}

NodeIndex ColumnSetCutter::DecidePair(NodeIndex a, NodeIndex b) const {
  uint16_t rel;
  return DecidePair(a, b, rel);
}

// Returns the paragraph's last line, or kNoNode when more lines must be read. For cl, b starts
// level with a but stops short, so b ends it; for cr, a was the short one. The early return leaves
// rel unset, so rely on it only after kNoNode.
NodeIndex ColumnSetCutter::DecidePair(NodeIndex a, NodeIndex b, uint16_t& rel) const {
  if (!SameSizeBlocks(a, b) || !LinesClose(a, b)) return a;
  rel = Relation(a, b);
  switch (rel) {
    case kRelCL:
    case kRelLL:
    case kRelRL: return b;
    case kRelCR:
    case kRelLR:
    case kRelRR: return a;
    default: return kNoNode;  // cc, lc, rc
  }
}

NodeIndex ColumnSetCutter::ScanAligned(NodeIndex first, NodeIndex cur) const {
  for (;;) {
    const NodeIndex next = NextLine(cur);
    if (next == kNoNode) return cur;
    if (!SameSizeBlocks(cur, next) || !LinesClose(cur, next)) return cur;
    switch (Relation(cur, next)) {
      case kRelCC: cur = next; break;
      case kRelCL: return next;
      case kRelLC:
      case kRelLL:
      case kRelRC: return first;
      default: return cur;  // cr, lr, rl, rr
    }
  }
}

NodeIndex ColumnSetCutter::ScanIndented(NodeIndex cur) const {
  for (;;) {
    const NodeIndex next = NextLine(cur);
    if (next == kNoNode) return cur;
    if (!SameSizeBlocks(cur, next) || !LinesClose(cur, next)) return cur;
    const uint16_t rel = Relation(cur, next);
    if (rel == kRelCL) return next;
    if (rel != kRelCC) return cur;
    cur = next;
  }
}

NodeIndex ColumnSetCutter::ScanHanging(NodeIndex cur) const {
  for (;;) {
    const NodeIndex next = NextLine(cur);
    if (next == kNoNode) return cur;
    if (!SameSizeBlocks(cur, next) || !SameSizeBlocks(next, cur) || !LinesClose(cur, next)) return cur;
    const uint16_t rel = Relation(cur, next);
    if (rel == kRelCL) return next;
    if (rel != kRelCC) return cur;
    cur = next;
  }
}

bool ColumnSetCutter::AppendEndMark(NodeIndex line) {
  SldNode mark = MakeSldNode(kSldChar);
  mark.chr.code = kEndMarkCode;
  const NodeIndex last = LastChildFromRun(tree_, line);
  if (last != kNoNode) {
    mark.rect = tree_.PayloadRef(last).rect;
    // Collapses the rect to the last character's far edge, so the mark adds no extent to the line.
    if (tree_.PayloadRef(line).type == kSldHLine) {
      mark.rect.left = mark.rect.right;
    } else {
      mark.rect.top = mark.rect.bottom;
    }
  }
  // AppendChild with the last child known: it would walk the line again.
  return (last == kNoNode ? tree_.InsertFirstChild(mark, line) : tree_.InsertAfter(mark, last)) != kNoNode;
}

bool ColumnSetCutter::Cut(NodeIndex set) {
  set_ = set;
  asked_ = false;
  NodeIndex b = NextLine(kNoNode);
  if (b == kNoNode) return true;
  for (;;) {
    const NodeIndex e = NextLine(b);
    if (e == kNoNode) return AppendEndMark(b);
    uint16_t rel;
    NodeIndex m = DecidePair(b, e, rel);
    if (m == kNoNode) {
      switch (rel) {
        case kRelCC: m = ScanAligned(b, e); break;
        case kRelLC: m = ScanIndented(e); break;
        default: m = ScanHanging(e); break;  // rc: DecidePair leaves no other code
      }
    }
    if (!AppendEndMark(m)) return false;
    b = NextLine(m);
    if (b == kNoNode) return true;
  }
}

bool HColumnSetCutter::LinesClose(NodeIndex a, NodeIndex b) const {
  const SldNode& pa = tree_.PayloadRef(a);
  const SldNode& pb = tree_.PayloadRef(b);
  return CentresClose(pa.line.centre, pb.line.centre, Height(pa.rect),
                      Height(pb.rect));
}

uint16_t HColumnSetCutter::Relation(NodeIndex a, NodeIndex b) const {
  const Rect& ra = tree_.PayloadRef(a).rect;
  const Rect& rb = tree_.PayloadRef(b).rect;
  const int32_t oa = tree_.PayloadRef(ColumnOf(a)).rect.left;
  const int32_t ob = tree_.PayloadRef(ColumnOf(b)).rect.left;
  // Offsets from each line's own column make lines of different columns comparable: left 110 in a
  // column at 100 and left 510 in one at 500 both give 10.
  return RelationOf(BlockSizePixels(a), WSub(ra.left, oa), WSub(ra.right, oa), WSub(rb.left, ob),
                    WSub(rb.right, ob));
}

bool VColumnSetCutter::LinesClose(NodeIndex a, NodeIndex b) const {
  const SldNode& pa = tree_.PayloadRef(a);
  const SldNode& pb = tree_.PayloadRef(b);
  return CentresClose(pa.line.centre, pb.line.centre, Width(pa.rect),
                      Width(pb.rect));
}

uint16_t VColumnSetCutter::Relation(NodeIndex a, NodeIndex b) const {
  const Rect& ra = tree_.PayloadRef(a).rect;
  const Rect& rb = tree_.PayloadRef(b).rect;
  const int32_t oa = tree_.PayloadRef(ColumnOf(a)).rect.top;
  const int32_t ob = tree_.PayloadRef(ColumnOf(b)).rect.top;
  return RelationOf(BlockSizePixels(a), WSub(ra.top, oa), WSub(ra.bottom, oa), WSub(rb.top, ob),
                    WSub(rb.bottom, ob));
}

bool CutColumnSets(SLD& sld) {
  ColumnSetLister finder(sld.nodes);
  if (!finder.Collect()) return false;
  return CutColumnSets(sld, finder.columnSets);
}

bool CutColumnSets(SLD& sld, const IndexList& columnSets) {
  SldTree& tree = sld.nodes;
  for (int32_t i = columnSets.Count() - 1; i >= 0; --i) {
    const NodeIndex set = columnSets[i];
    const uint16_t type = tree.PayloadRef(set).type;
    bool ok = true;
    if (type == kSldHColumnSet) {
      HColumnSetCutter cutter(tree);
      ok = cutter.Cut(set);
    } else if (type == kSldVColumnSet) {
      VColumnSetCutter cutter(tree);
      ok = cutter.Cut(set);
    }
    // Stopping here leaves the marks already appended in place.
    if (!ok) return false;
  }
  return true;
}

}  // namespace ps
