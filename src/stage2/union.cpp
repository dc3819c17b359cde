#include "stage2/union.h"

#include "stage2/block_finders.h"
#include "trees/arith.h"

namespace ps {

namespace {

constexpr float kRowRatio = 0.1f;

// The two orientations differ in the codes and in the axis the column
// grows along; Lo/Hi give a rectangle's extent across the writing lines
// (horizontal: left/right, vertical: top/bottom), which the row rule
// compares.
struct HForm {
  static constexpr uint16_t kColumn = kSldHColumn;
  static constexpr uint16_t kBlock = kSldHTextBlock;
  static constexpr uint16_t kTitle = kSldHTitle;
  static constexpr uint16_t kOtherBlock = kSldVTextBlock;
  static constexpr uint16_t kOtherTitle = kSldVTitle;
  using Checker = HColumnUnionChecker;
  // Wholly below the column, touching allowed.
  static bool Follows(const Rect& n, const Rect& col) { return n.top >= col.bottom; }
  static int32_t Lo(const Rect& r) { return r.left; }
  static int32_t Hi(const Rect& r) { return r.right; }
};
struct VForm {
  static constexpr uint16_t kColumn = kSldVColumn;
  static constexpr uint16_t kBlock = kSldVTextBlock;
  static constexpr uint16_t kTitle = kSldVTitle;
  static constexpr uint16_t kOtherBlock = kSldHTextBlock;
  static constexpr uint16_t kOtherTitle = kSldHTitle;
  using Checker = VColumnUnionChecker;
  // Wholly left of the column, touching allowed.
  static bool Follows(const Rect& n, const Rect& col) { return n.right <= col.left; }
  static int32_t Lo(const Rect& r) { return r.top; }
  static int32_t Hi(const Rect& r) { return r.bottom; }
};

// Whether text block n may share column payload p by the rows the two
// belong to. Both in rows: same row size, like extent and like far edge.
// Only the column in a row: n must not stick out of it by more than a
// tenth of the column's extent. Only n in a row: the column must not stick
// out of n by more than a tenth of n's extent, and the column takes n's
// row when n passes. Neither: no rule. The tenth is formed in single
// precision and compared with the integer difference converted to single.
template <typename F>
bool PassesRowRule(SldNode& p, const SldNode& n) {
  const uint16_t cc = p.column.rowSize;
  const uint16_t nc = n.block.rowSize;
  const int32_t pExtent = WSub(F::Hi(p.rect), F::Lo(p.rect));
  const int32_t nExtent = WSub(F::Hi(n.rect), F::Lo(n.rect));
  if (cc != 0 && nc != 0) {
    return cc == nc && IsNear(pExtent, nExtent, kRowRatio) &&
           IsNear(F::Hi(p.rect), F::Hi(n.rect), kRowRatio);
  }
  if (cc != 0) {
    const float t = kRowRatio * static_cast<float>(pExtent);
    return static_cast<float>(WSub(F::Hi(n.rect), F::Hi(p.rect))) <= t &&
           static_cast<float>(WSub(F::Lo(p.rect), F::Lo(n.rect))) <= t;
  }
  if (nc != 0) {
    const float t = kRowRatio * static_cast<float>(nExtent);
    if (!(static_cast<float>(WSub(F::Hi(p.rect), F::Hi(n.rect))) <= t &&
          static_cast<float>(WSub(F::Lo(n.rect), F::Lo(p.rect))) <= t)) {
      return false;
    }
    p.column.rowSize = n.block.rowSize;
    p.column.rowFirstCentre = n.block.rowFirstCentre;
    p.column.rowLastCentre = n.block.rowLastCentre;
    return true;
  }
  return true;
}

void Join(SldTree& t, SldNode& p, NodeIndex col, NodeIndex n, const Rect& nRect) {
  UnionRect(p.rect, p.rect, nRect);
  t.MoveToLastChild(n, col);
  t.SetPayload(p, col);
}

template <typename F>
bool GrowColumn(SLD& sld, NodeIndex s) {
  SldTree& t = sld.nodes;
  SldNode p = t.GetPayload(s);
  p.type = F::kColumn;
  const NodeIndex col = t.AppendChild(p, 0);
  if (col == kNoNode) return false;
  t.MoveToLastChild(s, col);

  bool joined = true;
  while (joined) {
    joined = false;
    NodeIndex next = kNoNode;
    for (NodeIndex n = t.FirstChild(0); t.IsValid(n); n = next) {
      next = t.NextSibling(n);
      const SldNode q = t.GetPayload(n);
      if (q.type != F::kBlock) continue;
      if (!F::Follows(q.rect, p.rect)) continue;
      typename F::Checker checker;
      if (!checker.Check(sld, col, n)) continue;
      if (!PassesRowRule<F>(p, q)) continue;
      Join(t, p, col, n, q.rect);
      joined = true;
    }
  }
  return true;
}

template <typename F>
bool GrowColumnInOrder(SLD& sld, NodeIndex s, uint16_t k) {
  SldTree& t = sld.nodes;
  NodeIndex next = t.NextSibling(s);
  SldNode p = t.GetPayload(s);
  p.type = F::kColumn;
  p.column.columnOrder = k;
  const NodeIndex col = t.AppendChild(p, 0);
  if (col == kNoNode) return false;
  t.MoveToLastChild(s, col);

  for (NodeIndex n = next; n != kNoNode; n = next) {
    next = t.NextSibling(n);
    const SldNode q = t.GetPayload(n);
    if (q.type == F::kOtherBlock || q.type == F::kOtherTitle) return true;
    const bool object = q.type == kSldPicture || q.type == kSldTable;
    if (!(q.type == F::kBlock || q.type == F::kTitle || object)) continue;
    if (!object && !F::Follows(q.rect, p.rect)) return true;
    typename F::Checker checker;
    if (!checker.Check(sld, col, n)) return true;
    if (q.type == F::kTitle) {
      t.PayloadRef(n).type = F::kBlock;
    } else if (q.type == F::kBlock && !PassesRowRule<F>(p, q)) {
      continue;
    }
    Join(t, p, col, n, q.rect);
  }
  return true;
}

}  // namespace

bool ColumnUnionChecker::Check(const SLD& sld, NodeIndex column, NodeIndex candidate) {
  sld_ = &sld;
  column_ = column;
  candidate_ = candidate;
  columnRect_ = sld.nodes.PayloadRef(column).rect;
  candidateRect_ = sld.nodes.PayloadRef(candidate).rect;
  UnionRect(union_, columnRect_, candidateRect_);
  clear_ = true;
  sld.nodes.Walk(0, *this);
  return clear_;
}

WalkResult ColumnUnionChecker::PreVisit(NodeIndex n) {
  const SldNode& p = sld_->nodes.PayloadRef(n);
  if (p.type == kSldRoot) return kWalkContinue;
  if (p.type == columnType_) return n == column_ ? kWalkSkipChildren : kWalkContinue;
  if (p.type == blockType_) return n == candidate_ ? kWalkSkipChildren : kWalkContinue;
  if (p.type == lineType_) {
    Rect overlap;
    if (IntersectRect(overlap, p.rect, union_) && !IntersectRect(overlap, p.rect, columnRect_) &&
        !IntersectRect(overlap, p.rect, candidateRect_)) {
      clear_ = false;
      return kWalkStop;
    }
    return kWalkSkipChildren;
  }
  return kWalkSkipChildren;
}

NodeIndex TBfinder::FindFirstElement(const SLD& sld, uint16_t mark) {
  sld_ = &sld;
  result_ = kNoNode;
  mark_ = mark;
  best_ = INT32_MAX;
  sld.nodes.Walk(0, *this);
  return result_;
}

WalkResult TBfinder::PreVisit(NodeIndex n) {
  const SldNode& p = sld_->nodes.PayloadRef(n);
  int32_t key;
  switch (p.type) {
    case kSldHTitle: case kSldVTitle: case kSldHTextBlock: case kSldVTextBlock:
      if (p.block.blockMark != mark_) return kWalkSkipChildren;
      key = p.block.regionNumber;
      break;
    case kSldPicture: case kSldTable:
      if (p.obj.placedMark == mark_) return kWalkSkipChildren;
      key = p.obj.regionNumber;
      break;
    case kSldHColumn: case kSldVColumn: case kSldHeader: case kSldFooter:
      return kWalkSkipChildren;
    default:
      return kWalkContinue;
  }
  if (key < best_) {
    best_ = key;
    result_ = n;
  }
  return kWalkSkipChildren;
}

bool GrowColumnH(SLD& sld, NodeIndex s) { return GrowColumn<HForm>(sld, s); }
bool GrowColumnV(SLD& sld, NodeIndex s) { return GrowColumn<VForm>(sld, s); }
bool GrowColumnInOrderH(SLD& sld, NodeIndex s, uint16_t k) { return GrowColumnInOrder<HForm>(sld, s, k); }
bool GrowColumnInOrderV(SLD& sld, NodeIndex s, uint16_t k) { return GrowColumnInOrder<VForm>(sld, s, k); }

bool UnionBlocksIntoColumns(SLD& sld) {
  for (NodeIndex s = HTBfinder::FindFirstBlock(sld, 1); s != kNoNode; s = HTBfinder::FindFirstBlock(sld, 1)) {
    if (!GrowColumnH(sld, s)) return false;
  }
  for (NodeIndex s = VTBfinder::FindFirstBlock(sld, 1); s != kNoNode; s = VTBfinder::FindFirstBlock(sld, 1)) {
    if (!GrowColumnV(sld, s)) return false;
  }
  return true;
}

bool UnionBlocksInOrder(SLD& sld) {
  SldTree& t = sld.nodes;
  TBfinder finder;
  uint16_t k = 0;
  for (NodeIndex e = finder.FindFirstElement(sld, 1); e != kNoNode;
       e = finder.FindFirstElement(sld, 1), k = Lo16(k + 1)) {
    const uint16_t type = t.PayloadRef(e).type;
    if (type == kSldHTextBlock || type == kSldHTitle) {
      if (!GrowColumnInOrderH(sld, e, k)) return false;
    } else if (type == kSldVTextBlock || type == kSldVTitle) {
      if (!GrowColumnInOrderV(sld, e, k)) return false;
    } else {
      SldNode p = t.GetPayload(e);
      p.type = kSldHColumn;
      p.column.columnOrder = k;
      const NodeIndex col = t.AppendChild(p, 0);
      if (col == kNoNode) return false;
      t.MoveToLastChild(e, col);
      SldNode q = t.GetPayload(e);
      q.obj.placedMark = 1;
      t.SetPayload(q, e);
    }
  }
  return true;
}

}  // namespace ps
