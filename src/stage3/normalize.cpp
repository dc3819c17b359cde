#include "stage3/normalize.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "stage3/char_classes.h"
#include "stage3/column_walk.h"
#include "stage3/last_children.h"
#include "trees/arith.h"
#include "trees/grow_array.h"

namespace ps {

namespace {

constexpr int64_t kPeriod = 65536;  // window positions are taken to 16 bits

uint16_t BlockType(bool vertical) { return vertical ? kSldVTextBlock : kSldHTextBlock; }

int32_t StartOf(const Rect& r, bool vertical) { return vertical ? r.top : r.left; }
int32_t EndOf(const Rect& r, bool vertical) { return vertical ? r.bottom : r.right; }
int32_t& StartOf(Rect& r, bool vertical) { return vertical ? r.top : r.left; }
int32_t& EndOf(Rect& r, bool vertical) { return vertical ? r.bottom : r.right; }

// Mean step between the centres of a block's first and last of n lines:
// 0 for one line; horizontally the absolute distance, vertically the
// signed one (first minus last). Unlike stage 2's BlockLinePitch the
// caller gives the centres, the count and the orientation.
int32_t CentreStep(int32_t first, int32_t last, int32_t n, bool vertical) {
  if (n <= 1) return 0;
  const int32_t d = vertical ? first - last : last - first;
  return (vertical ? d : static_cast<int32_t>(UAbs(d))) / (n - 1);
}

// Shared shape of the marked-block scans of a sweep.
template <typename F>
void ForEachMarkedBlock(const SldTree& t, NodeIndex column, uint16_t type, uint16_t mark, F f) {
  for (NodeIndex b = t.FirstChild(column); t.IsValid(b); b = t.SlotAt(b).nextSibling) {
    const SldNode& p = t.PayloadRef(b);
    if (p.type == type && p.block.blockMark == mark) f(b);
  }
}

template <typename F>
void ForEachMarkedLine(const SldTree& t, NodeIndex column, uint16_t type, uint16_t mark, F f) {
  ForEachMarkedBlock(t, column, type, mark, [&](NodeIndex b) {
    for (NodeIndex l = t.FirstChild(b); t.IsValid(l); l = t.SlotAt(l).nextSibling) f(l);
  });
}

// Least start and greatest end over the marked blocks of the orientation;
// lo starts at INT32_MAX and hi at 0.
void SweepSpan(const SldTree& t, NodeIndex column, uint16_t mark, bool vertical, int32_t& lo, int32_t& hi) {
  lo = INT32_MAX;
  hi = 0;
  ForEachMarkedBlock(t, column, BlockType(vertical), mark, [&](NodeIndex b) {
    const Rect& r = t.PayloadRef(b).rect;
    if (StartOf(r, vertical) < lo) lo = StartOf(r, vertical);
    if (EndOf(r, vertical) > hi) hi = EndOf(r, vertical);
  });
}

// JTree::Walk(0, client)'s preorder by the links: PreVisit says whether
// to enter a node (the clients here change no links and have no
// PostVisit).
template <typename Client>
void WalkByLinks(const SldTree& t, Client& client) {
  if (!t.IsValid(0)) return;
  for (NodeIndex n = 0; n != kNoNode;) {
    const WalkResult r = client.Client::PreVisit(n);
    if (r == kWalkStop) return;
    n = WalkSuccessor(t, 0, n, r == kWalkContinue);
  }
}

uint16_t WindowWidth(uint16_t s) {
  const uint16_t w = static_cast<uint16_t>(s >> 1);
  return w == 0 ? 1 : w;
}

// Span of sweep positions after which the 16-bit window positions repeat:
// lcm(w, 65536). w is below 2^15, so the power of two dividing w is found
// by its lowest set bit.
int64_t RepeatSpan(uint16_t w) {
  const int64_t g = static_cast<int64_t>(w & -static_cast<int32_t>(w));
  return static_cast<int64_t>(w) * (kPeriod / g);
}

// The lines a sweep snaps (those of the column's text blocks marked for
// it, of either orientation) with their starts (heads) or ends (tails),
// read once per sweep and kept equal to the tree's as the windows move
// them, instead of passes over the column's blocks and lines for the step
// to the next window, each mean and each snap. Only the lines of blocks of
// the sweep's orientation take part in the means: they fill the list from
// the front, the others from the back. The snaps of a window each change
// only their own line, the wrapping sums of the means do not depend on
// the order of their terms, nor the least or greatest position on the
// order of the search, so the order in the list does not matter. A line's
// rule-2 bound (the end of its first visible character for heads, the
// start of its last for tails) is found the first time a window asks for
// it and kept: a sweep moves only the column's grandchildren (the lines),
// never the characters below them. A column with more such lines than the
// room is swept on the tree.
class SweepLines {
 public:
  static constexpr int32_t kRoom = 256;

  void Read(const SldTree& t, NodeIndex column, uint16_t mark, bool vertical, bool heads) {
    nMean_ = 0;
    int32_t back = kRoom;
    ok_ = true;
    const uint16_t meanType = BlockType(vertical);
    for (NodeIndex g = t.FirstChild(column); t.IsValid(g); g = t.SlotAt(g).nextSibling) {
      const SldNode& gp = t.PayloadRef(g);
      if (!IsSldTextBlock(gp.type) || gp.block.blockMark != mark) continue;
      const bool mean = gp.type == meanType;
      for (NodeIndex l = t.FirstChild(g); t.IsValid(l); l = t.SlotAt(l).nextSibling) {
        if (nMean_ == back) {
          ok_ = false;
          return;
        }
        const int32_t i = mean ? nMean_++ : --back;
        const Rect& r = t.PayloadRef(l).rect;
        pos_[i] = heads ? StartOf(r, vertical) : EndOf(r, vertical);
        node_[i] = l;
        keyed_[i] = 0;
      }
    }
    first_ = back;
  }
  bool Usable() const { return ok_; }

  // The least mean position L at or above y0 with 0 <= L < 65535 + w
  // (INT32_MAX when none), and whether any mean position lies in that
  // range: the next window of a head sweep. Four at a time where SSE2 is
  // there (a compare-and-select minimum), the rest one by one.
  void NextHead(int32_t y0, int32_t w, bool& reachable, int32_t& next) const {
    const int32_t top = static_cast<int32_t>(kPeriod) - 1 + w;
    int32_t i = 0;
    bool any = false;
    int32_t least = INT32_MAX;
#if defined(__SSE2__)
    if (nMean_ >= 4) {
      const __m128i below = _mm_set1_epi32(-1);     // L > -1: L >= 0
      const __m128i above = _mm_set1_epi32(top);    // L < top
      const __m128i from = _mm_set1_epi32(y0 - 1);  // L > y0 - 1: L >= y0 (0 <= y0 < 2^16)
      const __m128i none = _mm_set1_epi32(INT32_MAX);
      __m128i anyV = _mm_setzero_si128();
      __m128i leastV = none;
      for (; i + 4 <= nMean_; i += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pos_ + i));
        const __m128i in = _mm_and_si128(_mm_cmpgt_epi32(v, below), _mm_cmplt_epi32(v, above));
        anyV = _mm_or_si128(anyV, in);
        const __m128i take = _mm_and_si128(in, _mm_cmpgt_epi32(v, from));
        const __m128i c = _mm_or_si128(_mm_and_si128(take, v), _mm_andnot_si128(take, none));
        const __m128i lt = _mm_cmplt_epi32(c, leastV);
        leastV = _mm_or_si128(_mm_and_si128(lt, c), _mm_andnot_si128(lt, leastV));
      }
      any = _mm_movemask_epi8(anyV) != 0;
      alignas(16) int32_t lanes[4];
      _mm_store_si128(reinterpret_cast<__m128i*>(lanes), leastV);
      for (int32_t k = 0; k < 4; ++k) least = std::min(least, lanes[k]);
    }
#endif
    for (; i < nMean_; ++i) {
      const int32_t L = pos_[i];
      if (L < 0 || L >= top) continue;
      any = true;
      if (L >= y0 && L < least) least = L;
    }
    reachable = any;
    next = least;
  }
  // The greatest mean position R at or below y0 with -w < R < 65536
  // (INT32_MIN when none), and whether any mean position lies in that
  // range: the next window of a tail sweep.
  void NextTail(int32_t y0, int32_t w, bool& reachable, int32_t& next) const {
    int32_t i = 0;
    bool any = false;
    int32_t most = INT32_MIN;
#if defined(__SSE2__)
    if (nMean_ >= 4) {
      const __m128i below = _mm_set1_epi32(-w);                             // R > -w
      const __m128i above = _mm_set1_epi32(static_cast<int32_t>(kPeriod));  // R < 65536
      const __m128i upTo = _mm_set1_epi32(y0);                              // R <= y0: not R > y0
      const __m128i none = _mm_set1_epi32(INT32_MIN);
      __m128i anyV = _mm_setzero_si128();
      __m128i mostV = none;
      for (; i + 4 <= nMean_; i += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pos_ + i));
        const __m128i in = _mm_and_si128(_mm_cmpgt_epi32(v, below), _mm_cmplt_epi32(v, above));
        anyV = _mm_or_si128(anyV, in);
        const __m128i take = _mm_andnot_si128(_mm_cmpgt_epi32(v, upTo), in);
        const __m128i c = _mm_or_si128(_mm_and_si128(take, v), _mm_andnot_si128(take, none));
        const __m128i gt = _mm_cmpgt_epi32(c, mostV);
        mostV = _mm_or_si128(_mm_and_si128(gt, c), _mm_andnot_si128(gt, mostV));
      }
      any = _mm_movemask_epi8(anyV) != 0;
      alignas(16) int32_t lanes[4];
      _mm_store_si128(reinterpret_cast<__m128i*>(lanes), mostV);
      for (int32_t k = 0; k < 4; ++k) most = std::max(most, lanes[k]);
    }
#endif
    for (; i < nMean_; ++i) {
      const int32_t R = pos_[i];
      if (R <= -w || R >= static_cast<int32_t>(kPeriod)) continue;
      any = true;
      if (R <= y0 && R > most) most = R;
    }
    reachable = any;
    next = most;
  }
  // MeanHeadInWindow and MeanTailInWindow over the list (the sum wraps as
  // there).
  int32_t MeanHead(uint16_t x, uint16_t w) const {
    const int32_t begin = x;
    const int32_t end = x + w;
    uint32_t sum = 0;
    int32_t count = 0;
    for (int32_t i = 0; i < nMean_; ++i) {
      const int32_t p = pos_[i];
      const int32_t in = (begin <= p) & (p < end);
      sum += in ? static_cast<uint32_t>(p) : 0u;
      count += in;
    }
    return count == 0 ? 0 : static_cast<int32_t>(sum) / count;
  }
  int32_t MeanTail(uint16_t x, uint16_t w) const {
    const int32_t begin = x - w;
    const int32_t end = x;
    uint32_t sum = 0;
    int32_t count = 0;
    for (int32_t i = 0; i < nMean_; ++i) {
      const int32_t p = pos_[i];
      const int32_t in = (begin < p) & (p <= end);
      sum += in ? static_cast<uint32_t>(p) : 0u;
      count += in;
    }
    return count == 0 ? 0 : static_cast<int32_t>(sum) / count;
  }
  // SnapHeads and SnapTails over every listed line, the tree's rectangle
  // and the list moved together. The bounds are kept in 32 bits: a line
  // that cannot snap by rule 2 gets INT32_MAX (heads) or INT32_MIN
  // (tails), which no reach passes (w < 2^15 and 0 < m < 2^16, so
  // m + 2w < 2^17 and m - 2w > -2^16), just as a character edge at those
  // values does not.
  bool SnapHeads(SldTree& t, uint16_t x, uint16_t w, uint16_t m, bool vertical) {
    const int32_t end = x + w;
    const int32_t reach = m + 2 * w;
    bool changed = false;
    ForEachLine([&](int32_t i) {
      const int32_t s = pos_[i];
      bool snap = false;
      if (x <= s && s < end) {
        snap = true;
      } else if (s >= end) {
        if (!keyed_[i]) {
          // A narrow mark in front of a flush line: its ink ends near the mean.
          const NodeIndex c = FirstVisibleChar(t, node_[i]);
          const bool may = c != kNoNode && (vertical || !IsAlnumChar(t.PayloadRef(c).chr.code));
          key_[i] = may ? EndOf(t.PayloadRef(c).rect, vertical) : INT32_MAX;
          keyed_[i] = 1;
        }
        snap = key_[i] <= reach;
      }
      if (snap && s != m) {
        StartOf(t.PayloadRef(node_[i]).rect, vertical) = m;
        pos_[i] = m;
        changed = true;
      }
    });
    return changed;
  }
  bool SnapTails(SldTree& t, uint16_t x, uint16_t w, uint16_t m, bool vertical) {
    const int32_t begin = x - w;
    const int32_t reach = m - 2 * w;
    bool changed = false;
    ForEachLine([&](int32_t i) {
      const int32_t s = pos_[i];
      bool snap = false;
      if (begin < s && s <= x) {
        snap = true;
      } else if (s <= begin) {
        if (!keyed_[i]) {
          const NodeIndex c = LastVisibleChar(t, node_[i]);
          key_[i] = c != kNoNode ? StartOf(t.PayloadRef(c).rect, vertical) : INT32_MIN;
          keyed_[i] = 1;
        }
        snap = key_[i] >= reach;
      }
      if (snap && s != m) {
        EndOf(t.PayloadRef(node_[i]).rect, vertical) = m;
        pos_[i] = m;
        changed = true;
      }
    });
    return changed;
  }

 private:
  template <typename F>
  void ForEachLine(F f) {
    for (int32_t i = 0; i < nMean_; ++i) f(i);
    for (int32_t i = first_; i < kRoom; ++i) f(i);
  }

  int32_t pos_[kRoom];     // the line's start (heads) or end (tails)
  int32_t key_[kRoom];     // its rule-2 bound once keyed_
  NodeIndex node_[kRoom];
  uint8_t keyed_[kRoom];
  int32_t nMean_ = 0;      // lines [0, nMean_) take part in the means,
  int32_t first_ = kRoom;  // lines [first_, kRoom) do not
  bool ok_ = false;
};

// Runs one window of a head or tail sweep: mean, and snaps the marked
// blocks of both orientations when it is not 0; on the list when there
// is one, else on the tree.
bool RunWindow(SldTree& t, NodeIndex column, uint16_t x, uint16_t w, bool vertical, bool heads,
               SweepLines* lines) {
  if (lines != nullptr) {
    const uint16_t m = Lo16(heads ? lines->MeanHead(x, w) : lines->MeanTail(x, w));
    if (m == 0) return false;
    return heads ? lines->SnapHeads(t, x, w, m, vertical) : lines->SnapTails(t, x, w, m, vertical);
  }
  const int32_t mean = heads ? MeanHeadInWindow(t, column, x, w, vertical) : MeanTailInWindow(t, column, x, w, vertical);
  const uint16_t m = Lo16(mean);
  if (m == 0) return false;
  const uint16_t mark = heads ? kHeadMark : kTailMark;
  bool changed = false;
  for (NodeIndex g = t.FirstChild(column); t.IsValid(g); g = t.SlotAt(g).nextSibling) {
    const SldNode& p = t.PayloadRef(g);
    if (IsSldTextBlock(p.type) && p.block.blockMark == mark) {
      if (heads ? SnapHeads(t, g, x, w, m, vertical) : SnapTails(t, g, x, w, m, vertical)) changed = true;
    }
  }
  return changed;
}

// Whether the sweep about to run on the column lies where a second run
// of it, right after, changes nothing: the span of the marked blocks of
// its orientation and the starts (heads) or ends (tails) of all marked
// lines lie in 0..65535. There every window position is its own 16-bit
// value, the windows of the sweep are disjoint, and each mean (of values
// >= 0 in its window) lies in its window. Take tails (heads mirror it):
// after a window W with mean m ran, the lines in W all sit at m, and no
// later window moves a line into or out of W (later windows lie below W;
// a move goes to a later window's mean, in that window, and pulls only
// lines below that window). A line below W at the end with a bound >= m -
// 2w was below W when W ran (lines above W stay above, lines in W stay)
// and was pulled then, so there is none. A window whose mean was 0 moved
// nothing and keeps its lines. So the second sweep sees in every window
// the same mean and lines already at it, and nothing to pull.
bool RepeatFree(const SldTree& t, NodeIndex column, uint16_t mark, bool vertical, bool heads) {
  int32_t lo, hi;
  SweepSpan(t, column, mark, vertical, lo, hi);
  if (lo == INT32_MAX) return true;  // no block: the sweep does nothing
  if (lo < 0 || hi > 65535) return false;
  bool inside = true;
  for (NodeIndex g = t.FirstChild(column); t.IsValid(g); g = t.SlotAt(g).nextSibling) {
    const SldNode& gp = t.PayloadRef(g);
    if (!IsSldTextBlock(gp.type) || gp.block.blockMark != mark) continue;
    for (NodeIndex l = t.FirstChild(g); t.IsValid(l); l = t.SlotAt(l).nextSibling) {
      const Rect& r = t.PayloadRef(l).rect;
      const int32_t p = heads ? StartOf(r, vertical) : EndOf(r, vertical);
      inside &= p >= 0 && p <= 65535;
    }
  }
  return inside;
}

// AlignColumnHeads and AlignColumnTails.
void AlignColumn(SldTree& t, NodeIndex column, bool vertical, bool heads) {
  const uint16_t type = BlockType(vertical);
  const uint16_t mark = heads ? kHeadMark : kTailMark;
  bool repeatFree = false;  // the last sweep, run again, would change nothing
  uint16_t lastS = 0;
  for (NodeIndex b = t.FirstChild(column); t.IsValid(b); b = t.SlotAt(b).nextSibling) {
    if (t.PayloadRef(b).type != type) continue;
    const uint16_t size = t.PayloadRef(b).block.charSize;
    const bool marked = MarkSimilarBlocks(t, column, size, mark);
    const uint16_t s = static_cast<uint16_t>(size >> 3);
    if (repeatFree && !marked && s == lastS) continue;  // the same sweep again
    repeatFree = RepeatFree(t, column, mark, vertical, heads);
    lastS = s;
    if (heads) {
      SweepHeads(t, column, s, vertical);
    } else {
      SweepTails(t, column, s, vertical);
    }
  }
}

}  // namespace

// ---------------------------------------------------------------- centres

void EvenOutCentres(SldTree& t, NodeIndex block, bool vertical) {
  // One walk for the count (16 bits, as ChildCount), the sum and the last
  // centre, not one each for ChildCount, LastChild and the sum.
  const NodeIndex head = t.FirstChild(block);
  if (!t.IsValid(head)) return;  // no mean to keep
  uint16_t count = 0;
  int32_t sum = 0;  // a 32-bit sum; only a block of over 32767 lines can wrap it
  int32_t last = 0;
  for (NodeIndex l = head; t.IsValid(l); l = t.SlotAt(l).nextSibling) {
    last = t.PayloadRef(l).line.centre;
    sum = WAdd(sum, last);
    ++count;
  }
  const int32_t n = count;
  if (n == 0) return;  // as ChildCount's 16-bit count (a tree holds fewer slots)
  const uint16_t p = Lo16(CentreStep(t.PayloadRef(head).line.centre, last, n, vertical));
  const int32_t c = sum / n;
  const int32_t half = Sar(WMul(n - 1, p), 1);
  uint16_t v = Lo16(vertical ? WAdd(c, half) : WSub(c, half));
  for (NodeIndex l = head; t.IsValid(l); l = t.SlotAt(l).nextSibling) {
    t.PayloadRef(l).line.centre = v;
    v = Lo16(vertical ? v - p : v + p);
  }
}

WalkResult LineSpaceNormalizer::PreVisit(NodeIndex n) {
  switch (tree_.PayloadRef(n).type) {
    case kSldHTitle:
    case kSldVTitle:
      return kWalkSkipChildren;
    case kSldHTextBlock:
      EvenOutCentres(tree_, n, false);
      return kWalkSkipChildren;
    case kSldVTextBlock:
      EvenOutCentres(tree_, n, true);
      return kWalkSkipChildren;
    default:
      return kWalkContinue;
  }
}

// ---------------------------------------------------------------- columns

bool MarkSimilarBlocks(SldTree& t, NodeIndex column, uint16_t size, uint16_t mark) {
  bool changed = false;
  for (NodeIndex u = t.FirstChild(column); t.IsValid(u); u = t.SlotAt(u).nextSibling) {
    SldNode& p = t.PayloadRef(u);
    if (IsSldTextBlock(p.type) && IsNear(p.block.charSize, size, 0.05f)) {
      if (p.block.blockMark != mark) changed = true;
      p.block.blockMark = mark;
    }
  }
  return changed;
}

NodeIndex FirstVisibleChar(const SldTree& t, NodeIndex line) {
  for (NodeIndex c = t.FirstChild(line); t.IsValid(c); c = t.SlotAt(c).nextSibling) {
    if (t.PayloadRef(c).rect.right != 0) return c;
  }
  return kNoNode;
}

NodeIndex LastVisibleChar(const SldTree& t, NodeIndex line) {
  // From the last child backwards, found without walking the line.
  for (NodeIndex c = LastChildFromRun(t, line); c != kNoNode; c = t.PrevSibling(c)) {
    if (t.PayloadRef(c).rect.right != 0) return c;
  }
  return kNoNode;
}

int32_t MeanHeadInWindow(const SldTree& t, NodeIndex column, uint16_t x, uint16_t w, bool vertical) {
  const int32_t end = x + w;
  int32_t sum = 0;
  int32_t count = 0;
  ForEachMarkedLine(t, column, BlockType(vertical), kHeadMark, [&](NodeIndex l) {
    const int32_t s = StartOf(t.PayloadRef(l).rect, vertical);
    if (x <= s && s < end) {
      sum = WAdd(sum, s);
      ++count;
    }
  });
  return count == 0 ? 0 : sum / count;
}

int32_t MeanTailInWindow(const SldTree& t, NodeIndex column, uint16_t x, uint16_t w, bool vertical) {
  const int32_t begin = x - w;
  int32_t sum = 0;
  int32_t count = 0;
  ForEachMarkedLine(t, column, BlockType(vertical), kTailMark, [&](NodeIndex l) {
    const int32_t e = EndOf(t.PayloadRef(l).rect, vertical);
    if (begin < e && e <= x) {
      sum = WAdd(sum, e);
      ++count;
    }
  });
  return count == 0 ? 0 : sum / count;
}

bool SnapHeads(SldTree& t, NodeIndex block, uint16_t x, uint16_t w, uint16_t m, bool vertical) {
  const int32_t end = x + w;
  const int32_t reach = m + 2 * w;
  bool changed = false;
  for (NodeIndex l = t.FirstChild(block); t.IsValid(l); l = t.SlotAt(l).nextSibling) {
    const int32_t s = StartOf(t.PayloadRef(l).rect, vertical);
    bool snap = false;
    if (x <= s && s < end) {
      snap = true;
    } else if (s >= end) {
      // A narrow mark in front of a flush line: its ink ends near the mean.
      const NodeIndex c = FirstVisibleChar(t, l);
      if (c != kNoNode) {
        const SldNode& cp = t.PayloadRef(c);
        snap = EndOf(cp.rect, vertical) <= reach && (vertical || !IsAlnumChar(cp.chr.code));
      }
    }
    if (snap && s != m) {
      StartOf(t.PayloadRef(l).rect, vertical) = m;
      changed = true;
    }
  }
  return changed;
}

bool SnapTails(SldTree& t, NodeIndex block, uint16_t x, uint16_t w, uint16_t m, bool vertical) {
  const int32_t begin = x - w;
  const int32_t reach = m - 2 * w;
  bool changed = false;
  for (NodeIndex l = t.FirstChild(block); t.IsValid(l); l = t.SlotAt(l).nextSibling) {
    const int32_t e = EndOf(t.PayloadRef(l).rect, vertical);
    bool snap = false;
    if (begin < e && e <= x) {
      snap = true;
    } else if (e <= begin) {
      const NodeIndex c = LastVisibleChar(t, l);
      snap = c != kNoNode && StartOf(t.PayloadRef(c).rect, vertical) >= reach;
    }
    if (snap && e != m) {
      EndOf(t.PayloadRef(l).rect, vertical) = m;
      changed = true;
    }
  }
  return changed;
}

// The sweeps step a window of width w from lo to hi (heads) or from hi to
// lo (tails), but the window tests see the position only in 16 bits. So a
// window changes something only when a marked line's start (end) lies in
// it as seen through those 16 bits; such windows are found directly, per
// run of positions whose 16-bit values do not wrap, and the rest are
// skipped. Once the positions have advanced by a whole repeat span
// (lcm(w, 65536)) without any change, every later window would repeat an
// earlier one on the same lines, so the sweep ends. Positions are 64-bit,
// so the stepping never wraps.
//
// A span longer than one 16-bit period (only far-off or garbage
// coordinates give one) revisits the same lines period after period. For
// such spans the marked lines are indexed by position, so that finding the
// next window and telling that a window would change nothing cost a binary
// search instead of a pass over the column; the index is rebuilt after
// each change. Without memory for it the sweep goes on by passes over the
// column, with the same result.
namespace {

struct SweepEntry {
  int64_t key;       // rule-2 bound of the line (see Build); a sentinel when it cannot snap so
  int64_t preSum;    // sum of the positions of the mean lines before this entry
  int64_t bound;     // heads: least key from this entry on; tails: greatest key before it
  int32_t pos;       // the line's start (heads) or end (tails)
  int32_t preCount;  // mean lines before this entry
  int32_t nearMean;  // heads: first mean entry at or after this one (n: none);
                     // tails: last mean entry before this one (-1: none)
  uint8_t mean;      // the line enters the window mean
  uint8_t pad[3];
};

class SweepIndex {
 public:
  // Collects the lines of the column's blocks marked `mark`, sorted by
  // position. False when memory fails (the index is then unusable).
  bool Build(const SldTree& t, NodeIndex column, uint16_t mark, bool vertical) {
    const bool heads = mark == kHeadMark;
    e_.SetSize(0);
    for (NodeIndex g = t.FirstChild(column); t.IsValid(g); g = t.SlotAt(g).nextSibling) {
      const SldNode& gp = t.PayloadRef(g);
      if (!IsSldTextBlock(gp.type) || gp.block.blockMark != mark) continue;
      const bool mean = gp.type == BlockType(vertical);
      for (NodeIndex l = t.FirstChild(g); t.IsValid(l); l = t.SlotAt(l).nextSibling) {
        SweepEntry x{};
        const Rect& r = t.PayloadRef(l).rect;
        x.pos = heads ? StartOf(r, vertical) : EndOf(r, vertical);
        x.mean = mean ? 1 : 0;
        if (heads) {
          const NodeIndex c = FirstVisibleChar(t, l);
          const bool snaps = c != kNoNode && (vertical || !IsAlnumChar(t.PayloadRef(c).chr.code));
          x.key = snaps ? EndOf(t.PayloadRef(c).rect, vertical) : INT64_MAX;
        } else {
          const NodeIndex c = LastVisibleChar(t, l);
          x.key = c != kNoNode ? StartOf(t.PayloadRef(c).rect, vertical) : INT64_MIN;
        }
        if (e_.Append(x) < 0) return false;
      }
    }
    n_ = e_.Count();
    const SweepEntry end{};
    if (e_.Append(end) < 0) return false;
    SweepEntry* d = e_.Data();
    std::sort(d, d + n_, [](const SweepEntry& a, const SweepEntry& b) { return a.pos < b.pos; });
    for (int32_t i = 0; i < n_; ++i) {
      d[i + 1].preSum = d[i].preSum + (d[i].mean ? d[i].pos : 0);
      d[i + 1].preCount = d[i].preCount + d[i].mean;
    }
    if (heads) {
      d[n_].bound = INT64_MAX;
      d[n_].nearMean = n_;
      for (int32_t i = n_ - 1; i >= 0; --i) {
        d[i].bound = std::min(d[i].key, d[i + 1].bound);
        d[i].nearMean = d[i].mean ? i : d[i + 1].nearMean;
      }
    } else {
      d[0].bound = INT64_MIN;
      d[0].nearMean = -1;
      for (int32_t i = 0; i < n_; ++i) {
        d[i + 1].bound = std::max(d[i].key, d[i].bound);
        d[i + 1].nearMean = d[i].mean ? i : d[i].nearMean;
      }
    }
    return true;
  }

  // First entry whose position is at least v (greater than v).
  int32_t LowerBound(int64_t v) const {
    return static_cast<int32_t>(std::partition_point(e_.Data(), e_.Data() + n_,
                                                     [v](const SweepEntry& x) { return x.pos < v; }) -
                                e_.Data());
  }
  int32_t UpperBound(int64_t v) const {
    return static_cast<int32_t>(std::partition_point(e_.Data(), e_.Data() + n_,
                                                     [v](const SweepEntry& x) { return x.pos <= v; }) -
                                e_.Data());
  }

  // Heads: the smallest mean position at or above v, or INT64_MAX.
  int64_t MeanAtOrAbove(int64_t v) const {
    const int32_t i = e_[LowerBound(v)].nearMean;
    return i < n_ ? e_[i].pos : INT64_MAX;
  }
  // Tails: the greatest mean position at or below v, or INT64_MIN.
  int64_t MeanAtOrBelow(int64_t v) const {
    const int32_t i = e_[UpperBound(v)].nearMean;
    return i >= 0 ? e_[i].pos : INT64_MIN;
  }

  // Whether the window of entries [a, b) would change nothing: its mean
  // (taken as the window test sees it) is 0, or every line in it already
  // sits at the mean and no line outside it would snap by rule 2.
  bool Quiet(int32_t a, int32_t b, uint16_t w, bool heads) const {
    const int32_t count = e_[b].preCount - e_[a].preCount;
    if (count == 0) return true;
    const int32_t sum = Lo32(e_[b].preSum - e_[a].preSum);
    const uint16_t m = Lo16(sum / count);
    if (m == 0) return true;
    if (e_[a].pos != m || e_[b - 1].pos != m) return false;
    return heads ? !(e_[b].bound <= static_cast<int64_t>(m) + 2 * w)
                 : !(e_[a].bound >= static_cast<int64_t>(m) - 2 * w);
  }

 private:
  GrowArray<SweepEntry> e_;
  int32_t n_ = 0;
};

// Spans up to this length are swept by passes over the column alone,
// for their first kPassesBeforeIndex windows: a column of thousands of
// lines whose starts all differ (a staircase) holds a window for every
// line, and a pass over the column for each made the sweep quadratic, so
// past that many the sweep goes on with the index (the same result).
constexpr int64_t kIndexedSpan = kPeriod;
constexpr int32_t kPassesBeforeIndex = 32;

}  // namespace

void SweepHeads(SldTree& t, NodeIndex column, uint16_t s, bool vertical) {
  int32_t lo, hi;
  SweepSpan(t, column, kHeadMark, vertical, lo, hi);
  const uint16_t w = WindowWidth(s);
  const int64_t repeat = RepeatSpan(w);
  const uint16_t type = BlockType(vertical);
  SweepIndex index;
  bool indexed = static_cast<int64_t>(hi) - lo > kIndexedSpan && index.Build(t, column, kHeadMark, vertical);
  int32_t passes = 0;
  SweepLines lines;
  if (!indexed) lines.Read(t, column, kHeadMark, vertical, true);
  int64_t x = lo;
  int64_t quietFrom = lo;  // first window after the last change
  while (x < hi && x - quietFrom < repeat) {
    if (!indexed && ++passes > kPassesBeforeIndex) {
      indexed = index.Build(t, column, kHeadMark, vertical);
      passes = indexed ? passes : INT32_MIN;  // without memory, by passes to the end
    }
    const int64_t y0 = static_cast<uint16_t>(Lo16(x));
    const int64_t runLength = (kPeriod - 1 - y0) / w + 1;  // windows until the 16-bit position wraps
    int64_t step = runLength;
    bool reachable = false;
    if (indexed) {
      reachable = index.MeanAtOrAbove(0) < kPeriod - 1 + w;
      const int64_t L = index.MeanAtOrAbove(y0);
      if (L != INT64_MAX) step = std::min(runLength, (L - y0) / w);
    } else {
      // (L - y0) / w grows with L, so the least step is that of the least
      // start at or above y0: one division per window, not one per line.
      int64_t next = INT64_MAX;
      const auto at = [&](int64_t L) {
        if (L < 0 || L >= kPeriod - 1 + w) return;  // no 16-bit window holds it
        reachable = true;
        if (L >= y0 && L < next) next = L;
      };
      if (lines.Usable()) {
        // The same least start, in 32 bits: the range keeps it there.
        int32_t least;
        lines.NextHead(static_cast<int32_t>(y0), w, reachable, least);
        if (least != INT32_MAX) next = least;
      } else {
        ForEachMarkedLine(t, column, type, kHeadMark,
                          [&](NodeIndex l) { at(StartOf(t.PayloadRef(l).rect, vertical)); });
      }
      if (next != INT64_MAX) step = std::min(step, (next - y0) / w);
    }
    if (!reachable) return;
    x += step * w;
    if (step == runLength) continue;  // nothing until the wrap
    if (x >= hi || x - quietFrom >= repeat) return;
    const uint16_t y = Lo16(x);
    if (indexed && index.Quiet(index.LowerBound(y), index.LowerBound(y + w), w, true)) {
      x += w;
      continue;
    }
    // The list follows the window's moves; after a window run on the
    // tree it is read again should the index fail.
    if (RunWindow(t, column, y, w, vertical, true, !indexed && lines.Usable() ? &lines : nullptr)) {
      quietFrom = x + w;
      if (indexed) {
        indexed = index.Build(t, column, kHeadMark, vertical);
        if (!indexed) lines.Read(t, column, kHeadMark, vertical, true);
      }
    }
    x += w;
  }
}

void SweepTails(SldTree& t, NodeIndex column, uint16_t s, bool vertical) {
  int32_t lo, hi;
  SweepSpan(t, column, kTailMark, vertical, lo, hi);
  const uint16_t w = WindowWidth(s);
  const int64_t repeat = RepeatSpan(w);
  const uint16_t type = BlockType(vertical);
  SweepIndex index;
  bool indexed = static_cast<int64_t>(hi) - lo > kIndexedSpan && index.Build(t, column, kTailMark, vertical);
  int32_t passes = 0;
  SweepLines lines;
  if (!indexed) lines.Read(t, column, kTailMark, vertical, false);
  int64_t x = hi;
  int64_t quietFrom = hi;  // first window after the last change
  while (x > lo && quietFrom - x < repeat) {
    if (!indexed && ++passes > kPassesBeforeIndex) {
      indexed = index.Build(t, column, kTailMark, vertical);
      passes = indexed ? passes : INT32_MIN;  // without memory, by passes to the end
    }
    const int64_t y0 = static_cast<uint16_t>(Lo16(x));
    const int64_t runLength = y0 / w + 1;  // windows until the 16-bit position wraps below 0
    int64_t step = runLength;
    bool reachable = false;
    if (indexed) {
      reachable = index.MeanAtOrBelow(kPeriod - 1) > -static_cast<int64_t>(w);
      const int64_t R = index.MeanAtOrBelow(y0);
      if (R != INT64_MIN) step = std::min(runLength, (y0 - R) / w);
    } else {
      // The greatest end at or below y0 gives the least step (see SweepHeads).
      int64_t next = INT64_MIN;
      const auto at = [&](int64_t R) {
        if (R <= -static_cast<int64_t>(w) || R >= kPeriod) return;  // no 16-bit window holds it
        reachable = true;
        if (R <= y0 && R > next) next = R;
      };
      if (lines.Usable()) {
        int32_t most;
        lines.NextTail(static_cast<int32_t>(y0), w, reachable, most);
        if (most != INT32_MIN) next = most;
      } else {
        ForEachMarkedLine(t, column, type, kTailMark, [&](NodeIndex l) { at(EndOf(t.PayloadRef(l).rect, vertical)); });
      }
      if (next != INT64_MIN) step = std::min(step, (y0 - next) / w);
    }
    if (!reachable) return;
    x -= step * w;
    if (step == runLength) continue;
    if (x <= lo || quietFrom - x >= repeat) return;
    const uint16_t y = Lo16(x);
    if (indexed && index.Quiet(index.UpperBound(y - w), index.UpperBound(y), w, false)) {
      x -= w;
      continue;
    }
    // The list follows the window's moves; after a window run on the
    // tree it is read again should the index fail.
    if (RunWindow(t, column, y, w, vertical, false, !indexed && lines.Usable() ? &lines : nullptr)) {
      quietFrom = x - w;
      if (indexed) {
        indexed = index.Build(t, column, kTailMark, vertical);
        if (!indexed) lines.Read(t, column, kTailMark, vertical, false);
      }
    }
    x -= w;
  }
}

void AlignColumnHeads(SldTree& t, NodeIndex column, bool vertical) { AlignColumn(t, column, vertical, true); }

void AlignColumnTails(SldTree& t, NodeIndex column, bool vertical) { AlignColumn(t, column, vertical, false); }

WalkResult LineEndNormalizer::PreVisit(NodeIndex n) {
  const uint16_t type = tree_.PayloadRef(n).type;
  if (!IsSldColumn(type)) return kWalkContinue;
  AlignColumn(tree_, n, type == kSldVColumn, heads_);
  return kWalkSkipChildren;
}

void LineSpaceNormalizer::Run() { WalkByLinks(tree_, *this); }

void LineEndNormalizer::Run() { WalkByLinks(tree_, *this); }

void NormalizeLineSpace(SLD& sld) {
  LineSpaceNormalizer pass(sld.nodes);
  pass.Run();
}

void NormalizeLineTails(SLD& sld) {
  LineEndNormalizer pass(sld.nodes, false);
  pass.Run();
}

void NormalizeLineHeads(SLD& sld) {
  LineEndNormalizer pass(sld.nodes, true);
  pass.Run();
}

}  // namespace ps
