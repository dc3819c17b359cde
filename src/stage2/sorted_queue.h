// Nodes sorted once by a key, ties in the order they were listed, and read
// once from front to back. It answers "the first node still in, with the
// least key" over and over in passes where nodes only drop out and no key
// changes: a node passed over as no longer in can never come back, so the
// answers never need a second look at it. Used for the kept-regions column
// union and column sets, in place of a walk of the whole tree per answer.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "trees/grow_array.h"

namespace ps {

class SortedQueue {
 public:
  void Clear() {
    list_.clear();
    next_ = 0;
  }
  void Add(NodeIndex n, int32_t key) { list_.push_back(Entry{n, key}); }
  void Sort() {
    std::stable_sort(list_.begin(), list_.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
    next_ = 0;
  }
  // The first node from the current place on for which stillIn(node) holds;
  // kNoNode when none is left.
  template <typename StillIn>
  NodeIndex Next(StillIn stillIn) {
    while (next_ < list_.size() && !stillIn(list_[next_].node)) ++next_;
    return next_ < list_.size() ? list_[next_].node : kNoNode;
  }

 private:
  struct Entry {
    NodeIndex node;
    int32_t key;
  };
  std::vector<Entry> list_;
  size_t next_ = 0;
};

}  // namespace ps
