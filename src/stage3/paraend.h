// Paragraph-end marking.
//
// Cuts the text of each column set into paragraphs by comparing every line
// with the next one (position inside its column, spacing, block character
// size) and marks each line that ends a paragraph by appending a
// carriage-return character (code 13) as its last child. The tree's shape
// is otherwise left alone; lines outside column sets are not cut.
#pragma once

#include <cstdint>

#include "stage3/column_walk.h"
#include "trees/sld.h"

namespace ps {

// Relation codes: start letter in the high byte, end letter in the low
// byte. c = same position, l = the second line's edge lies before the
// first's (left, or up in vertical writing), r = after it.
enum LineRelation : uint16_t {
  kRelCC = 0x6363,
  kRelCL = 0x636C,
  kRelCR = 0x6372,
  kRelLC = 0x6C63,
  kRelLL = 0x6C6C,
  kRelLR = 0x6C72,
  kRelRC = 0x7263,
  kRelRL = 0x726C,
  kRelRR = 0x7272,
};

// Cuts one column set. The orientation lives in LinesClose and Relation;
// everything else is shared. Objects live on the stack for one set.
class ColumnSetCutter {
 public:
  // Marks the end line of every paragraph of `set`, its last line
  // included, exactly once. A set without lines is left alone. False when
  // an end mark cannot be appended (marks made before stay).
  bool Cut(NodeIndex set);

  // True when the centres of lines a and b (whole pixels) are less than
  // 2.5 mean line extents apart.
  virtual bool LinesClose(NodeIndex a, NodeIndex b) const = 0;
  // How line b's start and end lie against a's, each taken against its own
  // column; within 0.52 of a's block character size counts as the same
  // place. Always one of the nine LineRelation codes.
  virtual uint16_t Relation(NodeIndex a, NodeIndex b) const = 0;

  // IsNear of the block character sizes of a and b, 0.52; not symmetric.
  bool SameSizeBlocks(NodeIndex a, NodeIndex b) const;
  // The end of the paragraph holding the pair (a, b): a or b, or kNoNode
  // for the pairs cc, lc, rc, whose end needs a scan.
  NodeIndex DecidePair(NodeIndex a, NodeIndex b) const;
  // The same, with the relation it read left in `rel` when it returns
  // kNoNode, so that Cut picks the scan without reading it again.
  NodeIndex DecidePair(NodeIndex a, NodeIndex b, uint16_t& rel) const;
  // After a cc pair (first, cur): runs on over aligned lines. May return
  // `first` when the run ends in lc, ll or rc.
  NodeIndex ScanAligned(NodeIndex first, NodeIndex cur) const;
  // After an lc pair whose second line is cur.
  NodeIndex ScanIndented(NodeIndex cur) const;
  // After an rc pair: as ScanIndented, with the size test both ways.
  NodeIndex ScanHanging(NodeIndex cur) const;
  // Appends the end mark to `line`: a character of code 13 with no width
  // (height, vertical) at the far edge of the line's last child, or an
  // all-zero rectangle when the line has no children. False when the
  // insertion fails.
  bool AppendEndMark(NodeIndex line);
  // The set's next line after `after` (kNoNode: its first line). Within
  // one Cut the set's lines only get end marks, so the lines Find
  // returned are known to be met by the walk, and the last answer holds
  // when the same line is asked again (as Cut asks for the line after a
  // paragraph's end, which a scan has just asked).
  NodeIndex NextLine(NodeIndex after) const;

 protected:
  explicit ColumnSetCutter(SldTree& tree) : tree_(tree) {}
  ~ColumnSetCutter() = default;

  // Shared body of the two Relation forms: starts and ends of a and b
  // against their columns' origins, s the size from a's block.
  static uint16_t RelationOf(int32_t s, int32_t aS, int32_t aE, int32_t bS, int32_t bE);
  // Shared body of LinesClose on centres and extents.
  static bool CentresClose(uint16_t ca, uint16_t cb, int32_t extentA, int32_t extentB);
  // Character size of the line's block, whole pixels.
  int32_t BlockSizePixels(NodeIndex line) const;
  // The column holding the line (its grandparent).
  NodeIndex ColumnOf(NodeIndex line) const;

  SldTree& tree_;
  NodeIndex set_ = kNoNode;
  mutable NodeIndex askedAfter_ = kNoNode;  // the last NextLine question and its answer
  mutable NodeIndex answer_ = kNoNode;
  mutable bool asked_ = false;
};

// Horizontal column sets (type 6): extent height, start left, end right,
// origin the column's left.
class HColumnSetCutter final : public ColumnSetCutter {
 public:
  explicit HColumnSetCutter(SldTree& tree) : ColumnSetCutter(tree) {}
  bool LinesClose(NodeIndex a, NodeIndex b) const override;
  uint16_t Relation(NodeIndex a, NodeIndex b) const override;
};

// Vertical column sets (type 7): extent width, start top, end bottom,
// origin the column's top.
class VColumnSetCutter final : public ColumnSetCutter {
 public:
  explicit VColumnSetCutter(SldTree& tree) : ColumnSetCutter(tree) {}
  bool LinesClose(NodeIndex a, NodeIndex b) const override;
  uint16_t Relation(NodeIndex a, NodeIndex b) const override;
};

// Marks the paragraph ends of every column set, from the last listed set
// to the first. False when the set list or an end mark cannot be made.
bool CutColumnSets(SLD& sld);
// The same for the sets a ColumnSetLister listed.
bool CutColumnSets(SLD& sld, const IndexList& columnSets);

}  // namespace ps
