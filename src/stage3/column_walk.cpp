/*
 * Finds column sets, and the lines within one, in preorder. Each search exists in two forms: a
 * loop that follows the links through WalkSuccessor, and a tree walk that calls PreVisit. Both
 * must enter the same nodes to give the same answers, so a change to what is entered belongs in
 * both.
 */
#include "stage3/column_walk.h"

namespace ps {

bool ColumnSetLister::Collect() {
  // The walk's preorder from the root, entering every node but a set.
  if (!tree_.IsValid(0)) return false;
  for (NodeIndex n = 0; n != kNoNode;) {
    const bool set = IsSldColumnSet(tree_.PayloadRef(n).type);
    if (set && columnSets.Append(n) < 0) return false;
    n = WalkSuccessor(tree_, 0, n, !set);
  }
  return true;
}

bool ColumnSetLister::CollectByWalk() { return tree_.Walk(0, *this); }

WalkResult ColumnSetLister::PreVisit(NodeIndex node) {
  if (!IsSldColumnSet(tree_.PayloadRef(node).type)) return kWalkContinue;
  if (columnSets.Append(node) < 0) return kWalkStop;
  return kWalkSkipChildren;
}

namespace {

// The walk does not enter these.
bool Closed(uint16_t type) {
  // FindFromMet and WalkMeets use this rule; PreVisit below spells out the same types itself.
  return IsSldLine(type) || type == kSldPicture || type == kSldTable || type == kSldParagraph;
}

}  // namespace

NodeIndex NextLineFinder::Find(NodeIndex set, NodeIndex after) {
  // The order matters: WalkMeets checks that the index is valid before the payload is read for its
  // type.
  if (after == kNoNode || !WalkMeets(tree_, set, after, Closed) || !IsSldLine(tree_.PayloadRef(after).type)) {
    return FindByWalk(set, after);
  }
  return FindFromMet(set, after);
}

NodeIndex NextLineFinder::FindFromMet(NodeIndex set, NodeIndex after) const {
  // Passing false steps over the characters of the starting line.
  for (NodeIndex n = WalkSuccessor(tree_, set, after, false); n != kNoNode;) {
    const uint16_t type = tree_.PayloadRef(n).type;
    if (IsSldLine(type)) return n;
    n = WalkSuccessor(tree_, set, n, !Closed(type));
  }
  return kNoNode;
}

NodeIndex NextLineFinder::FindByWalk(NodeIndex set, NodeIndex after) {
  result_ = kNoNode;
  after_ = after;
  // With no line to pass first, the search counts as found from the start, so the first line met
  // is returned.
  found_ = (after == kNoNode);
  tree_.Walk(set, *this);
  return result_;
}

WalkResult NextLineFinder::PreVisit(NodeIndex node) {
  const uint16_t type = tree_.PayloadRef(node).type;
  if (IsSldLine(type)) {
    if (found_) {
      result_ = node;
      return kWalkStop;
    }
    // Set after the test above, so the starting line never returns itself. For lines A, B, C and
    // after = B, A is skipped, B sets the flag and C is the result.
    if (node == after_) found_ = true;
    return kWalkSkipChildren;
  }
  if (type == kSldPicture || type == kSldTable || type == kSldParagraph) return kWalkSkipChildren;
  return kWalkContinue;
}

}  // namespace ps
