// JTree: the node store of the intermediate and layout trees.
//
// Nodes are fixed-size payloads linked by 16-bit indices (parent,
// prevSibling, nextSibling, firstChild), kept in pages of kPageSlots slots
// (SlotPages below): the store grows a page at a time without moving a
// slot, and a tree that is being emptied can give its pages back. Do not
// keep a pointer or reference into the store across a deletion in that
// mode. Node 0 is the root. Freed slots keep their place, carry
// firstChild 0 and are chained through nextSibling from freeHead; the
// most recently freed slot is reused first. At most kMaxNodes slots.
//
// Giving pages back: after ReleaseEmptiedPages() a page goes as soon as
// its last live slot is freed, and nothing more may be inserted (slots
// freed from then on join no chain, and the chain runs through the pages
// given back); WalkReleasing walks the
// tree once and gives every node's page back as the walk leaves it, after
// which only Clear may follow. Both serve a tree whose nodes the pipeline
// has copied elsewhere, so that two stores are never full together.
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

#include <algorithm>
#include <bit>
#include <cstddef>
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

// The slot store of a JTree: pages of kPageSlots slots, a fixed table
// of them (enough for kMaxNodes), and the number of live slots of each
// page, so that emptied pages can go back. Pages come from malloc
// kChunkPages at a time (one call in place of several: a store of the
// real page takes some 80 pages), and a chunk goes back when the last of
// its pages opened so far has gone. Slots are appended only. A page that
// went back is replaced in the table by one constant page of zero slots,
// whose firstChild 0 reads as free, so that IsValid needs no test of its
// own for it (Present tells them apart).
template <typename S>
class SlotPages {
  static_assert(std::is_trivially_copyable_v<S>, "slots are moved as bytes");

 public:
  static constexpr int32_t kPageBits = 6;
  static constexpr int32_t kPageSlots = 1 << kPageBits;
  static constexpr int32_t kMaxPages = (kMaxNodes + kPageSlots - 1) / kPageSlots;
  static_assert(kMaxNodes == kNoNode, "InRange relies on it");

  SlotPages() = default;
  SlotPages(const SlotPages&) = delete;
  SlotPages& operator=(const SlotPages&) = delete;
  ~SlotPages() { ReleaseAll(); }

  int32_t Count() const { return count_; }
  // The table holds each page's address less the bytes of the slots
  // before it, so that slot i is at base + i * sizeof(S) with no masking.
  S& operator[](int32_t i) { return *At(i); }
  const S& operator[](int32_t i) const { return *At(i); }
  bool Present(int32_t i) const { return Page(i >> kPageBits) != Gone(); }

  // Appends s; its index, or -1 when the table is full or a new page
  // cannot be had (nothing changes then).
  int32_t Append(const S& s) {
    const int32_t i = count_;
    S* slot = Extend();
    if (slot == nullptr) return -1;
    --live_[i >> kPageBits];
    *slot = s;
    return i;
  }

  // Appends a slot, counted live, whose bytes the caller writes; nullptr,
  // nothing changed, as for Append.
  S* Extend() {
    const int32_t i = count_;
    const int32_t p = i >> kPageBits;
    if ((i & (kPageSlots - 1)) == 0 && !OpenNext()) return nullptr;
    ++live_[p];
    ++count_;
    return At(i);
  }

  // n slots, their bytes undefined; false, the store empty, when the
  // pages cannot be had.
  bool SetSize(int32_t n) {
    ReleaseAll();
    if (n < 0 || n > kMaxPages * kPageSlots) return false;
    for (int32_t p = 0; p * kPageSlots < n; ++p) {
      if (!NewPage(p)) {
        pages_ = p;
        ReleaseAll();
        return false;
      }
    }
    count_ = n;
    pages_ = (n + kPageSlots - 1) >> kPageBits;
    return true;
  }

  // Makes sure the page of the next slot is there, so that a caller can
  // write the slots from Count() to the page's end before counting them
  // (Commit); a page opened at a page start and left unused is taken by
  // the next append. False, nothing changed, when the table is full or
  // the page cannot be had.
  bool OpenNext() {
    const int32_t p = count_ >> kPageBits;
    if (p < pages_) return true;
    if (p >= kMaxPages || !NewPage(p)) return false;
    pages_ = p + 1;
    return true;
  }

  // The next k slots, written by the caller, counted live; they lie in
  // one page that is already there.
  void Commit(int32_t k) {
    live_[count_ >> kPageBits] = static_cast<uint16_t>(live_[count_ >> kPageBits] + k);
    count_ += k;
  }

  // The live count of slot i's page goes up or down by one; Dead returns
  // true when the page has no live slot left.
  void Born(int32_t i) { ++live_[i >> kPageBits]; }
  bool Dead(int32_t i) { return --live_[i >> kPageBits] == 0; }
  // Dead for k live slots from i on, all in i's page.
  bool DeadRun(int32_t i, int32_t k) {
    uint16_t& live = live_[i >> kPageBits];
    live = static_cast<uint16_t>(live - k);
    return live == 0;
  }

  // Gives slot i's page back (its chunk with it when no other page of
  // the chunk is left).
  void ReleasePageOf(int32_t i) {
    const int32_t p = i >> kPageBits;
    SetPage(p, Gone());
    if (--open_[p / kChunkPages] == 0) std::free(chunk_[p / kChunkPages]);
  }

  void ReleaseAll() {
    for (int32_t c = 0; c * kChunkPages < pages_; ++c) {
      if (open_[c] != 0) std::free(chunk_[c]);
    }
    count_ = 0;
    pages_ = 0;
  }

 private:
  static constexpr uintptr_t kPageBytes = sizeof(S) * kPageSlots;
  // Pages of every store are asked of malloc in one size, so that the
  // pages one tree gives back serve the next tree's as they are (the
  // intermediate tree's pages go back while the layout tree grows).
  static constexpr size_t kAllocBytes = kPageBytes < 4096 ? 4096 : kPageBytes;
  // Two pages a call: four halve the calls again but lift the peak heap of
  // the real page from about 86 to 95 bytes a character, as each tree
  // holds a partly used chunk longer.
  static constexpr int32_t kChunkPages = 2;
  static constexpr int32_t kMaxChunks = (kMaxPages + kChunkPages - 1) / kChunkPages;

  S* At(int32_t i) const {
    return reinterpret_cast<S*>(base_[i >> kPageBits] + static_cast<uintptr_t>(i) * sizeof(S));
  }
  S* Page(int32_t p) const { return reinterpret_cast<S*>(base_[p] + static_cast<uintptr_t>(p) * kPageBytes); }
  void SetPage(int32_t p, S* page) {
    base_[p] = reinterpret_cast<uintptr_t>(page) - static_cast<uintptr_t>(p) * kPageBytes;
  }
  // Pages open in index order, so page p is the first of its chunk or
  // follows an open page of it; a chunk whose pages have all gone (only
  // before a Clear) is taken anew.
  bool NewPage(int32_t p) {
    const int32_t c = p / kChunkPages;
    if (p % kChunkPages == 0) open_[c] = 0;
    if (open_[c] == 0) {
      chunk_[c] = static_cast<unsigned char*>(std::malloc(kAllocBytes * kChunkPages));
      if (chunk_[c] == nullptr) return false;
    }
    ++open_[c];
    SetPage(p, reinterpret_cast<S*>(chunk_[c] + static_cast<size_t>(p % kChunkPages) * kAllocBytes));
    live_[p] = 0;
    return true;
  }

  // Never written: only free slots are read there, and no insertion
  // follows a page going back.
  static S* Gone() { return const_cast<S*>(kGone); }
  static constexpr S kGone[kPageSlots] = {};

  // Entries are set as pages come (OpenNext, SetSize) and read only below
  // pages_, so the table is not cleared up front.
  uintptr_t base_[kMaxPages];
  uint16_t live_[kMaxPages];
  // Each chunk's block and the number of its pages open and not gone;
  // set as the chunk's first page opens.
  unsigned char* chunk_[kMaxChunks];
  uint8_t open_[kMaxChunks];
  int32_t count_ = 0;
  // The pages there: those of the count_ slots, and one more where
  // OpenNext opened the page of slot count_.
  int32_t pages_ = 0;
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

  // f(n, payload) for every live slot n from `from` on, in index order,
  // until f returns false (then false): a scan of the store that reads the
  // slots page by page instead of finding each.
  template <typename F>
  bool ForEachLive(int32_t from, F f) const {
    using Pages = SlotPages<Slot>;
    const int32_t count = slots_.Count();
    for (int32_t i = from < 0 ? 0 : from; i < count;) {
      const int32_t end = std::min(count, (i | (Pages::kPageSlots - 1)) + 1);
      const Slot* s = &slots_[i];
      for (; i < end; ++i, ++s) {
        if (s->firstChild != 0 && !f(static_cast<NodeIndex>(i), s->payload)) return false;
      }
    }
    return true;
  }
  NodeIndex FreeHead() const { return freeHead_; }
  const Slot& SlotAt(NodeIndex n) const { return slots_[n]; }
  // For a walk along runs of slots that writes payloads (the links are
  // the tree's to change).
  Slot& SlotRef(NodeIndex n) { return slots_[n]; }

  // The store never holds more than kMaxNodes = kNoNode slots, so the
  // count alone keeps kNoNode out.
  bool InRange(NodeIndex n) const { return n < slots_.Count(); }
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

  // From now on an emptied page goes back at once and no insertion
  // succeeds (see the top of this file).
  void ReleaseEmptiedPages() { releasing_ = true; }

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

  // InsertFirstChild(p, parent) when prev is kNoNode, else
  // InsertAfter(p, prev) with prev a child of parent: for a builder that
  // keeps each parent's last child. A fresh slot is written in place.
  NodeIndex InsertAfterOrFirst(const P& p, NodeIndex parent, NodeIndex prev) {
    if (freeHead_ != kNoNode || releasing_) return prev == kNoNode ? InsertFirstChild(p, parent) : InsertAfter(p, prev);
    if (!IsValid(parent) || slots_.Count() >= kMaxNodes) return kNoNode;
    if (prev != kNoNode && (prev == 0 || !IsValid(prev))) return kNoNode;
    const NodeIndex next = prev == kNoNode ? slots_[parent].firstChild : slots_[prev].nextSibling;
    const NodeIndex n = static_cast<NodeIndex>(slots_.Count());
    Slot* s = slots_.Extend();
    if (s == nullptr) return kNoNode;
    s->payload = p;
    s->parent = parent;
    s->prevSibling = prev;
    s->nextSibling = next;
    s->firstChild = kNoNode;
    if (prev == kNoNode) {
      slots_[parent].firstChild = n;
    } else {
      slots_[prev].nextSibling = n;
    }
    if (IsValid(next)) slots_[next].prevSibling = n;
    return n;
  }

  // InsertAfterOrFirst for a caller that keeps the parent's last child:
  // p as the last child of parent, whose last child so far is prev
  // (kNoNode: none). The caller vouches for both, so the slot is written
  // in place (the free slot reused first, as NewSlot does) and linked with
  // no further test; inlined into the character loops.
  [[gnu::always_inline]] NodeIndex AppendLast(const P& p, NodeIndex parent, NodeIndex prev) {
    return AppendLastMade(parent, prev, [&](P& to) { to = p; });
  }

  // AppendLast with the payload written straight into the slot by
  // make(P&), which sets all of it: a copier spares the payload's trip
  // through a temporary.
  template <typename Make>
  [[gnu::always_inline]] NodeIndex AppendLastMade(NodeIndex parent, NodeIndex prev, Make make) {
    if (releasing_ || slots_.Count() >= kMaxNodes) {
      P p;
      make(p);
      return InsertAfterOrFirst(p, parent, prev);
    }
    NodeIndex n;
    Slot* s;
    if (freeHead_ != kNoNode) {
      n = freeHead_;
      s = &slots_[n];
      freeHead_ = s->nextSibling;
      slots_.Born(n);
    } else {
      n = static_cast<NodeIndex>(slots_.Count());
      s = slots_.Extend();
      if (s == nullptr) return kNoNode;
    }
    make(s->payload);
    s->parent = parent;
    s->prevSibling = prev;
    s->nextSibling = kNoNode;
    s->firstChild = kNoNode;
    if (prev == kNoNode) {
      slots_[parent].firstChild = n;
    } else {
      slots_[prev].nextSibling = n;
    }
    return n;
  }

  // Runs of AppendLast below one parent, for a builder (the record
  // build's characters). FreshSlots gives the slots AppendLast would write
  // next when they are fresh ones at the end of the store, in the page
  // already there or opened for them at a page start: room of them, in
  // order from the returned one (nullptr and room 0 where AppendLast would
  // take another way: free slots, pages going back, the node limit;
  // nullptr and room -1 where the page cannot be had, so that AppendLast
  // would fail: asking the allocator again is the caller's choice, not
  // the store's). The caller writes every
  // byte of the payloads of the first k, then LinkFresh(parent, prev, k)
  // links them as k AppendLast calls after prev (kNoNode: none) would and
  // returns the last one's index.
  Slot* FreshSlots(int32_t& room) {
    const int32_t i = slots_.Count();
    const int32_t inPage = i & (SlotPages<Slot>::kPageSlots - 1);
    if (freeHead_ != kNoNode || releasing_ || i >= kMaxNodes) {
      room = 0;
      return nullptr;
    }
    if (!slots_.OpenNext()) {
      room = -1;
      return nullptr;
    }
    const int32_t pageRoom = SlotPages<Slot>::kPageSlots - inPage;
    room = pageRoom < kMaxNodes - i ? pageRoom : kMaxNodes - i;
    return &slots_[i];
  }

  // k at least 1.
  NodeIndex LinkFresh(NodeIndex parent, NodeIndex prev, int32_t k) {
    const int32_t first = slots_.Count();
    Slot* s = &slots_[first];
    slots_.Commit(k);
    if (prev == kNoNode) {
      slots_[parent].firstChild = static_cast<NodeIndex>(first);
    } else {
      slots_[prev].nextSibling = static_cast<NodeIndex>(first);
    }
    s->prevSibling = prev;
    NodeIndex n = static_cast<NodeIndex>(first);
    for (Slot* last = s + (k - 1); s != last; ++s, ++n) {
      s->parent = parent;
      s->nextSibling = static_cast<NodeIndex>(n + 1);
      s->firstChild = kNoNode;
      s[1].prevSibling = n;
    }
    s->parent = parent;
    s->nextSibling = kNoNode;
    s->firstChild = kNoNode;
    return n;
  }

  // LinkFresh for a caller that has set the links of the k slots from
  // first (FreshSlots' slot) itself, each as one inside the run has them
  // (parent, the slots before and after it, no child): the two ends and
  // the way in are left. k at least 1.
  NodeIndex LinkFreshEnds(NodeIndex parent, NodeIndex prev, Slot* first, int32_t k) {
    const NodeIndex n = static_cast<NodeIndex>(slots_.Count());
    slots_.Commit(k);
    if (prev == kNoNode) {
      slots_[parent].firstChild = n;
    } else {
      slots_[prev].nextSibling = n;
    }
    first->prevSibling = prev;
    first[k - 1].nextSibling = kNoNode;
    return static_cast<NodeIndex>(n + k - 1);
  }

  // AppendLastMade(parent, prev, make) while more() holds, prev following
  // the last node appended: the same slots, links and counts as those
  // calls, with the fresh slots of a page taken as one run (FreshSlots,
  // the payloads, then LinkFresh). make must not touch this tree. False at
  // the first append that fails (those before it stay, prev the last of
  // them).
  template <typename More, typename Make>
  [[gnu::always_inline]] bool AppendLastWhile(NodeIndex parent, NodeIndex& prev, More more, Make make) {
    while (more()) {
      int32_t room = 0;
      Slot* s = FreshSlots(room);
      if (s == nullptr) {
        if (room < 0) return false;
        const NodeIndex n = AppendLastMade(parent, prev, make);
        if (n == kNoNode) return false;
        prev = n;
        continue;
      }
      int32_t k = 0;
      do {
        make(s[k].payload);
        ++k;
      } while (k < room && more());
      prev = LinkFresh(parent, prev, k);
    }
    return true;
  }

  // A copy of each child of src's node x, in order, appended below parent
  // after its last child prev (kNoNode: none; prev follows the appends),
  // each payload written whole by make(P&, const typename JTree<Q>::Slot&)
  // from the child's slot: the same slots, links and counts as
  // AppendLastMade once per child. When src gives its pages back
  // (ReleaseEmptiedPages), each copied child leaves src as
  // DeleteSubtree(x) would drop it, and x is left without children, so
  // that DeleteSubtree(x) then leaves src as it would have with them.
  // Consecutive leaf slots of a source page that go to fresh slots of one
  // page here are one run: one loop copies them and marks the sources
  // gone, and each page's live count changes once for the run (the next
  // sibling of a live node is live, so the run tests no slot for it).
  // src is another tree. False at the first append that fails: those
  // before it stay (and, when src gives its pages back, have left it; x
  // keeps the rest).
  template <typename Q, typename Make>
  bool AppendCopiesOfChildren(NodeIndex parent, NodeIndex& prev, JTree<Q>& src, NodeIndex x, Make make) {
    return src.releasing_ ? CopyChildren<true>(parent, prev, src, x, make)
                          : CopyChildren<false>(parent, prev, src, x, make);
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

  // The siblings first..last (last on first's chain after it, or first
  // itself) as the children of newParent, which has none and is not among
  // them: the links that MoveToLastChild(first, newParent) and MoveAfter of
  // each later one after the one before leave, with the run taken out of
  // its chain once and one write per node inside it.
  bool MoveRunToChildless(NodeIndex first, NodeIndex last, NodeIndex newParent) {
    if (!IsValid(newParent)) return false;
    Unchain(slots_[first].parent, slots_[first].prevSibling, slots_[last].nextSibling);
    slots_[newParent].firstChild = first;
    slots_[first].prevSibling = kNoNode;
    for (NodeIndex n = first;; n = slots_[n].nextSibling) {
      slots_[n].parent = newParent;
      if (n == last) break;
    }
    slots_[last].nextSibling = kNoNode;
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

  // Walk, giving each node's page back once the walk has left the node
  // (after its PostVisit, or at once when its children are skipped; the
  // children are then given back by Clear). The client may read the node,
  // its ancestors and the nodes not yet visited. Only Clear may follow.
  // The client's own type is called, so a final class is called directly.
  template <typename Client>
  bool WalkReleasing(NodeIndex n, Client& client) {
    if (!IsValid(n)) return false;
    releasing_ = true;
    return VisitReleasing(n, client);
  }

  // For a walk of the caller's own once ReleaseEmptiedPages is on, as
  // WalkReleasing does when it leaves a node: n counts as gone, its links
  // left as they are, and its page goes back when no live slot is left
  // there. Once for each node, after its last read; only Clear may follow
  // the walk.
  void ReleaseLeftNode(NodeIndex n) {
    if (slots_.Dead(n)) slots_.ReleasePageOf(n);
  }
  // ReleaseLeftNode for the k slots from n on, which lie in n's page.
  void ReleaseLeftRun(NodeIndex n, int32_t k) {
    if (slots_.DeadRun(n, k)) slots_.ReleasePageOf(n);
  }

  void Clear() {
    slots_.ReleaseAll();
    freeHead_ = kNoNode;
    appended_ = kNoNode;
    releasing_ = false;
  }

  // Serialised form: freeHead, slot count (low 16 bits), then per slot the
  // four links and the payload bytes; little-endian.
  void Write(std::ostream& os) const {
    PutU16(os, freeHead_);
    PutU16(os, static_cast<uint16_t>(slots_.Count()));
    Slot gone;
    std::memset(&gone, 0, sizeof gone);
    for (int32_t i = 0; i < slots_.Count(); ++i) {
      const Slot& s = slots_.Present(i) ? slots_[i] : gone;  // a page given back: zero slots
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
    if (!slots_.SetSize(count)) {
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
      if (s.firstChild != 0) slots_.Born(i);
    }
  }

 private:
  template <typename>
  friend class JTree;

  // A slot's four links as one little-endian word, parent lowest, in
  // their order in the slot.
  static constexpr uint64_t LinkWord(NodeIndex parent, NodeIndex prev, NodeIndex next, NodeIndex firstChild) {
    return uint64_t{parent} | uint64_t{prev} << 16 | uint64_t{next} << 32 | uint64_t{firstChild} << 48;
  }
  // A slot's nextSibling and firstChild as one word, nextSibling lowest.
  static constexpr uint32_t NextAndFirstChild(NodeIndex next, NodeIndex firstChild) {
    return uint32_t{next} | uint32_t{firstChild} << 16;
  }
  template <typename S>
  static uint32_t NextAndFirstChild(const S& s) {
    static_assert(offsetof(S, firstChild) == offsetof(S, nextSibling) + 2);
    if constexpr (std::endian::native == std::endian::little) {
      uint32_t w;
      std::memcpy(&w, reinterpret_cast<const unsigned char*>(&s) + offsetof(S, nextSibling), sizeof w);
      return w;
    } else {
      return NextAndFirstChild(s.nextSibling, s.firstChild);
    }
  }
  template <typename S>
  static void PutLinks(S& s, uint64_t w) {
    static_assert(offsetof(S, prevSibling) == offsetof(S, parent) + 2 && offsetof(S, firstChild) == offsetof(S, parent) + 6);
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(reinterpret_cast<unsigned char*>(&s) + offsetof(S, parent), &w, sizeof w);
    } else {
      s.parent = static_cast<NodeIndex>(w);
      s.prevSibling = static_cast<NodeIndex>(w >> 16);
      s.nextSibling = static_cast<NodeIndex>(w >> 32);
      s.firstChild = static_cast<NodeIndex>(w >> 48);
    }
  }

  template <bool kDrop, typename Q, typename Make>
  bool CopyChildren(NodeIndex parent, NodeIndex& prev, JTree<Q>& src, NodeIndex x, Make make) {
    using From = typename JTree<Q>::Slot;
    constexpr int32_t kPageSlots = SlotPages<Slot>::kPageSlots;
    static_assert(SlotPages<From>::kPageSlots == kPageSlots);
    // At a failed append x keeps the children not copied, from c on.
    auto failed = [&](NodeIndex c) {
      if constexpr (kDrop) {
        src.slots_[x].firstChild = c;
        src.slots_[c].prevSibling = kNoNode;
      }
      return false;
    };
    NodeIndex ch = src.slots_[x].firstChild;
    while (src.IsValid(ch)) {
      From* from = &src.slots_[ch];
      int32_t room = 0;
      Slot* to = FreshSlots(room);
      // No page for a fresh slot: AppendLastMade would fail there too.
      if (room < 0) return failed(ch);
      if (to == nullptr) {
        // One child the general way, into a slot that is not fresh.
        const NodeIndex next = from->nextSibling;
        const NodeIndex n = AppendLastMade(parent, prev, [&](P& p) { make(p, *from); });
        if (n == kNoNode) return failed(ch);
        prev = n;
        if constexpr (kDrop) src.Drop(ch);
        ch = next;
        continue;
      }
      // The run: ch's slot and those after it in its page, within the
      // room, while each before is a leaf whose next sibling is the slot
      // after it. One word holds a slot's next sibling and first child, so
      // one test per slot finds the end; the slot that ends the run is
      // copied all the same, and left to the code after the loop.
      const int32_t pageEnd = (ch | (kPageSlots - 1)) + 1;
      const int32_t srcEnd = pageEnd < src.slots_.Count() ? pageEnd : src.slots_.Count();
      const int32_t k = room < srcEnd - ch ? room : srcEnd - ch;
      const NodeIndex first = static_cast<NodeIndex>(slots_.Count());
      // to[i]'s links (parent, first + i - 1, first + i + 1, kNoNode) as
      // one word, a step from the one before; the first prevSibling and
      // the last nextSibling are set after the run.
      uint64_t links = LinkWord(parent, static_cast<NodeIndex>(first - 1), static_cast<NodeIndex>(first + 1), kNoNode);
      constexpr uint64_t kStep = LinkWord(0, 1, 1, 0);
      constexpr uint64_t kDropped = LinkWord(kNoNode, kNoNode, kNoNode, 0);  // as Drop leaves a leaf
      From* f = from;
      Slot* t = to;
      From* const fEnd = from + k;
      // A leaf followed by the slot after it: next sibling f's index + 1.
      uint32_t expect = NextAndFirstChild(static_cast<NodeIndex>(ch + 1), kNoNode);
      uint32_t w;
      bool ended = false;  // by a slot that is no such leaf
      do {
        w = NextAndFirstChild(*f);
        make(t->payload, *f);
        PutLinks(*t, links);
        links += kStep;
        ++t;
        if (w != expect) {
          ended = true;
          break;
        }
        if constexpr (kDrop) PutLinks(*f, kDropped);
        ++f;
        ++expect;
      } while (f != fEnd);
      const int32_t i = static_cast<int32_t>(t - to);
      NodeIndex next = static_cast<NodeIndex>(ch + i);
      NodeIndex inner = kNoNode;  // the last one copied, when it has children
      if (ended) {
        next = static_cast<NodeIndex>(w);
        if (static_cast<NodeIndex>(w >> 16) != kNoNode) {
          inner = static_cast<NodeIndex>(ch + i - 1);
        } else if constexpr (kDrop) {
          PutLinks(*f, kDropped);
        }
      }
      to[0].prevSibling = prev;
      to[i - 1].nextSibling = kNoNode;
      if (prev == kNoNode) {
        slots_[parent].firstChild = first;
      } else {
        slots_[prev].nextSibling = first;
      }
      slots_.Commit(i);
      prev = static_cast<NodeIndex>(first + i - 1);
      if constexpr (kDrop) {
        // An inner one keeps the page until Drop has taken its subtree.
        const int32_t leaves = inner == kNoNode ? i : i - 1;
        if (src.slots_.DeadRun(ch, leaves)) src.slots_.ReleasePageOf(ch);
        if (inner != kNoNode) src.Drop(inner);
      }
      ch = next;
    }
    if constexpr (kDrop) src.slots_[x].firstChild = kNoNode;
    return true;
  }

  NodeIndex NewSlot(const P& p, NodeIndex parent, NodeIndex prev, NodeIndex next) {
    if (releasing_) return kNoNode;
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
      slots_.Born(n);
      return n;
    }
    const int32_t pos = slots_.Append(s);
    if (pos < 0) return kNoNode;
    slots_.Born(pos);
    return static_cast<NodeIndex>(pos);
  }

  void Detach(NodeIndex n) { Unchain(slots_[n].parent, slots_[n].prevSibling, slots_[n].nextSibling); }

  // Joins s (kNoNode: none, then p's first child) to q in p's chain of
  // children, leaving out the siblings between them.
  void Unchain(NodeIndex p, NodeIndex s, NodeIndex q) {
    if (IsValid(s)) {
      slots_[s].nextSibling = q;
      if (IsValid(q)) slots_[q].prevSibling = s;
    } else if (IsValid(p)) {
      slots_[p].firstChild = q;
      if (IsValid(q)) slots_[q].prevSibling = kNoNode;
    }
  }

  void Free(NodeIndex n) {
    if (releasing_) {
      Detach(n);
      Drop(n);
      return;
    }
    FreeChildren(n);
    Detach(n);
    Unlink(n);
  }

  // Frees n's subtree below n, last child first, each child after its own
  // children. The children are not detached one by one: every link that
  // would change lands on a node freed after it (the previous sibling's
  // next link, n's first child), whose own freeing writes it again, so the
  // slots end as Free left them one child at a time.
  void FreeChildren(NodeIndex n) {
    NodeIndex c = slots_[n].firstChild;
    if (!IsValid(c)) return;
    while (IsValid(slots_[c].nextSibling)) c = slots_[c].nextSibling;
    while (IsValid(c)) {
      const NodeIndex prev = slots_[c].prevSibling;
      if (IsValid(slots_[c].firstChild)) FreeChildren(c);
      Unlink(c);
      c = prev;
    }
  }

  // Puts detached slot n at the head of the free chain.
  void Unlink(NodeIndex n) {
    Slot& s = slots_[n];
    s.parent = kNoNode;
    s.prevSibling = kNoNode;
    s.nextSibling = freeHead_;
    s.firstChild = 0;
    freeHead_ = n;
    slots_.Dead(n);
  }

  // Free for a tree that takes no insertion any more: the subtree goes
  // without detaching nodes whose siblings go with them and without the
  // chain of free slots, which no insertion will follow.
  void Drop(NodeIndex n) {
    NodeIndex c = slots_[n].firstChild;
    while (IsValid(c)) {
      Slot& cs = slots_[c];
      const NodeIndex next = cs.nextSibling;
      if (cs.firstChild == kNoNode) {
        // A leaf (a line's character) as Drop(c) would leave it, without
        // the call.
        cs.parent = kNoNode;
        cs.prevSibling = kNoNode;
        cs.nextSibling = kNoNode;
        cs.firstChild = 0;
        if (slots_.Dead(c)) slots_.ReleasePageOf(c);
      } else {
        Drop(c);
      }
      c = next;
    }
    Slot& s = slots_[n];
    s.parent = kNoNode;
    s.prevSibling = kNoNode;
    s.nextSibling = kNoNode;
    s.firstChild = 0;
    if (slots_.Dead(n)) slots_.ReleasePageOf(n);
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

  template <typename Client>
  bool VisitReleasing(NodeIndex n, Client& client) {
    const WalkResult r = client.PreVisit(n);
    bool go = r != kWalkStop;
    if (go && r != kWalkSkipChildren) {
      NodeIndex c = slots_[n].firstChild;
      while (IsValid(c)) {
        const NodeIndex next = slots_[c].nextSibling;
        if (!VisitReleasing(c, client)) return false;
        c = next;
      }
      go = client.PostVisit(n) != kWalkStop;
    }
    if (slots_.Dead(n)) slots_.ReleasePageOf(n);
    return go;
  }

  SlotPages<Slot> slots_;
  NodeIndex freeHead_ = kNoNode;
  NodeIndex appended_ = kNoNode;  // AppendChild's last node: a guess only, checked before use
  bool releasing_ = false;  // pages go back as they empty; no insertion
  mutable JTreeClient* currentClient_ = nullptr;
};

}  // namespace ps
