// Block union: text blocks (and, keeping input regions, titles, pictures
// and tables) into columns.
//
// A column (8 horizontal, 9 vertical) is appended as the root's last child
// as a byte copy of the payload of the element that starts it, with its
// type replaced; its children are its members in joining order, the
// starter first; its rect is the union of theirs, and its row fields are
// the starter's, or those of the first member that brought a row when the
// starter had none. The column payload is written back after every join.
#pragma once

#include <cstdint>

#include "stage2/rect_bands.h"
#include "trees/sld.h"

namespace ps {

// Default mode. Repeatedly takes the topmost horizontal text block with
// blockMark 1 under the root and grows a column from it (GrowColumnH),
// then the same for vertical blocks, rightmost first. Titles, pictures,
// tables, headers and footers stay where they are. False when a column
// cannot be inserted (memory or a full tree); the columns made so far stay.
// The column checks go through a position index of the lines (the
// checker's answers, see union.cpp); on trees of a shape it does not
// cover, the checker walks. The first block of each column comes from a
// list sorted once by the finders' key (see union.cpp). scanBudget: the index's bands'
// (RectBands::kScanBudget, or 0 in tests for its k-d trees from the first
// query on).
bool UnionBlocksIntoColumns(SLD& sld, int64_t scanBudget = RectBands::kScanBudget);

// The same with every check a walk of the tree: the reference the index
// is tested against.
bool UnionBlocksIntoColumnsByWalks(SLD& sld);

// Keep-input-regions mode. Takes the root elements in input-region order
// (TBfinder) and starts a column at each: blocks and titles grow it with
// GrowColumnInOrder*, a picture or table gets a horizontal column of its
// own and placedMark 1. Columns are numbered 0, 1, ... in columnOrder.
// False when a column cannot be inserted. The next element comes from a
// list of the elements sorted once by TBfinder's key (see union.cpp).
bool UnionBlocksInOrder(SLD& sld);

// The same with every next element found by TBfinder's walk: the
// reference the list is tested against.
bool UnionBlocksInOrderByWalks(SLD& sld);

// Makes a column from block s and takes in, pass after pass over the root's
// children, every text block of the same orientation that lies wholly
// below (vertical: wholly left of) the column, has nothing standing between
// it and the column (H/VColumnUnionChecker) and passes the row rule; a pass
// that joins nothing ends it. False only when the column cannot be
// inserted.
bool GrowColumnH(SLD& sld, NodeIndex s);
bool GrowColumnV(SLD& sld, NodeIndex s);

// Makes column number k from block or title s (which keeps its type) and
// takes in the root children that follow s, in order: other nodes are
// passed over; a block or title of the other orientation ends the column;
// a block or title not wholly below (left of) the column ends it, while
// pictures and tables join in any position; something standing between
// ends it; a title is retyped as a text block and joins, a text block that
// fails the row rule is passed over. Joining pictures and tables keep
// their placedMark. False only when the column cannot be inserted.
bool GrowColumnInOrderH(SLD& sld, NodeIndex s, uint16_t k);
bool GrowColumnInOrderV(SLD& sld, NodeIndex s, uint16_t k);

// Whether a column and a candidate may be united: false when a line of a
// node of this orientation other than the column and the candidate
// overlaps the union of their rectangles while overlapping neither of
// them. Lines of titles, pictures, tables, headers, footers and nodes of
// the other orientation never count.
class ColumnUnionChecker : public JTreeClient {
 public:
  bool Check(const SLD& sld, NodeIndex column, NodeIndex candidate);
  WalkResult PreVisit(NodeIndex n) override;

 protected:
  ColumnUnionChecker(uint16_t columnType, uint16_t blockType, uint16_t lineType)
      : columnType_(columnType), blockType_(blockType), lineType_(lineType) {}

 private:
  const uint16_t columnType_;
  const uint16_t blockType_;
  const uint16_t lineType_;
  const SLD* sld_ = nullptr;
  NodeIndex column_ = kNoNode;
  NodeIndex candidate_ = kNoNode;
  bool clear_ = true;
  Rect union_{0, 0, 0, 0};
  Rect columnRect_{0, 0, 0, 0};
  Rect candidateRect_{0, 0, 0, 0};
};

class HColumnUnionChecker : public ColumnUnionChecker {
 public:
  HColumnUnionChecker() : ColumnUnionChecker(kSldHColumn, kSldHTextBlock, kSldHLine) {}
};

class VColumnUnionChecker : public ColumnUnionChecker {
 public:
  VColumnUnionChecker() : ColumnUnionChecker(kSldVColumn, kSldVTextBlock, kSldVLine) {}
};

// Finds the element with the smallest input region number outside
// columns, headers and footers: a text block or title whose blockMark is
// mark, or a picture or table whose placedMark is not mark. Of equal
// numbers the first visited wins; kNoNode when there is none.
class TBfinder : public JTreeClient {
 public:
  NodeIndex FindFirstElement(const SLD& sld, uint16_t mark);
  WalkResult PreVisit(NodeIndex n) override;

 private:
  const SLD* sld_ = nullptr;
  NodeIndex result_ = kNoNode;
  uint16_t mark_ = 0;
  int32_t best_ = 0;
};

}  // namespace ps
