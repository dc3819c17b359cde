#include "stage1/geometry.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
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

// Four of a line's n gathered centres at a time, for the slope sums: the
// coordinates along (t) and across (o), zero where a character is not
// used, and the mask of those used (each lane's single-precision test of
// LineSlopeSums). The last group is padded with centres 2^31 across from
// the line's: |offset| / extent is at least 1 there (|extent| <= 2^31),
// not used.
template <bool Vertical>
struct CentreLanes {
  const int32_t* xy;
  SlopeU4 lcv;
  SlopeF4 fe, half;

  [[gnu::always_inline]] CentreLanes(int32_t* centres, int32_t n, int32_t lc, float fextent)
      : xy(centres), lcv(SlopeU4{} + static_cast<uint32_t>(lc)), fe(SlopeF4{} + fextent), half(SlopeF4{} + 0.5f) {
    const int32_t far = WAdd(lc, INT32_MIN);
    for (int32_t k = 2 * n; k < 2 * n + 6; ++k) centres[k] = far;
  }

  // The group from centre k; returns the mask of the used lanes.
  [[gnu::always_inline]] SlopeU4 Read(int32_t k, SlopeU4& tu, SlopeU4& ou) const {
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
    tu = t & used;
    ou = o & used;
    return used;
  }
};

// LineSlopeSums over n gathered centres (n at most LineCentres::kCapacity),
// four at a time: each character's test is the same single-precision
// conversion, division and comparison lane by lane, and the sums are
// exact integer sums, so their order does not matter.
template <bool Vertical>
[[gnu::noinline]] SlopeSums CentreSlopeSums(int32_t* xy, int32_t n, int32_t lc, float fextent) {
  CentreLanes<Vertical> lanes(xy, n, lc, fextent);
  LaneSums sT, sTT, sO, sTO;
  SlopeU4 count{};
  for (int32_t k = 0; k < n; k += 4) {
    SlopeU4 tu, ou;
    count -= lanes.Read(k, tu, ou);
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

// CentreSlopeSums where no lane needs more than 32 bits: for centres
// within bounds that SmallCentres checks, every product WMul makes is the
// exact one and so is every lane's sum of its 2 * ((n + 3) / 4)
// characters (its own, and with SSE2 those of the lane beside it,
// multiplied in its 64-bit half) in 32 bits; the lanes' totals are taken
// in 64 bits, those of the coordinates in 32. The test of each character
// is CentreSlopeSums' own.
template <bool Vertical>
[[gnu::always_inline]] inline SlopeSums SmallCentreSlopeSums(int32_t* xy, int32_t n, int32_t lc, float fextent) {
  CentreLanes<Vertical> lanes(xy, n, lc, fextent);
  SlopeU4 sT{}, sO{}, sTT{}, sTO{}, count{};
  for (int32_t k = 0; k < n; k += 4) {
    SlopeU4 tu, ou;
    count -= lanes.Read(k, tu, ou);
    sT += tu;
    sO += ou;
#if defined(__SSE2__)
    // The low halves of the products, in lanes 0 and 2: those of lanes 0
    // and 2, then of lanes 1 and 3 moved down.
    const __m128i te = reinterpret_cast<__m128i>(tu), oe = reinterpret_cast<__m128i>(ou);
    const __m128i to = _mm_srli_epi64(te, 32), oo = _mm_srli_epi64(oe, 32);
    sTT += reinterpret_cast<SlopeU4>(_mm_mul_epu32(te, te)) + reinterpret_cast<SlopeU4>(_mm_mul_epu32(to, to));
    sTO += reinterpret_cast<SlopeU4>(_mm_mul_epu32(te, oe)) + reinterpret_cast<SlopeU4>(_mm_mul_epu32(to, oo));
#else
    sTT += tu * tu;
    sTO += tu * ou;
#endif
  }
  // The coordinates' totals fit in int32 (SmallCentres), the squares'
  // lanes in uint32 and the products' in int32.
  const SlopeU4 halves = __builtin_shufflevector(sT, sO, 0, 1, 4, 5) + __builtin_shufflevector(sT, sO, 2, 3, 6, 7);
#if defined(__SSE2__)
  // The low halves of the products: lanes 0 and 2.
  const SlopeU4 products = __builtin_shufflevector(sTT, sTO, 0, 2, 4, 6);
#else
  const SlopeU4 products = __builtin_shufflevector(sTT, sTO, 0, 2, 4, 6) + __builtin_shufflevector(sTT, sTO, 1, 3, 5, 7);
#endif
  SlopeSums s;
  s.sT = static_cast<int32_t>(halves[0] + halves[1]);
  s.sO = static_cast<int32_t>(halves[2] + halves[3]);
  s.sTT = int64_t{products[0]} + int64_t{products[1]};
  s.sTO = int64_t{static_cast<int32_t>(products[2])} + int64_t{static_cast<int32_t>(products[3])};
  const SlopeU4 c2 = count + __builtin_shufflevector(count, count, 2, 3, 0, 1);
  s.count = static_cast<int64_t>(c2[0] + c2[1]);
  return s;
}

// Whether SmallCentreSlopeSums takes the n centres of a line whose
// characters' boxes all lie within box L (blanks at 0, 0). Each doubled
// centre lies within bt = 2 * max |along edge| of 0 along and bo = 2 *
// max |across edge| across (edges below 2^16 first, so that no bound
// below overflows 64 bits), and a lane sums c = 2 * ((n + 3) / 4) of
// them. With c * bt^2 < 2^32 each square is below 2^31, exact, and a
// lane's sum of them exact unsigned; with c * bt * bo < 2^31 the same
// holds for the products, signed. The coordinates' totals, of at most 2c
// of them, stay within 2c * 2^17 < 2^31.
static_assert(4 * ((LineCentres::kCapacity + 3) / 4) * (int64_t{1} << 17) < (int64_t{1} << 31),
              "SmallCentres: the coordinates' totals fit in int32");
inline uint32_t Magnitude(int32_t v) { return v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v); }
inline bool SmallCentres(const Rect& L, int32_t n, bool vertical) {
  const uint32_t x = std::max(Magnitude(L.left), Magnitude(L.right));
  const uint32_t y = std::max(Magnitude(L.top), Magnitude(L.bottom));
  if ((x | y) >= (1u << 16)) return false;
  const uint64_t bt = 2 * uint64_t{vertical ? y : x}, bo = 2 * uint64_t{vertical ? x : y};
  const uint64_t c = 2 * uint64_t{(static_cast<uint32_t>(n) + 3) / 4};
  return c * bt * bt < (uint64_t{1} << 32) && c * bt * bo < (uint64_t{1} << 31);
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
    if (centres != nullptr && centres->boxed && SmallCentres(L, centres->count, vertical)) {
      sums = vertical ? SmallCentreSlopeSums<true>(centres->xy, centres->count, lc, fextent)
                      : SmallCentreSlopeSums<false>(centres->xy, centres->count, lc, fextent);
    } else if (centres != nullptr) {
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

// The sums without the seed they started from (charSize and centre, each
// counted once), where any sample was added to it.
inline void DropSeed(MeasureSums& s, int32_t charSize, int32_t centre) {
  if (s.sizeCount > 1) {
    s.size = WSub(s.size, charSize);
    --s.sizeCount;
  }
  if (s.centreCount > 1) {
    s.centre = WSub(s.centre, centre);
    --s.centreCount;
  }
}

// A line's refined measures from the sums of its samples.
void StoreMeasures(Xnode& L, int32_t charSize, int32_t centre, MeasureSums s) {
  DropSeed(s, charSize, centre);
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
// The same from a 16-byte aligned address (the sample arrays and their
// groups of four), so that the loads can be operands of the arithmetic.
inline V4i LoadA4i(const int32_t* p) {
  V4i v;
  std::memcpy(&v, __builtin_assume_aligned(p, 16), sizeof v);
  return v;
}
inline V4f LoadA4f(const float* p) {
  V4f v;
  std::memcpy(&v, __builtin_assume_aligned(p, 16), sizeof v);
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
//
// The size tests in integers: with lim = charSize * r (single precision,
// charSize 1..65535, r at most 0.4, so 0 < lim < 2^24) and d the wrapped
// difference, lim > |float(d)| holds exactly when |d| < T = ceil(lim): for
// |d| <= 2^24 float(d) is d, an integer below lim is below its ceiling;
// beyond, both fail. |d| < T is (uint32)(d + T - 1) < 2T - 1, and the pitch
// test (pitch above charSize and near) is 0 < d < T, (uint32)(d - 1) <
// T - 1 (a pitch at or below charSize gives d <= 0, or, wrapped, d of at
// least 2^31 - 65535). An unsigned comparison is the signed one of both
// sides plus 2^31, which the additions take in.
template <bool Sizes>
[[gnu::always_inline]] inline void AddSamples(const int32_t* size, const int32_t* pitch, const int32_t* middle,
                                              const float* denom, int32_t n, int32_t charSize, int32_t centre, float r,
                                              MeasureSums& s) {
  // ceil(lim) as the truncation, one more below a fraction (lim < 2^24,
  // so the truncation converts back exactly).
  const float lim = static_cast<float>(charSize) * r;
  const int32_t whole = static_cast<int32_t>(lim);
  const uint32_t t = static_cast<uint32_t>(whole) + (static_cast<float>(whole) < lim ? 1u : 0u);
  const uint32_t cs = static_cast<uint32_t>(charSize);
  const V4u sizeOff = V4u{} + (t - 1u - cs + 0x80000000u);
  const V4i sizeLim = V4i{} + static_cast<int32_t>(2u * t - 1u + 0x80000000u);
  const V4u pitchOff = V4u{} + (0u - cs - 1u + 0x80000000u);
  const V4i pitchLim = V4i{} + static_cast<int32_t>(t - 1u + 0x80000000u);
  const V4u ce = V4u{} + static_cast<uint32_t>(centre);
  const V4f rv = V4f{} + r;
  V4u sizeSum{}, centreSum{};
  V4i sizeCount{}, centreCount{};
  for (int32_t i = 0; i < n; i += LineSamples::kLanes) {
    if constexpr (Sizes) {
      const V4i sz = LoadA4i(size + i);
      const V4i near = sizeLim > reinterpret_cast<V4i>(reinterpret_cast<V4u>(sz) + sizeOff);
      const V4i p = LoadA4i(pitch + i);
      const V4i nearPitch = pitchLim > reinterpret_cast<V4i>(reinterpret_cast<V4u>(p) + pitchOff);
      sizeCount -= near;
      sizeCount -= nearPitch;
      sizeSum += reinterpret_cast<V4u>(sz & near);
      sizeSum += reinterpret_cast<V4u>(p & nearPitch);
    }
    // |float(centre - middle)| is |float(middle - centre)|: the wrapped
    // differences are each other's negation, whose conversion is the
    // negated conversion (rounding to nearest is symmetric), and INT32_MIN
    // is its own. So the middles are read as operands only.
    const V4i nearCentre = AbsV4f(ToV4f(ce - reinterpret_cast<V4u>(LoadA4i(middle + i)))) / LoadA4f(denom + i) < rv;
    centreCount -= nearCentre;
    centreSum += reinterpret_cast<V4u>(LoadA4i(middle + i) & nearCentre);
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

namespace {

// One refinement step over the samples [0, n).
[[gnu::always_inline]] inline void RefineStep(const int32_t* size, const int32_t* pitch, const int32_t* middle,
                                              const float* denom, int32_t n, Xnode& L, float r) {
  const int32_t charSize = L.line.charSize;
  const int32_t centre = L.line.centre;
  MeasureSums s{charSize, 1, centre, 1};
  if (charSize != 0) {
    AddSamples<true>(size, pitch, middle, denom, n, charSize, centre, r, s);
  } else {
    AddSamples<false>(size, pitch, middle, denom, n, charSize, centre, r, s);
  }
  StoreMeasures(L, charSize, centre, s);
}

}  // namespace

void LineSamples::Refine(Xnode& L, float r) const {
  RefineStep(size_, pitch_, middle_, denom_, (count_ + kLanes - 1) / kLanes * kLanes, L, r);
}

void LineSamples::RefineSteps(Xnode& L) const {
  // Rounded up to whole groups; count_ is not negative, so the mask is
  // the division's rounding.
  static_assert((kLanes & (kLanes - 1)) == 0, "groups of a power of two");
  const int32_t n = (count_ + kLanes - 1) & ~(kLanes - 1);
  // RefineStep three times with the measures kept in registers between
  // the steps (each step reads back the 16-bit values the previous one
  // stored, which the locals hold) and stored once. StoreMeasures'
  // divisions by the counts, which start at 1 and never go below it: a
  // plain division, as WDiv's only special case is a divisor of -1.
  int32_t charSize = L.line.charSize;
  int32_t centre = L.line.centre;
  MeasureSums s{};
  auto step = [&](float r) {
    s = MeasureSums{charSize, 1, centre, 1};
    if (charSize != 0) {
      AddSamples<true>(size_, pitch_, middle_, denom_, n, charSize, centre, r, s);
    } else {
      AddSamples<false>(size_, pitch_, middle_, denom_, n, charSize, centre, r, s);
    }
    DropSeed(s, charSize, centre);
    charSize = Lo16(s.size / s.sizeCount);
    centre = Lo16(s.centre / s.centreCount);
  };
  step(0.4f);
  step(0.2f);
  step(0.1f);
  L.line.charSize = static_cast<uint16_t>(charSize);
  L.line.centre = static_cast<uint16_t>(centre);
  L.line.sizeSamples = Lo8(s.sizeCount);
  L.line.centreSamples = Lo8(s.centreCount);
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
// Centre's halving: >> of a negative value is the arithmetic shift.
inline V4i Sar1(V4i v) { return v >> 1; }
// A comparison's mask as a plain value, so that the compiler keeps an OR
// with it one OR (it turns x | mask into a select of three operations).
inline V4i Plain(V4i m) {
#if defined(__SSE2__)
  asm("" : "+x"(m));
#endif
  return m;
}

// The box of every lane moved by the page slope, lane by lane Shifter's
// operations: the centre in wrapping 32 bits and rounded down, then in
// double precision the product with the slope plus the bias, truncated
// towards zero (-2^31 outside int32 or for NaN; the SSE2 conversion gives
// that, as TruncToI32 does). The move of one axis is undone for the lanes
// where it leaves the page and for those that do not move at all.
struct LaneShift {
#if defined(__SSE2__)
  __m128d slope, bias;
  explicit LaneShift(const LineSamples::PageShift& s) : slope(_mm_set1_pd(s.slope)), bias(_mm_set1_pd(s.bias)) {}
  // Trunc(c * slope + bias) lane by lane.
  V4i Move(V4i c) const {
    const __m128i ci = reinterpret_cast<__m128i>(c);
    const __m128d lo = _mm_add_pd(_mm_mul_pd(_mm_cvtepi32_pd(ci), slope), bias);
    const __m128d hi = _mm_add_pd(_mm_mul_pd(_mm_cvtepi32_pd(_mm_shuffle_epi32(ci, 0xEE)), slope), bias);
    return reinterpret_cast<V4i>(_mm_unpacklo_epi64(_mm_cvttpd_epi32(lo), _mm_cvttpd_epi32(hi)));
  }
#else
  double slope, bias;
  explicit LaneShift(const LineSamples::PageShift& s) : slope(s.slope), bias(s.bias) {}
  V4i Move(V4i c) const {
    V4i d;
    for (int32_t lane = 0; lane < LineSamples::kLanes; ++lane) {
      d[lane] = TruncToI32(static_cast<double>(c[lane]) * slope + bias);
    }
    return d;
  }
#endif
};

// Rows {left, top, right, bottom} of four boxes to the four columns and
// back (the same shuffles do both).
inline void Transpose(V4i& a, V4i& b, V4i& c, V4i& d) {
  const V4i t0 = __builtin_shufflevector(a, b, 0, 4, 1, 5), t1 = __builtin_shufflevector(a, b, 2, 6, 3, 7);
  const V4i t2 = __builtin_shufflevector(c, d, 0, 4, 1, 5), t3 = __builtin_shufflevector(c, d, 2, 6, 3, 7);
  a = __builtin_shufflevector(t0, t2, 0, 1, 4, 5);
  b = __builtin_shufflevector(t0, t2, 2, 3, 6, 7);
  c = __builtin_shufflevector(t1, t3, 0, 1, 4, 5);
  d = __builtin_shufflevector(t1, t3, 2, 3, 6, 7);
}

inline V4i LoadRect(const Rect& r) {
  V4i v;
  std::memcpy(&v, &r, sizeof v);
  return v;
}
inline void StoreRect(Rect& r, V4i v) { std::memcpy(&r, &v, sizeof v); }

// The type and code of four nodes, lane i = x[i].type | x[i].chr.code << 16.
inline V4i TypeCodes(const Xnode* x0, const Xnode* x1, const Xnode* x2, const Xnode* x3) {
#if defined(__SSE2__)
  // Word inserts straight from the nodes.
  __m128i v = _mm_setzero_si128();
  v = _mm_insert_epi16(v, x0->type, 0);
  v = _mm_insert_epi16(v, x0->chr.code, 1);
  v = _mm_insert_epi16(v, x1->type, 2);
  v = _mm_insert_epi16(v, x1->chr.code, 3);
  v = _mm_insert_epi16(v, x2->type, 4);
  v = _mm_insert_epi16(v, x2->chr.code, 5);
  v = _mm_insert_epi16(v, x3->type, 6);
  v = _mm_insert_epi16(v, x3->chr.code, 7);
  return reinterpret_cast<V4i>(v);
#else
  auto lane = [](const Xnode* x) { return static_cast<int32_t>(x->type | static_cast<uint32_t>(x->chr.code) << 16); };
  return V4i{lane(x0), lane(x1), lane(x2), lane(x3)};
#endif
}
inline V4i CodeOf(V4i typeCodes) { return reinterpret_cast<V4i>(reinterpret_cast<V4u>(typeCodes) >> 16); }
inline V4i TypeOf(V4i typeCodes) { return typeCodes & 0xFFFF; }

// ReadSample's values of children k..k + 3 from their (moved) boxes by
// columns and their codes (chr.code whatever the type: a code outside
// 0x20..0x7E is sampled); c.right[k + 1..k + 4] hold R already, and
// c.right[k], c.along[k] the previous child's.
template <bool Vertical>
[[gnu::always_inline]] inline void SampleLanes(LineSamples::Children& c, int32_t k, V4i L, V4i T, V4i R, V4i B,
                                               V4i code, int32_t* size, int32_t* pitch, int32_t* middle,
                                               float* denom) {
  // What Collect leaves out: the codes 0x20..0x7E.
  const V4i skip = Plain((code > 0x1F) & (code < 0x7F));
  const V4i w = Sub(R, L), h = Sub(B, T);
  const V4i big = Select(w > h, w, h);
  StoreV4i(size + k, reinterpret_cast<V4i>(Mul(big, 8)) | skip);
  // The previous siblings' values, one child back.
  const V4i along = Vertical ? Add(T, B) : Add(L, R);
  StoreV4i(c.along + k + 1, along);
  const V4i noPitch = skip | Plain(LoadV4i(c.right + k) == 0);
  StoreV4i(pitch + k, reinterpret_cast<V4i>(Mul(Sub(along, LoadV4i(c.along + k)), 4)) | noPitch);
  StoreV4i(middle + k, reinterpret_cast<V4i>(Mul(Vertical ? Add(L, R) : Add(T, B), 4)));
  const V4i d = reinterpret_cast<V4i>(Mul(Vertical ? w : h, 8));
  const V4i df = reinterpret_cast<V4i>(__builtin_convertvector(d, V4f));
  StoreV4f(denom + k, reinterpret_cast<V4f>(df | skip | Plain(d == 0)));
}

// FromChildren four children at a time: with Shift, ShiftRect's move of
// the moved ones (ShiftNode's choice: table regions, cells, characters
// other than spaces), written back; then ReadSample's values and, with
// Shift, BoxUnion's box, lane by lane in 32-bit wrapping integers and one
// conversion to single precision. A child that Collect leaves out gets
// the size and pitch -1 and a denominator whose bits are all ones (a NaN),
// as does a sample without a pitch or without a centre test: no step
// accepts them (a charSize above 0 is its own size away from -1, more
// than any ratio below 1 of it, and -1 is not above it; a quotient by NaN
// is below nothing), as none accepts Put's encodings.
template <bool Vertical, bool Shift>
void ReadChildren(LineSamples::Children& c, int32_t n, const LineSamples::PageShift* shift, int32_t* size,
                  int32_t* pitch, int32_t* middle, float* denom, Rect* inkUnion) {
  V4i minL = V4i{} + INT32_MAX, minT = V4i{} + INT32_MAX, maxR = V4i{} + INT32_MIN, maxB = V4i{} + INT32_MIN;
  // Before the first child: a right edge of 0 gives no pitch, as no
  // previous sibling gives none.
  c.along[0] = 0;
  c.right[0] = 0;
  if constexpr (Shift) {
    // The move, then the samples from the moved boxes in the same loop;
    // the moved boxes go back to the nodes.
    const LaneShift move(*shift);
    const V4i pageW = V4i{} + shift->pageWidth, pageH = V4i{} + shift->pageHeight;
    for (int32_t k = 0; k < n; k += LineSamples::kLanes) {
      Xnode* const x0 = c.node[k];
      Xnode* const x1 = c.node[k + 1];
      Xnode* const x2 = c.node[k + 2];
      Xnode* const x3 = c.node[k + 3];
      V4i L = LoadRect(x0->rect), T = LoadRect(x1->rect), R = LoadRect(x2->rect), B = LoadRect(x3->rect);
      Transpose(L, T, R, B);
      const V4i typeCodes = TypeCodes(x0, x1, x2, x3);
      const V4i code = CodeOf(typeCodes), type = TypeOf(typeCodes);
      // Characters other than spaces.
      const V4i ink = Plain(type == int32_t{kXChar}) & ~Plain(code == 0x20);
      const V4i moved = ink | Plain(type == int32_t{kXTableRegion}) | Plain(type == int32_t{kXCell});
      const V4i dx = move.Move(Sar1(Add(T, B))) & moved, dy = move.Move(Sar1(Add(L, R))) & moved;
      const V4i nL = Add(L, dx), nR = Add(R, dx), nT = Sub(T, dy), nB = Sub(B, dy);
      // The move of each axis where it stays on the page, 0 elsewhere.
      const V4i mx = dx & ~Plain((nL < 0) | (nR > pageW)), my = dy & ~Plain((nT < 0) | (nB > pageH));
      L = Add(L, mx);
      R = Add(R, mx);
      T = Sub(T, my);
      B = Sub(B, my);
      StoreV4i(c.right + k + 1, R);
      SampleLanes<Vertical>(c, k, L, T, R, B, code, size, pitch, middle, denom);
      // With a non-empty box.
      const V4i take = ink & Plain(R > L) & Plain(B > T);
      minL = Select(take & (L < minL), L, minL);
      minT = Select(take & (T < minT), T, minT);
      maxR = Select(take & (R > maxR), R, maxR);
      maxB = Select(take & (B > maxB), B, maxB);
      Transpose(L, T, R, B);
      StoreRect(x0->rect, L);
      StoreRect(x1->rect, T);
      StoreRect(x2->rect, R);
      StoreRect(x3->rect, B);
    }
  }
  for (int32_t k = 0; k < n && !Shift; k += LineSamples::kLanes) {
    const Xnode* const x0 = c.node[k];
    const Xnode* const x1 = c.node[k + 1];
    const Xnode* const x2 = c.node[k + 2];
    const Xnode* const x3 = c.node[k + 3];
    V4i L = LoadRect(x0->rect), T = LoadRect(x1->rect), R = LoadRect(x2->rect), B = LoadRect(x3->rect);
    Transpose(L, T, R, B);
    StoreV4i(c.right + k + 1, R);
    SampleLanes<Vertical>(c, k, L, T, R, B, CodeOf(TypeCodes(x0, x1, x2, x3)), size, pitch, middle, denom);
  }
  if constexpr (Shift) {
    // The lanes' extremes, two columns a vector: {L0, L1, T0, T1} against
    // {L2, L3, T2, T3}, then lane 0 against lane 1 and lane 2 against
    // lane 3 (integer minima and maxima, in any order).
    auto min = [](V4i a, V4i b) { return Select(a < b, a, b); };
    auto max = [](V4i a, V4i b) { return Select(a > b, a, b); };
    const V4i lt = min(__builtin_shufflevector(minL, minT, 0, 1, 4, 5), __builtin_shufflevector(minL, minT, 2, 3, 6, 7));
    const V4i rb = max(__builtin_shufflevector(maxR, maxB, 0, 1, 4, 5), __builtin_shufflevector(maxR, maxB, 2, 3, 6, 7));
    const V4i lt1 = min(lt, __builtin_shufflevector(lt, lt, 1, 0, 3, 2));
    const V4i rb1 = max(rb, __builtin_shufflevector(rb, rb, 1, 0, 3, 2));
    BoxUnion u;
    u.left = lt1[0];
    u.top = lt1[2];
    u.right = rb1[0];
    u.bottom = rb1[2];
    *inkUnion = u.Box();
  }
}

}  // namespace

int32_t LineSamples::Gather(XodTree& t, NodeIndex line, Children& c) {
  using Pages = SlotPages<XodTree::Slot>;
  const int32_t count = t.SlotCount();
  Xnode** out = c.node;
  Xnode** const full = c.node + kCapacity;
  NodeIndex i = t.FirstChild(line);
  while (t.IsValid(i)) {
    if (out == full) return kCapacity + 1;
    // The run from slot i: while a slot's next sibling is the slot after
    // it, in the same page and below the count, that slot is the next
    // child when it is live (IsValid's test, without finding the slot).
    // The run stops at the buffer's end as well; the test above takes
    // what follows.
    int32_t j = i;
    const int32_t end =
        std::min({count, (j | (Pages::kPageSlots - 1)) + 1, j + static_cast<int32_t>(full - out)});
    XodTree::Slot* s = &t.SlotRef(i);
#if defined(__SSE2__)
    // Four slots at a time while the run goes on through all four: slot
    // j + q links to j + q + 1 and is live (the first, s, is known live).
    // The links of a slot, nextSibling | firstChild << 16, are one 32-bit
    // word; a word test of them against {j + q + 1, 0} is all-ones in the
    // low word and zero in the high one exactly when both hold (j + 4 <=
    // end <= count <= kNoNode, so j + q + 1 fits the word). A group that
    // fails leaves its slots to the loop below, which ends the run within
    // them.
    static_assert(offsetof(XodTree::Slot, firstChild) == offsetof(XodTree::Slot, nextSibling) + 2,
                  "the links are one word");
    // The group's nodes are its slots' first bytes, two 64-bit addresses
    // a vector.
    static_assert(offsetof(XodTree::Slot, payload) == 0, "a slot's node is at its start");
    constexpr size_t kLinks = offsetof(XodTree::Slot, nextSibling);
    constexpr int64_t kSlot = sizeof(XodTree::Slot);
    __m128i want = _mm_add_epi32(_mm_set1_epi32(j), _mm_set_epi32(4, 3, 2, 1));
    __m128i at = _mm_add_epi64(_mm_set1_epi64x(static_cast<int64_t>(reinterpret_cast<uintptr_t>(s))),
                               _mm_set_epi64x(kSlot, 0));
    while (j + 4 <= end) {
      const char* const b = reinterpret_cast<const char*>(s);
      auto links = [b](int32_t q) {
        int32_t v;
        std::memcpy(&v, b + q * sizeof(XodTree::Slot) + kLinks, sizeof v);
        return _mm_cvtsi32_si128(v);
      };
      const __m128i v = _mm_unpacklo_epi64(_mm_unpacklo_epi32(links(0), links(1)), _mm_unpacklo_epi32(links(2), links(3)));
      if (_mm_movemask_epi8(_mm_cmpeq_epi16(v, want)) != 0x3333) break;
      if constexpr (sizeof(Xnode*) == sizeof(int64_t)) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), at);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2), _mm_add_epi64(at, _mm_set1_epi64x(2 * kSlot)));
        at = _mm_add_epi64(at, _mm_set1_epi64x(4 * kSlot));
      } else {
        for (int32_t q = 0; q < 4; ++q) out[q] = &s[q].payload;
      }
      want = _mm_add_epi32(want, _mm_set1_epi32(4));
      out += 4;
      s += 4;
      j += 4;
    }
    // After whole groups the next child is slot j: of a new run when the
    // page, the count or the buffer ends there, else the end of the list
    // when the slot is free (slot i itself is live).
    if (j == end) {
      i = static_cast<NodeIndex>(j);
      continue;
    }
    if (s->firstChild == 0) return static_cast<int32_t>(out - c.node);
#endif
    for (;;) {
      *out++ = &s->payload;
      const int32_t next = s->nextSibling;
      if (next != ++j || j >= end) {
        i = static_cast<NodeIndex>(next);
        break;
      }
      ++s;
      if (s->firstChild == 0) return static_cast<int32_t>(out - c.node);
    }
  }
  return static_cast<int32_t>(out - c.node);
}

void LineSamples::FromChildren(Children& c, int32_t count, bool vertical, const PageShift* shift, Rect* inkUnion) {
  // Whole groups (count is not negative: the mask rounds as the division).
  const int32_t n = (count + kLanes - 1) & ~(kLanes - 1);
  // A zero box of type 0 and code 0x20: not moved, no ink and no sample.
  // A whole group at once, whatever of it is used (the buffer has room).
  c.spare = MakeXnode(0);
  c.spare.chr.code = 0x20;
  for (int32_t k = count; k < count + kLanes; ++k) c.node[k] = &c.spare;
  if (vertical) {
    if (shift != nullptr) {
      ReadChildren<true, true>(c, n, shift, size_, pitch_, middle_, denom_, inkUnion);
    } else {
      ReadChildren<true, false>(c, n, nullptr, size_, pitch_, middle_, denom_, nullptr);
    }
  } else {
    if (shift != nullptr) {
      ReadChildren<false, true>(c, n, shift, size_, pitch_, middle_, denom_, inkUnion);
    } else {
      ReadChildren<false, false>(c, n, nullptr, size_, pitch_, middle_, denom_, nullptr);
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
    samples.RefineSteps(x);
  } else {
    XLAcalc::RefineLine(t, n, 0.4f, vertical);
    XLAcalc::RefineLine(t, n, 0.2f, vertical);
    XLAcalc::RefineLine(t, n, 0.1f, vertical);
  }
}

// The children of a line too long for the buffer, moved as ShiftNode
// moves them.
void ShiftChildren(XodTree& t, NodeIndex n, const LineSamples::PageShift& s) {
  for (NodeIndex c = t.FirstChild(n); t.IsValid(c); c = t.SlotAt(c).nextSibling) {
    Xnode& ch = t.PayloadRef(c);
    if (IsMoved(ch)) ShiftRect(ch.rect, s.pageWidth, s.pageHeight, s.slope, s.bias);
  }
}

// CorrectAndMeasure's line: with a slope, every character moves as
// ShiftNode moves it and the line box is made from the moved boxes as
// LineBox makes it; the samples are read from the moved boxes, a
// character's and its previous sibling's; then the line is measured as
// MeasureLine measures it. A line of more than kCapacity children is
// moved child by child, boxed by LineBox and refined by RefineLine.
// Inlined into the walk's loop over a region's children (a call a line
// costs more than the rest of the loop).
[[gnu::always_inline]] inline void ShiftBoxMeasure(XodTree& t, NodeIndex n, const LineSamples::PageShift* shift,
                                                   LineSamples::Children& children, LineSamples& samples) {
  Xnode& line = t.PayloadRef(n);
  const bool vertical = line.type == kXVLine;
  const int32_t count = LineSamples::Gather(t, n, children);
  if (count <= LineSamples::kCapacity) {
    samples.FromChildren(children, count, vertical, shift, shift != nullptr ? &line.rect : nullptr);
    SeedLine(line, vertical);
    samples.RefineSteps(line);
  } else {
    if (shift != nullptr) {
      ShiftChildren(t, n, *shift);
      LineBox(t, n);
    }
    SeedLine(line, vertical);
    XLAcalc::RefineLine(t, n, 0.4f, vertical);
    XLAcalc::RefineLine(t, n, 0.2f, vertical);
    XLAcalc::RefineLine(t, n, 0.1f, vertical);
  }
}

// ShiftAndMeasure's walk, with the region half of ComputeRects done on
// the way back up instead of in a walk of its own. Every box moves by its
// own values alone, so moving each in the preorder gives what
// CorrectSlope's pass in slot order gives; picture regions neither move
// nor hold anything. A child's box is final once its
// own visit is over (nothing later in the walk writes it), so a text
// region's union taken then is the one a second walk after the shift
// takes. As there, text regions below a table region or inside a text
// region keep their box (boxRegions false).
struct ShiftWalk {
  XodTree& t;
  const LineSamples::PageShift* shift;
  int32_t w, h;
  double slope;
  LineSamples& samples;
  LineSamples::Children& children;

  // A line is measured here, in the loop over its parent's children,
  // without a call of Visit of its own.
  void Visit(NodeIndex n, bool boxRegions) {
    const uint16_t type = t.PayloadRef(n).type;
    if (type == kXPictureRegion) return;
    if (IsXLine(type)) {
      ShiftBoxMeasure(t, n, shift, children, samples);
      return;
    }
    Below(n, type, boxRegions);
  }

  // n's own move, its children, and its box when it is a text region.
  [[gnu::noinline]] void Below(NodeIndex n, uint16_t type, bool boxRegions) {
    if (shift != nullptr) ShiftNode(t, n, w, h, slope);
    const bool box = boxRegions && IsXTextRegion(type);
    const bool below = boxRegions && !box && type != kXTableRegion;
    Rect u{0, 0, 0, 0};
    NodeIndex c = t.FirstChild(n);
    while (t.IsValid(c)) {
      const NodeIndex next = t.SlotAt(c).nextSibling;
      const uint16_t ct = t.PayloadRef(c).type;
      if (IsXLine(ct)) {
        ShiftBoxMeasure(t, c, shift, children, samples);
      } else if (ct != kXPictureRegion) {
        Below(c, ct, below);
      }
      if (box) UnionRect(u, u, t.PayloadRef(c).rect);
      c = next;
    }
    if (box) t.PayloadRef(n).rect = u;
  }
};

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
  // A text region's box is made after its lines: nothing before reads it,
  // and the shift does not move text regions.
  // A zero slope moves nothing (see CorrectSlope).
  const bool shift = slope != 0.0;
  const int32_t w = xod.pageWidth, h = xod.pageHeight;
  const LineSamples::PageShift page{w, h, slope, ShiftBias(slope)};
  LineSamples samples;
  LineSamples::Children children;
  ShiftWalk walk{t, shift ? &page : nullptr, w, h, slope, samples, children};
  if (t.IsValid(0)) walk.Visit(0, true);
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
