#include "stage2/rect_tree.h"

#include <algorithm>

namespace ps {

void RectTree::Reserve(size_t count) {
  at_.reserve(count);
  points_.reserve(count);
  entry_.reserve(count);
  nodes_.reserve(NodesFor(count));
}

void RectTree::Build(const std::vector<Rect>& rects) {
  points_.clear();
  entry_.clear();
  nodes_.clear();
  at_.resize(rects.size());
  for (size_t i = 0; i < rects.size(); ++i) {
    const Rect& r = rects[i];
    at_[i] = {r.left, r.top, r.right, r.bottom};
    if (!IsRectEmpty(r)) entry_.push_back(static_cast<int32_t>(i));
  }
  if (entry_.empty()) return;
  nodes_.reserve(NodesFor(rects.size()));
  nodes_.push_back(Node{});
  BuildNode(0, 0, static_cast<int32_t>(entry_.size()));
  points_.resize(entry_.size());
  for (size_t k = 0; k < entry_.size(); ++k) points_[k] = at_[static_cast<size_t>(entry_[k])];
}

// Fills node self with entries [begin, end) and splits them at the median
// of the coordinate that varies most, so the tree stays balanced (depth
// about log2 of the entries over kLeaf). The two children are made side
// by side before either is filled.
void RectTree::BuildNode(int32_t self, int32_t begin, int32_t end) {
  const std::vector<std::array<int32_t, 4>>& at = at_;
  Node nd;
  nd.lo.fill(INT32_MAX);
  nd.hi.fill(INT32_MIN);
  for (int32_t k = begin; k < end; ++k) {
    const std::array<int32_t, 4>& p = at[static_cast<size_t>(entry_[k])];
    for (int d = 0; d < 4; ++d) {
      nd.lo[d] = std::min(nd.lo[d], p[d]);
      nd.hi[d] = std::max(nd.hi[d], p[d]);
    }
  }
  nd.begin = begin;
  nd.end = end;
  nd.child = -1;
  nd.minEntry = INT32_MAX;
  for (int32_t k = begin; k < end; ++k) nd.minEntry = std::min(nd.minEntry, entry_[k]);
  int dim = 0;
  int64_t spread = 0;
  for (int d = 0; d < 4; ++d) {
    const int64_t s = int64_t{nd.hi[d]} - nd.lo[d];
    if (s > spread) spread = s, dim = d;
  }
  if (end - begin > kLeaf && spread > 0) {
    const int32_t split = begin + (end - begin) / 2;
    std::nth_element(entry_.begin() + begin, entry_.begin() + split, entry_.begin() + end,
                     [&](int32_t x, int32_t y) { return at[static_cast<size_t>(x)][dim] < at[static_cast<size_t>(y)][dim]; });
    nd.child = static_cast<int32_t>(nodes_.size());
    nodes_.push_back(Node{});
    nodes_.push_back(Node{});
    nodes_[static_cast<size_t>(self)] = nd;
    BuildNode(nd.child, begin, split);
    BuildNode(nd.child + 1, split, end);
    return;
  }
  nodes_[static_cast<size_t>(self)] = nd;
}

}  // namespace ps
