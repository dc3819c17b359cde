#include "stage2/colsets.h"

#include <algorithm>
#include <new>
#include <vector>

#include "stage2/sorted_queue.h"
#include "trees/arith.h"

namespace ps {

namespace {

constexpr float kWidthTolerance = 0.1f;
constexpr float kGapTolerance = 0.35f;

// The run direction of a set: x for horizontal columns, y for vertical
// ones. Lo/Hi are the edges along the run, CrossLo/CrossHi across it.
struct Axis {
  uint16_t columnType;
  uint16_t otherColumnType;
  uint16_t setType;
  bool vertical;

  int32_t Lo(const Rect& r) const { return vertical ? r.top : r.left; }
  int32_t Hi(const Rect& r) const { return vertical ? r.bottom : r.right; }
  int32_t CrossLo(const Rect& r) const { return vertical ? r.left : r.top; }
  int32_t CrossHi(const Rect& r) const { return vertical ? r.right : r.bottom; }
  int32_t Extent(const Rect& r) const { return WSub(Hi(r), Lo(r)); }
};

Axis AxisFor(bool vertical) {
  if (vertical) return Axis{kSldVColumn, kSldHColumn, kSldVColumnSet, true};
  return Axis{kSldHColumn, kSldVColumn, kSldHColumnSet, false};
}

// Whether column d fits the set payload s as its next column.
bool Fits(const Axis& ax, const SldNode& s, const Rect& d) {
  const int32_t m = s.colset.meanColumnExtent;
  return ax.Lo(d) >= ax.Hi(s.rect) &&
         ax.CrossHi(d) >= ax.CrossLo(s.rect) && ax.CrossLo(d) <= ax.CrossHi(s.rect) &&
         IsNear(ax.Extent(d), m, kWidthTolerance) &&
         IsNear(WSub(ax.Hi(d), ax.Hi(s.rect)), m, kGapTolerance);
}

// Grows the set payload s by column d and moves d into the set.
void Join(SldTree& t, const Axis& ax, SldNode& s, NodeIndex set, NodeIndex d) {
  const Rect dr = t.PayloadRef(d).rect;
  UnionRect(s.rect, s.rect, dr);
  const int32_t k = t.ChildCount(set);
  const int32_t m = s.colset.meanColumnExtent;
  // The sum is kept in 16 bits before the division.
  const int32_t sum = Lo16(WAdd(WSub(WMul(k, m), ax.Lo(dr)), ax.Hi(dr)));
  s.colset.meanColumnExtent = Lo16(sum / (k + 1));
  t.MoveToLastChild(d, set);
}

// Makes the set from column c, appends it to the root and moves c in.
NodeIndex StartSet(SldTree& t, const Axis& ax, NodeIndex c, SldNode& s) {
  s = t.GetPayload(c);
  s.type = ax.setType;
  s.colset.meanColumnExtent = Lo16(ax.Extent(s.rect));
  const NodeIndex set = t.AppendChild(s, 0);
  if (set == kNoNode) return kNoNode;
  t.MoveToFirstChild(c, set);
  return set;
}

// Nodes no column finder enters: a column is never looked for under a
// title, picture, table, header or footer.
bool HoldsNoFreeColumn(uint16_t type) {
  switch (type) {
    case kSldHTitle:
    case kSldVTitle:
    case kSldPicture:
    case kSldTable:
    case kSldHeader:
    case kSldFooter:
      return true;
    default:
      return false;
  }
}

}  // namespace

NodeIndex FirstColumnFinder::FindFirstColumn(const SldTree& sld) {
  sld_ = &sld;
  result_ = kNoNode;
  least_ = INT32_MAX;
  sld.Walk(0, *this);
  return result_;
}

WalkResult FirstColumnFinder::VisitOriented(NodeIndex n, bool vertical) {
  const SldNode& p = sld_->PayloadRef(n);
  if (p.type == (vertical ? kSldVColumn : kSldHColumn)) {
    Offer(n, vertical ? p.rect.top : p.rect.left);
    return kWalkSkipChildren;
  }
  const uint16_t other = vertical ? kSldHColumn : kSldVColumn;
  const uint16_t set = vertical ? kSldVColumnSet : kSldHColumnSet;
  if (p.type == other || p.type == set || HoldsNoFreeColumn(p.type)) return kWalkSkipChildren;
  return kWalkContinue;
}

WalkResult HColumnFinder::PreVisit(NodeIndex n) { return VisitOriented(n, false); }

WalkResult VColumnFinder::PreVisit(NodeIndex n) { return VisitOriented(n, true); }

WalkResult CColumnFinder::PreVisit(NodeIndex n) {
  const SldNode& p = sld_->PayloadRef(n);
  if (p.type == kSldHColumn || p.type == kSldVColumn) {
    Offer(n, p.column.columnOrder);
    return kWalkSkipChildren;
  }
  if (IsSldColumnSet(p.type) || HoldsNoFreeColumn(p.type)) return kWalkSkipChildren;
  return kWalkContinue;
}

bool GroupColumns(SldTree& sld, NodeIndex column, bool vertical) {
  const Axis ax = AxisFor(vertical);
  SldNode s;
  const NodeIndex set = StartSet(sld, ax, column, s);
  if (set == kNoNode) return false;
  bool joined = true;
  while (joined) {
    joined = false;
    NodeIndex d = sld.FirstChild(0);
    while (sld.IsValid(d)) {
      const NodeIndex next = sld.NextSibling(d);
      const SldNode& dp = sld.PayloadRef(d);
      if (dp.type == ax.columnType && Fits(ax, s, dp.rect)) {
        Join(sld, ax, s, set, d);
        joined = true;
      }
      d = next;
    }
  }
  sld.SetPayload(s, set);
  return true;
}

bool GroupColumnsInOrder(SldTree& sld, NodeIndex column, bool vertical) {
  const Axis ax = AxisFor(vertical);
  NodeIndex d = sld.NextSibling(column);
  SldNode s;
  const NodeIndex set = StartSet(sld, ax, column, s);
  if (set == kNoNode) return false;
  while (sld.IsValid(d)) {
    const NodeIndex next = sld.NextSibling(d);
    const SldNode& dp = sld.PayloadRef(d);
    if (dp.type == ax.columnType) {
      if (!Fits(ax, s, dp.rect)) break;
      Join(sld, ax, s, set, d);
    } else if (dp.type == ax.otherColumnType) {
      break;
    }
    d = next;
  }
  sld.SetPayload(s, set);
  return true;
}

bool BuildColumnSets(SLD& sld) {
  SldTree& t = sld.nodes;
  HColumnFinder hf;
  for (NodeIndex c = hf.FindFirstColumn(t); c != kNoNode; c = hf.FindFirstColumn(t)) {
    if (!GroupColumns(t, c, false)) return false;
  }
  VColumnFinder vf;
  for (NodeIndex c = vf.FindFirstColumn(t); c != kNoNode; c = vf.FindFirstColumn(t)) {
    if (!GroupColumns(t, c, true)) return false;
  }
  return true;
}

namespace {

// CColumnFinder's answers while BuildOrderedColumnSets runs, without its
// walk. The walk returns, of the columns it meets (outside sets and the
// nodes HoldsNoFreeColumn names), the first with the least columnOrder.
// During the pass columns only drop out: each answer and the columns that
// join it move into a new set at the root's end, which the walk does not
// enter; nothing else moves and no key changes. So the walk's answer is
// always the first column still met of the list made at the start, sorted
// by key with ties in walk order, and the list is read once.
struct OrderedColumnRule {
  WalkRole Role(const SldNode& p) const {
    if (IsSldColumn(p.type)) return WalkRole::kElement;
    return IsSldColumnSet(p.type) || HoldsNoFreeColumn(p.type) ? WalkRole::kPassed : WalkRole::kEntered;
  }
  int32_t Key(const SldNode& p) const { return p.column.columnOrder; }
};
using OrderedColumnQueue = WalkQueue<OrderedColumnRule>;

template <typename Next>
bool GroupInOrder(SldTree& t, Next next) {
  for (NodeIndex c = next(); c != kNoNode; c = next()) {
    const bool vertical = t.PayloadRef(c).type != kSldHColumn;
    if (!GroupColumnsInOrder(t, c, vertical)) return false;
  }
  return true;
}

}  // namespace

bool BuildOrderedColumnSets(SLD& sld) {
  SldTree& t = sld.nodes;
  OrderedColumnQueue queue;
  bool listed = false;
  try {
    listed = queue.Build(t, OrderedColumnRule{});
  } catch (const std::bad_alloc&) {
    listed = false;  // the walks need no memory of their own
  }
  if (!listed) return BuildOrderedColumnSetsByWalks(sld);
  return GroupInOrder(t, [&] { return queue.Next(); });
}

bool BuildOrderedColumnSetsByWalks(SLD& sld) {
  SldTree& t = sld.nodes;
  CColumnFinder cf;
  return GroupInOrder(t, [&] { return cf.FindFirstColumn(t); });
}

}  // namespace ps
