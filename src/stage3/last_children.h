// The last child of a node without the walk along all its children, for
// the passes that ask for it line after line (the tail sweeps,
// paragraph-end marking, paragraph building): a line holds tens of
// characters, and JTree keeps no link to its last one.
#pragma once

#include "trees/sld.h"

namespace ps {

// JTree::LastChild(n). Stage 2 appends a line's characters one after the
// other, so they mostly fill the slots from the line's first child to the
// slot before its next sibling: a child found there, or by galloping over
// the run of slots from the first child, is a place on the chain of
// children, and the walk goes on from there to the last (an end mark
// appended later is one step). Any valid slot whose parent is n lies on
// n's chain, so the answer is the walk's wherever the children's slots
// are.
inline NodeIndex LastChildFromRun(const SldTree& t, NodeIndex n) {
  const SldTree::Slot& sn = t.SlotAt(n);
  const NodeIndex first = sn.firstChild;
  if (!t.IsValid(first)) return kNoNode;
  const int32_t count = t.SlotCount();
  const auto child = [&](int32_t i) {
    if (i >= count) return false;
    const SldTree::Slot& s = t.SlotAt(static_cast<NodeIndex>(i));
    return s.firstChild != 0 && s.parent == n;
  };
  int32_t c = first;
  const NodeIndex after = sn.nextSibling;
  if (after != kNoNode && after > first + 1 && child(after - 1)) {
    c = after - 1;
  } else {
    int32_t step = 1;
    while (child(c + step)) {
      c += step;
      step *= 2;
    }
    for (int32_t hi = c + step; hi - c > 1;) {
      const int32_t mid = c + (hi - c) / 2;
      if (child(mid)) {
        c = mid;
      } else {
        hi = mid;
      }
    }
  }
  NodeIndex last = static_cast<NodeIndex>(c);
  for (NodeIndex x = t.SlotAt(last).nextSibling; t.IsValid(x); x = t.SlotAt(x).nextSibling) last = x;
  return last;
}

}  // namespace ps
