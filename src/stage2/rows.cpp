#include "stage2/rows.h"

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

template <typename A>
void LinkNeighbours(SLD& sld, NodeIndex x) {
  SldTree& t = sld.nodes;
  SldNode p = t.GetPayload(x);
  const Rect xr = p.rect;
  p.block.rowFirstCentre = LineCentre(t, t.FirstChild(x));
  p.block.rowLastCentre = LineCentre(t, t.LastChild(x));
  p.block.leftNeighbour = kNoNode;
  p.block.rightNeighbour = kNoNode;
  p.block.rowSize = 0;
  const int32_t xExtent = WSub(A::Hi(xr), A::Lo(xr));

  for (NodeIndex f = t.FirstChild(0); t.IsValid(f); f = t.NextSibling(f)) {
    const SldNode& q = t.PayloadRef(f);
    if (q.type != A::kBlock) continue;
    const Rect& fr = q.rect;
    if (!(A::Lo(fr) >= A::Hi(xr) || A::Hi(fr) <= A::Lo(xr))) continue;
    if (!(A::AHi(xr) >= A::ALo(fr) && A::ALo(xr) <= A::AHi(fr))) continue;
    const int32_t fExtent = WSub(A::Hi(fr), A::Lo(fr));
    if (!IsNear(fExtent, Distance(A::Hi(fr), A::Hi(xr)), kAdjacentRatio)) continue;
    if (!IsNear(fExtent, xExtent, kWidthRatio)) continue;

    NodeIndex& slot = A::Lo(fr) < A::Lo(xr) ? p.block.leftNeighbour : p.block.rightNeighbour;
    if (slot == kNoNode) {
      slot = f;
      p.block.rowSize = Lo16(p.block.rowSize + 1);
    }
    Widen<A>(p.block, LineCentre(t, t.FirstChild(f)), LineCentre(t, t.LastChild(f)));
  }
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

void LinkNeighboursH(SLD& sld, NodeIndex x) { LinkNeighbours<HAxis>(sld, x); }
void LinkNeighboursV(SLD& sld, NodeIndex x) { LinkNeighbours<VAxis>(sld, x); }
void SpanRowH(SLD& sld, NodeIndex x) { SpanRow<HAxis>(sld, x); }
void SpanRowV(SLD& sld, NodeIndex x) { SpanRow<VAxis>(sld, x); }

void FindBlockRows(SLD& sld) {
  SldTree& t = sld.nodes;
  if (!t.IsValid(0)) return;
  for (NodeIndex b = t.FirstChild(0); t.IsValid(b); b = t.NextSibling(b)) {
    const uint16_t type = t.PayloadRef(b).type;
    if (type == kSldHTextBlock) LinkNeighboursH(sld, b);
    else if (type == kSldVTextBlock) LinkNeighboursV(sld, b);
  }
  for (NodeIndex b = t.FirstChild(0); t.IsValid(b); b = t.NextSibling(b)) {
    const uint16_t type = t.PayloadRef(b).type;
    if (type == kSldHTextBlock) SpanRowH(sld, b);
    else if (type == kSldVTextBlock) SpanRowV(sld, b);
  }
}

}  // namespace ps
