// JTree: the node store of the intermediate and layout trees.
//
// Nodes are fixed-size payloads in one growable array, linked by 16-bit
// indices (parent, prevSibling, nextSibling, firstChild), so the array may
// move when it grows: never keep a pointer or reference into it across an
// insertion. Node 0 is the root. Freed slots keep their place, carry
// firstChild 0 and are chained through nextSibling from freeHead; the
// most recently freed slot is reused first. At most kMaxNodes slots.
//
// Passes are JTreeClient visitors driven by Walk:
//
//   class LineCounter : public JTreeClient {
//    public:
//     explicit LineCounter(const SldTree& t) : t_(t) {}
//     WalkResult PreVisit(NodeIndex n) override {
//       if (t_.GetPayload(n).type == kSldHLine) ++count;
//       return kWalkSkipChildren if a line, else kWalkContinue;
//     }
//     int count = 0;
//    private:
//     const SldTree& t_;
//   };
//
// PreVisit returning kWalkStop ends the walk (Walk returns false);
// kWalkSkipChildren skips the node's children and its PostVisit. From
// PostVisit only kWalkStop is not "continue". A callback may start a
// nested Walk of the same tree with another client; the outer walk gets
// its own client back afterwards.
#pragma once

#include <cstdint>
#include <cstring>
#include <istream>
#include <ostream>

#include "trees/grow_array.h"
#include "trees/le_io.h"

namespace ps {

enum WalkResult : int32_t { kWalkContinue = 0, kWalkStop = 1, kWalkSkipChildren = 2 };

class JTreeClient {
 public:
  virtual ~JTreeClient() = default;
  virtual WalkResult PreVisit(NodeIndex) { return kWalkContinue; }
  virtual WalkResult PostVisit(NodeIndex) { return kWalkContinue; }
};

template <typename P>
class JTree {
  static_assert(std::is_trivially_copyable_v<P>, "payloads are moved as bytes");

 public:
  struct Slot {
    P payload;
    NodeIndex parent;
    NodeIndex prevSibling;
    NodeIndex nextSibling;
    NodeIndex firstChild;
  };

  JTree() = default;
  JTree(const JTree&) = delete;
  JTree& operator=(const JTree&) = delete;

  int32_t SlotCount() const { return slots_.Count(); }
  NodeIndex FreeHead() const { return freeHead_; }
  const Slot& SlotAt(NodeIndex n) const { return slots_[n]; }

  bool InRange(NodeIndex n) const { return n != kNoNode && n < slots_.Count(); }
  bool IsValid(NodeIndex n) const { return InRange(n) && slots_[n].firstChild != 0; }

  P GetPayload(NodeIndex n) const { return slots_[n].payload; }
  P& PayloadRef(NodeIndex n) { return slots_[n].payload; }
  const P& PayloadRef(NodeIndex n) const { return slots_[n].payload; }
  bool SetPayload(const P& p, NodeIndex n) {
    if (!IsValid(n)) return false;
    slots_[n].payload = p;
    return true;
  }

  NodeIndex Parent(NodeIndex n) const { return slots_[n].parent; }
  NodeIndex FirstChild(NodeIndex n) const { return slots_[n].firstChild; }
  NodeIndex PrevSibling(NodeIndex n) const { return slots_[n].prevSibling; }
  NodeIndex NextSibling(NodeIndex n) const { return IsValid(n) ? slots_[n].nextSibling : kNoNode; }
  NodeIndex LastChild(NodeIndex n) const {
    NodeIndex c = FirstChild(n);
    if (!IsValid(c)) return kNoNode;
    for (NodeIndex x = NextSibling(c); IsValid(x); x = NextSibling(x)) c = x;
    return c;
  }
  uint16_t ChildCount(NodeIndex n) const {
    uint16_t k = 0;
    for (NodeIndex c = FirstChild(n); IsValid(c); c = NextSibling(c)) ++k;
    return k;
  }

  // Room for n slots in all, for a caller that knows the final count;
  // false, nothing changed, when the store cannot grow.
  bool Reserve(int32_t n) { return slots_.Reserve(n); }

  NodeIndex CreateRoot(const P& p) {
    Clear();
    return NewSlot(p, kNoNode, kNoNode, kNoNode);
  }

  NodeIndex InsertFirstChild(const P& p, NodeIndex parent) {
    if (!IsValid(parent) || slots_.Count() >= kMaxNodes) return kNoNode;
    const NodeIndex f = slots_[parent].firstChild;
    const NodeIndex n = NewSlot(p, parent, kNoNode, f);
    if (n == kNoNode) return kNoNode;
    slots_[parent].firstChild = n;
    if (IsValid(f)) slots_[f].prevSibling = n;
    return n;
  }

  NodeIndex InsertAfter(const P& p, NodeIndex sibling) {
    if (sibling == 0 || !IsValid(sibling) || slots_.Count() >= kMaxNodes) return kNoNode;
    const NodeIndex x = slots_[sibling].nextSibling;
    const NodeIndex n = NewSlot(p, slots_[sibling].parent, sibling, x);
    if (n == kNoNode) return kNoNode;
    slots_[sibling].nextSibling = n;
    if (IsValid(x)) slots_[x].prevSibling = n;
    return n;
  }

  NodeIndex AppendChild(const P& p, NodeIndex parent) {
    if (!IsValid(parent)) return kNoNode;
    // The node appended last is still the parent's last child when it
    // hangs below the parent with no sibling after it (whatever happened
    // since): then the walk along the siblings is spared, which a long
    // run of appends to the page root would repeat for every one.
    const NodeIndex last = IsValid(appended_) && slots_[appended_].parent == parent &&
                                   slots_[appended_].nextSibling == kNoNode
                               ? appended_
                               : LastChild(parent);
    const NodeIndex n = last == kNoNode ? InsertFirstChild(p, parent) : InsertAfter(p, last);
    if (n != kNoNode) appended_ = n;
    return n;
  }

  bool DeleteSubtree(NodeIndex n) {
    if (!IsValid(n)) return false;
    Free(n);
    return true;
  }

  bool MoveAfter(NodeIndex n, NodeIndex target) {
    if (target == 0 || !IsValid(target)) return false;
    Detach(n);
    const NodeIndex x = slots_[target].nextSibling;
    slots_[target].nextSibling = n;
    if (IsValid(x)) slots_[x].prevSibling = n;
    slots_[n].parent = slots_[target].parent;
    slots_[n].prevSibling = target;
    slots_[n].nextSibling = x;
    return true;
  }

  bool MoveToFirstChild(NodeIndex n, NodeIndex newParent) {
    if (!IsValid(newParent)) return false;
    Detach(n);
    const NodeIndex f = slots_[newParent].firstChild;
    slots_[newParent].firstChild = n;
    if (IsValid(f)) slots_[f].prevSibling = n;
    slots_[n].parent = newParent;
    slots_[n].prevSibling = kNoNode;
    slots_[n].nextSibling = f;
    return true;
  }

  bool MoveToLastChild(NodeIndex n, NodeIndex newParent) {
    if (!IsValid(newParent)) return false;
    Detach(n);
    const NodeIndex l = LastChild(newParent);
    if (IsValid(l)) {
      slots_[l].nextSibling = n;
    } else {
      slots_[newParent].firstChild = n;
    }
    slots_[n].parent = newParent;
    slots_[n].prevSibling = l;
    slots_[n].nextSibling = kNoNode;
    return true;
  }

  // Walk changes no node itself; clients that change the tree hold it
  // by non-const reference.
  bool Walk(NodeIndex n, JTreeClient& client) const {
    if (!IsValid(n)) return false;
    JTreeClient* saved = currentClient_;
    currentClient_ = &client;
    const bool r = Visit(n);
    currentClient_ = saved;
    return r;
  }

  void Clear() {
    slots_.ReleaseAll();
    freeHead_ = kNoNode;
  }

  // Serialised form: freeHead, slot count (low 16 bits), then per slot the
  // four links and the payload bytes; little-endian.
  void Write(std::ostream& os) const {
    PutU16(os, freeHead_);
    PutU16(os, static_cast<uint16_t>(slots_.Count()));
    for (int32_t i = 0; i < slots_.Count(); ++i) {
      const Slot& s = slots_[i];
      PutU16(os, s.parent);
      PutU16(os, s.prevSibling);
      PutU16(os, s.nextSibling);
      PutU16(os, s.firstChild);
      os.write(reinterpret_cast<const char*>(&s.payload), sizeof(P));
    }
  }

  void Read(std::istream& is) {
    Clear();
    const uint16_t fh = GetU16(is);
    const uint16_t count = GetU16(is);
    if (!is) return;
    freeHead_ = fh;
    if (!slots_.SetSize(count, -1)) {
      is.setstate(std::ios::failbit);
      return;
    }
    for (int32_t i = 0; i < count; ++i) {
      Slot& s = slots_[i];
      std::memset(&s, 0, sizeof(Slot));
      s.parent = GetU16(is);
      s.prevSibling = GetU16(is);
      s.nextSibling = GetU16(is);
      s.firstChild = GetU16(is);
      is.read(reinterpret_cast<char*>(&s.payload), sizeof(P));
    }
  }

 private:
  NodeIndex NewSlot(const P& p, NodeIndex parent, NodeIndex prev, NodeIndex next) {
    Slot s;
    std::memset(&s, 0, sizeof s);
    s.payload = p;
    s.parent = parent;
    s.prevSibling = prev;
    s.nextSibling = next;
    s.firstChild = kNoNode;
    if (freeHead_ != kNoNode) {
      const NodeIndex n = freeHead_;
      freeHead_ = slots_[n].nextSibling;
      slots_[n] = s;
      return n;
    }
    const int32_t pos = slots_.InsertAt(slots_.Count(), &s, 1);
    return pos < 0 ? kNoNode : static_cast<NodeIndex>(pos);
  }

  void Detach(NodeIndex n) {
    const NodeIndex p = slots_[n].parent;
    const NodeIndex s = slots_[n].prevSibling;
    const NodeIndex q = slots_[n].nextSibling;
    if (IsValid(s)) {
      slots_[s].nextSibling = q;
      if (IsValid(q)) slots_[q].prevSibling = s;
    } else if (IsValid(p)) {
      slots_[p].firstChild = q;
      if (IsValid(q)) slots_[q].prevSibling = kNoNode;
    }
  }

  void Free(NodeIndex n) {
    NodeIndex c = slots_[n].firstChild;
    if (IsValid(c)) {
      while (IsValid(slots_[c].nextSibling)) c = slots_[c].nextSibling;
      while (IsValid(c)) {
        const NodeIndex prev = slots_[c].prevSibling;
        Free(c);
        c = prev;
      }
    }
    Detach(n);
    slots_[n].parent = kNoNode;
    slots_[n].prevSibling = kNoNode;
    slots_[n].nextSibling = freeHead_;
    slots_[n].firstChild = 0;
    freeHead_ = n;
  }

  bool Visit(NodeIndex n) const {
    WalkResult r = currentClient_->PreVisit(n);
    if (r == kWalkStop) return false;
    if (r == kWalkSkipChildren) return true;
    NodeIndex c = slots_[n].firstChild;
    while (IsValid(c)) {
      const NodeIndex next = slots_[c].nextSibling;
      if (!Visit(c)) return false;
      c = next;
    }
    return currentClient_->PostVisit(n) != kWalkStop;
  }

  GrowArray<Slot> slots_;
  NodeIndex freeHead_ = kNoNode;
  NodeIndex appended_ = kNoNode;  // AppendChild's last node: a guess only, checked before use
  mutable JTreeClient* currentClient_ = nullptr;
};

}  // namespace ps
