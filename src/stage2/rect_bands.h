// RectBands: a fixed set of rectangles in horizontal bands, for "does any
// rectangle of the set overlap this one" in about the time of the
// rectangles near it rather than of the whole set.
//
// Band b covers rows [top + b * height, top + (b + 1) * height); each
// rectangle is entered in every band it reaches, each band sorted by left
// edge and knowing its widest entry, so a query looks only at the entries
// of its bands whose left edge lies within that width of its own. The
// rectangles over more than kMaxSpan bands are kept in a k-d tree of their
// own (RectTree) and asked by every query: lines skewed to tens of
// thousands of pixels all are, and a list of them read whole made every
// query as slow as the page is long. Overlap is Overlaps' (trees/rect.h):
// only a non-empty overlap counts, so empty rectangles are never entered.
#pragma once

#include <algorithm>
#include <climits>
#include <cstdint>
#include <new>
#include <vector>

#include "stage2/rect_tree.h"
#include "trees/rect.h"

namespace ps {

class RectBands {
 public:
  // Past this many bands and entries read (the scan budget), a query with
  // a work count stops (AnyFrom), or asks a k-d tree of all the entries
  // instead (TopmostTop, RightmostRight); ordinary pages stay far below.
  static constexpr int64_t kScanBudget = 256;

  // Enters rects[i] as entry i (empty ones are left out); a set passed
  // as an rvalue is kept without a copy. scanBudget: kScanBudget, or
  // another for tests (0: the k-d tree from the first query on).
  // bandHeights: the bands' height in typical rectangles' heights (1 or
  // more); leftsInOrder: the rectangles come mostly in order of their
  // left edges (as a page's lines in walk order). Neither changes the
  // structure's answers, only their cost.
  void Build(std::vector<Rect> rects, int64_t scanBudget = kScanBudget, int32_t bandHeights = 2,
             bool leftsInOrder = false);

  int64_t ScanBudget() const { return budget_; }

  // The rectangles as Build was given them: rects_[i] is entry i.
  const std::vector<Rect>& Rects() const { return rects_; }

  // True when keep(i) holds for some entry i whose rectangle overlaps u;
  // entries are offered in no particular order and possibly more than
  // once, so keep must not depend on either.
  template <typename Keep>
  bool Any(const Rect& u, Keep keep) const {
    return AnyFrom(u, INT64_MIN, keep);
  }

  // Any(u, keep) over the entries whose left edge is greater than leftAbove
  // (the tall ones all, as Any may offer any entry it likes).
  // With work given, each band and entry looked at adds one to *work,
  // and past the scan budget the query stops with true (the caller, seeing
  // *work past the budget, asks otherwise).
  template <typename Keep>
  bool AnyFrom(const Rect& u, int64_t leftAbove, Keep keep, int64_t* work = nullptr) const {
    if (IsRectEmpty(u)) return false;
    if (tall_.Any(u, keep)) return true;
    int64_t b0, b1;
    BandsOf(u, b0, b1);
    for (int64_t b = b0; b <= b1; ++b) {
      if (work != nullptr && ++*work > budget_) return true;
      if (ForBand(b, u, keep, leftAbove, work)) return true;
    }
    return false;
  }

  // Any(outer, keep) for a keep that refuses every entry overlapping
  // `hole`, a rectangle outer holds: asked over the four strips of outer
  // around the hole (above, below, left, right), so that the entries in
  // the hole are never looked at. With an empty hole, outer as a whole.
  // In the strip right of the hole an entry starting left of the hole's
  // right edge reaches into the hole (it meets the strip's rows, which are
  // the hole's, and ends right of the hole's left edge), so only entries
  // starting at or right of that edge are looked at there: a tall column
  // beside narrower lines would otherwise offer all of them.
  template <typename Keep>
  bool AnyAround(const Rect& outer, const Rect& hole, Keep keep) const {
    if (IsRectEmpty(hole)) return Any(outer, keep);
    const Rect strips[3] = {{outer.left, outer.top, outer.right, hole.top},
                            {outer.left, hole.bottom, outer.right, outer.bottom},
                            {outer.left, hole.top, hole.left, hole.bottom}};
    for (const Rect& strip : strips) {
      if (Any(strip, keep)) return true;
    }
    return AnyFrom(Rect{hole.right, hole.top, outer.right, hole.bottom}, int64_t{hole.right} - 1, keep);
  }

  // Any(outer, keep) for a keep under which no entry both overlaps `hole`
  // and counts (a rectangle anywhere, outer need not hold it): asked over
  // the pieces of outer around the hole, clipped to outer, as the first
  // step of the two-hole form below.
  template <typename Keep>
  bool AnyOutside(const Rect& outer, const Rect& hole, Keep keep) const {
    Piece pieces[4];
    const int n = Pieces(outer, INT64_MIN, hole, pieces);
    for (int i = 0; i < n; ++i) {
      if (AnyFrom(pieces[i].rect, pieces[i].leftAbove, keep)) return true;
    }
    return false;
  }

  // Any(outer, keep) for a keep under which no entry overlapping `hole`
  // or `hole2` counts: the pieces of outer around hole as AnyOutside, each
  // passed over when hole2 holds it and else asked whole (cut around
  // hole2 as well, a piece would leave strips a pixel or two wide beside
  // it, each costing all its bands again).
  template <typename Keep>
  bool AnyOutsideEither(const Rect& outer, const Rect& hole, const Rect& hole2, Keep keep) const {
    Piece pieces[4];
    const int n = Pieces(outer, INT64_MIN, hole, pieces);
    for (int i = 0; i < n; ++i) {
      const Rect& p = pieces[i].rect;
      if (p.left >= hole2.left && p.top >= hole2.top && p.right <= hole2.right && p.bottom <= hole2.bottom) continue;
      if (AnyFrom(p, pieces[i].leftAbove, keep)) return true;
    }
    return false;
  }

  // Any(outer, keep) for a keep that refuses every entry overlapping
  // `hole` or `hole2`: outer's strips around the first hole, each strip
  // that meets the second one asked in its strips around that one. An
  // entry overlapping outer and neither hole overlaps one of the pieces,
  // so the answer is Any's; the entries in either hole are never looked
  // at (the union checkers' column and candidate, whose lines would
  // otherwise be offered one by one).
  // With work given, as AnyFrom.
  template <typename Keep>
  bool AnyAround(const Rect& outer, const Rect& hole, const Rect& hole2, Keep keep, int64_t* work = nullptr) const {
    Piece first[4];
    const int n1 = Pieces(outer, INT64_MIN, hole, first);
    for (int i = 0; i < n1; ++i) {
      Piece second[4];
      const int n2 = Pieces(first[i].rect, first[i].leftAbove, hole2, second);
      for (int j = 0; j < n2; ++j) {
        if (AnyFrom(second[j].rect, second[j].leftAbove, keep, work)) return true;
      }
    }
    return false;
  }

  // Of the kept entries overlapping u, the smallest top; INT64_MAX (entry
  // -1) when none. Of equal tops any one (the callers' answers do not
  // depend on which). The bands are read from u's top down to the first
  // that holds one: an entry is in every band from its top's to its
  // bottom's, so no later band can hold a smaller top. Where lines overlap
  // one another by the thousand (a page of lines skewed far) the first
  // band with a hit holds thousands that overlap u, and where a query
  // finds nothing the bands are read to the end: past the scan budget
  // the query goes to a k-d tree of all the entries instead, made at the
  // first such query and asked by every query after it.
  template <typename Keep>
  [[gnu::always_inline]] int64_t TopmostTop(const Rect& u, Keep keep, int32_t& entry) const {
    entry = -1;
    if (IsRectEmpty(u)) return INT64_MAX;
    if (allBuilt_) {
      entry = all_.TopmostTop(u, keep);
      return entry < 0 ? INT64_MAX : int64_t{rects_[entry].top};
    }
    int64_t best;
    if (TopmostByBands<true>(u, keep, entry, best)) return best;
    return TopmostPastBudget(u, keep, entry);
  }

  // Of the kept entries overlapping u, the largest right edge; INT64_MIN
  // (entry -1) when none. Of equal edges any one. Past the scan budget,
  // as TopmostTop, from the k-d tree.
  template <typename Keep>
  [[gnu::always_inline]] int64_t RightmostRight(const Rect& u, Keep keep, int32_t& entry) const {
    entry = -1;
    if (IsRectEmpty(u)) return INT64_MIN;
    if (allBuilt_) {
      entry = all_.RightmostRight(u, keep);
      return entry < 0 ? INT64_MIN : int64_t{rects_[entry].right};
    }
    int64_t best;
    if (RightmostByBands<true>(u, keep, entry, best)) return best;
    return RightmostPastBudget(u, keep, entry);
  }

 private:
  static constexpr int64_t kMaxSpan = 16;

  // The k-d tree of all the entries, made at its first use; null when
  // there is no memory for it, and the query then reads every band it
  // reaches past the budget, which gives the tree's answer (of equal
  // values perhaps another entry, which the callers do not depend on).
  // Ordinary pages never need the tree, so its room is taken only here.
  const RectTree* All() const {
    if (!allBuilt_) {
      try {
        all_.Build(rects_);
      } catch (const std::bad_alloc&) {
        return nullptr;  // the next query tries again; Build starts afresh
      }
      allBuilt_ = true;
    }
    return &all_;
  }

  // TopmostTop past the scan budget: from the k-d tree, or without room
  // for it from every band. Out of line, as ordinary pages never come here.
  template <typename Keep>
  [[gnu::noinline]] int64_t TopmostPastBudget(const Rect& u, Keep& keep, int32_t& entry) const {
    if (const RectTree* all = All()) {
      entry = all->TopmostTop(u, keep);
      return entry < 0 ? INT64_MAX : int64_t{rects_[entry].top};
    }
    int64_t best;
    TopmostByBands<false>(u, keep, entry, best);
    return best;
  }

  // TopmostTop from the tall entries' tree and the bands, from u's top
  // down to the first band that holds one: an entry is in every band from
  // its top's to its bottom's, so no later band can hold a smaller top.
  // When budgeted, false once past the scan budget (best then unfinished).
  template <bool budgeted, typename Keep>
  [[gnu::always_inline]] bool TopmostByBands(const Rect& u, Keep& keep, int32_t& entry, int64_t& best) const {
    best = INT64_MAX;
    entry = tall_.TopmostTop(u, keep);
    if (entry >= 0) best = rects_[entry].top;
    int64_t b0, b1;
    BandsOf(u, b0, b1);
    int64_t work = 0;
    for (int64_t b = b0; b <= b1; ++b) {
      bool hit = false;
      ForBand(b, u, [&](int32_t i) {
        if (keep(i)) {
          hit = true;
          if (rects_[i].top < best) best = rects_[i].top, entry = i;
        }
        return false;
      }, INT64_MIN, budgeted ? &work : nullptr);
      if (budgeted && ++work > budget_) return false;
      if (hit) break;
    }
    return true;
  }

  // RightmostRight past the scan budget: from the k-d tree, or without room
  // for it from every band. Out of line, as ordinary pages never come here.
  template <typename Keep>
  [[gnu::noinline]] int64_t RightmostPastBudget(const Rect& u, Keep& keep, int32_t& entry) const {
    if (const RectTree* all = All()) {
      entry = all->RightmostRight(u, keep);
      return entry < 0 ? INT64_MIN : int64_t{rects_[entry].right};
    }
    int64_t best;
    RightmostByBands<false>(u, keep, entry, best);
    return best;
  }

  // RightmostRight from the tall entries' tree and the bands; when
  // budgeted, false once past the scan budget (best then unfinished).
  template <bool budgeted, typename Keep>
  [[gnu::always_inline]] bool RightmostByBands(const Rect& u, Keep& keep, int32_t& entry, int64_t& best) const {
    best = INT64_MIN;
    entry = tall_.RightmostRight(u, keep);
    if (entry >= 0) best = rects_[entry].right;
    int64_t b0, b1;
    BandsOf(u, b0, b1);
    int64_t work = 0;
    for (int64_t b = b0; b <= b1; ++b) {
      // From the last entry starting left of u's right edge leftwards; an
      // entry starting a band's widest width left of the best right edge
      // cannot end right of it, nor can any before it.
      const int32_t* first = entries_.data() + start_[b];
      const int32_t* it = std::partition_point(first, entries_.data() + start_[b + 1],
                                               [&](int32_t x) { return rects_[x].left < u.right; });
      while (it != first) {
        const int32_t i = *--it;
        if (best != INT64_MIN && int64_t{rects_[i].left} + width_[b] <= best) break;
        if (rects_[i].right > best && Overlaps(rects_[i], u) && keep(i)) best = rects_[i].right, entry = i;
        if (budgeted && ++work > budget_) break;
      }
      if (budgeted && ++work > budget_) return false;
    }
    return true;
  }

  // A part of a query, with the left edge its entries must start right of.
  struct Piece {
    Rect rect;
    int64_t leftAbove;
  };

  // The non-empty strips of r around hole (clipped to r), each to be asked
  // with AnyFrom; r itself when the hole misses it. Right of the hole only
  // entries starting at or right of its right edge can miss it (as in
  // AnyAround). Returns the count.
  static int Pieces(const Rect& r, int64_t leftAbove, const Rect& hole, Piece out[4]) {
    // IntersectRect(h, hole, r), inline: every block search asks this.
    const Rect h{std::max(hole.left, r.left), std::max(hole.top, r.top), std::min(hole.right, r.right),
                 std::min(hole.bottom, r.bottom)};
    if (IsRectEmpty(h)) {
      out[0] = Piece{r, leftAbove};
      return IsRectEmpty(r) ? 0 : 1;
    }
    const Piece all[4] = {{{r.left, r.top, r.right, h.top}, leftAbove},
                          {{r.left, h.bottom, r.right, r.bottom}, leftAbove},
                          {{r.left, h.top, h.left, h.bottom}, leftAbove},
                          {{h.right, h.top, r.right, h.bottom}, std::max(leftAbove, int64_t{h.right} - 1)}};
    int n = 0;
    for (const Piece& p : all) {
      if (!IsRectEmpty(p.rect)) out[n++] = p;
    }
    return n;
  }

  // The bands u reaches, b0 to b1 (none when b1 < b0).
  void BandsOf(const Rect& u, int64_t& b0, int64_t& b1) const {
    const int64_t bands = static_cast<int64_t>(width_.size());
    b0 = std::max<int64_t>(0, (int64_t{u.top} - top_) / height_);
    b1 = std::min<int64_t>(bands - 1, (int64_t{u.bottom} - 1 - top_) / height_);
  }

  // Calls f(i) for the entries of band b that overlap u (and start right
  // of leftAbove), in left-edge order, until f returns true; true then.
  // Each entry looked at adds one to *work when work is given.
  template <typename F>
  bool ForBand(int64_t b, const Rect& u, F f, int64_t leftAbove = INT64_MIN, int64_t* work = nullptr) const {
    // Read from the band's own copies of the rectangles: every query of
    // block building comes here, and the copies spare a load per entry.
    const Rect* base = boxes_.data();
    const Rect* first = base + start_[b];
    const Rect* last = base + start_[b + 1];
    const int64_t from = std::max(int64_t{u.left} - width_[b], leftAbove);
    // (The leftmost queries start at the band's first entry: no search.)
    const Rect* it = first == last || first->left > from
                         ? first
                         : std::partition_point(first + 1, last, [&](const Rect& r) { return r.left <= from; });
    for (; it != last && it->left < u.right; ++it) {
      if (work != nullptr && ++*work > budget_) return true;
      if (Overlaps(*it, u) && f(entries_[static_cast<size_t>(it - base)])) return true;
    }
    return false;
  }

  std::vector<Rect> rects_;
  int64_t top_ = 0;
  int64_t height_ = 1;
  std::vector<int32_t> start_;    // band b: entries_[start_[b] .. start_[b + 1])
  std::vector<int32_t> entries_;
  std::vector<Rect> boxes_;       // boxes_[k]: rects_[entries_[k]]
  std::vector<int64_t> width_;    // widest entry of each band
  RectTree tall_;                 // the entries over more than kMaxSpan bands
  mutable RectTree all_;          // every entry, once All() made it
  mutable bool allBuilt_ = false;
  int64_t budget_ = kScanBudget;
};

}  // namespace ps
