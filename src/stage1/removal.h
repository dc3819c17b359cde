// Removal passes run right after the record build: they drop what carries
// no text before any geometry is computed. Both collect during the walk
// and delete after it, so the walk never runs over a freed node.
#pragma once

#include "trees/grow_array.h"
#include "trees/xnode_handler.h"

namespace ps {

// Removes every line (in text regions and in table cells) that has no
// character child. A line holding only blanks (space, tab, carriage
// return) is not empty and stays. Picture regions are not entered.
// Run returns false, deleting nothing, when the list of found lines
// cannot grow; true otherwise (also when nothing was found).
class EmptyLineRemover : public XnodeHandler {
 public:
  WalkResult PreVisit(NodeIndex n) override;
  bool Run(XodTree& t) override;

 private:
  IndexList collected;
};

// Removes every text region (horizontal or vertical) among the page's
// children that has no child left, and renumbers the remaining regions of
// every kind so that they are again 0, 1, 2 ... in order. Table regions
// stay even when their cells hold no line. Regions are removed in walk
// order; each removal first lowers by one every regionNumber above the
// removed one's. Run returns false, deleting and renumbering nothing,
// when the list of found regions cannot grow; true otherwise.
class EmptyTextRegionRemover : public XnodeHandler {
 public:
  WalkResult PreVisit(NodeIndex n) override;
  bool Run(XodTree& t) override;

 private:
  IndexList collected;
};

}  // namespace ps
