// Rectangles and the shared closeness test.
//
// Rect is laid out as the record rectangle: left, top, right, bottom,
// signed 32 bits each, in page pixels (origin top-left, y downwards).
// A rectangle with right <= left or bottom <= top is empty.
#pragma once

#include <cstdint>

#include "pagestruct/pagestruct.h"
#include "trees/arith.h"

// Found by argument-dependent lookup on the C struct, so it lives outside ps.
inline bool operator==(const PsRect& a, const PsRect& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

namespace ps {

using Rect = PsRect;

inline bool IsRectEmpty(const Rect& r) { return r.right <= r.left || r.bottom <= r.top; }

// All four values 0.
inline void SetRectEmpty(Rect& r) { r = Rect{0, 0, 0, 0}; }

// Smallest rectangle holding both; an empty operand adds nothing and two
// empty operands give all zero. Returns false when the result is empty.
// Inline: the character loops of stages 1 and 2 call it once a character.
inline bool UnionRect(Rect& out, const Rect& a, const Rect& b) {
  const bool ea = IsRectEmpty(a);
  const bool eb = IsRectEmpty(b);
  if (ea && eb) {
    SetRectEmpty(out);
    return false;
  }
  if (ea) {
    out = b;
    return true;
  }
  if (eb) {
    out = a;
    return true;
  }
  Rect r;
  r.left = a.left < b.left ? a.left : b.left;
  r.top = a.top < b.top ? a.top : b.top;
  r.right = a.right > b.right ? a.right : b.right;
  r.bottom = a.bottom > b.bottom ? a.bottom : b.bottom;
  out = r;
  return true;
}

// Overlap of a and b; only a non-empty overlap counts, so rectangles that
// merely touch do not intersect (out is then all zero, result false).
bool IntersectRect(Rect& out, const Rect& a, const Rect& b);

// IntersectRect's answer without forming the overlap: true when the
// overlap is non-empty.
inline bool Overlaps(const Rect& a, const Rect& b) {
  const int32_t left = a.left > b.left ? a.left : b.left;
  const int32_t top = a.top > b.top ? a.top : b.top;
  const int32_t right = a.right < b.right ? a.right : b.right;
  const int32_t bottom = a.bottom < b.bottom ? a.bottom : b.bottom;
  return left < right && top < bottom;
}

// Extents, wrapping like the coordinates they come from (negative for an
// inverted rectangle).
inline int32_t Width(const Rect& r) { return WSub(r.right, r.left); }
inline int32_t Height(const Rect& r) { return WSub(r.bottom, r.top); }

// |a - b| in signed 32 bits, wrapping like the coordinates it comes from.
inline int32_t Distance(int32_t a, int32_t b) { return static_cast<int32_t>(UAbs(WSub(a, b))); }

// Relative closeness: b * r > |a - b|. The difference is taken in 32-bit
// integers (wrapping) and converted to single precision, b * r is formed
// in single precision, and the two are compared widened to double. False
// whenever b is 0; strict, so equality is not near.
inline bool IsNear(int32_t a, int32_t b, float r) {
  if (b == 0) return false;
  const float diff = static_cast<float>(WSub(a, b));
  const float diffAbs = diff < 0 ? -diff : diff;
  const float lim = static_cast<float>(b) * r;
  return static_cast<double>(lim) > static_cast<double>(diffAbs);
}

}  // namespace ps
