/*
 * Searches the layout tree for the outermost text block of one orientation: each static entry
 * builds a finder for a single search, Find resets the running best, and PreVisit improves on it
 * during the walk.
 */
#include "stage2/block_finders.h"

#include <climits>

namespace ps {

NodeIndex OrientedTBfinder::Find() {
  best_ = vertical_ ? 0 : INT32_MAX;
  result_ = kNoNode;
  sld_.nodes.Walk(0, *this);
  return result_;
}

WalkResult OrientedTBfinder::PreVisit(NodeIndex n) {
  const SldNode& s = sld_.nodes.PayloadRef(n);
  switch (s.type) {
    case kSldHTextBlock:
      // The strict comparison lets a later equal top change nothing: for matching blocks with tops
      // 40, 25, 25 in walk order, the second is returned.
      if (!vertical_ && s.block.blockMark == mark_ && s.rect.top < best_) {
        best_ = s.rect.top;
        result_ = n;
      }
      return kWalkSkipChildren;
    case kSldVTextBlock:
      if (vertical_ && s.block.blockMark == mark_ && s.rect.right > best_) {
        best_ = s.rect.right;
        result_ = n;
      }
      return kWalkSkipChildren;
    case kSldHTitle:
    case kSldVTitle:
    case kSldHColumn:
    case kSldVColumn:
    case kSldPicture:
    case kSldTable:
    case kSldHeader:
    case kSldFooter:
      return kWalkSkipChildren;
    default:
      return kWalkContinue;
  }
}

NodeIndex HTBfinder::FindFirstBlock(const SLD& sld, uint16_t mark) {
  HTBfinder f(sld, mark);
  return f.Find();
}

NodeIndex VTBfinder::FindFirstBlock(const SLD& sld, uint16_t mark) {
  VTBfinder f(sld, mark);
  return f.Find();
}

}  // namespace ps
