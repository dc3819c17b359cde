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
  // (or the tree has no root). The sets found so far stay listed.
  bool Collect();

  WalkResult PreVisit(NodeIndex node) override;

  IndexList columnSets;

 private:
  const SldTree& tree_;
};

// Steps from one line (types 12, 13) of a column set to the next in walk
// order. Pictures, tables and paragraphs are not entered, so their lines
// are never returned; the characters of a line are never visited.
class NextLineFinder : public JTreeClient {
 public:
  explicit NextLineFinder(const SldTree& tree) : tree_(tree) {}

  // The first line of `set` after line `after`; with `after` = kNoNode the
  // set's first line. kNoNode when there is none (also when `after` is not
  // a line of the set).
  NodeIndex Find(NodeIndex set, NodeIndex after);

  WalkResult PreVisit(NodeIndex node) override;

 private:
  const SldTree& tree_;
  NodeIndex result_ = kNoNode;
  NodeIndex after_ = kNoNode;
  bool found_ = false;
};

}  // namespace ps
