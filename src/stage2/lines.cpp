#include "stage2/lines.h"

#include <climits>

namespace ps {

// ---- First line ----------------------------------------------------------

XLfinder::XLfinder(const XOD& xod, bool vertical) : xod_(xod), vertical_(vertical) {}

NodeIndex XLfinder::Find() {
  best_ = vertical_ ? 0 : INT32_MAX;
  result_ = kNoNode;
  xod_.nodes.Walk(0, *this);
  return result_;
}

WalkResult XLfinder::PreVisit(NodeIndex n) {
  const Xnode& x = xod_.nodes.PayloadRef(n);
  const bool found = result_ != kNoNode;
  switch (x.type) {
    case kXHTextRegion:
      if (vertical_) return kWalkSkipChildren;
      // A region whose top lies below the best top holds no better line.
      return (found && best_ < x.rect.top) ? kWalkSkipChildren : kWalkContinue;
    case kXVTextRegion:
      if (!vertical_) return kWalkSkipChildren;
      return (found && best_ > x.rect.right) ? kWalkSkipChildren : kWalkContinue;
    case kXPictureRegion:
    case kXTableRegion:
      return kWalkSkipChildren;
    case kXHLine:
      if (vertical_) return kWalkContinue;
      // The first line is taken whatever its top, so that no line can be
      // left behind in the XOD.
      if (!found || x.rect.top < best_) {
        best_ = x.rect.top;
        result_ = n;
      }
      return kWalkSkipChildren;
    case kXVLine:
      if (!vertical_) return kWalkContinue;
      if (!found || x.rect.right > best_) {
        best_ = x.rect.right;
        result_ = n;
      }
      return kWalkSkipChildren;
    default:
      return kWalkContinue;
  }
}

NodeIndex HXLfinder::FindFirstLine(const XOD& xod) {
  HXLfinder f(xod);
  return f.Find();
}

NodeIndex VXLfinder::FindFirstLine(const XOD& xod) {
  VXLfinder f(xod);
  return f.Find();
}

// ---- Next line -----------------------------------------------------------

NextXLtoXLfinder::NextXLtoXLfinder(const XOD& xod, const SLD& sld, NodeIndex cur, bool vertical)
    : xod_(xod), sld_(sld), cur_(cur), vertical_(vertical) {}

NodeIndex NextXLtoXLfinder::FindNextLine(const XOD& xod, const SLD& sld, NodeIndex line, bool vertical) {
  if (line == kNoNode) return kNoNode;
  NextXLtoXLfinder f(xod, sld, line, vertical);
  return f.Find();
}

NodeIndex NextXLtoXLfinder::Find() {
  result_ = kNoNode;
  // cur's own region first: a near candidate there bounds the page walk.
  xod_.nodes.Walk(xod_.nodes.Parent(cur_), *this);
  xod_.nodes.Walk(0, *this);
  return result_;
}

bool MayHoldFollowingLine(const XodTree& t, const Xnode& region, const Rect& ref, NodeIndex result,
                          bool vertical) {
  const bool found = result != kNoNode;
  if (!vertical) {
    if (region.rect.bottom < ref.bottom) return false;
    if (found && region.rect.top > t.PayloadRef(result).rect.top) return false;
  } else {
    if (region.rect.left > ref.left) return false;
    if (found && region.rect.right < t.PayloadRef(result).rect.right) return false;
  }
  return true;
}

WalkResult NextXLtoXLfinder::PreVisit(NodeIndex n) {
  const XodTree& t = xod_.nodes;
  const Xnode& x = t.PayloadRef(n);
  const uint16_t ownRegion = vertical_ ? kXVTextRegion : kXHTextRegion;
  const uint16_t ownLine = vertical_ ? kXVLine : kXHLine;
  const Rect& cur = t.PayloadRef(cur_).rect;

  if (x.type == kXPage) return kWalkContinue;
  if (x.type == ownRegion) {
    return MayHoldFollowingLine(t, x, cur, result_, vertical_) ? kWalkContinue : kWalkSkipChildren;
  }
  if (x.type != ownLine) return kWalkSkipChildren;

  // The candidate, cheap tests first.
  if (!MayFollow(t, x, cur, result_, vertical_)) return kWalkSkipChildren;
  if (!IsNear(x.line.charSize, t.PayloadRef(cur_).line.charSize, kLineSizeRatio)) return kWalkSkipChildren;
  if (!NextXLtoXLchecker::Check(xod_, cur_, n)) return kWalkSkipChildren;
  if (!NextXLtoXLcheckerSLD::Check(xod_, sld_, cur_, n)) return kWalkSkipChildren;
  result_ = n;
  return kWalkContinue;
}

// ---- Obstacle checkers ---------------------------------------------------

NextXLtoXLchecker::NextXLtoXLchecker(const XOD& xod, NodeIndex a, NodeIndex b) : xod_(xod), a_(a), b_(b) {}

bool NextXLtoXLchecker::Check(const XOD& xod, NodeIndex a, NodeIndex b) {
  NextXLtoXLchecker c(xod, a, b);
  const XodTree& t = xod.nodes;
  c.Start(t.PayloadRef(a).rect, t.PayloadRef(b).rect);
  t.Walk(t.Parent(a), c);
  if (!c.clear_) return false;
  c.walkedA_ = t.Parent(a);
  if (t.Parent(b) != c.walkedA_) {
    t.Walk(t.Parent(b), c);
    if (!c.clear_) return false;
  }
  c.walkedB_ = t.Parent(b);
  // The answer does not depend on the order the obstacles are met in, so
  // the regions next to a's and b's go first: on a page of many small
  // regions the obstacle is usually one of them, found without the long
  // page walk.
  if (!c.WalkNeighbours(c.walkedA_) || !c.WalkNeighbours(c.walkedB_)) return false;
  // The page walk passes over the two subtrees found clear above: the
  // checker keeps no state but clear_, so walking them again finds the same.
  t.Walk(0, c);
  return c.clear_ != 0;
}

bool NextXLtoXLchecker::WalkNeighbours(NodeIndex region) {
  constexpr int kNeighbours = 4;
  const XodTree& t = xod_.nodes;
  if (!t.InRange(region) || region == 0) return clear_ != 0;
  // Only a shortcut, so it may pass over a region whose box misses the
  // union: the page walk still looks at everything.
  auto visit = [&](NodeIndex n) {
    if (Overlaps(t.PayloadRef(n).rect, union_)) t.Walk(n, *this);
  };
  NodeIndex n = t.NextSibling(region);
  for (int i = 0; i < kNeighbours && t.IsValid(n) && clear_; ++i, n = t.NextSibling(n)) visit(n);
  n = t.PrevSibling(region);
  for (int i = 0; i < kNeighbours && t.IsValid(n) && clear_; ++i, n = t.PrevSibling(n)) visit(n);
  return clear_ != 0;
}

WalkResult NextXLtoXLchecker::PreVisit(NodeIndex n) {
  if (n == walkedA_ || n == walkedB_) return kWalkSkipChildren;
  const Xnode& x = xod_.nodes.PayloadRef(n);
  if (!IsXodObstacle(x.type)) return kWalkContinue;
  if (n == a_ || n == b_) return kWalkSkipChildren;
  return Meet(x.rect);
}

bool NextXLtoXLcheckerSLD::Check(const XOD& xod, const SLD& sld, NodeIndex a, NodeIndex b) {
  NextXLtoXLcheckerSLD c(sld);
  return c.ClearOver(sld.nodes, xod.nodes.PayloadRef(a).rect, xod.nodes.PayloadRef(b).rect);
}

WalkResult NextXLtoXLcheckerSLD::PreVisit(NodeIndex n) {
  const SldNode& s = sld_.nodes.PayloadRef(n);
  if (!IsSldLine(s.type)) return kWalkContinue;
  return Meet(s.rect);
}

}  // namespace ps
