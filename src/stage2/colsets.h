// Column sets.
//
// After the block union every column stands directly under the root. Side-
// by-side columns of like extent are grouped into column sets: horizontal
// columns running left to right into a kSldHColumnSet, vertical columns
// running top to bottom into a kSldVColumnSet. Every column ends up in
// exactly one set; a set is appended as the root's last child when made.
#pragma once

#include <cstdint>

#include "trees/sld.h"

namespace ps {

// The search the three column finders share: walk the layout tree from
// the root and keep the column with the least key under a strict
// comparison, so ties go to the column visited first. Each finder's
// PreVisit decides what is entered and what a column's key is.
class FirstColumnFinder : public JTreeClient {
 public:
  // kNoNode when there is none.
  NodeIndex FindFirstColumn(const SldTree& sld);

 protected:
  // Takes column n when its key is below the least so far.
  void Offer(NodeIndex n, int32_t key) {
    if (key < least_) {
      least_ = key;
      result_ = n;
    }
  }
  // The H and V finders' step: a column of the orientation is offered by
  // its left (top) edge; columns of the other orientation and sets of this
  // one are not entered, nor are titles, pictures, tables, headers and
  // footers.
  WalkResult VisitOriented(NodeIndex n, bool vertical);
  const SldTree* sld_ = nullptr;

 private:
  int32_t least_ = INT32_MAX;
  NodeIndex result_ = kNoNode;
};

// Finds the leftmost horizontal column that is not yet in a set. Skips
// titles, pictures, tables, headers, footers, vertical columns and
// horizontal column sets with their subtrees.
class HColumnFinder : public FirstColumnFinder {
 public:
  WalkResult PreVisit(NodeIndex n) override;
};

// Vertical twin of HColumnFinder: the topmost vertical column not yet in
// a vertical set.
class VColumnFinder : public FirstColumnFinder {
 public:
  WalkResult PreVisit(NodeIndex n) override;
};

// Finds the column of either orientation with the smallest columnOrder
// that is not in any set (sets, titles, pictures, tables, headers and
// footers are not entered).
class CColumnFinder : public FirstColumnFinder {
 public:
  WalkResult PreVisit(NodeIndex n) override;
};

// Makes a column set from `column` (a copy of its payload, the set's type,
// its rect, meanColumnExtent = its extent along the run) and moves the
// column into it. Then passes over the root's children again and again,
// joining every column of the same orientation that lies wholly beyond the
// set (touching allowed), overlaps it across the run, has an extent within
// 10 % of the running mean and ends about one mean extent beyond the set,
// until a pass joins nothing. The running mean's numerator is taken
// modulo 2^16. Horizontal: type 8 columns, left to right; vertical: type 9
// columns, top to bottom. False only when the set cannot be inserted.
bool GroupColumns(SldTree& sld, NodeIndex column, bool vertical);

// Input-order form of GroupColumns: only the root children that follow
// `column` are looked at, in order; fitting columns of the same
// orientation join until the first one that does not fit or a column of
// the other orientation, which end the set. Nodes that are not columns
// are passed over. False only when the set cannot be inserted.
bool GroupColumnsInOrder(SldTree& sld, NodeIndex column, bool vertical);

// Groups every column into a set: horizontal ones from the leftmost on,
// then vertical ones from the topmost on. False when a set cannot be
// inserted (the sets made so far stay).
bool BuildColumnSets(SLD& sld);

// Keep-input-regions path: takes the columns by columnOrder and lets each
// set collect only the columns that follow it directly. False when a set
// cannot be inserted. The next column comes from a list sorted once by
// columnOrder (see colsets.cpp).
bool BuildOrderedColumnSets(SLD& sld);

// The same with every next column found by CColumnFinder's walk: the
// reference the list is tested against.
bool BuildOrderedColumnSetsByWalks(SLD& sld);

}  // namespace ps
