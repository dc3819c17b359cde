/*
 * Prunes the record tree in two passes of the same form: Run sets the tree pointer that PreVisit
 * reads, walks from the root, and deletes the gathered subtrees once the walk has succeeded.
 */
#include "stage1/removal.h"

namespace ps {

WalkResult EmptyLineRemover::PreVisit(NodeIndex n) {
  const uint16_t type = tree->PayloadRef(n).type;
  if (type == kXPictureRegion) return kWalkSkipChildren;
  if (!IsXLine(type)) return kWalkContinue;
  for (NodeIndex c = tree->FirstChild(n); tree->IsValid(c); c = tree->NextSibling(c)) {
    if (tree->PayloadRef(c).type == kXChar) return kWalkSkipChildren;
  }
  if (collected.Append(n) < 0) return kWalkStop;
  return kWalkSkipChildren;
}

bool EmptyLineRemover::Run(XodTree& t) {
  tree = &t;
  if (!t.Walk(0, *this)) return false;
  for (int32_t i = 0; i < collected.Count(); ++i) t.DeleteSubtree(collected[i]);
  return true;
}

WalkResult EmptyTextRegionRemover::PreVisit(NodeIndex n) {
  const uint16_t type = tree->PayloadRef(n).type;
  if (IsXTextRegion(type)) {
    if (tree->ChildCount(n) == 0 && collected.Append(n) < 0) return kWalkStop;
    return kWalkSkipChildren;
  }
  if (type == kXPictureRegion || type == kXTableRegion || type == kXCell) return kWalkSkipChildren;
  return kWalkContinue;
}

bool EmptyTextRegionRemover::Run(XodTree& t) {
  tree = &t;
  if (!t.Walk(0, *this)) return false;
  for (int32_t i = 0; i < collected.Count(); ++i) {
    const NodeIndex r = collected[i];
    // Read from the tree on each turn, since earlier turns may have lowered it. With regions 0 to
    // 3 where 1 and 2 are empty, removing 1 renumbers 2 and 3 to 1 and 2; the second turn then
    // reads 1 and lowers the last region to 1.
    const int32_t removed = t.PayloadRef(r).region.regionNumber;
    for (NodeIndex x = t.FirstChild(0); t.IsValid(x); x = t.NextSibling(x)) {
      Xnode p = t.GetPayload(x);
      if (p.region.regionNumber > removed) {
        --p.region.regionNumber;
        t.SetPayload(p, x);
      }
    }
    t.DeleteSubtree(r);
  }
  return true;
}

}  // namespace ps
