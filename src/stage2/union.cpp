#include "stage2/union.h"

#include <algorithm>
#include <climits>
#include <new>
#include <vector>

#include "stage2/block_finders.h"
#include "stage2/rect_bands.h"
#include "stage2/rect_tree.h"
#include "stage2/sorted_queue.h"
#include "trees/arith.h"

namespace ps {

namespace {

constexpr float kRowRatio = 0.1f;

// The two orientations differ in the codes and in the axis the column
// grows along; Lo/Hi give a rectangle's extent across the writing lines
// (horizontal: left/right, vertical: top/bottom), which the row rule
// compares.
struct HForm {
  static constexpr uint16_t kColumn = kSldHColumn;
  static constexpr uint16_t kBlock = kSldHTextBlock;
  static constexpr uint16_t kTitle = kSldHTitle;
  static constexpr uint16_t kOtherBlock = kSldVTextBlock;
  static constexpr uint16_t kOtherTitle = kSldVTitle;
  using Checker = HColumnUnionChecker;
  // Wholly below the column, touching allowed.
  static bool Follows(const Rect& n, const Rect& col) { return n.top >= col.bottom; }
  static int32_t Lo(const Rect& r) { return r.left; }
  static int32_t Hi(const Rect& r) { return r.right; }
};
struct VForm {
  static constexpr uint16_t kColumn = kSldVColumn;
  static constexpr uint16_t kBlock = kSldVTextBlock;
  static constexpr uint16_t kTitle = kSldVTitle;
  static constexpr uint16_t kOtherBlock = kSldHTextBlock;
  static constexpr uint16_t kOtherTitle = kSldHTitle;
  using Checker = VColumnUnionChecker;
  // Wholly left of the column, touching allowed.
  static bool Follows(const Rect& n, const Rect& col) { return n.right <= col.left; }
  static int32_t Lo(const Rect& r) { return r.top; }
  static int32_t Hi(const Rect& r) { return r.bottom; }
};

// Whether text block n may share column payload p by the rows the two
// belong to. Both in rows: same row size, like extent and like far edge.
// Only the column in a row: n must not stick out of it by more than a
// tenth of the column's extent. Only n in a row: the column must not stick
// out of n by more than a tenth of n's extent, and the column takes n's
// row when n passes. Neither: no rule. The tenth is formed in single
// precision and compared with the integer difference converted to single.
template <typename F>
bool PassesRowRule(SldNode& p, const SldNode& n) {
  const uint16_t cc = p.column.rowSize;
  const uint16_t nc = n.block.rowSize;
  const int32_t pExtent = WSub(F::Hi(p.rect), F::Lo(p.rect));
  const int32_t nExtent = WSub(F::Hi(n.rect), F::Lo(n.rect));
  if (cc != 0 && nc != 0) {
    return cc == nc && IsNear(pExtent, nExtent, kRowRatio) &&
           IsNear(F::Hi(p.rect), F::Hi(n.rect), kRowRatio);
  }
  if (cc != 0) {
    const float t = kRowRatio * static_cast<float>(pExtent);
    return static_cast<float>(WSub(F::Hi(n.rect), F::Hi(p.rect))) <= t &&
           static_cast<float>(WSub(F::Lo(p.rect), F::Lo(n.rect))) <= t;
  }
  if (nc != 0) {
    const float t = kRowRatio * static_cast<float>(nExtent);
    if (!(static_cast<float>(WSub(F::Hi(p.rect), F::Hi(n.rect))) <= t &&
          static_cast<float>(WSub(F::Lo(n.rect), F::Lo(p.rect))) <= t)) {
      return false;
    }
    p.column.rowSize = n.block.rowSize;
    p.column.rowFirstCentre = n.block.rowFirstCentre;
    p.column.rowLastCentre = n.block.rowLastCentre;
    return true;
  }
  return true;
}

void Join(SldTree& t, SldNode& p, NodeIndex col, NodeIndex n, const Rect& nRect) {
  UnionRect(p.rect, p.rect, nRect);
  t.MoveToLastChild(n, col);
  t.SetPayload(p, col);
}

// The lines ColumnUnionChecker looks at while UnionBlocksIntoColumns runs,
// by position. There the checker's walk reaches the lines of the
// orientation's root-level blocks, those joined into its columns included:
// a fixed set, as joining only moves a block under a column. It passes
// over the column's and the candidate's subtrees, and of the rest a line
// counts when it overlaps the union of the two rectangles and neither of
// them. Clear asks exactly that of the lines near the union, and only of
// those reaching into the union outside both rectangles (a line
// overlapping the union but neither of them must), or of a k-d tree of
// the lines (RectTree) that offers only the lines sought: the answer does
// not depend on the order the lines are met in.
class ColumnLineIndex {
 public:
  // False when the tree is not of the shape this covers (a column
  // already, a nested block, a line straight under the root): the walk
  // runs then.
  bool Build(const SLD& sld, uint16_t columnType, uint16_t blockType, uint16_t lineType, int64_t scanBudget) {
    const SldTree& t = sld.nodes;
    // The blocks are numbered in root order; a line keeps its block's
    // number, and the node holding each block is kept by number, found
    // for Joined by a search of the blocks sorted by slot (a table over
    // every slot of the tree cost more to fill than all its uses).
    // A first pass checks the shape and counts, so that every list is
    // allocated once: grown line by line they cost more than the pass.
    size_t blocks = 0, lines = 0;
    for (NodeIndex b = t.FirstChild(0); t.IsValid(b); b = t.NextSibling(b)) {
      const uint16_t type = t.PayloadRef(b).type;
      if (type == columnType || type == lineType) return false;
      if (type != blockType) continue;
      ++blocks;
      for (NodeIndex l = t.FirstChild(b); t.IsValid(l); l = t.NextSibling(l)) {
        const uint16_t lt = t.PayloadRef(l).type;
        if (lt == columnType || lt == blockType) return false;
        if (lt == lineType) ++lines;
      }
    }
    blockAt_.reserve(blocks);
    top_.reserve(blocks);
    bySlot_.reserve(blocks);
    lineBlock_.reserve(lines);
    std::vector<Rect> rects;
    rects.reserve(lines);
    for (NodeIndex b = t.FirstChild(0); t.IsValid(b); b = t.NextSibling(b)) {
      const uint16_t type = t.PayloadRef(b).type;
      if (type != blockType) continue;
      const int32_t k = static_cast<int32_t>(blockAt_.size());
      blockAt_.push_back(b);
      top_.push_back(b);
      bySlot_.push_back({b, k});
      for (NodeIndex l = t.FirstChild(b); t.IsValid(l); l = t.NextSibling(l)) {
        if (t.PayloadRef(l).type != lineType) continue;
        rects.push_back(t.PayloadRef(l).rect);
        lineBlock_.push_back(k);
      }
    }
    std::sort(bySlot_.begin(), bySlot_.end());
    transpose_ = lineType == kSldVLine;
    if (transpose_) {
      // Vertical lines are tall and stand side by side: in horizontal
      // bands they would all share the same few, and a strip below a
      // column would offer every line of it. Clear asks the same set with
      // x and y exchanged (overlap does not change under the exchange).
      std::vector<Rect> across(rects.size());
      for (size_t i = 0; i < rects.size(); ++i) across[i] = Exchanged(rects[i]);
      acrossBands_.Build(std::move(across), scanBudget);
    }
    tree_.Reserve(rects.size());
    treeBuilt_ = false;
    bands_.Build(std::move(rects), scanBudget);  // kept there, read back by Rects()
    return true;
  }

  // ColumnUnionChecker::Check(sld, column, candidate).
  bool Clear(const SLD& sld, NodeIndex column, NodeIndex candidate) const {
    const Rect c = sld.nodes.PayloadRef(column).rect;
    const Rect n = sld.nodes.PayloadRef(candidate).rect;
    Rect u;
    UnionRect(u, c, n);
    auto mayStand = [&](int32_t i) {
      const int32_t k = lineBlock_[i];
      return blockAt_[k] != candidate && top_[k] != column;
    };
    // The bands offer the lines near the union outside both rectangles,
    // and every line reaching into either is offered and refused; past
    // the bands' budget (lines overlapping one another by the thousand),
    // the k-d tree, which offers only lines overlapping u and neither
    // rectangle, made then and asked from then on.
    auto obstacle = [&](int32_t i) {
      return mayStand(i) && !Overlaps(bands_.Rects()[i], c) && !Overlaps(bands_.Rects()[i], n);
    };
    // The line that stood in the way last time is tried first, as the
    // queries would test it: the candidates of one column mostly meet the
    // same one.
    if (hit_ >= 0 && Overlaps(bands_.Rects()[hit_], u) && obstacle(hit_)) return false;
    auto noted = [&](int32_t i) { return obstacle(i) ? (hit_ = i, true) : false; };
    if (!treeBuilt_) {
      int64_t work = 0;
      const bool blocked = transpose_ ? acrossBands_.AnyAround(Exchanged(u), Exchanged(c), Exchanged(n), noted, &work)
                                      : bands_.AnyAround(u, c, n, noted, &work);
      if (work <= bands_.ScanBudget()) return !blocked;
      tree_.Build(bands_.Rects());  // in the room Build reserved
      treeBuilt_ = true;
    }
    return !tree_.AnyMissingBoth(u, c, n, [&](int32_t i) { return mayStand(i) ? (hit_ = i, true) : false; });
  }

  // Block b has joined column (or started it). Only the root's blocks of
  // the orientation are kept: no read asks for another.
  void Joined(NodeIndex b, NodeIndex column) {
    const auto it = std::lower_bound(bySlot_.begin(), bySlot_.end(), std::pair<NodeIndex, int32_t>{b, INT32_MIN});
    if (it != bySlot_.end() && it->first == b) top_[static_cast<size_t>(it->second)] = column;
  }

  // The nearest line past the column (wholly below it, or wholly left of
  // it for vertical lines) across its extent, not in the column: such a
  // line o overlaps the union of the column and every candidate n lying
  // farther (n's top below o's top, or its right edge left of o's) and
  // overlaps neither the column nor, unless it is n's or meets n, the
  // candidate, so it blocks n. Set for the column's rectangle as it is.
  void FindBlocker(const SLD& sld, NodeIndex column) {
    blocker_ = -1;
    const Rect c = sld.nodes.PayloadRef(column).rect;
    if (IsRectEmpty(c)) return;
    auto past = [&](int32_t i) {
      if (top_[static_cast<size_t>(lineBlock_[i])] == column) return false;
      return transpose_ ? bands_.Rects()[i].right <= c.left : bands_.Rects()[i].top >= c.bottom;
    };
    int32_t e = -1;
    if (transpose_) {
      bands_.RightmostRight(Rect{INT32_MIN, c.top, c.left, c.bottom}, past, e);
    } else {
      bands_.TopmostTop(Rect{c.left, c.bottom, c.right, INT32_MAX}, past, e);
    }
    blocker_ = e;
  }

  // True when the blocker found last stands between the column and
  // candidate n, so that Clear(sld, column, n) is false.
  bool Blocked(const SLD& sld, NodeIndex n) const {
    if (blocker_ < 0) return false;
    const Rect& o = bands_.Rects()[blocker_];
    const Rect& r = sld.nodes.PayloadRef(n).rect;
    if (IsRectEmpty(r) || blockAt_[static_cast<size_t>(lineBlock_[blocker_])] == n || Overlaps(o, r)) return false;
    return transpose_ ? r.right < o.right : r.top > o.top;
  }

 private:
  static Rect Exchanged(const Rect& r) { return Rect{r.top, r.left, r.bottom, r.right}; }

  bool transpose_ = false;            // vertical lines
  int32_t blocker_ = -1;              // FindBlocker's line, or -1
  std::vector<NodeIndex> blockAt_;    // block k: its slot
  std::vector<NodeIndex> top_;        // block k: the root-level node holding it
  std::vector<std::pair<NodeIndex, int32_t>> bySlot_;  // (slot, k) of every block, by slot
  std::vector<int32_t> lineBlock_;    // entry i: the number of the block holding line i
  RectBands bands_;                   // entry i: line i
  RectBands acrossBands_;             // vertical lines only: bands_ with x and y exchanged
  mutable RectTree tree_;             // for Clear past kOfferBudget, made at the first such
  mutable bool treeBuilt_ = false;
  mutable int32_t hit_ = -1;          // the line that answered Clear last, or -1
};

// HTBfinder's and VTBfinder's answers (mark 1) while
// UnionBlocksIntoColumns runs, without their walks. The walk returns, of
// the blocks of the orientation it meets with mark 1, the first with the
// least key (top; for vertical blocks the right edge, negated, above 0).
// During the pass blocks only drop out, into a column at the root's end
// (where the walk does not look); no key or mark changes. So the answer is
// always the first block still met of the list made at the start, sorted
// by key with ties in walk order, and the list is read once.
struct FirstBlockRule {
  bool vertical = false;

  // What OrientedTBfinder::PreVisit does with a node: a block it may
  // choose (mark 1 and a key it can take: a top below INT32_MAX, a right
  // edge above 0), one it passes over, or one it enters.
  WalkRole Role(const SldNode& p) const {
    switch (p.type) {
      case kSldHTextBlock:
        return !vertical && p.block.blockMark == 1 && p.rect.top < INT32_MAX ? WalkRole::kElement : WalkRole::kPassed;
      case kSldVTextBlock:
        return vertical && p.block.blockMark == 1 && p.rect.right > 0 ? WalkRole::kElement : WalkRole::kPassed;
      case kSldHTitle: case kSldVTitle: case kSldHColumn: case kSldVColumn:
      case kSldPicture: case kSldTable: case kSldHeader: case kSldFooter:
        return WalkRole::kPassed;
      default:
        return WalkRole::kEntered;
    }
  }
  int32_t Key(const SldNode& p) const { return vertical ? -p.rect.right : p.rect.top; }
};
using FirstBlockQueue = WalkQueue<FirstBlockRule>;

// The pass of GrowColumn over the root's children reads only the blocks
// of the orientation still at the root, in root order. While
// UnionBlocksIntoColumns runs the root changes only by GrowColumn: a
// column goes in at its end (never such a block) and blocks leave it for
// a column (their parent is then the column, never the root again). So
// the root's blocks listed once, in root order, and each pass dropping
// those gone, give every pass the blocks it would meet, in its order; the
// other root children (columns, titles, the other orientation: most of a
// large page's root once its columns are made) are not read again for
// every pass of every column.
template <typename F>
void ListRootBlocks(const SldTree& t, std::vector<NodeIndex>& blocks) {
  blocks.clear();
  if (!t.IsValid(0)) return;
  for (NodeIndex n = t.FirstChild(0); t.IsValid(n); n = t.NextSibling(n)) {
    if (t.PayloadRef(n).type == F::kBlock) blocks.push_back(n);
  }
}

template <typename F>
bool GrowColumn(SLD& sld, NodeIndex s, ColumnLineIndex* index = nullptr, std::vector<NodeIndex>* rootBlocks = nullptr) {
  SldTree& t = sld.nodes;
  SldNode p = t.GetPayload(s);
  p.type = F::kColumn;
  const NodeIndex col = t.AppendChild(p, 0);
  if (col == kNoNode) return false;
  t.MoveToLastChild(s, col);
  if (index != nullptr) {
    index->Joined(s, col);
    index->FindBlocker(sld, col);
  }

  // One candidate: true when it joins the column.
  auto tryJoin = [&](NodeIndex n, const SldNode& q) {
    if (!F::Follows(q.rect, p.rect)) return false;
    if (index != nullptr) {
      if (index->Blocked(sld, n) || !index->Clear(sld, col, n)) return false;
    } else {
      typename F::Checker checker;
      if (!checker.Check(sld, col, n)) return false;
    }
    if (!PassesRowRule<F>(p, q)) return false;
    Join(t, p, col, n, q.rect);
    if (index != nullptr) {
      index->Joined(n, col);
      index->FindBlocker(sld, col);
    }
    return true;
  };

  bool joined = true;
  if (rootBlocks != nullptr) {
    std::vector<NodeIndex>& list = *rootBlocks;
    while (joined) {
      joined = false;
      size_t kept = 0;
      for (size_t i = 0; i < list.size(); ++i) {
        const NodeIndex n = list[i];
        if (t.Parent(n) != 0) continue;  // joined a column
        if (tryJoin(n, t.PayloadRef(n))) {
          joined = true;
          continue;
        }
        list[kept++] = n;
      }
      list.resize(kept);
    }
    return true;
  }
  while (joined) {
    joined = false;
    NodeIndex next = kNoNode;
    for (NodeIndex n = t.FirstChild(0); t.IsValid(n); n = next) {
      next = t.NextSibling(n);
      // Read in place: nothing is inserted during the pass, so the slot
      // stays put (a copy of every root child, each pass, was most of
      // the pass's cost on pages of thousands of blocks).
      const SldNode& q = t.PayloadRef(n);
      if (q.type != F::kBlock) continue;
      if (tryJoin(n, q)) joined = true;
    }
  }
  return true;
}

template <typename F>
bool GrowColumnInOrder(SLD& sld, NodeIndex s, uint16_t k) {
  SldTree& t = sld.nodes;
  NodeIndex next = t.NextSibling(s);
  SldNode p = t.GetPayload(s);
  p.type = F::kColumn;
  p.column.columnOrder = k;
  const NodeIndex col = t.AppendChild(p, 0);
  if (col == kNoNode) return false;
  t.MoveToLastChild(s, col);

  for (NodeIndex n = next; n != kNoNode; n = next) {
    next = t.NextSibling(n);
    const SldNode q = t.GetPayload(n);
    if (q.type == F::kOtherBlock || q.type == F::kOtherTitle) return true;
    const bool object = q.type == kSldPicture || q.type == kSldTable;
    if (!(q.type == F::kBlock || q.type == F::kTitle || object)) continue;
    if (!object && !F::Follows(q.rect, p.rect)) return true;
    typename F::Checker checker;
    if (!checker.Check(sld, col, n)) return true;
    if (q.type == F::kTitle) {
      t.PayloadRef(n).type = F::kBlock;
    } else if (q.type == F::kBlock && !PassesRowRule<F>(p, q)) {
      continue;
    }
    Join(t, p, col, n, q.rect);
  }
  return true;
}

}  // namespace

bool ColumnUnionChecker::Check(const SLD& sld, NodeIndex column, NodeIndex candidate) {
  sld_ = &sld;
  column_ = column;
  candidate_ = candidate;
  columnRect_ = sld.nodes.PayloadRef(column).rect;
  candidateRect_ = sld.nodes.PayloadRef(candidate).rect;
  UnionRect(union_, columnRect_, candidateRect_);
  clear_ = true;
  sld.nodes.Walk(0, *this);
  return clear_;
}

WalkResult ColumnUnionChecker::PreVisit(NodeIndex n) {
  const SldNode& p = sld_->nodes.PayloadRef(n);
  if (p.type == kSldRoot) return kWalkContinue;
  if (p.type == columnType_) return n == column_ ? kWalkSkipChildren : kWalkContinue;
  if (p.type == blockType_) return n == candidate_ ? kWalkSkipChildren : kWalkContinue;
  if (p.type == lineType_) {
    Rect overlap;
    if (IntersectRect(overlap, p.rect, union_) && !IntersectRect(overlap, p.rect, columnRect_) &&
        !IntersectRect(overlap, p.rect, candidateRect_)) {
      clear_ = false;
      return kWalkStop;
    }
    return kWalkSkipChildren;
  }
  return kWalkSkipChildren;
}

namespace {

// TBfinder's answers while UnionBlocksInOrder runs, without its walk. The
// walk returns, of the elements it meets (blocks and titles of the mark,
// pictures and tables not yet placed, outside columns, headers and
// footers), the first with the least regionNumber. During the pass the
// elements only drop out: each answer, and the siblings that join its
// column, move under a new column at the root's end (where the walk no
// longer looks), and a placed picture or table takes the mark. Nothing
// else moves and no key changes, so the walk's answer is always the first
// element still met of the list made at the start, sorted by key with
// ties in walk order; one that has dropped out stays out, so the list is
// read once from front to back.
struct ElementRule {
  uint16_t mark = 0;

  // What TBfinder::PreVisit does with a node.
  WalkRole Role(const SldNode& p) const {
    switch (p.type) {
      case kSldHTitle: case kSldVTitle: case kSldHTextBlock: case kSldVTextBlock:
        return p.block.blockMark == mark ? WalkRole::kElement : WalkRole::kPassed;
      case kSldPicture: case kSldTable:
        return p.obj.placedMark == mark ? WalkRole::kPassed : WalkRole::kElement;
      case kSldHColumn: case kSldVColumn: case kSldHeader: case kSldFooter:
        return WalkRole::kPassed;
      default:
        return WalkRole::kEntered;
    }
  }
  static int32_t Key(const SldNode& p) {
    return p.type == kSldPicture || p.type == kSldTable ? p.obj.regionNumber : p.block.regionNumber;
  }
};
using ElementQueue = WalkQueue<ElementRule>;

}  // namespace

NodeIndex TBfinder::FindFirstElement(const SLD& sld, uint16_t mark) {
  sld_ = &sld;
  result_ = kNoNode;
  mark_ = mark;
  best_ = INT32_MAX;
  sld.nodes.Walk(0, *this);
  return result_;
}

WalkResult TBfinder::PreVisit(NodeIndex n) {
  const SldNode& p = sld_->nodes.PayloadRef(n);
  int32_t key;
  switch (p.type) {
    case kSldHTitle: case kSldVTitle: case kSldHTextBlock: case kSldVTextBlock:
      if (p.block.blockMark != mark_) return kWalkSkipChildren;
      key = p.block.regionNumber;
      break;
    case kSldPicture: case kSldTable:
      if (p.obj.placedMark == mark_) return kWalkSkipChildren;
      key = p.obj.regionNumber;
      break;
    case kSldHColumn: case kSldVColumn: case kSldHeader: case kSldFooter:
      return kWalkSkipChildren;
    default:
      return kWalkContinue;
  }
  if (key < best_) {
    best_ = key;
    result_ = n;
  }
  return kWalkSkipChildren;
}

bool GrowColumnH(SLD& sld, NodeIndex s) { return GrowColumn<HForm>(sld, s); }
bool GrowColumnV(SLD& sld, NodeIndex s) { return GrowColumn<VForm>(sld, s); }
bool GrowColumnInOrderH(SLD& sld, NodeIndex s, uint16_t k) { return GrowColumnInOrder<HForm>(sld, s, k); }
bool GrowColumnInOrderV(SLD& sld, NodeIndex s, uint16_t k) { return GrowColumnInOrder<VForm>(sld, s, k); }

namespace {

// One orientation's columns, each grown from the first block left: from
// the sorted list, or on a failed allocation from the finder's walk.
template <typename F>
bool UniteColumns(SLD& sld, FirstBlockQueue& first, ColumnLineIndex& index) {
  constexpr bool vertical = F::kBlock == kSldVTextBlock;
  bool listed = false;
  try {
    listed = first.Build(sld.nodes, FirstBlockRule{vertical});
  } catch (const std::bad_alloc&) {
    listed = false;
  }
  auto next = [&] {
    if (listed) return first.Next();
    return vertical ? VTBfinder::FindFirstBlock(sld, 1) : HTBfinder::FindFirstBlock(sld, 1);
  };
  std::vector<NodeIndex> rootBlocks;
  bool roots = true;
  try {
    ListRootBlocks<F>(sld.nodes, rootBlocks);
  } catch (const std::bad_alloc&) {
    roots = false;  // the passes then read the root's children
  }
  for (NodeIndex s = next(); s != kNoNode; s = next()) {
    if (!GrowColumn<F>(sld, s, &index, roots ? &rootBlocks : nullptr)) return false;
  }
  return true;
}

}  // namespace

bool UnionBlocksIntoColumns(SLD& sld, int64_t scanBudget) {
  ColumnLineIndex h, v;
  bool indexed = false;
  try {
    indexed = h.Build(sld, kSldHColumn, kSldHTextBlock, kSldHLine, scanBudget) &&
              v.Build(sld, kSldVColumn, kSldVTextBlock, kSldVLine, scanBudget);
  } catch (const std::bad_alloc&) {
    indexed = false;  // the walks need no memory of their own
  }
  if (!indexed) return UnionBlocksIntoColumnsByWalks(sld);
  FirstBlockQueue first;
  return UniteColumns<HForm>(sld, first, h) && UniteColumns<VForm>(sld, first, v);
}

bool UnionBlocksIntoColumnsByWalks(SLD& sld) {
  for (NodeIndex s = HTBfinder::FindFirstBlock(sld, 1); s != kNoNode; s = HTBfinder::FindFirstBlock(sld, 1)) {
    if (!GrowColumnH(sld, s)) return false;
  }
  for (NodeIndex s = VTBfinder::FindFirstBlock(sld, 1); s != kNoNode; s = VTBfinder::FindFirstBlock(sld, 1)) {
    if (!GrowColumnV(sld, s)) return false;
  }
  return true;
}

namespace {

template <typename Next>
bool UnionInOrder(SLD& sld, Next next) {
  SldTree& t = sld.nodes;
  uint16_t k = 0;
  for (NodeIndex e = next(); e != kNoNode; e = next(), k = Lo16(k + 1)) {
    const uint16_t type = t.PayloadRef(e).type;
    if (type == kSldHTextBlock || type == kSldHTitle) {
      if (!GrowColumnInOrderH(sld, e, k)) return false;
    } else if (type == kSldVTextBlock || type == kSldVTitle) {
      if (!GrowColumnInOrderV(sld, e, k)) return false;
    } else {
      SldNode p = t.GetPayload(e);
      p.type = kSldHColumn;
      p.column.columnOrder = k;
      const NodeIndex col = t.AppendChild(p, 0);
      if (col == kNoNode) return false;
      t.MoveToLastChild(e, col);
      SldNode q = t.GetPayload(e);
      q.obj.placedMark = 1;
      t.SetPayload(q, e);
    }
  }
  return true;
}

}  // namespace

bool UnionBlocksInOrder(SLD& sld) {
  ElementQueue queue;
  bool listed = false;
  try {
    listed = queue.Build(sld.nodes, ElementRule{1});
  } catch (const std::bad_alloc&) {
    listed = false;  // the walks need no memory of their own
  }
  if (!listed) return UnionBlocksInOrderByWalks(sld);
  return UnionInOrder(sld, [&] { return queue.Next(); });
}

bool UnionBlocksInOrderByWalks(SLD& sld) {
  TBfinder finder;
  return UnionInOrder(sld, [&] { return finder.FindFirstElement(sld, 1); });
}

}  // namespace ps
