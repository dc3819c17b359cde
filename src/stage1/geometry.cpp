#include "stage1/geometry.h"

#include <cmath>

#include "trees/arith.h"
#include "trees/rect.h"

namespace ps {

namespace {

// The least-squares sums run in 64 bits and wrap there as well: their
// inputs are arbitrary 32-bit coordinates.
int64_t WAdd64(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}
int64_t WSub64(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}
int64_t WMul64(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
}

}  // namespace

namespace {

// The bodies of the passes' PreVisit, shared by the walkers (JTree::Walk
// with a virtual call a node) and by the drivers below, which run the same
// preorder through PreorderVisit without one.

WalkResult LineBox(XodTree& t, NodeIndex n) {
  Xnode& line = t.PayloadRef(n);
  if (!IsXLine(line.type)) return kWalkContinue;
  Rect box{0, 0, 0, 0};
  for (NodeIndex c = t.FirstChild(n); t.IsValid(c); c = t.SlotAt(c).nextSibling) {
    const Xnode& ch = t.PayloadRef(c);
    if (ch.type == kXChar && ch.chr.code != 0x20) UnionRect(box, box, ch.rect);
  }
  line.rect = box;
  return kWalkSkipChildren;
}

WalkResult RegionBox(XodTree& t, NodeIndex n) {
  Xnode& region = t.PayloadRef(n);
  if (IsXTextRegion(region.type)) {
    Rect box{0, 0, 0, 0};
    for (NodeIndex c = t.FirstChild(n); t.IsValid(c); c = t.SlotAt(c).nextSibling) {
      UnionRect(box, box, t.PayloadRef(c).rect);
    }
    t.PayloadRef(n).rect = box;
    return kWalkSkipChildren;
  }
  if (region.type == kXPictureRegion || region.type == kXTableRegion) return kWalkSkipChildren;
  return kWalkContinue;
}

// JTree::Visit's preorder for a client without PostVisit, the callback
// inlined; the next sibling is read before the child is visited, as there.
template <typename Fn>
bool PreorderVisit(XodTree& t, NodeIndex n, Fn& fn) {
  const WalkResult r = fn(n);
  if (r == kWalkStop) return false;
  if (r == kWalkSkipChildren) return true;
  NodeIndex c = t.FirstChild(n);
  while (t.IsValid(c)) {
    const NodeIndex next = t.SlotAt(c).nextSibling;
    if (!PreorderVisit(t, c, fn)) return false;
    c = next;
  }
  return true;
}

template <typename Fn>
void Preorder(XodTree& t, Fn fn) {
  if (t.IsValid(0)) PreorderVisit(t, 0, fn);
}

}  // namespace

WalkResult XLBcalc::PreVisit(NodeIndex n) { return LineBox(*tree, n); }

WalkResult XRBcalc::PreVisit(NodeIndex n) { return RegionBox(*tree, n); }

namespace {

// SlopeCalc's line: adds the line's least-squares contribution.
WalkResult SlopeLine(const XodTree& tree, NodeIndex n, double& weightedSum, int32_t& weightTotal) {
  const Xnode& line = tree.PayloadRef(n);
  if (!IsXLine(line.type)) return kWalkContinue;
  const bool vertical = line.type == kXVLine;
  const Rect& L = line.rect;
  const int32_t lc = vertical ? WAdd(L.left, L.right) : WAdd(L.top, L.bottom);
  const int32_t extent = vertical ? Width(L) : Height(L);

  int64_t sT = 0, sTT = 0, sO = 0, sTO = 0, count = 0;
  if (extent != 0) {
    const float fextent = static_cast<float>(extent);
    for (NodeIndex c = tree.FirstChild(n); tree.IsValid(c); c = tree.SlotAt(c).nextSibling) {
      const Xnode& ch = tree.PayloadRef(c);
      if (ch.type != kXChar || ch.chr.code == 0x20) continue;
      const Rect& b = ch.rect;
      const int32_t o = vertical ? WAdd(b.left, b.right) : WAdd(b.top, b.bottom);
      const int32_t t = vertical ? WAdd(b.top, b.bottom) : WAdd(b.left, b.right);
      const float off = static_cast<float>(WSub(o, lc)) / fextent;
      if (!(std::fabs(off) < 0.5f)) continue;
      sT = WAdd64(sT, t);
      sTT = WAdd64(sTT, WMul(t, t));
      sO = WAdd64(sO, o);
      sTO = WAdd64(sTO, WMul(t, o));
      ++count;
    }
  }
  const int64_t d = WSub64(WMul64(count, sTT), WMul64(sT, sT));
  if (d == 0) return kWalkSkipChildren;
  const int64_t num = WSub64(WMul64(count, sTO), WMul64(sO, sT));
  const double contribution = static_cast<double>(num) * static_cast<double>(count) / static_cast<double>(d);
  // Same turn of the page, opposite sign of dx/dy: negate so that both
  // orientations agree on the turn to undo.
  weightedSum += vertical ? -contribution : contribution;
  weightTotal = WAdd(weightTotal, static_cast<int32_t>(count));
  return kWalkSkipChildren;
}

// Shifter's node, moved in place. Inlined: it runs once a character.
[[gnu::always_inline]] inline WalkResult ShiftNode(XodTree& tree, NodeIndex n, int32_t pageWidth, int32_t pageHeight, double slope) {
  Xnode& x = tree.PayloadRef(n);
  const bool moved = x.type == kXTableRegion || x.type == kXCell || (x.type == kXChar && x.chr.code != 0x20);
  if (!moved) return kWalkContinue;
  const double bias = slope > 0 ? 0.5 : -0.5;
  Rect& r = x.rect;
  const int32_t cx = Sar(WAdd(r.left, r.right), 1);
  const int32_t cy = Sar(WAdd(r.top, r.bottom), 1);
  const int32_t dx = TruncToI32(static_cast<double>(cy) * slope + bias);
  const int32_t dy = TruncToI32(static_cast<double>(cx) * slope + bias);

  const int32_t left = WAdd(r.left, dx), right = WAdd(r.right, dx);
  if (!(left < 0 || right > pageWidth)) {
    r.left = left;
    r.right = right;
  }
  const int32_t top = WSub(r.top, dy), bottom = WSub(r.bottom, dy);
  if (!(top < 0 || bottom > pageHeight)) {
    r.top = top;
    r.bottom = bottom;
  }
  return kWalkContinue;
}

// XLAcalc's first step: centre and charSize from the line box.
void SeedLine(Xnode& x, bool vertical) {
  const Rect& r = x.rect;
  x.line.charSize = Lo16(WMul(vertical ? Width(r) : Height(r), 8));
  x.line.centre = Lo16(WMul(vertical ? WAdd(r.left, r.right) : WAdd(r.top, r.bottom), 4));
}

// The sums of one refinement step. They start from the old measure so
// that a line without samples keeps it; once there are samples of its own,
// that seed is taken out again (StoreMeasures).
struct MeasureSums {
  int32_t size, sizeCount, centre, centreCount;
};

// One non-ASCII character c of a line, read for a refinement step.
inline LineSample ReadSample(const XodTree& t, NodeIndex c, bool vertical) {
  const Rect& b = t.PayloadRef(c).rect;
  const int32_t w = Width(b), h = Height(b);
  LineSample e;
  e.size = WMul(8, w > h ? w : h);
  e.pitch = 0;
  e.hasPitch = false;
  const NodeIndex p = t.PrevSibling(c);
  if (p != kNoNode) {
    const Rect& pb = t.PayloadRef(p).rect;
    if (pb.right != 0) {
      const int32_t along = vertical ? WSub(WAdd(b.top, b.bottom), WAdd(pb.top, pb.bottom))
                                     : WSub(WAdd(b.left, b.right), WAdd(pb.left, pb.right));
      e.pitch = WMul(4, along);
      e.hasPitch = true;
    }
  }
  const int32_t across = vertical ? w : h;
  e.middle = WMul(4, vertical ? WAdd(b.left, b.right) : WAdd(b.top, b.bottom));
  const int32_t denom = WMul(8, across);
  // A zero denominator (only through a wrapped 8 x extent) accepts
  // nothing, as the float quotient would be infinite or NaN.
  e.hasMiddle = across != 0 && denom != 0;
  e.denom = static_cast<float>(denom);
  return e;
}

// Adds what of sample e lies near the step's starting charSize and centre.
inline void AddSample(const LineSample& e, int32_t charSize, int32_t centre, float r, MeasureSums& s) {
  if (IsNear(e.size, charSize, r)) {
    s.size = WAdd(s.size, e.size);
    ++s.sizeCount;
  }
  if (e.hasPitch && e.pitch > charSize && IsNear(e.pitch, charSize, r)) {
    s.size = WAdd(s.size, e.pitch);
    ++s.sizeCount;
  }
  if (e.hasMiddle) {
    const float q = std::fabs(static_cast<float>(WSub(e.middle, centre))) / e.denom;
    if (q < r) {
      s.centre = WAdd(s.centre, e.middle);
      ++s.centreCount;
    }
  }
}

// A line's refined measures from the sums of its samples.
void StoreMeasures(Xnode& L, int32_t charSize, int32_t centre, MeasureSums s) {
  if (s.sizeCount > 1) {
    s.size = WSub(s.size, charSize);
    --s.sizeCount;
  }
  if (s.centreCount > 1) {
    s.centre = WSub(s.centre, centre);
    --s.centreCount;
  }
  L.line.charSize = Lo16(WDiv(s.size, s.sizeCount));
  L.line.centre = Lo16(WDiv(s.centre, s.centreCount));
  L.line.sizeSamples = Lo8(s.sizeCount);
  L.line.centreSamples = Lo8(s.centreCount);
}

}  // namespace

bool SlopeCalc::Run(XodTree& t) {
  slope = 0.0;
  weightTotal = 0;
  weightedSum = 0.0;
  tree = &t;
  t.Walk(0, *this);
  slope = weightTotal != 0 ? weightedSum / weightTotal : 0.0;
  return true;
}

WalkResult SlopeCalc::PreVisit(NodeIndex n) { return SlopeLine(*tree, n, weightedSum, weightTotal); }

bool Shifter::Apply(XOD& xod, double s) {
  pageWidth = xod.pageWidth;
  pageHeight = xod.pageHeight;
  slope = s;
  return Run(xod.nodes);
}

WalkResult Shifter::PreVisit(NodeIndex n) { return ShiftNode(*tree, n, pageWidth, pageHeight, slope); }

WalkResult XLAcalc::PreVisit(NodeIndex n) {
  Xnode& x = tree->PayloadRef(n);
  if (x.type == kXPictureRegion) return kWalkSkipChildren;
  if (!IsXLine(x.type)) return kWalkContinue;
  const bool vertical = x.type == kXVLine;
  SeedLine(x, vertical);
  RefineLine(*tree, n, 0.4f, vertical);
  RefineLine(*tree, n, 0.2f, vertical);
  RefineLine(*tree, n, 0.1f, vertical);
  return kWalkSkipChildren;
}

void XLAcalc::RefineLine(XodTree& t, NodeIndex line, float r, bool vertical) {
  Xnode L = t.GetPayload(line);
  const int32_t charSize = L.line.charSize;
  const int32_t centre = L.line.centre;
  MeasureSums s{charSize, 1, centre, 1};
  for (NodeIndex c = t.FirstChild(line); t.IsValid(c); c = t.NextSibling(c)) {
    const uint16_t code = t.PayloadRef(c).chr.code;
    if (code >= 0x20 && code <= 0x7E) continue;
    AddSample(ReadSample(t, c, vertical), charSize, centre, r, s);
  }
  StoreMeasures(L, charSize, centre, s);
  t.SetPayload(L, line);
}

bool LineSamples::Collect(const XodTree& t, NodeIndex line, bool vertical) {
  int32_t used = 0;
  for (NodeIndex c = t.FirstChild(line); t.IsValid(c); c = t.SlotAt(c).nextSibling) {
    const uint16_t code = t.PayloadRef(c).chr.code;
    if (code >= 0x20 && code <= 0x7E) continue;
    if (used == kCapacity) return false;
    samples_[used++] = ReadSample(t, c, vertical);
  }
  count_ = used;
  return true;
}

void LineSamples::Refine(Xnode& L, float r) const {
  const int32_t charSize = L.line.charSize;
  const int32_t centre = L.line.centre;
  MeasureSums s{charSize, 1, centre, 1};
  for (const LineSample* e = samples_; e != samples_ + count_; ++e) AddSample(*e, charSize, centre, r, s);
  StoreMeasures(L, charSize, centre, s);
}

void ComputeRects(XodTree& t) {
  Preorder(t, [&t](NodeIndex n) { return LineBox(t, n); });
  Preorder(t, [&t](NodeIndex n) { return RegionBox(t, n); });
}

double CorrectSlope(XOD& xod) {
  XodTree& t = xod.nodes;
  ComputeRects(t);
  double weightedSum = 0.0;
  int32_t weightTotal = 0;
  Preorder(t, [&](NodeIndex n) { return SlopeLine(t, n, weightedSum, weightTotal); });
  const double slope = weightTotal != 0 ? weightedSum / weightTotal : 0.0;
  // A zero slope shifts every box by 0 (the biased product truncates to 0).
  if (slope == 0.0) return slope;
  // Each box moves by its own values alone, so the order does not matter:
  // the slots in array order, the live ones (every live slot hangs below
  // the page: insertions attach, deletions free whole subtrees).
  if (!t.IsValid(0)) return slope;
  const int32_t w = xod.pageWidth, h = xod.pageHeight;
  for (int32_t i = 0; i < t.SlotCount(); ++i) {
    const NodeIndex n = static_cast<NodeIndex>(i);
    if (t.IsValid(n)) ShiftNode(t, n, w, h, slope);
  }
  return slope;
}

namespace {

// One line's measures: seeded from its box, then refined three times,
// from the buffered samples where the line fits the buffer.
void MeasureLine(XodTree& t, NodeIndex n, LineSamples& samples) {
  Xnode& x = t.PayloadRef(n);
  const bool vertical = x.type == kXVLine;
  SeedLine(x, vertical);
  if (samples.Collect(t, n, vertical)) {
    samples.Refine(x, 0.4f);
    samples.Refine(x, 0.2f);
    samples.Refine(x, 0.1f);
  } else {
    XLAcalc::RefineLine(t, n, 0.4f, vertical);
    XLAcalc::RefineLine(t, n, 0.2f, vertical);
    XLAcalc::RefineLine(t, n, 0.1f, vertical);
  }
}

// The region half of ComputeRects.
void RegionBoxes(XodTree& t) {
  Preorder(t, [&t](NodeIndex n) { return RegionBox(t, n); });
}

// CorrectAndMeasure's line: with a slope, every character moves as
// ShiftNode moves it and the line box is made from the moved boxes as
// LineBox makes it; then the line is measured as MeasureLines measures it.
// The samples read a character's box after its move, and its previous
// sibling's, moved just before.
void ShiftBoxMeasure(XodTree& t, NodeIndex n, bool shift, int32_t w, int32_t h, double slope,
                     LineSamples& samples) {
  if (shift) {
    Rect box{0, 0, 0, 0};
    for (NodeIndex c = t.FirstChild(n); t.IsValid(c); c = t.SlotAt(c).nextSibling) {
      ShiftNode(t, c, w, h, slope);
      const Xnode& ch = t.PayloadRef(c);
      if (ch.type == kXChar && ch.chr.code != 0x20) UnionRect(box, box, ch.rect);
    }
    t.PayloadRef(n).rect = box;
  }
  MeasureLine(t, n, samples);
}

}  // namespace

double CorrectAndMeasure(XOD& xod) {
  XodTree& t = xod.nodes;
  RegionBoxes(t);
  double weightedSum = 0.0;
  int32_t weightTotal = 0;
  Preorder(t, [&](NodeIndex n) { return SlopeLine(t, n, weightedSum, weightTotal); });
  const double slope = weightTotal != 0 ? weightedSum / weightTotal : 0.0;
  // A zero slope moves nothing (see CorrectSlope).
  const bool shift = slope != 0.0;
  const int32_t w = xod.pageWidth, h = xod.pageHeight;
  LineSamples samples;
  // Every box moves by its own values alone, so moving each in the
  // preorder gives what CorrectSlope's pass in slot order gives; picture
  // regions neither move nor hold anything.
  Preorder(t, [&](NodeIndex n) {
    const uint16_t type = t.PayloadRef(n).type;
    if (type == kXPictureRegion) return kWalkSkipChildren;
    if (IsXLine(type)) {
      ShiftBoxMeasure(t, n, shift, w, h, slope, samples);
      return kWalkSkipChildren;
    }
    if (shift) ShiftNode(t, n, w, h, slope);
    return kWalkContinue;
  });
  if (shift) RegionBoxes(t);
  return slope;
}

void MeasureLines(XodTree& t) {
  LineSamples samples;
  Preorder(t, [&](NodeIndex n) {
    const uint16_t type = t.PayloadRef(n).type;
    if (type == kXPictureRegion) return kWalkSkipChildren;
    if (!IsXLine(type)) return kWalkContinue;
    MeasureLine(t, n, samples);
    return kWalkSkipChildren;
  });
}

}  // namespace ps
