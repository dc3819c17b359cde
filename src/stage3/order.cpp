/*
 * Walks the tree once to find the header and footer, then rearranges the root's children around
 * them. The header moves before the articles are worked on and the footer after, and each move is
 * skipped when the node already stands in place. Lifting titles is a separate step between the
 * two, run only on request.
 */
#include "stage3/order.h"

namespace ps {

WalkResult LNodeOrderAdjustor::PreVisit(NodeIndex n) {
  switch (tree_.PayloadRef(n).type) {
    case kSldHeader:
      header = n;
      return kWalkSkipChildren;
    case kSldFooter:
      footer = n;
      return kWalkSkipChildren;
    case kSldHTitle:
    case kSldVTitle:
    case kSldHTextBlock:
    case kSldVTextBlock:
    case kSldPicture:
    case kSldTable:
      return kWalkSkipChildren;
    default:
      return kWalkContinue;
  }
}

void LiftTitles(SldTree& t, NodeIndex g) {
  const NodeIndex c1 = t.FirstChild(g);
  if (!t.IsValid(c1)) return;
  const NodeIndex c2 = t.FirstChild(c1);
  if (!t.IsValid(c2)) return;
  NodeIndex d = t.FirstChild(c2);
  if (!t.IsValid(d)) return;

  bool first = true;
  NodeIndex prev = kNoNode;
  while (t.IsValid(d)) {
    // Taken before the move, which gives d new siblings under g.
    const NodeIndex next = t.NextSibling(d);
    const uint16_t type = t.PayloadRef(d).type;
    if (IsSldTitle(type)) {
      if (first) {
        t.MoveToFirstChild(d, g);
        first = false;
      } else {
        // Chaining on prev keeps the column order: titles A, B, C end up under g as A, B, C.
        t.MoveAfter(d, prev);
      }
      prev = d;
      d = next;
    } else {
      // The count includes the table itself, and titles lifted before it have already left c2,
      // hence 1.
      if (type == kSldPicture || (type == kSldTable && t.ChildCount(c2) == 1)) t.MoveToFirstChild(d, g);
      break;
    }
  }

  if (!t.IsValid(t.FirstChild(c2))) {
    t.DeleteSubtree(c2);
    if (!t.IsValid(t.FirstChild(c1))) t.DeleteSubtree(c1);
  }
}

void AdjustReadingOrder(SLD& sld, bool keepInputRegions) {
  SldTree& t = sld.nodes;
  LNodeOrderAdjustor adjustor(t);
  adjustor.Collect();
  if (adjustor.header != kNoNode && t.FirstChild(0) != adjustor.header) t.MoveToFirstChild(adjustor.header, 0);
  if (keepInputRegions) {
    for (NodeIndex g = t.FirstChild(0); t.IsValid(g);) {
      const NodeIndex next = t.NextSibling(g);
      if (t.PayloadRef(g).type == kSldArticle) LiftTitles(t, g);
      g = next;
    }
  }
  if (adjustor.footer != kNoNode && t.LastChild(0) != adjustor.footer) t.MoveToLastChild(adjustor.footer, 0);
}

}  // namespace ps
