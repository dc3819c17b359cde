// RectTree: a fixed set of rectangles as points (left, top, right, bottom)
// of a k-d tree, for "does a rectangle of the set overlap u and miss both
// holes". RectBands answers that by offering every entry near the query,
// and an entry reaching into a hole is refused only after it is offered:
// tall lines that overlap one another (each also overlapping the column
// or the candidate) were offered by the thousand. Here the condition
// itself is the query, so those are pruned a subtree at a time.
//
// For a non-empty entry e, "overlaps u" is e.left < u.right, e.right >
// u.left, e.top < u.bottom, e.bottom > u.top (and u non-empty); "misses
// h" is one of e.left >= h.right, e.right <= h.left, e.top >= h.bottom,
// e.bottom <= h.top (or h empty, which nothing overlaps). So the entries
// sought are those in one of at most 16 boxes of the point space, each
// the overlap condition with one way of missing each hole, and empty
// entries, which overlap nothing, are never entered.
#pragma once

#include <array>
#include <climits>
#include <cstdint>
#include <vector>

#include "trees/rect.h"

namespace ps {

class RectTree {
 public:
  // Enters rects[i] as entry i (empty ones are left out). Allocates
  // nothing when Reserve(rects.size()) came before.
  void Build(const std::vector<Rect>& rects);

  // Room for a set of count rectangles, so that a Build made later, in a
  // query that must not fail, takes no memory.
  void Reserve(size_t count);

  // True when keep(i) holds for some entry i whose rectangle overlaps u
  // and overlaps neither hole nor hole2 (Overlaps of trees/rect.h). The
  // answer does not depend on the order the entries are offered in; an
  // entry may be offered more than once, so keep must not depend on that.
  template <typename Keep>
  bool AnyMissingBoth(const Rect& u, const Rect& hole, const Rect& hole2, Keep keep) const {
    if (IsRectEmpty(u) || nodes_.empty()) return false;
    const Box base = Overlapping(u);
    Box misses1[4], misses2[4];
    const int n1 = Misses(hole, misses1);
    const int n2 = Misses(hole2, misses2);
    for (int i = 0; i < n1; ++i) {
      for (int j = 0; j < n2; ++j) {
        Box q = base;
        if (!q.Meet(misses1[i]) || !q.Meet(misses2[j])) continue;
        if (Search(q, keep)) return true;
      }
    }
    return false;
  }

  // True when keep(i) holds for some entry i whose rectangle overlaps u.
  template <typename Keep>
  bool Any(const Rect& u, Keep keep) const {
    if (IsRectEmpty(u) || nodes_.empty()) return false;
    return Search(Overlapping(u), keep);
  }

  // Of the kept entries overlapping u, the one with the smallest top, of
  // equal tops the smallest entry number; -1 when none.
  template <typename Keep>
  int32_t TopmostTop(const Rect& u, Keep keep) const {
    return Best(u, keep, kTop, false);
  }

  // Of the kept entries overlapping u, the one with the largest right edge,
  // of equal edges the smallest entry number; -1 when none.
  template <typename Keep>
  int32_t RightmostRight(const Rect& u, Keep keep) const {
    return Best(u, keep, kRight, true);
  }

  bool Empty() const { return nodes_.empty(); }

 private:
  enum Dim { kLeft, kTop, kRight, kBottom };
  static constexpr int32_t kLeaf = 8;

  // Closed ranges of the four coordinates.
  struct Box {
    std::array<int64_t, 4> lo, hi;
    // Narrows to the overlap with o; false when that is empty.
    bool Meet(const Box& o) {
      for (int d = 0; d < 4; ++d) {
        if (o.lo[d] > lo[d]) lo[d] = o.lo[d];
        if (o.hi[d] < hi[d]) hi[d] = o.hi[d];
        if (lo[d] > hi[d]) return false;
      }
      return true;
    }
  };

  // Points [begin, end) of points_, their bounds, the least entry number
  // among them, and the first of the two children (the second follows
  // it), or -1 for a leaf.
  struct Node {
    std::array<int32_t, 4> lo, hi;
    int32_t begin, end, child, minEntry;
  };

  // The points of the entries overlapping non-empty u.
  static Box Overlapping(const Rect& u) {
    Box b;
    b.lo.fill(INT64_MIN);
    b.hi.fill(INT64_MAX);
    b.hi[kLeft] = int64_t{u.right} - 1;
    b.lo[kRight] = int64_t{u.left} + 1;
    b.hi[kTop] = int64_t{u.bottom} - 1;
    b.lo[kBottom] = int64_t{u.top} + 1;
    return b;
  }

  static bool Meets(const Node& nd, const Box& q) {
    for (int d = 0; d < 4; ++d) {
      if (nd.hi[d] < q.lo[d] || nd.lo[d] > q.hi[d]) return false;
    }
    return true;
  }

  // Branch and bound: the kept entry of the box with the least value of
  // coordinate dim (the largest when largest), ties to the least entry
  // number. A subtree is passed over when its bound on dim is worse than
  // the best so far, or equal to it with no smaller entry number in it.
  template <typename Keep>
  int32_t Best(const Rect& u, Keep& keep, Dim dim, bool largest) const {
    if (IsRectEmpty(u) || nodes_.empty()) return -1;
    const Box q = Overlapping(u);
    int32_t best = -1;
    int64_t bestValue = 0;
    // Better: a value that beats the best, or equals it at a smaller entry.
    auto better = [&](int64_t value, int32_t entry) {
      if (best < 0) return true;
      if (value != bestValue) return largest ? value > bestValue : value < bestValue;
      return entry < best;
    };
    int32_t stack[128];
    int32_t depth = 0;
    stack[depth++] = 0;
    while (depth > 0) {
      const Node& nd = nodes_[stack[--depth]];
      if (!better(largest ? nd.hi[dim] : nd.lo[dim], nd.minEntry) || !Meets(nd, q)) continue;
      if (nd.child < 0) {
        for (int32_t k = nd.begin; k < nd.end; ++k) {
          const int64_t v = points_[k][dim];
          if (better(v, entry_[k]) && Inside(points_[k], q) && keep(entry_[k])) best = entry_[k], bestValue = v;
        }
        continue;
      }
      // The more promising child last, so it is taken first.
      const Node& a = nodes_[nd.child];
      const Node& b = nodes_[nd.child + 1];
      const bool aFirst = largest ? a.hi[dim] >= b.hi[dim] : a.lo[dim] <= b.lo[dim];
      stack[depth++] = aFirst ? nd.child + 1 : nd.child;
      stack[depth++] = aFirst ? nd.child : nd.child + 1;
    }
    return best;
  }

  // The ways of missing h, each a box: one for an empty h (every entry),
  // else four. Returns the count.
  static int Misses(const Rect& h, Box out[4]) {
    Box all;
    all.lo.fill(INT64_MIN);
    all.hi.fill(INT64_MAX);
    if (IsRectEmpty(h)) {
      out[0] = all;
      return 1;
    }
    for (int k = 0; k < 4; ++k) out[k] = all;
    out[0].lo[kLeft] = h.right;
    out[1].hi[kRight] = h.left;
    out[2].lo[kTop] = h.bottom;
    out[3].hi[kBottom] = h.top;
    return 4;
  }

  static bool Inside(const std::array<int32_t, 4>& p, const Box& q) {
    for (int d = 0; d < 4; ++d) {
      if (p[d] < q.lo[d] || p[d] > q.hi[d]) return false;
    }
    return true;
  }

  template <typename Keep>
  bool Search(const Box& q, Keep& keep) const {
    int32_t stack[128];
    int32_t depth = 0;
    stack[depth++] = 0;
    while (depth > 0) {
      const Node& nd = nodes_[stack[--depth]];
      bool meets = true, within = true;
      for (int d = 0; d < 4; ++d) {
        if (nd.hi[d] < q.lo[d] || nd.lo[d] > q.hi[d]) {
          meets = false;
          break;
        }
        if (nd.lo[d] < q.lo[d] || nd.hi[d] > q.hi[d]) within = false;
      }
      if (!meets) continue;
      if (within || nd.child < 0) {
        for (int32_t k = nd.begin; k < nd.end; ++k) {
          if ((within || Inside(points_[k], q)) && keep(entry_[k])) return true;
        }
        continue;
      }
      stack[depth++] = nd.child + 1;
      stack[depth++] = nd.child;
    }
    return false;
  }

  // Every split leaves at least kLeaf / 2 entries a side, so a set of
  // count has fewer than 4 * count / kLeaf + 1 nodes.
  static size_t NodesFor(size_t count) { return 4 * (count / kLeaf + 1); }
  void BuildNode(int32_t self, int32_t begin, int32_t end);

  std::vector<std::array<int32_t, 4>> at_;      // Build's scratch: entry i's point
  std::vector<std::array<int32_t, 4>> points_;  // in tree order
  std::vector<int32_t> entry_;                  // points_[k] is entry entry_[k]
  std::vector<Node> nodes_;                     // nodes_[0] the root
};

}  // namespace ps
