#include "stage1/geometry.h"

#include <cmath>
#include <cstring>
#include <limits>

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

// The least-squares sums of one line: the characters near its centre
// across, as SlopeLine takes them.
struct SlopeSums {
  int64_t sT = 0, sTT = 0, sO = 0, sTO = 0, count = 0;
};

// One character's part of the sums: characters other than spaces whose
// centre lies within half the line's extent of the line's centre.
template <bool Vertical>
[[gnu::always_inline]] inline void AddSlopeChar(const Xnode& ch, int32_t lc, float fextent, SlopeSums& s) {
  if (ch.type != kXChar || ch.chr.code == 0x20) return;
  const Rect& b = ch.rect;
  const int32_t o = Vertical ? WAdd(b.left, b.right) : WAdd(b.top, b.bottom);
  const int32_t t = Vertical ? WAdd(b.top, b.bottom) : WAdd(b.left, b.right);
  const float off = static_cast<float>(WSub(o, lc)) / fextent;
  if (!(std::fabs(off) < 0.5f)) return;
  s.sT = WAdd64(s.sT, t);
  s.sTT = WAdd64(s.sTT, WMul(t, t));
  s.sO = WAdd64(s.sO, o);
  s.sTO = WAdd64(s.sTO, WMul(t, o));
  ++s.count;
}

// SlopeLine's walk over the characters, apart so that its sums stay in
// registers.
template <bool Vertical>
[[gnu::noinline]] SlopeSums LineSlopeSums(const XodTree& tree, NodeIndex n, int32_t lc, float fextent) {
  SlopeSums s;
  for (NodeIndex c = tree.FirstChild(n); tree.IsValid(c); c = tree.SlotAt(c).nextSibling) {
    AddSlopeChar<Vertical>(tree.PayloadRef(c), lc, fextent, s);
  }
  // A copy, so that the sums are locals and not the caller's memory.
  return SlopeSums{s.sT, s.sTT, s.sO, s.sTO, s.count};
}

// Four lanes in the compiler's vector types, for the centres' sums.
typedef int32_t SlopeI4 __attribute__((vector_size(16)));
typedef uint32_t SlopeU4 __attribute__((vector_size(16)));
typedef float SlopeF4 __attribute__((vector_size(16)));

// One 64-bit sum of int32 values kept in four lanes of two 32-bit parts:
// the values' sum modulo 2^32 (low) and the sum of their high halves
// (value >> 16, arithmetic). With at most 2^14 values a lane, the low
// halves of the four lanes sum below 2^32 and the high halves within
// int32, so the two parts give the exact sum (Totals).
struct LaneSums {
  SlopeU4 low{}, high{};
  void Add(SlopeU4 v) {
    low += v;
    high += reinterpret_cast<SlopeU4>(reinterpret_cast<SlopeI4>(v) >> 16);
  }
  // Each lane's sum of the low halves: what the low sum leaves modulo
  // 2^32 after the high halves.
  SlopeU4 Lows() const { return low - (high << 16); }
};

// {the sum of a's lanes, of b's, of c's, of d's}.
inline SlopeU4 LaneTotals(SlopeU4 a, SlopeU4 b, SlopeU4 c, SlopeU4 d) {
  const SlopeU4 ab = __builtin_shufflevector(a, b, 0, 4, 1, 5) + __builtin_shufflevector(a, b, 2, 6, 3, 7);
  const SlopeU4 cd = __builtin_shufflevector(c, d, 0, 4, 1, 5) + __builtin_shufflevector(c, d, 2, 6, 3, 7);
  return __builtin_shufflevector(ab, cd, 0, 1, 4, 5) + __builtin_shufflevector(ab, cd, 2, 3, 6, 7);
}

typedef int32_t SlopeI2 __attribute__((vector_size(8)));
typedef uint32_t SlopeU2 __attribute__((vector_size(8)));
typedef int64_t SlopeL2 __attribute__((vector_size(16)));

// The exact sums of a, b, c and d into out[0..3].
inline void Totals(const LaneSums& a, const LaneSums& b, const LaneSums& c, const LaneSums& d, int64_t* out) {
  const SlopeU4 lows = LaneTotals(a.Lows(), b.Lows(), c.Lows(), d.Lows());
  const SlopeI4 highs = reinterpret_cast<SlopeI4>(LaneTotals(a.high, b.high, c.high, d.high));
  // high * 2^16 + low, two sums a vector.
  const SlopeL2 ab = (__builtin_convertvector(__builtin_shufflevector(highs, highs, 0, 1), SlopeL2) << 16) +
                     __builtin_convertvector(__builtin_shufflevector(lows, lows, 0, 1), SlopeL2);
  const SlopeL2 cd = (__builtin_convertvector(__builtin_shufflevector(highs, highs, 2, 3), SlopeL2) << 16) +
                     __builtin_convertvector(__builtin_shufflevector(lows, lows, 2, 3), SlopeL2);
  std::memcpy(out, &ab, sizeof ab);
  std::memcpy(out + 2, &cd, sizeof cd);
}

static_assert((LineCentres::kCapacity + 3) / 4 <= (1 << 14), "LaneSums holds the lanes of a line's centres");

// LineSlopeSums over n gathered centres (n at most LineCentres::kCapacity),
// four at a time: each character's test is the same single-precision
// conversion, division and comparison lane by lane, and the sums are
// exact integer sums, so their order does not matter.
template <bool Vertical>
[[gnu::noinline]] SlopeSums CentreSlopeSums(int32_t* xy, int32_t n, int32_t lc, float fextent) {
  // The last group is padded with centres 2^31 across from the line's:
  // |offset| / extent is at least 1 there (|extent| <= 2^31), not used.
  const int32_t far = WAdd(lc, INT32_MIN);
  for (int32_t k = 2 * n; k < 2 * n + 6; ++k) xy[k] = far;
  const SlopeU4 lcv = SlopeU4{} + static_cast<uint32_t>(lc);
  const SlopeF4 fe = SlopeF4{} + fextent;
  const SlopeF4 half = SlopeF4{} + 0.5f;
  LaneSums sT, sTT, sO, sTO;
  SlopeU4 count{};
  for (int32_t k = 0; k < n; k += 4) {
    SlopeU4 a, b;
    std::memcpy(&a, xy + 2 * k, sizeof a);
    std::memcpy(&b, xy + 2 * k + 4, sizeof b);
    const SlopeU4 x = __builtin_shufflevector(a, b, 0, 2, 4, 6);
    const SlopeU4 y = __builtin_shufflevector(a, b, 1, 3, 5, 7);
    const SlopeU4 t = Vertical ? y : x;
    const SlopeU4 o = Vertical ? x : y;
    const SlopeF4 off = __builtin_convertvector(reinterpret_cast<SlopeI4>(o - lcv), SlopeF4) / fe;
    const SlopeF4 absOff = reinterpret_cast<SlopeF4>(reinterpret_cast<SlopeU4>(off) & 0x7FFFFFFFu);
    const SlopeU4 used = reinterpret_cast<SlopeU4>(absOff < half);
    const SlopeU4 tu = t & used, ou = o & used;
    count -= used;
    sT.Add(tu);
    sTT.Add(tu * tu);
    sO.Add(ou);
    sTO.Add(tu * ou);
  }
  SlopeSums s;
  int64_t totals[4];
  Totals(sT, sTT, sO, sTO, totals);
  s.sT = totals[0];
  s.sTT = totals[1];
  s.sO = totals[2];
  s.sTO = totals[3];
  const SlopeU4 c2 = count + __builtin_shufflevector(count, count, 2, 3, 0, 1);
  s.count = static_cast<int64_t>(c2[0] + c2[1]);
  return s;
}

// The line's least-squares contribution from its sums.
void AddSlopeSums(const SlopeSums& sums, bool vertical, double& weightedSum, int32_t& weightTotal) {
  const int64_t sT = sums.sT, sTT = sums.sTT, sO = sums.sO, sTO = sums.sTO, count = sums.count;
  const int64_t d = WSub64(WMul64(count, sTT), WMul64(sT, sT));
  if (d == 0) return;
  const int64_t num = WSub64(WMul64(count, sTO), WMul64(sO, sT));
  const double contribution = static_cast<double>(num) * static_cast<double>(count) / static_cast<double>(d);
  // Same turn of the page, opposite sign of dx/dy: negate so that both
  // orientations agree on the turn to undo.
  weightedSum += vertical ? -contribution : contribution;
  weightTotal = WAdd(weightTotal, static_cast<int32_t>(count));
}

// SlopeCalc's line: adds the line's least-squares contribution; with
// centres, from those rather than from child to child.
WalkResult SlopeLine(const XodTree& tree, NodeIndex n, double& weightedSum, int32_t& weightTotal,
                     LineCentres* centres = nullptr) {
  const Xnode& line = tree.PayloadRef(n);
  if (!IsXLine(line.type)) return kWalkContinue;
  const bool vertical = line.type == kXVLine;
  const Rect& L = line.rect;
  const int32_t lc = vertical ? WAdd(L.left, L.right) : WAdd(L.top, L.bottom);
  const int32_t extent = vertical ? Width(L) : Height(L);

  SlopeSums sums;
  if (extent != 0) {
    const float fextent = static_cast<float>(extent);
    if (centres != nullptr) {
      sums = vertical ? CentreSlopeSums<true>(centres->xy, centres->count, lc, fextent)
                      : CentreSlopeSums<false>(centres->xy, centres->count, lc, fextent);
    } else {
      sums = vertical ? LineSlopeSums<true>(tree, n, lc, fextent) : LineSlopeSums<false>(tree, n, lc, fextent);
    }
  }
  AddSlopeSums(sums, vertical, weightedSum, weightTotal);
  return kWalkSkipChildren;
}

// The box centre, rounded down: C++20's >> of a negative value is the
// arithmetic shift (Sar).
inline int32_t Centre(int32_t lo, int32_t hi) { return WAdd(lo, hi) >> 1; }

// Shifter's move of one box by the slope, with bias = slope > 0 ? 0.5 :
// -0.5. Inlined: it runs once a character.
[[gnu::always_inline]] inline void ShiftRect(Rect& r, int32_t pageWidth, int32_t pageHeight, double slope, double bias) {
  const int32_t cx = Centre(r.left, r.right);
  const int32_t cy = Centre(r.top, r.bottom);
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
}

inline double ShiftBias(double slope) { return slope > 0 ? 0.5 : -0.5; }

// What Shifter moves: table regions, cells, and characters other than
// spaces.
inline bool IsInk(const Xnode& x) { return x.type == kXChar && x.chr.code != 0x20; }
inline bool IsMoved(const Xnode& x) { return x.type == kXTableRegion || x.type == kXCell || IsInk(x); }

// Shifter's node, moved in place.
[[gnu::always_inline]] inline void ShiftPayload(Xnode& x, int32_t pageWidth, int32_t pageHeight, double slope) {
  if (IsMoved(x)) ShiftRect(x.rect, pageWidth, pageHeight, slope, ShiftBias(slope));
}

[[gnu::always_inline]] inline WalkResult ShiftNode(XodTree& tree, NodeIndex n, int32_t pageWidth, int32_t pageHeight, double slope) {
  ShiftPayload(tree.PayloadRef(n), pageWidth, pageHeight, slope);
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

// One non-ASCII character of a line, read for a refinement step, from its
// box b and its previous sibling's box pb (nullptr: none).
inline LineSample ReadSample(const Rect& b, const Rect* pb, bool vertical) {
  const int32_t w = Width(b), h = Height(b);
  LineSample e;
  e.size = WMul(8, w > h ? w : h);
  e.pitch = 0;
  e.hasPitch = false;
  if (pb != nullptr && pb->right != 0) {
    const int32_t along = vertical ? WSub(WAdd(b.top, b.bottom), WAdd(pb->top, pb->bottom))
                                   : WSub(WAdd(b.left, b.right), WAdd(pb->left, pb->right));
    e.pitch = WMul(4, along);
    e.hasPitch = true;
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

// The same for character c of a tree.
inline LineSample ReadSample(const XodTree& t, NodeIndex c, bool vertical) {
  const NodeIndex p = t.PrevSibling(c);
  return ReadSample(t.PayloadRef(c).rect, p != kNoNode ? &t.PayloadRef(p).rect : nullptr, vertical);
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

[[gnu::always_inline]] inline void LineSamples::Put(const LineSample& e) {
  const int32_t i = count_++;
  size_[i] = e.size;
  // No pitch: a pitch of INT32_MIN, which is never above charSize, so the
  // pitch test fails as it does without one.
  pitch_[i] = e.hasPitch ? e.pitch : INT32_MIN;
  middle_[i] = e.middle;
  // No centre test: a NaN denominator, whose quotient is below nothing.
  denom_[i] = e.hasMiddle ? e.denom : std::numeric_limits<float>::quiet_NaN();
}

bool LineSamples::Collect(const XodTree& t, NodeIndex line, bool vertical) {
  count_ = 0;
  for (NodeIndex c = t.FirstChild(line); t.IsValid(c); c = t.SlotAt(c).nextSibling) {
    const uint16_t code = t.PayloadRef(c).chr.code;
    if (code >= 0x20 && code <= 0x7E) continue;
    if (count_ == kCapacity) return false;
    Put(ReadSample(t, c, vertical));
  }
  SetCount(count_);
  return true;
}

void LineSamples::SetCount(int32_t n) {
  count_ = n;
  // Pads the last group with samples that no step accepts (see Put; a
  // size of INT32_MIN is 2^31 - charSize away from any charSize above 0).
  for (int32_t i = n; i % kLanes != 0; ++i) {
    size_[i] = INT32_MIN;
    pitch_[i] = INT32_MIN;
    middle_[i] = 0;
    denom_[i] = std::numeric_limits<float>::quiet_NaN();
  }
}

namespace {

// Four lanes in the compiler's vector types: lane by lane the same IEEE
// single-precision operations (conversion, absolute value, division,
// comparison) as the scalar code, on any target.
typedef int32_t V4i __attribute__((vector_size(16)));
typedef uint32_t V4u __attribute__((vector_size(16)));
typedef float V4f __attribute__((vector_size(16)));

inline V4i LoadV4i(const int32_t* p) {
  V4i v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline V4f LoadV4f(const float* p) {
  V4f v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline V4f AbsV4f(V4f v) { return reinterpret_cast<V4f>(reinterpret_cast<V4u>(v) & 0x7FFFFFFFu); }
inline V4f ToV4f(V4u v) { return __builtin_convertvector(reinterpret_cast<V4i>(v), V4f); }
// {the sum of a's lanes, of b's, of c's, of d's}.
inline V4u Sum4(V4u a, V4u b, V4u c, V4u d) {
  const V4u ab = __builtin_shufflevector(a, b, 0, 4, 1, 5) + __builtin_shufflevector(a, b, 2, 6, 3, 7);
  const V4u cd = __builtin_shufflevector(c, d, 0, 4, 1, 5) + __builtin_shufflevector(c, d, 2, 6, 3, 7);
  return __builtin_shufflevector(ab, cd, 0, 1, 4, 5) + __builtin_shufflevector(ab, cd, 2, 3, 6, 7);
}

// AddSample over the samples [0, n) four at a time (n a multiple of four),
// with the step's lanes summed apart: the sums wrap in 32 bits and the
// counts stay small, so their order does not matter. With Sizes false
// (charSize 0, where IsNear accepts nothing) the size tests are left out.
// IsNear's double comparison of two floats is their float comparison.
template <bool Sizes>
void AddSamples(const int32_t* size, const int32_t* pitch, const int32_t* middle, const float* denom, int32_t n,
                int32_t charSize, int32_t centre, float r, MeasureSums& s) {
  const V4u cs = V4u{} + static_cast<uint32_t>(charSize);
  const V4i csi = V4i{} + charSize;
  const V4u ce = V4u{} + static_cast<uint32_t>(centre);
  const V4f lim = V4f{} + static_cast<float>(charSize) * r;
  const V4f rv = V4f{} + r;
  V4u sizeSum{}, centreSum{};
  V4i sizeCount{}, centreCount{};
  for (int32_t i = 0; i < n; i += LineSamples::kLanes) {
    if constexpr (Sizes) {
      const V4i sz = LoadV4i(size + i);
      const V4i near = lim > AbsV4f(ToV4f(reinterpret_cast<V4u>(sz) - cs));
      const V4i p = LoadV4i(pitch + i);
      const V4i nearPitch = (p > csi) & (lim > AbsV4f(ToV4f(reinterpret_cast<V4u>(p) - cs)));
      sizeSum += reinterpret_cast<V4u>((sz & near) + (p & nearPitch));
      sizeCount -= near + nearPitch;
    }
    const V4i m = LoadV4i(middle + i);
    const V4i nearCentre = AbsV4f(ToV4f(reinterpret_cast<V4u>(m) - ce)) / LoadV4f(denom + i) < rv;
    centreSum += reinterpret_cast<V4u>(m & nearCentre);
    centreCount -= nearCentre;
  }
  // The four lane sums at once: {size, sizeCount, centre, centreCount}.
  const V4u total = Sum4(sizeSum, reinterpret_cast<V4u>(sizeCount), centreSum, reinterpret_cast<V4u>(centreCount));
  if constexpr (Sizes) {
    s.size = WAdd(s.size, static_cast<int32_t>(total[0]));
    s.sizeCount += static_cast<int32_t>(total[1]);
  }
  s.centre = WAdd(s.centre, static_cast<int32_t>(total[2]));
  s.centreCount += static_cast<int32_t>(total[3]);
}

}  // namespace

void LineSamples::Refine(Xnode& L, float r) const {
  const int32_t n = (count_ + kLanes - 1) / kLanes * kLanes;
  const int32_t charSize = L.line.charSize;
  const int32_t centre = L.line.centre;
  MeasureSums s{charSize, 1, centre, 1};
  if (charSize != 0) {
    AddSamples<true>(size_, pitch_, middle_, denom_, n, charSize, centre, r, s);
  } else {
    AddSamples<false>(size_, pitch_, middle_, denom_, n, charSize, centre, r, s);
  }
  StoreMeasures(L, charSize, centre, s);
}

namespace {

// The union of boxes as a chain of UnionRect from an all-zero box makes
// it: the smallest box holding the non-empty ones, all zero without one.
struct BoxUnion {
  int32_t left = INT32_MAX, top = INT32_MAX, right = INT32_MIN, bottom = INT32_MIN;
  // A non-empty box added leaves right above left.
  Rect Box() const { return right > left ? Rect{left, top, right, bottom} : Rect{0, 0, 0, 0}; }
};

inline void StoreV4i(int32_t* p, V4i v) { std::memcpy(p, &v, sizeof v); }
inline void StoreV4f(float* p, V4f v) { std::memcpy(p, &v, sizeof v); }
// a where m is -1, b where it is 0.
inline V4i Select(V4i m, V4i a, V4i b) { return (a & m) | (b & ~m); }
inline V4u Mul(V4i v, uint32_t k) { return reinterpret_cast<V4u>(v) * k; }
inline V4i Add(V4i a, V4i b) { return reinterpret_cast<V4i>(reinterpret_cast<V4u>(a) + reinterpret_cast<V4u>(b)); }
inline V4i Sub(V4i a, V4i b) { return reinterpret_cast<V4i>(reinterpret_cast<V4u>(a) - reinterpret_cast<V4u>(b)); }

// FromChildren four children at a time: Put's values (ReadSample's, with
// the encodings of Put for no pitch and no centre test) and BoxUnion's
// box, lane by lane in 32-bit wrapping integers and one conversion to
// single precision.
template <bool Vertical, bool WithBox>
void ReadChildren(const LineSamples::Children& c, int32_t n, int32_t* size, int32_t* pitch, int32_t* middle,
                  float* denom, Rect* inkUnion) {
  constexpr int32_t lead = LineSamples::Children::kLead;
  const V4i none = V4i{} + INT32_MIN;
  const V4f nanv = V4f{} + std::numeric_limits<float>::quiet_NaN();
  V4i minL = V4i{} + INT32_MAX, minT = V4i{} + INT32_MAX, maxR = V4i{} + INT32_MIN, maxB = V4i{} + INT32_MIN;
  for (int32_t k = 0; k < n; k += LineSamples::kLanes) {
    const int32_t j = lead + k;
    const V4i L = LoadV4i(c.left + j), T = LoadV4i(c.top + j), R = LoadV4i(c.right + j), B = LoadV4i(c.bottom + j);
    const V4i code = LoadV4i(c.code + j);
    if constexpr (WithBox) {
      // Characters other than spaces, with a non-empty box.
      const V4i ink = (LoadV4i(c.type + j) == int32_t{kXChar}) & ~(code == 0x20);
      const V4i take = ink & (R > L) & (B > T);
      minL = Select(take & (L < minL), L, minL);
      minT = Select(take & (T < minT), T, minT);
      maxR = Select(take & (R > maxR), R, maxR);
      maxB = Select(take & (B > maxB), B, maxB);
    }
    // What Collect takes: the codes outside 0x20..0x7E.
    const V4i smp = (code < 0x20) | (code > 0x7E);
    const V4i w = Sub(R, L), h = Sub(B, T);
    const V4i big = Select(w > h, w, h);
    StoreV4i(size + k, Select(smp, reinterpret_cast<V4i>(Mul(big, 8)), none));
    const V4i along = Vertical ? Add(T, B) : Add(L, R);
    const V4i prevAlong = Vertical ? Add(LoadV4i(c.top + j - 1), LoadV4i(c.bottom + j - 1))
                                   : Add(LoadV4i(c.left + j - 1), LoadV4i(c.right + j - 1));
    const V4i hasPitch = smp & ~(LoadV4i(c.right + j - 1) == 0);
    StoreV4i(pitch + k, Select(hasPitch, reinterpret_cast<V4i>(Mul(Sub(along, prevAlong), 4)), none));
    StoreV4i(middle + k, reinterpret_cast<V4i>(Mul(Vertical ? Add(L, R) : Add(T, B), 4)));
    const V4i d = reinterpret_cast<V4i>(Mul(Vertical ? w : h, 8));
    const V4f df = __builtin_convertvector(d, V4f);
    const V4i hasMiddle = smp & ~(d == 0);
    StoreV4f(denom + k,
             reinterpret_cast<V4f>(Select(hasMiddle, reinterpret_cast<V4i>(df), reinterpret_cast<V4i>(nanv))));
  }
  if constexpr (WithBox) {
    BoxUnion u;
    for (int32_t lane = 0; lane < LineSamples::kLanes; ++lane) {
      u.left = minL[lane] < u.left ? minL[lane] : u.left;
      u.top = minT[lane] < u.top ? minT[lane] : u.top;
      u.right = maxR[lane] > u.right ? maxR[lane] : u.right;
      u.bottom = maxB[lane] > u.bottom ? maxB[lane] : u.bottom;
    }
    *inkUnion = u.Box();
  }
}

}  // namespace

void LineSamples::FromChildren(Children& c, int32_t count, bool vertical, Rect* inkUnion) {
  constexpr int32_t lead = Children::kLead;
  c.left[lead - 1] = c.top[lead - 1] = c.right[lead - 1] = c.bottom[lead - 1] = 0;
  const int32_t n = (count + kLanes - 1) / kLanes * kLanes;
  for (int32_t k = count; k < n; ++k) {
    c.left[lead + k] = c.top[lead + k] = c.right[lead + k] = c.bottom[lead + k] = 0;
    // Type 0 and code 0x20: no ink and no sample.
    c.type[lead + k] = 0;
    c.code[lead + k] = 0x20;
  }
  if (vertical) {
    if (inkUnion != nullptr) {
      ReadChildren<true, true>(c, n, size_, pitch_, middle_, denom_, inkUnion);
    } else {
      ReadChildren<true, false>(c, n, size_, pitch_, middle_, denom_, nullptr);
    }
  } else {
    if (inkUnion != nullptr) {
      ReadChildren<false, true>(c, n, size_, pitch_, middle_, denom_, inkUnion);
    } else {
      ReadChildren<false, false>(c, n, size_, pitch_, middle_, denom_, nullptr);
    }
  }
  count_ = n;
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

// ShiftBoxMeasure's walk over the children, apart from the rest so that
// its values stay in registers: with a slope, each child moves as
// ShiftNode moves it; the first kCapacity are copied out for
// FromChildren. Returns the number of children.
template <bool Shift>
[[gnu::noinline]] int32_t ShiftAndCopy(XodTree& t, NodeIndex n, int32_t w, int32_t h, double slope,
                                       LineSamples::Children& out) {
  const double bias = ShiftBias(slope);
  int32_t k = 0;
  for (NodeIndex c = t.FirstChild(n); t.IsValid(c); c = t.SlotAt(c).nextSibling, ++k) {
    Xnode& ch = t.PayloadRef(c);
    if constexpr (Shift) {
      if (IsMoved(ch)) ShiftRect(ch.rect, w, h, slope, bias);
    }
    if (k < LineSamples::kCapacity) {
      const int32_t j = LineSamples::Children::kLead + k;
      const Rect& r = ch.rect;
      out.left[j] = r.left;
      out.top[j] = r.top;
      out.right[j] = r.right;
      out.bottom[j] = r.bottom;
      out.type[j] = ch.type;
      out.code[j] = ch.chr.code;
    }
  }
  return k;
}

// CorrectAndMeasure's line: with a slope, every character moves as
// ShiftNode moves it and the line box is made from the moved boxes as
// LineBox makes it; the samples are read from the moved boxes, a
// character's and its previous sibling's; then the line is measured as
// MeasureLine measures it. A line of more than kCapacity children is
// boxed by LineBox and refined by RefineLine.
template <bool Shift>
void ShiftBoxMeasure(XodTree& t, NodeIndex n, int32_t w, int32_t h, double slope, LineSamples::Children& children,
                     LineSamples& samples) {
  Xnode& line = t.PayloadRef(n);
  const bool vertical = line.type == kXVLine;
  const int32_t count = ShiftAndCopy<Shift>(t, n, w, h, slope, children);
  if (count <= LineSamples::kCapacity) {
    samples.FromChildren(children, count, vertical, Shift ? &line.rect : nullptr);
    SeedLine(line, vertical);
    samples.Refine(line, 0.4f);
    samples.Refine(line, 0.2f);
    samples.Refine(line, 0.1f);
  } else {
    if constexpr (Shift) LineBox(t, n);
    SeedLine(line, vertical);
    XLAcalc::RefineLine(t, n, 0.4f, vertical);
    XLAcalc::RefineLine(t, n, 0.2f, vertical);
    XLAcalc::RefineLine(t, n, 0.1f, vertical);
  }
}

}  // namespace

void LineCentres::AddTo(PageSlopeSums& page, const XodTree& t, NodeIndex line) {
  SlopeLine(t, line, page.weightedSum, page.weightTotal, count <= kCapacity ? this : nullptr);
}

double CorrectAndMeasure(XOD& xod) {
  double weightedSum = 0.0;
  int32_t weightTotal = 0;
  Preorder(xod.nodes, [&](NodeIndex n) { return SlopeLine(xod.nodes, n, weightedSum, weightTotal); });
  const double slope = weightTotal != 0 ? weightedSum / weightTotal : 0.0;
  ShiftAndMeasure(xod, slope);
  return slope;
}

void ShiftAndMeasure(XOD& xod, double slope) {
  XodTree& t = xod.nodes;
  // The text region boxes are made once, at the end: nothing before reads
  // them, and the shift does not move text regions.
  // A zero slope moves nothing (see CorrectSlope).
  const bool shift = slope != 0.0;
  const int32_t w = xod.pageWidth, h = xod.pageHeight;
  LineSamples samples;
  LineSamples::Children children;
  // Every box moves by its own values alone, so moving each in the
  // preorder gives what CorrectSlope's pass in slot order gives; picture
  // regions neither move nor hold anything.
  Preorder(t, [&](NodeIndex n) {
    const uint16_t type = t.PayloadRef(n).type;
    if (type == kXPictureRegion) return kWalkSkipChildren;
    if (IsXLine(type)) {
      if (shift) {
        ShiftBoxMeasure<true>(t, n, w, h, slope, children, samples);
      } else {
        ShiftBoxMeasure<false>(t, n, w, h, slope, children, samples);
      }
      return kWalkSkipChildren;
    }
    if (shift) ShiftNode(t, n, w, h, slope);
    return kWalkContinue;
  });
  RegionBoxes(t);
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
