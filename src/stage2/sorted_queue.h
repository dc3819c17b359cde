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
#include "trees/sld.h"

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

// What a finder's walk does with a node: answers with it (an element,
// not entered), passes over it with all it holds, or enters it.
enum class WalkRole { kElement, kPassed, kEntered };

// A SortedQueue listed by the walk of a finder whose choice is Rule:
// rule.Role(payload) says what the walk does with a node, rule.Key(payload)
// an element's key. Next() is the finder's answer for as long as elements
// only drop out and no key or role changes.
template <typename Rule>
class WalkQueue : public JTreeClient {
 public:
  // False when the listing walk stops.
  bool Build(const SldTree& t, Rule rule) {
    tree_ = &t;
    rule_ = rule;
    queue_.Clear();
    if (!t.Walk(0, *this)) return false;
    queue_.Sort();
    return true;
  }

  NodeIndex Next() {
    return queue_.Next([this](NodeIndex n) { return Met(n); });
  }

  // The listing walk: the finder's, every element met listed.
  WalkResult PreVisit(NodeIndex n) override {
    const SldNode& p = tree_->PayloadRef(n);
    switch (rule_.Role(p)) {
      case WalkRole::kElement:
        queue_.Add(n, rule_.Key(p));
        return kWalkSkipChildren;
      case WalkRole::kPassed:
        return kWalkSkipChildren;
      default:
        return kWalkContinue;
    }
  }

 private:
  // Whether the finder's walk meets n as an element now: n is one, and
  // every node above it up to the root is one the walk enters.
  bool Met(NodeIndex n) const {
    const SldTree& t = *tree_;
    if (!t.IsValid(n) || rule_.Role(t.PayloadRef(n)) != WalkRole::kElement) return false;
    for (NodeIndex p = t.Parent(n); p != 0; p = t.Parent(p)) {
      if (!t.IsValid(p) || rule_.Role(t.PayloadRef(p)) != WalkRole::kEntered) return false;
    }
    return true;
  }

  const SldTree* tree_ = nullptr;
  Rule rule_{};
  SortedQueue queue_;
};

}  // namespace ps
