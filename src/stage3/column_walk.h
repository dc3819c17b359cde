// Walkers over column sets shared by the paragraph passes.
#pragma once

#include "trees/sld.h"

namespace ps {

// Lists the column sets of the tree (types 6, 7) in walk order. The walk
// does not enter a column set, so sets nested in sets are not listed.
class ColumnSetLister : public JTreeClient {
 public:
  explicit ColumnSetLister(const SldTree& tree) : tree_(tree) {}

  // Walks the whole tree from the root; false when the list cannot grow
  // (or the tree has no root). The sets found so far stay listed. The walk
  // goes by the links (WalkSuccessor), without a call per node.
  bool Collect();
  // Collect by JTree::Walk: the reference of the tests.
  bool CollectByWalk();

  WalkResult PreVisit(NodeIndex node) override;

  IndexList columnSets;

 private:
  const SldTree& tree_;
};

// The node that JTree::Walk of `set` visits after n: n's first child when
// the walk enters n (`enter`) and it has one, else the next sibling of n
// or of its nearest ancestor below the set that has one; kNoNode when the
// walk ends. The finders below go on from a node with it instead of
// walking the set again from its start.
inline NodeIndex WalkSuccessor(const SldTree& t, NodeIndex set, NodeIndex n, bool enter) {
  if (enter) {
    const NodeIndex c = t.FirstChild(n);
    if (t.IsValid(c)) return c;
  }
  for (;;) {
    if (n == set) return kNoNode;
    const NodeIndex s = t.NextSibling(n);
    if (t.IsValid(s)) return s;
    n = t.Parent(n);
  }
}

// True when the walk of `set` meets `n`: n lies below the set and neither
// the set nor any node between them is one the walk does not enter
// (closed(type)).
template <typename Closed>
bool WalkMeets(const SldTree& t, NodeIndex set, NodeIndex n, Closed closed) {
  if (!t.IsValid(set) || !t.IsValid(n) || n == set || closed(t.PayloadRef(set).type)) return false;
  for (NodeIndex p = t.Parent(n); p != set; p = t.Parent(p)) {
    if (!t.IsValid(p) || closed(t.PayloadRef(p).type)) return false;
  }
  return true;
}

// Steps from one line (types 12, 13) of a column set to the next in walk
// order. Pictures, tables and paragraphs are not entered, so their lines
// are never returned; the characters of a line are never visited.
class NextLineFinder : public JTreeClient {
 public:
  explicit NextLineFinder(const SldTree& tree) : tree_(tree) {}

  // The first line of `set` after line `after`; with `after` = kNoNode the
  // set's first line. kNoNode when there is none (also when `after` is not
  // a line of the set).
  //
  // The walk from the set would pass every node before `after` again; when
  // the walk is sure to meet `after` (a line below the set with no line,
  // picture, table or paragraph above it up to the set, the set none of
  // these either), Find goes on in the walk's preorder from `after`
  // instead: its next sibling, or the next sibling of the nearest ancestor
  // below the set that has one, entering what the walk enters. So the
  // answer is the walk's and the cost the distance to it. Otherwise it
  // walks.
  NodeIndex Find(NodeIndex set, NodeIndex after);

  // Find for an `after` the caller knows the walk of `set` to meet and to
  // be a line (one Find returned, the set's nodes above lines unchanged
  // since): the tests of that are spared.
  NodeIndex FindFromMet(NodeIndex set, NodeIndex after) const;

  // Find by the walk from the set alone: the reference of the tests.
  NodeIndex FindByWalk(NodeIndex set, NodeIndex after);

  WalkResult PreVisit(NodeIndex node) override;

 private:
  const SldTree& tree_;
  NodeIndex result_ = kNoNode;
  NodeIndex after_ = kNoNode;
  bool found_ = false;
};

}  // namespace ps
