#include "stage2/line_index.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "stage2/blocks.h"
#include "stage2/obstacle_walk.h"
#include "stage2/nearly_sorted.h"
#include "trees/arith.h"

namespace ps {

namespace {

bool Within(const Rect& in, const Rect& out) {
  return in.left >= out.left && in.top >= out.top && in.right <= out.right && in.bottom <= out.bottom;
}

// The hole spans u across or along, so u around it is at most two strips
// on opposite sides, over no band u misses.
bool Spans(const Rect& hole, const Rect& u) {
  return (u.left >= hole.left && u.right <= hole.right) || (u.top >= hole.top && u.bottom <= hole.bottom);
}

}  // namespace

int64_t LineIndex::Key(NodeIndex n, bool vertical) const {
  const Rect& r = xod_.nodes.PayloadRef(n).rect;
  return vertical ? -int64_t{r.right} : int64_t{r.top};
}

bool LineIndex::Build() {
  const XodTree& t = xod_.nodes;
  // Only line slots are ever read (the candidates and the obstacles that
  // are lines), each set below: the others are left as they come.
  owner_ = std::make_unique_for_overwrite<NodeIndex[]>(static_cast<size_t>(t.SlotCount()));
  obstacles_.clear();
  grow_ = Growing{};
  anySldPicture_ = false;
  std::vector<NodeIndex> lines[2];
  // The XOD: the page's children are regions; text regions hold lines
  // only, each within its region's leading edge (and wholly within it
  // when it has an area, as the block checker passes over regions that
  // miss its union); tables and pictures are tested as wholes.
  if (!t.IsValid(0) || t.PayloadRef(0).type != kXPage) return false;
  // Room for every child of every region at once, rather than growing the
  // lists a line at a time.
  size_t regions = 0, children[2] = {0, 0};  // [in a vertical region]
  for (NodeIndex r = t.FirstChild(0); t.IsValid(r); r = t.NextSibling(r)) {
    ++regions;
    size_t& n = children[t.PayloadRef(r).type == kXVTextRegion ? 1 : 0];
    for (NodeIndex l = t.FirstChild(r); t.IsValid(l); l = t.NextSibling(l)) ++n;
  }
  obstacles_.reserve(regions + children[0] + children[1] + static_cast<size_t>(sld_.nodes.SlotCount()));
  lines[0].reserve(children[0]);
  lines[1].reserve(children[1]);
  for (NodeIndex r = t.FirstChild(0); t.IsValid(r); r = t.NextSibling(r)) {
    const Xnode& region = t.PayloadRef(r);
    if (region.type == kXPictureRegion || region.type == kXTableRegion) {
      if (!IsRectEmpty(region.rect)) obstacles_.push_back({region.rect, r, kObstacleXod, false});
      continue;
    }
    if (!IsXTextRegion(region.type)) return false;
    const bool verticalRegion = region.type == kXVTextRegion;
    for (NodeIndex l = t.FirstChild(r); t.IsValid(l); l = t.NextSibling(l)) {
      const Xnode& line = t.PayloadRef(l);
      if (!IsXLine(line.type)) return false;
      if (line.rect.top < region.rect.top || line.rect.right > region.rect.right) return false;
      owner_[l] = kNoNode;
      if (!IsRectEmpty(line.rect)) {
        if (!Within(line.rect, region.rect)) return false;
        obstacles_.push_back({line.rect, l, kObstacleXod, true});
      }
      const bool verticalLine = line.type == kXVLine;
      if (verticalLine == verticalRegion) lines[verticalLine ? 1 : 0].push_back(l);
    }
  }
  // The SLD: the lines already there (running heads and feet), each within
  // every text block holding it; no picture yet.
  const SldTree& s = sld_.nodes;
  std::vector<NodeIndex> stack;
  if (s.IsValid(0)) stack.push_back(0);
  while (!stack.empty()) {
    const NodeIndex n = stack.back();
    stack.pop_back();
    const SldNode& p = s.PayloadRef(n);
    const bool picture = p.type == kSldPicture;
    if (IsSldLine(p.type) || picture) {
      // The line checker walks into a picture, the block checker does not:
      // a picture holding anything is left to the walks.
      if (picture && s.IsValid(s.FirstChild(n))) return false;
      if (!IsRectEmpty(p.rect)) {
        for (NodeIndex a = s.Parent(n); a != kNoNode && s.InRange(a); a = s.Parent(a)) {
          if (IsSldTextBlock(s.PayloadRef(a).type) && !Within(p.rect, s.PayloadRef(a).rect)) return false;
          if (a == 0) break;
        }
        obstacles_.push_back({p.rect, n, picture ? kObstacleSldPicture : kObstacleSldLine, false});
        anySldPicture_ = anySldPicture_ || picture;
      }
      continue;
    }
    for (NodeIndex c = s.FirstChild(n); s.IsValid(c); c = s.NextSibling(c)) stack.push_back(c);
  }

  for (int v = 0; v < 2; ++v) {
    const bool vertical = v == 1;
    Candidates& c = cand_[v];
    std::vector<NodeIndex>& ls = lines[v];  // in walk order
    // (key, walk position): the positions tell equal keys apart, so one
    // order is total and any sort gives it. Packed in one word, key
    // (33 bits once offset) above position (16: lines are nodes), so the
    // sort compares integers.
    constexpr int64_t kKeyBias = int64_t{1} << 31;
    std::vector<uint64_t>& order = sortOrder_;
    order.resize(ls.size());
    for (size_t i = 0; i < ls.size(); ++i) {
      order[i] = static_cast<uint64_t>(Key(ls[i], vertical) + kKeyBias) << 16 | i;
    }
    std::sort(order.begin(), order.end());
    auto keyOf = [&](uint64_t v) { return static_cast<int64_t>(v >> 16) - kKeyBias; };
    c.nearestFirst.resize(ls.size());
    for (size_t i = 0; i < ls.size(); ++i) c.nearestFirst[i] = ls[order[i] & 0xFFFF];
    // Each run of equal keys reversed: the last in walk order first.
    for (size_t i = 0, j; i < order.size(); i = j) {
      for (j = i + 1; j < order.size() && (order[j] >> 16) == (order[i] >> 16);) ++j;
      std::reverse(order.begin() + static_cast<std::ptrdiff_t>(i), order.begin() + static_cast<std::ptrdiff_t>(j));
    }
    c.nearestLast.resize(ls.size());
    c.keys.resize(ls.size());
    c.regionEdge.resize(ls.size());
    c.charSize.resize(ls.size());
    c.byCentre.resize(ls.size());
    for (size_t i = 0; i < ls.size(); ++i) {
      const NodeIndex n = ls[order[i] & 0xFFFF];
      const Xnode& x = t.PayloadRef(n);
      c.nearestLast[i] = n;
      c.keys[i] = keyOf(order[i]);
      const Rect& region = t.PayloadRef(t.Parent(n)).rect;
      c.regionEdge[i] = vertical ? region.left : region.bottom;
      c.charSize[i] = x.line.charSize;
      c.byCentre[i] = uint32_t{x.line.centre} << 16 | static_cast<uint32_t>(i);
    }
    c.firstAlive = 0;
    SortNearlySorted(c.byCentre);  // in key order out of order only beside equal keys
    c.anyEmpty = false;
    for (NodeIndex n : ls) c.anyEmpty = c.anyEmpty || IsRectEmpty(t.PayloadRef(n).rect);
  }
  std::vector<Rect> rects(obstacles_.size());
  for (size_t i = 0; i < rects.size(); ++i) rects[i] = obstacles_[i].rect;
  // Horizontal lines' searches ask unions of two lines and the space
  // below a line, about a line pitch and a half tall: with bands four line
  // heights tall they mostly read one or two bands (at two, two or three).
  // Vertical lines are tall, so their bands are already: kept at two.
  const bool horizontal = cand_[0].nearestLast.size() >= cand_[1].nearestLast.size();
  bands_.Build(std::move(rects), scanBudget_, horizontal ? 4 : 2, true);
  return true;
}

bool LineIndex::LinesClear(NodeIndex a, NodeIndex b) const {
  const XodTree& t = xod_.nodes;
  Rect u;
  UnionRect(u, t.PayloadRef(a).rect, t.PayloadRef(b).rect);
  // The XOD checker meets what is still in the XOD but a and b; the SLD
  // checker every SLD line (not the pictures): the running heads and feet, and the lines that
  // moved into blocks.
  auto counts = [&](int32_t i) {
    const Obstacle& o = obstacles_[i];
    if (o.kind == kObstacleSldLine) return true;
    if (o.kind == kObstacleSldPicture) return false;
    if (!o.xodLine || InXod(o.node)) return o.node != a && o.node != b;
    return true;
  };
  return !AnyFirstTrying(u, counts, linesHit_);
}

bool LineIndex::BlockClear(NodeIndex x, NodeIndex block) const {
  const XodTree& t = xod_.nodes;
  Rect u;
  UnionRect(u, sld_.nodes.PayloadRef(block).rect, t.PayloadRef(x).rect);
  // Everything but x and the block's own lines (the SLD checker passes
  // over the block).
  auto counts = [&](int32_t i) {
    const Obstacle& o = obstacles_[i];
    if (o.kind != kObstacleXod) return true;
    if (!o.xodLine || InXod(o.node)) return o.node != x;
    return owner_[o.node] != block;
  };
  // The clear rectangle only when it spans the union across or along
  // (Spans): a candidate wider than the block would leave strips beside
  // the whole block, each read over all its bands, which costs more than
  // the block's own lines (pages of tiny regions).
  const Rect& c = grow_.clear;
  const bool sameBlock = grow_.block == block;
  const bool useClear = sameBlock && !IsRectEmpty(c) && Spans(c, u);
  if (!useClear) return !AnyFirstTrying(u, counts, blockHit_);
  if (blockHit_ >= 0 && Overlaps(obstacles_[blockHit_].rect, u) && counts(blockHit_)) return false;
  auto noted = [&](int32_t i) { return counts(i) ? (blockHit_ = i, true) : false; };
  // For the line the last one was accepted ahead of nothing counted here
  // meets the union of the two either (see Growing): a strip below the
  // clear rectangle that union holds is passed over.
  if (x == grow_.ahead) return !bands_.AnyOutsideEither(u, c, grow_.aheadUnion, noted);
  return !bands_.AnyOutside(u, c, noted);
}

void LineIndex::Moved(NodeIndex x, NodeIndex block) {
  owner_[x] = block;
  if (grow_.block != block) {
    grow_ = Growing{};
    return;
  }
  // Of the obstacles of the block none met the union x was accepted over
  // (x itself aside), and x is now the block's own.
  if (x == grow_.accepted) {
    grow_.clear = grow_.acceptedUnion;
    grow_.ahead = grow_.acceptedAhead;
    grow_.aheadUnion = grow_.acceptedAheadUnion;
  } else {
    grow_.ahead = kNoNode;
  }
  grow_.accepted = kNoNode;
  grow_.acceptedAhead = kNoNode;
}

NodeIndex LineIndex::FirstLine(bool vertical) {
  Candidates& c = cand_[vertical ? 1 : 0];
  while (c.firstAlive < c.nearestFirst.size() && !InXod(c.nearestFirst[c.firstAlive])) ++c.firstAlive;
  return c.firstAlive < c.nearestFirst.size() ? c.nearestFirst[c.firstAlive] : kNoNode;
}

NodeIndex LineIndex::NextLine(NodeIndex cur, bool vertical) const { return NextLineAt(cur, vertical, SIZE_MAX); }

NodeIndex LineIndex::NextLineAt(NodeIndex cur, bool vertical, size_t at) const {
  if (cur == kNoNode) return kNoNode;
  const XodTree& t = xod_.nodes;
  const Candidates& c = cand_[vertical ? 1 : 0];
  const Xnode& cx = t.PayloadRef(cur);
  const Rect cr = cx.rect;
  const uint16_t size = cx.line.charSize;
  // Wholly past cur: top >= cur's bottom, or right <= cur's left.
  const int64_t from = vertical ? -int64_t{cr.left} : int64_t{cr.bottom};
  // The nearest obstacle o past cur across cur's extent (below it, or
  // left of it) blocks every candidate n other than o whose key is o's or
  // beyond: the union of cur and n (n with an area) reaches over o. So the
  // search ends there, o itself still tried.
  int64_t bound = INT64_MAX;
  NodeIndex blocker = kNoNode;
  if (!c.anyEmpty && !IsRectEmpty(cr)) {
    auto counts = [&](int32_t i) {
      const Obstacle& o = obstacles_[i];
      if (o.kind == kObstacleSldLine) return true;
      if (o.kind == kObstacleSldPicture) return false;
      if (!o.xodLine || InXod(o.node)) return o.node != cur;
      return true;
    };
    int32_t e = -1;
    if (vertical) {
      const int64_t right = bands_.RightmostRight(Rect{INT32_MIN, cr.top, cr.right, cr.bottom}, counts, e);
      if (e >= 0) bound = -right;
    } else {
      bound = bands_.TopmostTop(Rect{cr.left, cr.top, cr.right, INT32_MAX}, counts, e);
    }
    if (e >= 0 && obstacles_[e].kind == kObstacleXod) blocker = obstacles_[e].node;
  }
  // (Lines one after another mostly share their size: the span of the
  // last one asked is kept.)
  if (size != lineSpanSize_) lineSpanSize_ = size, lineSizeSpan_ = NearSpan(size, kLineSizeRatio);
  const int32_t sizeSpan = lineSizeSpan_;
  size_t start;
  if (at < c.keys.size() && c.keys[at] < from) {
    // The first key >= from lies past cur's own, mostly a few places on
    // (the lines beside cur in other columns): galloping from there, as
    // keys[lo] < from <= keys[hi] (or hi the end) holds throughout.
    size_t lo = at, hi = at + 1;
    for (size_t step = 1; hi < c.keys.size() && c.keys[hi] < from; hi = lo + step) lo = hi, step *= 2;
    hi = std::min(hi, c.keys.size());
    start = static_cast<size_t>(std::lower_bound(c.keys.begin() + static_cast<std::ptrdiff_t>(lo) + 1,
                                                 c.keys.begin() + static_cast<std::ptrdiff_t>(hi), from) -
                                c.keys.begin());
  } else {
    start = static_cast<size_t>(std::lower_bound(c.keys.begin(), c.keys.end(), from) - c.keys.begin());
  }
  for (size_t i = start; i < c.keys.size(); ++i) {
    const NodeIndex n = c.nearestLast[i];
    if (c.keys[i] >= bound && n != blocker) {
      if (c.keys[i] > bound) break;
      continue;
    }
    if (!InXod(n)) continue;
    if (vertical ? c.regionEdge[i] > cr.left : c.regionEdge[i] < cr.bottom) continue;
    if (std::abs(int32_t{c.charSize[i]} - size) > sizeSpan) continue;  // IsNear(charSize, size, kLineSizeRatio)
    if (!LinesClear(cur, n)) continue;
    return n;
  }
  return kNoNode;
}

NodeIndex LineIndex::BlockLine(NodeIndex block) {
  const XodTree& t = xod_.nodes;
  const SldTree& s = sld_.nodes;
  const SldNode& bp = s.PayloadRef(block);
  const bool vertical = bp.type == kSldVTextBlock;
  // The last line and the count, from where they were seen last.
  Growing& gs = grow_;
  if (gs.block != block || !s.IsValid(gs.lastLine) || s.Parent(gs.lastLine) != block) {
    gs = Growing{};
    gs.block = block;
    gs.lastLine = s.FirstChild(block);
    if (!s.IsValid(gs.lastLine)) {
      gs.lastLine = kNoNode;
      return kNoNode;
    }
    gs.lines = 1;
  }
  for (NodeIndex n = s.NextSibling(gs.lastLine); s.IsValid(n); n = s.NextSibling(n)) {
    gs.lastLine = n;
    ++gs.lines;
  }
  gs.accepted = kNoNode;
  const NodeIndex lastLine = gs.lastLine;
  const uint16_t last = s.PayloadRef(lastLine).line.centre;
  const uint16_t pitch = Lo16(BlockLinePitchOf(sld_, block, gs.lines, lastLine));
  const Rect b = bp.rect;
  const uint16_t size = bp.block.charSize;
  const Candidates& c = cand_[vertical ? 1 : 0];
  // IsNear(g, 0, r) is false: a block of one pitch 0 grows by nothing.
  if (pitch == 0) return kNoNode;
  const int64_t from = vertical ? -int64_t{b.left} : int64_t{b.bottom};
  // Only a centre a step within 15 % of the pitch from the last one can
  // pass; the window is wider by two, the exact test follows. The
  // candidates found there are then tried in the walk's order of
  // preference (key, then last visited first).
  const int32_t d = static_cast<int32_t>(static_cast<float>(pitch) * kGrowPitchRatio) + 2;
  const int32_t gLo = pitch - d, gHi = pitch + d;
  const int32_t lo = std::max<int32_t>(0, vertical ? last - gHi : last + gLo);
  const int32_t hi = std::min<int32_t>(0xFFFF, vertical ? last - gLo : last + gHi);
  // The IsNear tests against this block's pitch and size as bounds on
  // the differences (centres and sizes are 16-bit: exact).
  // (The block's pitch and size change seldom as it grows: the spans of
  // the last step are kept.)
  if (pitch != gs.spanPitch) gs.spanPitch = pitch, gs.pitchSpan = NearSpan(pitch, kGrowPitchRatio);
  if (size != gs.spanSize) gs.spanSize = size, gs.sizeSpan = NearSpan(size, kGrowSizeRatio);
  const int32_t pitchSpan = gs.pitchSpan;
  const int32_t sizeSpan = gs.sizeSpan;
  std::vector<int32_t>& found = scratch_;
  found.clear();
  if (lo <= hi) {
    auto first = std::lower_bound(c.byCentre.begin(), c.byCentre.end(), static_cast<uint32_t>(lo) << 16);
    const uint64_t end = (static_cast<uint64_t>(hi) + 1) << 16;  // past every centre <= hi
    for (auto e = first; e != c.byCentre.end() && uint64_t{*e} < end; ++e) {
      const size_t i = *e & 0xFFFF;
      if (c.keys[i] < from) continue;  // not wholly past the block
      if (!InXod(c.nearestLast[i])) continue;
      if (vertical ? c.regionEdge[i] > b.left : c.regionEdge[i] < b.bottom) continue;
      const int32_t centre = static_cast<int32_t>(*e >> 16);  // the line's centre
      const int32_t g = vertical ? static_cast<int32_t>(last) - centre : centre - static_cast<int32_t>(last);
      if (std::abs(g - pitch) > pitchSpan) continue;                     // IsNear(g, pitch, kGrowPitchRatio)
      if (std::abs(int32_t{c.charSize[i]} - size) > sizeSpan) continue;  // IsNear(charSize, size, kGrowSizeRatio)
      // Kept in ascending order as they come (a window holds a handful,
      // mostly one per column): cheaper than a sort of them after.
      found.push_back(static_cast<int32_t>(i));
      for (size_t k = found.size() - 1; k > 0 && found[k - 1] > found[k]; --k) std::swap(found[k - 1], found[k]);
    }
  }
  for (const int32_t i : found) {
    const NodeIndex n = c.nearestLast[static_cast<size_t>(i)];
    const Xnode& x = t.PayloadRef(n);
    const int32_t step = vertical ? static_cast<int32_t>(last) - x.line.centre : static_cast<int32_t>(x.line.centre) - last;
    if (!BlockClear(n, block)) continue;
    const NodeIndex next = NextLineAt(n, vertical, static_cast<size_t>(i));
    if (next != kNoNode) {
      const uint16_t nc = t.PayloadRef(next).line.centre;
      const int32_t g2 = vertical ? static_cast<int32_t>(x.line.centre) - nc : static_cast<int32_t>(nc) - x.line.centre;
      if (kLookAheadRatio * static_cast<float>(step) > static_cast<float>(g2)) continue;
    }
    grow_.accepted = n;
    UnionRect(grow_.acceptedUnion, b, x.rect);
    // NextLine found n and next clear of all but SLD pictures, which
    // BlockClear would meet.
    grow_.acceptedAhead = anySldPicture_ ? kNoNode : next;
    if (next != kNoNode) UnionRect(grow_.acceptedAheadUnion, x.rect, t.PayloadRef(next).rect);
    return n;
  }
  return kNoNode;
}

}  // namespace ps
