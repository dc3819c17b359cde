#include "stage2/blocks.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstddef>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "stage2/line_index.h"
#include "stage2/lines.h"
#include "trees/arith.h"

namespace ps {

namespace {

// Growth: kGrowPitchRatio, kGrowSizeRatio, kLookAheadRatio
// (obstacle_walk.h).
// Merging: pitches, gap and sizes within 15 %; two single lines within
// half a character size of one size apart.
constexpr float kMergePitchRatio = 0.15f;
constexpr float kMergeSizeRatio = 0.15f;
constexpr float kSingleLineGapRatio = 0.5f;
// Spacing classification: a gap more than 1.15 × the other splits.
constexpr float kSpacingRatio = 1.15f;

bool IsVerticalType(uint16_t t) { return t >= kSldVTitle && t <= kSldVLine && (t & 1) != 0; }

// LastChild(n) and, by the same walk, ChildCount(n) in lines.
NodeIndex LastLine(const SldTree& t, NodeIndex n, uint16_t& lines) {
  NodeIndex c = t.FirstChild(n);
  lines = 0;
  if (!t.IsValid(c)) return kNoNode;
  lines = 1;
  for (NodeIndex x = t.NextSibling(c); t.IsValid(x); x = t.NextSibling(x)) {
    c = x;
    ++lines;
  }
  return c;
}

// ---- Growing: the next line for a block ---------------------------------

// What the growing and merging searches read off a block before they
// search: a copy of its payload, its last line, that line's centre and the
// block's line pitch (16 bits).
struct BlockEnd {
  SldNode block{};
  NodeIndex lastLine = kNoNode;
  uint16_t lastCentre = 0;
  uint16_t pitch = 0;

  // False when the block has no line.
  bool Read(const SLD& sld, NodeIndex b) {
    block = sld.nodes.GetPayload(b);
    uint16_t lines = 0;
    lastLine = LastLine(sld.nodes, b, lines);
    if (lastLine == kNoNode) return false;
    lastCentre = sld.nodes.PayloadRef(lastLine).line.centre;
    pitch = Lo16(BlockLinePitchOf(sld, b, lines, lastLine));
    return true;
  }
};

// NextHXLtoHTBfinder / NextVXLtoVTBfinder, one class with the orientation
// taken from the block.
class NextXLtoTBfinder final : public JTreeClient {
 public:
  NextXLtoTBfinder(const XOD& xod, const SLD& sld, NodeIndex block)
      : xod_(xod), sld_(sld), block_(block), vertical_(sld.nodes.PayloadRef(block).type == kSldVTextBlock) {}

  NodeIndex Find() {
    result_ = kNoNode;
    if (!end_.Read(sld_, block_)) return kNoNode;
    xod_.nodes.Walk(0, *this);
    return result_;
  }

  WalkResult PreVisit(NodeIndex n) override {
    const XodTree& t = xod_.nodes;
    const Xnode& x = t.PayloadRef(n);
    const uint16_t ownRegion = vertical_ ? kXVTextRegion : kXHTextRegion;
    const uint16_t ownLine = vertical_ ? kXVLine : kXHLine;
    const Rect& b = end_.block.rect;

    if (x.type == kXPage) return kWalkContinue;
    if (x.type == ownRegion) {
      return MayHoldFollowingLine(t, x, b, result_, vertical_) ? kWalkContinue : kWalkSkipChildren;
    }
    if (x.type != ownLine) return kWalkSkipChildren;

    const int32_t g = vertical_ ? static_cast<int32_t>(end_.lastCentre) - x.line.centre
                                : static_cast<int32_t>(x.line.centre) - end_.lastCentre;
    if (!MayFollow(t, x, b, result_, vertical_)) return kWalkSkipChildren;
    if (!IsNear(g, end_.pitch, kGrowPitchRatio)) return kWalkSkipChildren;
    if (!IsNear(x.line.charSize, end_.block.block.charSize, kGrowSizeRatio)) return kWalkSkipChildren;
    if (!NextXLtoTBcheckerXOD::Check(xod_, sld_, n, block_)) return kWalkSkipChildren;
    if (!NextXLtoTBcheckerSLD::Check(xod_, sld_, n, block_)) return kWalkSkipChildren;
    // Look-ahead: a line much closer to its own follower starts a block
    // of its own.
    const NodeIndex next = NextXLtoXLfinder::FindNextLine(xod_, sld_, n, vertical_);
    if (next != kNoNode) {
      const uint16_t nc = t.PayloadRef(next).line.centre;
      const int32_t g2 = vertical_ ? static_cast<int32_t>(x.line.centre) - nc
                                   : static_cast<int32_t>(nc) - x.line.centre;
      if (kLookAheadRatio * static_cast<float>(g) > static_cast<float>(g2)) return kWalkSkipChildren;
    }
    result_ = n;
    return kWalkContinue;
  }

 private:
  const XOD& xod_;
  const SLD& sld_;
  NodeIndex block_;
  NodeIndex result_ = kNoNode;
  BlockEnd end_;
  bool vertical_;
};

// ---- Merging: the block that continues another --------------------------

// The merge rule past the position tests, shared by the walk and the
// index: with strict, s's last line and c's first line overlap across the
// reading direction; c overlaps s across it (edges count); pitch and gap
// match (15 %; two single lines: a gap within half a character size); and
// so does charSize (15 %). c has a line; linePitch() gives its 16-bit line
// pitch, asked only once the overlaps pass.
template <typename LinePitch>
inline bool MayContinue(const SldTree& t, const BlockEnd& s, NodeIndex c, LinePitch linePitch, bool strict, bool vertical) {
  const SldNode& ll = t.PayloadRef(s.lastLine);
  const SldNode& nb = t.PayloadRef(c);
  const SldNode& fl = t.PayloadRef(t.FirstChild(c));
  const Rect& sr = s.block.rect;
  const Rect& cr = nb.rect;
  if (strict) {
    const bool across = !vertical ? (ll.rect.right >= fl.rect.left && ll.rect.left <= fl.rect.right)
                                  : (ll.rect.bottom >= fl.rect.top && ll.rect.top <= fl.rect.bottom);
    if (!across) return false;
  }
  const bool overlap = !vertical ? (cr.right >= sr.left && cr.left <= sr.right)
                                 : (cr.bottom >= sr.top && cr.top <= sr.bottom);
  if (!overlap) return false;
  const uint16_t np = linePitch();
  const uint16_t last = s.lastCentre, pitch = s.pitch;
  const int32_t g = !vertical ? static_cast<int32_t>(fl.line.centre) - last
                              : static_cast<int32_t>(last) - fl.line.centre;
  if (pitch != 0) {
    if (np != 0 && !IsNear(np, pitch, kMergePitchRatio)) return false;
    if (!IsNear(g, pitch, kMergePitchRatio)) return false;
  } else if (np != 0) {
    if (!IsNear(g, np, kMergePitchRatio)) return false;
  } else {
    if (!IsNear(g, s.block.block.charSize, kSingleLineGapRatio)) return false;
  }
  return IsNear(nb.block.charSize, s.block.block.charSize, kMergeSizeRatio);
}

// NextSHTBtoCHTBfinder / NextSVTBtoCVTBfinder, one class with the
// orientation taken from the S block.
class NextSTBtoCTBfinder final : public JTreeClient {
 public:
  NextSTBtoCTBfinder(const SLD& sld, NodeIndex s, bool strict) : sld_(sld), s_(s), strict_(strict ? 1 : 0) {}

  NodeIndex Find() {
    result_ = kNoNode;
    if (!end_.Read(sld_, s_)) return kNoNode;
    vertical_ = end_.block.type == kSldVTextBlock;
    sld_.nodes.Walk(0, *this);
    return result_;
  }

  WalkResult PreVisit(NodeIndex n) override {
    const SldTree& t = sld_.nodes;
    const SldNode& nb = t.PayloadRef(n);
    if (nb.type == kSldRoot) return kWalkContinue;
    if (nb.type != end_.block.type) return kWalkSkipChildren;

    const Rect& s = end_.block.rect;
    const Rect& c = nb.rect;
    const bool found = result_ != kNoNode;
    if (nb.block.blockMark != 0) return kWalkSkipChildren;
    if (!vertical_) {
      if (!(c.top >= s.bottom)) return kWalkSkipChildren;
      if (found && !(c.top <= t.PayloadRef(result_).rect.top)) return kWalkSkipChildren;
    } else {
      if (!(c.right <= s.left)) return kWalkSkipChildren;
      if (found && !(c.right >= t.PayloadRef(result_).rect.right)) return kWalkSkipChildren;
    }
    if (!t.IsValid(t.FirstChild(n))) return kWalkSkipChildren;  // a block without lines continues nothing
    auto linePitch = [&] { return Lo16(BlockLinePitch(sld_, n)); };
    if (!MayContinue(t, end_, n, linePitch, strict_ != 0, vertical_)) return kWalkSkipChildren;
    result_ = n;
    return kWalkContinue;
  }

 private:
  const SLD& sld_;
  NodeIndex s_;
  uint8_t strict_;
  NodeIndex result_ = kNoNode;
  BlockEnd end_;
  bool vertical_ = false;
};

}  // namespace

// ---- Building ------------------------------------------------------------

namespace {

// RefreshBlock's values over a block's lines, line by line in order: a
// block growing at its end adds each new line to them instead of summing
// all its lines again (the same operations in the same order).
struct LineSums {
  uint16_t samples = 0;
  int32_t weighted = 0;
  Rect box{0, 0, 0, 0};

  void Add(const SldNode& l) {
    samples = Lo16(samples + l.line.sizeSamples);
    weighted = WAdd(weighted, WMul(l.line.charSize, l.line.sizeSamples));
    UnionRect(box, box, l.rect);
  }
  void Store(SldNode& block) const {
    block.block.sizeSamples = samples;
    if (samples != 0) block.block.charSize = Lo16(weighted / static_cast<int32_t>(samples));
    block.rect = box;
  }
};

LineSums SumLines(const SldTree& t, NodeIndex block) {
  LineSums s;
  for (NodeIndex c = t.FirstChild(block); t.IsValid(c); c = t.NextSibling(c)) s.Add(t.PayloadRef(c));
  return s;
}

bool MoveLineInto(XOD& xod, SLD& sld, NodeIndex x, const SldNode& line, NodeIndex block, bool atFront);

// TransferLine for a block whose last line and line sums the caller
// keeps: the line goes in as AppendChild would put it, without finding
// the block's last line.
bool AppendLine(XOD& xod, SLD& sld, NodeIndex x, NodeIndex block, NodeIndex& lastLine, LineSums& sums) {
  const SldNode line = MakeSldLine(xod.nodes.PayloadRef(x));
  const NodeIndex l = sld.nodes.AppendLast(line, block, lastLine);
  if (l == kNoNode || !CopyLineContent(xod, sld, x, l)) return false;
  lastLine = l;
  sums.Add(line);
  sums.Store(sld.nodes.PayloadRef(block));
  return true;
}

// BuildBlockFromLine's steps for every line, with the searches answered
// by the index.
bool BuildBlocksIndexed(XOD& xod, SLD& sld, LineIndex& index) {
  for (const bool vertical : {false, true}) {
    for (NodeIndex a = index.FirstLine(vertical); a != kNoNode; a = index.FirstLine(vertical)) {
      const NodeIndex b = index.NextLine(a, vertical);
      const NodeIndex c = index.NextLine(b, vertical);
      const LineKind kind = ClassifySpacing(xod, a, b, c, vertical);
      const NodeIndex block = CreateBlock(xod, sld, a, b, c, kind, vertical);
      if (block == kNoNode) return false;
      index.Moved(a, block);
      if (kind != kLineKindAlone) index.Moved(b, block);
      if (kind != kLineKindRun) continue;
      index.Moved(c, block);
      LineSums sums = SumLines(sld.nodes, block);
      NodeIndex lastLine = sld.nodes.LastChild(block);
      for (NodeIndex h = index.BlockLine(block); h != kNoNode; h = index.BlockLine(block)) {
        if (!AppendLine(xod, sld, h, block, lastLine, sums)) return false;
        index.Moved(h, block);
      }
    }
  }
  return true;
}

// The root-level text blocks of one orientation during one merging pass,
// by position, for the two searches of the pass: HTBfinder / VTBfinder
// (FindFirstBlock with mark 0) and FindFollowingBlock. Within a pass a
// block changes only once it is marked (it then grows as s) or when it is
// absorbed (it is then deleted); the unmarked blocks, the only candidates
// of both searches, keep their rectangles, lines and root order. So one
// sort per pass serves both: the first-block search takes the first
// unmarked block by key (top, or the right edge negated), of equal keys
// the first in root order, as its walk does; the following-block search
// takes, of the blocks passing its tests, the first by key and of equal
// keys the last in root order (the walk keeps the last of equals). Its
// gap test bounds the first line's centre to a window about the last
// line's centre a pitch (or a character size) away, so it looks there,
// and only at multi-line blocks otherwise.
class MergeIndex {
 public:
  explicit MergeIndex(const SLD& sld) : sld_(sld) {}

  // False when a text block the finders could reach is not a root child
  // (the walks then run for the pass). One index serves the passes one
  // after the other, each Build starting afresh in the room the ones
  // before left.
  bool Build(bool vertical) {
    const SldTree& t = sld_.nodes;
    vertical_ = vertical;
    const uint16_t type = vertical_ ? kSldVTextBlock : kSldHTextBlock;
    std::vector<NodeIndex>& stack = stack_;
    stack.clear();
    if (!t.IsValid(0)) return false;
    for (NodeIndex c = t.FirstChild(0); t.IsValid(c); c = t.NextSibling(c)) stack.push_back(c);
    // Whatever the first-block walk enters: no text block may be there.
    while (!stack.empty()) {
      const NodeIndex n = stack.back();
      stack.pop_back();
      switch (t.PayloadRef(n).type) {
        case kSldHTitle: case kSldVTitle: case kSldHColumn: case kSldVColumn:
        case kSldPicture: case kSldTable: case kSldHeader: case kSldFooter:
          continue;
        case kSldHTextBlock: case kSldVTextBlock:
          if (t.Parent(n) != 0) return false;
          continue;
        default:
          for (NodeIndex c = t.FirstChild(n); t.IsValid(c); c = t.NextSibling(c)) stack.push_back(c);
      }
    }
    std::vector<NodeIndex>& blocks = blocks_;  // root order
    blocks.clear();
    for (NodeIndex c = t.FirstChild(0); t.IsValid(c); c = t.NextSibling(c)) {
      if (t.PayloadRef(c).type == type && t.PayloadRef(c).block.blockMark == 0) blocks.push_back(c);
    }
    std::vector<int32_t>& order = order_;
    order.resize(blocks.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int32_t>(i);
    auto key = [&](NodeIndex n) {
      const Rect& r = t.PayloadRef(n).rect;
      return vertical_ ? -int64_t{r.right} : int64_t{r.top};
    };
    // First-block order: key, then root order.
    std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) { return key(blocks[a]) < key(blocks[b]); });
    first_.clear();
    for (int32_t i : order) {
      const Rect& r = t.PayloadRef(blocks[i]).rect;
      // The finders never take a top of INT32_MAX or a right edge of 0 or less.
      if (vertical_ ? r.right <= 0 : r.top == INT32_MAX) continue;
      first_.push_back(blocks[i]);
    }
    firstAt_ = 0;
    // Following-block order: key, then the last in root order first.
    std::sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
      const int64_t ka = key(blocks[a]), kb = key(blocks[b]);
      return ka != kb ? ka < kb : a > b;
    });
    cand_.clear();
    keys_.clear();
    byCentre_.clear();
    multi_.clear();
    multiByCentre_.clear();
    multiPitchMax_ = 0;
    for (int32_t i : order) {
      const NodeIndex n = blocks[i];
      const NodeIndex fl = t.FirstChild(n);
      if (!t.IsValid(fl)) continue;  // a block without lines continues nothing
      const int32_t rank = static_cast<int32_t>(cand_.size());
      const Rect& r = t.PayloadRef(n).rect;
      cand_.push_back({n, t.PayloadRef(fl).line.centre, Lo16(BlockLinePitch(sld_, n)), vertical_ ? r.top : r.left,
                       vertical_ ? r.bottom : r.right});
      keys_.push_back(key(n));
      byCentre_.push_back({cand_.back().firstCentre, rank});
      if (cand_.back().pitch != 0) {
        multi_.push_back(rank);
        multiByCentre_.push_back(byCentre_.back());
        multiPitchMax_ = std::max<int32_t>(multiPitchMax_, cand_.back().pitch);
      }
    }
    std::sort(byCentre_.begin(), byCentre_.end());
    std::sort(multiByCentre_.begin(), multiByCentre_.end());
    return true;
  }

  // HTBfinder / VTBfinder::FindFirstBlock(sld, 0).
  NodeIndex FirstBlock() {
    const SldTree& t = sld_.nodes;
    while (firstAt_ < first_.size() && !Unmarked(t, first_[firstAt_])) ++firstAt_;
    return firstAt_ < first_.size() ? first_[firstAt_] : kNoNode;
  }

  // FindFollowingBlock(sld, s, strict).
  NodeIndex Following(NodeIndex s, bool strict) const {
    const SldTree& t = sld_.nodes;
    BlockEnd end;
    if (!end.Read(sld_, s)) return kNoNode;
    const uint16_t last = end.lastCentre;
    const uint16_t pitch = end.pitch;
    const Rect& sr = end.block.rect;
    const int64_t from = vertical_ ? -int64_t{sr.left} : int64_t{sr.bottom};
    const int32_t start = static_cast<int32_t>(std::lower_bound(keys_.begin(), keys_.end(), from) - keys_.begin());
    int32_t best = INT32_MAX;
    const int32_t sLo = vertical_ ? sr.top : sr.left;
    const int32_t sHi = vertical_ ? sr.bottom : sr.right;
    auto consider = [&](int32_t rank) {
      if (rank < start || rank >= best) return;
      const Cand& c = cand_[static_cast<size_t>(rank)];
      // MayContinue's overlap across the reading direction, from the
      // candidate's rectangle as Build read it (fixed while unmarked; a
      // candidate marked or gone fails below either way), before the
      // tree is read: the tests are a conjunction of integer compares.
      if (!(c.hi >= sLo && c.lo <= sHi)) return;
      if (!Unmarked(t, c.node)) return;
      if (MayContinue(t, end, c.node, [&] { return c.pitch; }, strict, vertical_)) best = rank;
    };
    // The first line's centre a gap x from the last one: g within r of x.
    auto window = [&](int32_t x, float r) {
      if (x == 0) return;  // IsNear(g, 0, r) is false
      const int32_t d = static_cast<int32_t>(static_cast<float>(x) * r) + 2;
      const int32_t lo = std::max<int32_t>(0, vertical_ ? last - x - d : last + x - d);
      const int32_t hi = std::min<int32_t>(0xFFFF, vertical_ ? last - x + d : last + x + d);
      if (lo > hi) return;
      for (auto e = std::lower_bound(byCentre_.begin(), byCentre_.end(), std::pair<int32_t, int32_t>{lo, INT32_MIN});
           e != byCentre_.end() && e->first <= hi; ++e) {
        consider(e->second);
      }
    };
    if (pitch != 0) {
      window(pitch, kMergePitchRatio);
    } else {
      window(end.block.block.charSize, kSingleLineGapRatio);  // single-line candidates
      // A multi-line candidate c passes only with IsNear(g, c's pitch,
      // 15 %): g from 1 (g <= 0 is at least the pitch away) to below
      // 1.15 × the pitch + 1, so its first centre lies within
      // MultiReach() past the last centre. Of those passing, the least
      // rank wins whatever order they are tried in; the window is read
      // when it holds fewer candidates than the ranks from start.
      const auto ranks = std::lower_bound(multi_.begin(), multi_.end(), start);
      const int32_t reach = MultiReach();
      const int32_t lo = std::max<int32_t>(0, vertical_ ? last - reach : last + 1);
      const int32_t hi = std::min<int32_t>(0xFFFF, vertical_ ? last - 1 : last + reach);
      const auto from = std::lower_bound(multiByCentre_.begin(), multiByCentre_.end(), std::pair<int32_t, int32_t>{lo, INT32_MIN});
      const auto to = std::lower_bound(from, multiByCentre_.end(), std::pair<int32_t, int32_t>{hi + 1, INT32_MIN});
      if (lo > hi) {
        // no multi-line candidate can pass
      } else if (to - from < multi_.end() - ranks) {
        for (auto e = from; e != to; ++e) consider(e->second);
      } else {
        for (auto it = ranks; it != multi_.end() && *it < best; ++it) consider(*it);
      }
    }
    return best == INT32_MAX ? kNoNode : cand_[static_cast<size_t>(best)].node;
  }

 private:
  struct Cand {
    NodeIndex node;
    int32_t firstCentre;
    uint16_t pitch;  // Lo16(BlockLinePitch), fixed while unmarked
    int32_t lo, hi;  // its rect across the reading direction (left/right; vertical top/bottom)
  };

  bool Unmarked(const SldTree& t, NodeIndex n) const { return t.IsValid(n) && t.PayloadRef(n).block.blockMark == 0; }

  // The farthest a multi-line candidate's first centre may lie past the
  // last centre of a single-line block it continues: g - p < 0.15f × p
  // (the float product of p <= 0xFFFF is below p / 4) bounds g by
  // p + p / 4 + 1 for every candidate pitch p.
  int32_t MultiReach() const { return multiPitchMax_ + multiPitchMax_ / 4 + 2; }

  const SLD& sld_;
  bool vertical_ = false;
  std::vector<NodeIndex> stack_;   // Build's own
  std::vector<NodeIndex> blocks_;  // Build's own
  std::vector<int32_t> order_;     // Build's own
  std::vector<NodeIndex> first_;  // first-block order
  size_t firstAt_ = 0;            // first_[i < firstAt_] are marked or gone
  std::vector<Cand> cand_;        // following-block order
  std::vector<int64_t> keys_;     // key of cand_[i]
  std::vector<std::pair<int32_t, int32_t>> byCentre_;  // (first centre, rank), by centre
  std::vector<int32_t> multi_;    // ranks of the candidates with more than one line
  std::vector<std::pair<int32_t, int32_t>> multiByCentre_;  // byCentre_ of those only
  int32_t multiPitchMax_ = 0;     // the largest pitch among them
};

bool MergeBlocks(SLD& sld, bool indexed) {
  MergeIndex index(sld);
  for (const bool vertical : {false, true}) {
    for (const bool strict : {true, false}) {
      bool built = false;
      if (indexed) {
        try {
          built = index.Build(vertical);
        } catch (const std::bad_alloc&) {
          built = false;  // the walks need no memory of their own
        }
      }
      if (built) {
        for (NodeIndex s = index.FirstBlock(); s != kNoNode; s = index.FirstBlock()) {
          sld.nodes.PayloadRef(s).block.blockMark = 1;  // ExtendBlock's steps
          for (NodeIndex c = index.Following(s, strict); c != kNoNode; c = index.Following(s, strict)) {
            AbsorbBlock(sld, c, s);
          }
        }
      } else {
        for (NodeIndex s = vertical ? VTBfinder::FindFirstBlock(sld, 0) : HTBfinder::FindFirstBlock(sld, 0);
             s != kNoNode; s = vertical ? VTBfinder::FindFirstBlock(sld, 0) : HTBfinder::FindFirstBlock(sld, 0)) {
          ExtendBlock(sld, s, strict);
        }
      }
      if (strict) ClearBlockMarks(sld, vertical);
    }
  }
  return true;
}

}  // namespace

bool BuildLinesAndBlocks(XOD& xod, SLD& sld) {
  LineIndex index(xod, sld);
  bool built = false;
  try {
    built = index.Build();
  } catch (const std::bad_alloc&) {
    built = false;  // the walks need no memory of their own
  }
  if (!built) return BuildLinesAndBlocksByWalks(xod, sld);
  if (!BuildBlocksIndexed(xod, sld, index)) return false;
  return MergeBlocks(sld, true);
}

bool BuildLinesAndBlocksByWalks(XOD& xod, SLD& sld) {
  for (NodeIndex a = HXLfinder::FindFirstLine(xod); a != kNoNode; a = HXLfinder::FindFirstLine(xod)) {
    if (!BuildBlockFromLine(xod, sld, a, false)) return false;
  }
  for (NodeIndex a = VXLfinder::FindFirstLine(xod); a != kNoNode; a = VXLfinder::FindFirstLine(xod)) {
    if (!BuildBlockFromLine(xod, sld, a, true)) return false;
  }
  return MergeBlocks(sld, false);
}

bool BuildBlockFromLine(XOD& xod, SLD& sld, NodeIndex a, bool vertical) {
  const NodeIndex b = NextXLtoXLfinder::FindNextLine(xod, sld, a, vertical);
  const NodeIndex c = NextXLtoXLfinder::FindNextLine(xod, sld, b, vertical);
  const LineKind kind = ClassifySpacing(xod, a, b, c, vertical);
  const NodeIndex block = CreateBlock(xod, sld, a, b, c, kind, vertical);
  if (block == kNoNode) return false;
  if (kind != kLineKindRun) return true;
  for (NodeIndex h = FindBlockLine(xod, sld, block); h != kNoNode; h = FindBlockLine(xod, sld, block)) {
    if (!TransferLine(xod, sld, h, block)) return false;
  }
  return true;
}

LineKind ClassifySpacing(const XOD& xod, NodeIndex a, NodeIndex b, NodeIndex c, bool vertical) {
  if (b == kNoNode) return kLineKindAlone;
  if (c == kNoNode) return kLineKindPair;
  const uint16_t ca = xod.nodes.PayloadRef(a).line.centre;
  const uint16_t cb = xod.nodes.PayloadRef(b).line.centre;
  const uint16_t cc = xod.nodes.PayloadRef(c).line.centre;
  const uint16_t d1 = vertical ? Lo16(ca - cb) : Lo16(cb - ca);
  const uint16_t d2 = vertical ? Lo16(cb - cc) : Lo16(cc - cb);
  const float f1 = static_cast<float>(d1);
  const float f2 = static_cast<float>(d2);
  if (f1 > kSpacingRatio * f2) return kLineKindAlone;  // b belongs with c
  if (f2 > kSpacingRatio * f1) return kLineKindPair;   // c belongs elsewhere
  return kLineKindRun;
}

namespace {

// A copy of XOD line x as the block's first (atFront) or last line, with
// x's characters; x leaves the XOD. False on a failed insertion.
bool MoveLineInto(XOD& xod, SLD& sld, NodeIndex x, const SldNode& line, NodeIndex block, bool atFront) {
  const NodeIndex l = atFront ? sld.nodes.InsertFirstChild(line, block) : sld.nodes.AppendChild(line, block);
  return l != kNoNode && CopyLineContent(xod, sld, x, l);
}

}  // namespace

NodeIndex CreateBlock(XOD& xod, SLD& sld, NodeIndex a, NodeIndex b, NodeIndex c, LineKind kind, bool vertical) {
  const NodeIndex block = sld.nodes.InsertFirstChild(MakeSldNode(vertical ? kSldVTextBlock : kSldHTextBlock), 0);
  if (block == kNoNode) return kNoNode;
  NodeIndex order[3];
  int count = 0;
  if (kind == kLineKindRun) order[count++] = c;
  if (kind != kLineKindAlone) order[count++] = b;
  order[count++] = a;
  // Each line goes in as the first child, so they end up as a, b, c.
  for (int i = 0; i < count; ++i) {
    if (!MoveLineInto(xod, sld, order[i], MakeSldLine(xod.nodes.PayloadRef(order[i])), block, true)) return kNoNode;
  }
  RefreshBlock(sld, block);
  return block;
}

bool TransferLine(XOD& xod, SLD& sld, NodeIndex x, NodeIndex block) {
  if (!MoveLineInto(xod, sld, x, MakeSldLine(xod.nodes.PayloadRef(x)), block, false)) return false;
  RefreshBlock(sld, block);
  return true;
}

namespace {

// FillSldChar(to, x) with each byte written once: the character area's
// fields with the zero bytes after them as whole words (put together
// little-endian), in place of a clear and the fields over it.
static_assert(std::endian::native == std::endian::little);
[[gnu::always_inline]] inline void CopyChar(SldNode& to, const Xnode& x) {
  unsigned char* d = reinterpret_cast<unsigned char*>(&to);
  const unsigned char* s = reinterpret_cast<const unsigned char*>(&x);
  auto put = [&](size_t at, auto v) { std::memcpy(d + at, &v, sizeof v); };
#if !defined(__SSE2__)
  auto get = [&]<typename T>(size_t at, T) {
    T v;
    std::memcpy(&v, s + at, sizeof v);
    return v;
  };
#endif
  put(0, uint32_t{kSldChar});  // type, reserved 0
  std::memcpy(d + offsetof(SldNode, rect), s + offsetof(Xnode, rect), sizeof(Rect));
#if defined(__SSE2__)
  // code, 0, 0, 0, charData2 (two units), charData1, 0 as 16-bit units,
  // from the 16 bytes before charData1's pad (the last unit of inputRect,
  // code, pad1, charData2, charData1, pad2): code moved to the first
  // unit, the rest masked.
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + offsetof(Xnode, chr.code) - 4));
  const __m128i keep = _mm_set_epi16(0, -1, -1, -1, 0, 0, 0, -1);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(d + offsetof(SldNode, chr.code)),
                   _mm_and_si128(_mm_shufflelo_epi16(v, 2), keep));
  static_assert(offsetof(Xnode, chr.code) - 4 + 16 == sizeof(Xnode));
#else
  put(offsetof(SldNode, chr.code), uint64_t{get(offsetof(Xnode, chr.code), uint16_t{})});  // code, pad1
  put(offsetof(SldNode, chr.charData2), get(offsetof(Xnode, chr.charData2), uint32_t{}));
  put(offsetof(SldNode, chr.charData1), uint32_t{get(offsetof(Xnode, chr.charData1), uint16_t{})});  // charData1, pad2
#endif
  std::memcpy(d + offsetof(SldNode, chr.inputRect), s + offsetof(Xnode, chr.inputRect), sizeof(Rect));
  put(offsetof(SldNode, chr.pad3), uint32_t{0});
  static_assert(offsetof(SldNode, chr.code) + 8 == offsetof(SldNode, chr.charData2));
  static_assert(offsetof(SldNode, chr.charData1) + 4 == offsetof(SldNode, chr.inputRect));
  static_assert(offsetof(SldNode, chr.pad3) + 4 == sizeof(SldNode) && sizeof(Rect) == 16);
}

}  // namespace

bool CopyLineContent(XOD& xod, SLD& sld, NodeIndex x, NodeIndex l) {
  XodTree& t = xod.nodes;
  SldTree& s = sld.nodes;
  // Appends after the character copied last rather than walking l's
  // children for every character, a run of consecutive slots at a time
  // (an invalid l fails when there is a character to copy).
  if (!s.IsValid(l)) {
    if (t.IsValid(t.FirstChild(x))) return false;
  } else {
    NodeIndex last = s.LastChild(l);
    const bool copied = s.AppendCopiesOfChildren(
        l, last, t, x, [](SldNode& to, const XodTree::Slot& from) { CopyChar(to, from.payload); });
    if (!copied) return false;
  }
  t.DeleteSubtree(x);
  return true;
}

void RefreshBlock(SLD& sld, NodeIndex block) {
  SldTree& t = sld.nodes;
  SldNode p = t.GetPayload(block);
  SumLines(t, block).Store(p);
  t.SetPayload(p, block);
}

int32_t BlockLinePitch(const SLD& sld, NodeIndex block) {
  const SldTree& t = sld.nodes;
  uint16_t lines = 0;
  const NodeIndex last = LastLine(t, block, lines);
  if (last == kNoNode) return 0xFFFF;
  return BlockLinePitchOf(sld, block, lines, last);
}

int32_t BlockLinePitchOf(const SLD& sld, NodeIndex block, uint16_t n, NodeIndex lastLine) {
  const SldTree& t = sld.nodes;
  if (n == 1) return 0;
  const int32_t fc = t.PayloadRef(t.FirstChild(block)).line.centre;
  const int32_t lc = t.PayloadRef(lastLine).line.centre;
  const int32_t steps = static_cast<int32_t>(n) - 1;
  if (IsVerticalType(t.PayloadRef(block).type)) return (fc - lc) / steps;
  return (lc > fc ? lc - fc : fc - lc) / steps;
}

NodeIndex FindBlockLine(const XOD& xod, const SLD& sld, NodeIndex block) {
  NextXLtoTBfinder f(xod, sld, block);
  return f.Find();
}

// ---- Obstacles between a block and a candidate line ----------------------

bool NextXLtoTBcheckerXOD::Check(const XOD& xod, const SLD& sld, NodeIndex x, NodeIndex block) {
  NextXLtoTBcheckerXOD c(xod, x);
  const XodTree& t = xod.nodes;
  c.Start(sld.nodes.PayloadRef(block).rect, t.PayloadRef(x).rect);
  // The answer does not depend on the order the obstacles are met in: x's
  // region and a few regions on either side of it go first, as on a page
  // of many small regions the obstacle is usually among them. The page
  // walk then passes over x's region, found clear already (the checker
  // keeps no state but clear_).
  const NodeIndex region = t.Parent(x);
  if (t.IsValid(region) && region != 0) {
    t.Walk(region, c);
    if (!c.clear_) return false;
    constexpr int kNeighbours = 4;
    NodeIndex n = t.NextSibling(region);
    for (int i = 0; i < kNeighbours && t.IsValid(n) && c.clear_; ++i, n = t.NextSibling(n)) t.Walk(n, c);
    n = t.PrevSibling(region);
    for (int i = 0; i < kNeighbours && t.IsValid(n) && c.clear_; ++i, n = t.PrevSibling(n)) t.Walk(n, c);
    if (!c.clear_) return false;
    c.walked_ = region;
  }
  t.Walk(0, c);
  return c.clear_ != 0;
}

WalkResult NextXLtoTBcheckerXOD::PreVisit(NodeIndex n) {
  if (n == walked_) return kWalkSkipChildren;
  const Xnode& x = xod_.nodes.PayloadRef(n);
  if (IsXTextRegion(x.type)) return Overlaps(x.rect, union_) ? kWalkContinue : kWalkSkipChildren;
  if (!IsXodObstacle(x.type)) return kWalkContinue;
  if (n == line_) return kWalkSkipChildren;
  return Meet(x.rect);
}

bool NextXLtoTBcheckerSLD::Check(const XOD& xod, const SLD& sld, NodeIndex x, NodeIndex block) {
  NextXLtoTBcheckerSLD c(sld, block);
  return c.ClearOver(sld.nodes, sld.nodes.PayloadRef(block).rect, xod.nodes.PayloadRef(x).rect);
}

WalkResult NextXLtoTBcheckerSLD::PreVisit(NodeIndex n) {
  const SldNode& s = sld_.nodes.PayloadRef(n);
  switch (s.type) {
    case kSldHTextBlock:
    case kSldVTextBlock:
      return (n == block_ || !Overlaps(s.rect, union_)) ? kWalkSkipChildren : kWalkContinue;
    case kSldHLine:
    case kSldVLine:
    case kSldPicture:
      return Meet(s.rect);
    default:
      return kWalkContinue;
  }
}

// ---- Merging -------------------------------------------------------------

void ExtendBlock(SLD& sld, NodeIndex s, bool strict) {
  sld.nodes.PayloadRef(s).block.blockMark = 1;
  for (NodeIndex c = FindFollowingBlock(sld, s, strict); c != kNoNode; c = FindFollowingBlock(sld, s, strict)) {
    AbsorbBlock(sld, c, s);
  }
}

NodeIndex FindFollowingBlock(const SLD& sld, NodeIndex s, bool strict) {
  NextSTBtoCTBfinder f(sld, s, strict);
  return f.Find();
}

void AbsorbBlock(SLD& sld, NodeIndex c, NodeIndex s) {
  SldTree& t = sld.nodes;
  for (NodeIndex l = t.FirstChild(c); t.IsValid(l); l = t.FirstChild(c)) t.MoveToLastChild(l, s);
  RefreshBlock(sld, s);
  t.DeleteSubtree(c);
}

void ClearBlockMarks(SLD& sld, bool vertical) {
  SldTree& t = sld.nodes;
  const uint16_t type = vertical ? kSldVTextBlock : kSldHTextBlock;
  for (NodeIndex c = t.FirstChild(0); t.IsValid(c); c = t.NextSibling(c)) {
    if (t.PayloadRef(c).type == type) t.PayloadRef(c).block.blockMark = 0;
  }
}

}  // namespace ps
