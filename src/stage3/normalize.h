// Line normalizers: even out line centres in text blocks and snap line
// starts and ends that lie close together in a column to their mean.
//
// Horizontal forms work on lefts and rights of lines in columns of type 8
// and text blocks of type 10; the vertical forms on tops and bottoms in
// columns of type 9 and blocks of type 11. Nothing here reports a
// failure; only sweeps over spans longer than 65536 allocate (see
// SweepHeads).
#pragma once

#include <cstdint>

#include "trees/sld.h"

namespace ps {

// Respaces line centres evenly within text blocks (titles are left alone).
void NormalizeLineSpace(SLD& sld);

// Snaps line ends within columns.
void NormalizeLineTails(SLD& sld);

// Snaps line starts within columns.
void NormalizeLineHeads(SLD& sld);

// Walks the tree once; every text block (10, 11) gets EvenOutCentres in its
// orientation, titles (4, 5) are skipped with their lines.
class LineSpaceNormalizer : public JTreeClient {
 public:
  explicit LineSpaceNormalizer(SldTree& tree) : tree_(tree) {}
  // The walk's preorder by the links, without a call per node through
  // JTree::Walk; RunByWalk is the walk itself, the reference of the tests.
  void Run();
  void RunByWalk() { tree_.Walk(0, *this); }
  WalkResult PreVisit(NodeIndex n) override;

 private:
  SldTree& tree_;
};

// Walks the tree once; every column (8, 9) gets AlignColumnHeads (heads)
// or AlignColumnTails in its orientation. Text blocks outside columns are
// not touched.
class LineEndNormalizer : public JTreeClient {
 public:
  LineEndNormalizer(SldTree& tree, bool heads) : tree_(tree), heads_(heads) {}
  // As LineSpaceNormalizer::Run and RunByWalk.
  void Run();
  void RunByWalk() { tree_.Walk(0, *this); }
  WalkResult PreVisit(NodeIndex n) override;

 private:
  SldTree& tree_;
  bool heads_;
};

// Rewrites the centres of the block's lines so that they keep their mean
// and follow one another at the block's average pitch (16-bit stores; the
// vertical pitch is taken signed, then as 16 bits). A block without lines
// is left unchanged. Line rectangles are not touched.
void EvenOutCentres(SldTree& tree, NodeIndex block, bool vertical);

// For each text block of the column's orientation, in order: marks the
// similar blocks and sweeps the marked ones (heads with kHeadMark, tails
// with kTailMark). Marks of earlier turns stay. A turn that would repeat
// the sweep before it (no mark changed, the same width) on a column whose
// span and swept positions lie in 0..65535 is skipped: there the second
// sweep changes nothing (see AlignColumn).
void AlignColumnHeads(SldTree& tree, NodeIndex column, bool vertical);
void AlignColumnTails(SldTree& tree, NodeIndex column, bool vertical);

// Sets blockMark to mark on every text block child (10, 11) of the column
// whose charSize is within 5% of size (IsNear, so size 0 marks nothing).
// Returns whether any block's mark changed.
bool MarkSimilarBlocks(SldTree& tree, NodeIndex column, uint16_t size, uint16_t mark);

// Sweeps windows of width max(s >> 1, 1) across the span of the marked
// blocks of the column's orientation (heads from the least start upwards,
// tails from the greatest end downwards) and snaps the marked blocks'
// lines in every window that holds a line. Windows holding no line are
// skipped and the sweep ends once a whole repeat of the 16-bit window
// positions has passed without a change; the result is that of stepping
// through every window. A span longer than 65536 uses a scratch index of
// the lines by position; when that cannot be allocated the sweep goes on
// without it, with the same result. Nothing happens without a marked
// block.
void SweepHeads(SldTree& tree, NodeIndex column, uint16_t s, bool vertical);
void SweepTails(SldTree& tree, NodeIndex column, uint16_t s, bool vertical);

// Integer mean of the line starts L with x <= L < x + w (ends R with
// x - w < R <= x) over the lines of the column's marked blocks of the
// given orientation; 0 when no line qualifies.
int32_t MeanHeadInWindow(const SldTree& tree, NodeIndex column, uint16_t x, uint16_t w, bool vertical);
int32_t MeanTailInWindow(const SldTree& tree, NodeIndex column, uint16_t x, uint16_t w, bool vertical);

// Moves to m the starts of the block's lines inside the window [x, x + w),
// and of lines past it whose first visible character ends at m + 2w or
// before (horizontally only when that character is not alphanumeric).
// Returns whether any line changed.
bool SnapHeads(SldTree& tree, NodeIndex block, uint16_t x, uint16_t w, uint16_t m, bool vertical);
// Mirror image for ends: window (x - w, x], and lines before it whose last
// visible character starts at m - 2w or later. Returns whether any changed.
bool SnapTails(SldTree& tree, NodeIndex block, uint16_t x, uint16_t w, uint16_t m, bool vertical);

// First (last) child character of the line whose rect right is not 0;
// kNoNode when there is none.
NodeIndex FirstVisibleChar(const SldTree& tree, NodeIndex line);
NodeIndex LastVisibleChar(const SldTree& tree, NodeIndex line);

}  // namespace ps
