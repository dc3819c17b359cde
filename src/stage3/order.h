// Reading order of the page's top-level nodes.
#pragma once

#include "trees/sld.h"

namespace ps {

// Puts the header first and the footer last among the root's children.
// With keepInputRegions, first lifts the titles at the head of each
// article's first column (and a picture, or a table left alone, after
// them) out in front of the article's column set, and removes a column
// and then a column set left empty by that. Creates no node; reports
// nothing.
void AdjustReadingOrder(SLD& sld, bool keepInputRegions);

// Finds the page header and footer: walks the tree from the root and
// keeps the last header (21) and the last footer (22) met; titles, text
// blocks, pictures and tables are not entered. Both stay kNoNode when
// there is none.
class LNodeOrderAdjustor : public JTreeClient {
 public:
  explicit LNodeOrderAdjustor(const SldTree& tree) : tree_(tree) {}
  void Collect() { tree_.Walk(0, *this); }
  WalkResult PreVisit(NodeIndex n) override;

  NodeIndex header = kNoNode;
  NodeIndex footer = kNoNode;

 private:
  const SldTree& tree_;
};

// Moves the titles at the head of the article's first column in front of
// its first child, in their column order, then a picture (or a table that
// is the column's only remaining child) in front of them; stops at the
// first other node. Deletes the column if it is left empty, then the
// column set if that is left empty. Does nothing when the article, its
// first child or that child's first child has no children.
void LiftTitles(SldTree& tree, NodeIndex article);

}  // namespace ps
