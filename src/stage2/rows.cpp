#include "stage2/rows.h"

#include <new>
#include <vector>

#include "trees/arith.h"

namespace ps {

namespace {

constexpr float kAdjacentRatio = 0.3f;
constexpr float kWidthRatio = 0.1f;

// Centre of a block's first or last line; a block without lines has none
// and reads 0.
uint16_t LineCentre(const SldTree& t, NodeIndex line) {
  return t.IsValid(line) ? t.PayloadRef(line).line.centre : 0;
}

// The two orientations differ only in the axes and in which way the centre
// span grows; Axis maps a rectangle onto "along the row" (lo, hi) and
// "across it" (aLo, aHi).
struct HAxis {
  static constexpr uint16_t kBlock = kSldHTextBlock;
  static constexpr bool kFirstIsMin = true;  // topmost first line, bottommost last
  static int32_t Lo(const Rect& r) { return r.left; }
  static int32_t Hi(const Rect& r) { return r.right; }
  static int32_t ALo(const Rect& r) { return r.top; }
  static int32_t AHi(const Rect& r) { return r.bottom; }
};
struct VAxis {
  static constexpr uint16_t kBlock = kSldVTextBlock;
  static constexpr bool kFirstIsMin = false;  // rightmost first line, leftmost last
  static int32_t Lo(const Rect& r) { return r.top; }
  static int32_t Hi(const Rect& r) { return r.bottom; }
  static int32_t ALo(const Rect& r) { return r.left; }
  static int32_t AHi(const Rect& r) { return r.right; }
};

template <typename A>
void Widen(SldBlockArea& b, uint16_t first, uint16_t last) {
  if (A::kFirstIsMin) {
    if (first < b.rowFirstCentre) b.rowFirstCentre = first;
    if (last > b.rowLastCentre) b.rowLastCentre = last;
  } else {
    if (first > b.rowFirstCentre) b.rowFirstCentre = first;
    if (last < b.rowLastCentre) b.rowLastCentre = last;
  }
}

// A top-level block of one orientation, in root order: what the first
// pass reads of every other block before it looks further.
struct Peer {
  NodeIndex node;
  Rect rect;
};

// Appends the top-level blocks of A's orientation to out. The first pass
// changes no block's type, rectangle or place, so one list serves all of
// it.
template <typename A>
void AddPeers(const SldTree& t, std::vector<Peer>& out) {
  for (NodeIndex f = t.FirstChild(0); t.IsValid(f); f = t.NextSibling(f)) {
    const SldNode& q = t.PayloadRef(f);
    if (q.type == A::kBlock) out.push_back({f, q.rect});
  }
}

// f(peer) for each top-level block of A's orientation in root order, read
// off the tree.
template <typename A>
struct RootPeers {
  const SldTree& t;
  template <typename F>
  void ForEach(F f) const {
    for (NodeIndex n = t.FirstChild(0); t.IsValid(n); n = t.NextSibling(n)) {
      const SldNode& q = t.PayloadRef(n);
      if (q.type == A::kBlock) f(Peer{n, q.rect});
    }
  }
};

// The same from a list made by AddPeers.
struct ListedPeers {
  const Peer* first;
  const Peer* last;
  template <typename F>
  void ForEach(F f) const {
    for (const Peer* p = first; p != last; ++p) f(*p);
  }
};

template <typename A, typename PeerSource>
void LinkNeighbours(SLD& sld, NodeIndex x, const PeerSource& peers) {
  SldTree& t = sld.nodes;
  SldNode p = t.GetPayload(x);
  const Rect xr = p.rect;
  p.block.rowFirstCentre = LineCentre(t, t.FirstChild(x));
  p.block.rowLastCentre = LineCentre(t, t.LastChild(x));
  p.block.leftNeighbour = kNoNode;
  p.block.rightNeighbour = kNoNode;
  p.block.rowSize = 0;
  const int32_t xExtent = WSub(A::Hi(xr), A::Lo(xr));

  peers.ForEach([&](const Peer& peer) {
    const NodeIndex f = peer.node;
    const Rect& fr = peer.rect;
    if (!(A::Lo(fr) >= A::Hi(xr) || A::Hi(fr) <= A::Lo(xr))) return;
    if (!(A::AHi(xr) >= A::ALo(fr) && A::ALo(xr) <= A::AHi(fr))) return;
    const int32_t fExtent = WSub(A::Hi(fr), A::Lo(fr));
    if (!IsNear(fExtent, Distance(A::Hi(fr), A::Hi(xr)), kAdjacentRatio)) return;
    if (!IsNear(fExtent, xExtent, kWidthRatio)) return;

    NodeIndex& slot = A::Lo(fr) < A::Lo(xr) ? p.block.leftNeighbour : p.block.rightNeighbour;
    if (slot == kNoNode) {
      slot = f;
      p.block.rowSize = Lo16(p.block.rowSize + 1);
    }
    Widen<A>(p.block, LineCentre(t, t.FirstChild(f)), LineCentre(t, t.LastChild(f)));
  });
  t.SetPayload(p, x);
}

template <typename A>
void SpanRow(SLD& sld, NodeIndex x) {
  SldTree& t = sld.nodes;
  SldNode p = t.GetPayload(x);
  uint16_t n = p.block.rowSize;
  // A left (upper) neighbour always starts strictly before the block that
  // names it and a right (lower) one at or after its far edge, so the
  // chains end; the step bound only guards against foreign links.
  const int32_t maxSteps = t.SlotCount();

  int32_t steps = 0;
  for (NodeIndex c = p.block.leftNeighbour; c != kNoNode && t.IsValid(c) && steps < maxSteps;
       c = t.PayloadRef(c).block.leftNeighbour, ++steps) {
    if (c != p.block.leftNeighbour) n = Lo16(n + 1);
    const SldBlockArea& cb = t.PayloadRef(c).block;
    Widen<A>(p.block, cb.rowFirstCentre, cb.rowLastCentre);
  }
  steps = 0;
  for (NodeIndex c = p.block.rightNeighbour; c != kNoNode && t.IsValid(c) && steps < maxSteps;
       c = t.PayloadRef(c).block.rightNeighbour, ++steps) {
    if (c != p.block.rightNeighbour) n = Lo16(n + 1);
    const SldBlockArea& cb = t.PayloadRef(c).block;
    Widen<A>(p.block, cb.rowFirstCentre, cb.rowLastCentre);
  }
  p.block.rowSize = n;
  t.SetPayload(p, x);
}

}  // namespace

void LinkNeighboursH(SLD& sld, NodeIndex x) { LinkNeighbours<HAxis>(sld, x, RootPeers<HAxis>{sld.nodes}); }
void LinkNeighboursV(SLD& sld, NodeIndex x) { LinkNeighbours<VAxis>(sld, x, RootPeers<VAxis>{sld.nodes}); }
void SpanRowH(SLD& sld, NodeIndex x) { SpanRow<HAxis>(sld, x); }
void SpanRowV(SLD& sld, NodeIndex x) { SpanRow<VAxis>(sld, x); }

void FindBlockRows(SLD& sld) {
  SldTree& t = sld.nodes;
  if (!t.IsValid(0)) return;
  // Each block's first pass reads only its own payload and the others'
  // positions, so the two orientations may go one after the other; with
  // the lists made once the pass costs a compare per pair of blocks
  // rather than a step through the tree. Without memory for the lists,
  // each block reads the tree.
  std::vector<Peer> peers;  // the horizontal blocks, then the vertical ones
  size_t horizontal = 0;
  bool listed = true;
  try {
    size_t blocks = 0;
    for (NodeIndex b = t.FirstChild(0); t.IsValid(b); b = t.NextSibling(b)) blocks += IsSldTextBlock(t.PayloadRef(b).type);
    peers.reserve(blocks);
    AddPeers<HAxis>(t, peers);
    horizontal = peers.size();
    AddPeers<VAxis>(t, peers);
  } catch (const std::bad_alloc&) {
    listed = false;
  }
  if (listed) {
    const Peer* first = peers.data();
    const Peer* mid = first + horizontal;
    const Peer* last = first + peers.size();
    for (const Peer* b = first; b != mid; ++b) LinkNeighbours<HAxis>(sld, b->node, ListedPeers{first, mid});
    for (const Peer* b = mid; b != last; ++b) LinkNeighbours<VAxis>(sld, b->node, ListedPeers{mid, last});
  } else {
    for (NodeIndex b = t.FirstChild(0); t.IsValid(b); b = t.NextSibling(b)) {
      const uint16_t type = t.PayloadRef(b).type;
      if (type == kSldHTextBlock) LinkNeighboursH(sld, b);
      else if (type == kSldVTextBlock) LinkNeighboursV(sld, b);
    }
  }
  for (NodeIndex b = t.FirstChild(0); t.IsValid(b); b = t.NextSibling(b)) {
    const uint16_t type = t.PayloadRef(b).type;
    if (type == kSldHTextBlock) SpanRowH(sld, b);
    else if (type == kSldVTextBlock) SpanRowV(sld, b);
  }
}

}  // namespace ps
