#include "trees/rect.h"

#include "trees/arith.h"

namespace ps {

bool UnionRect(Rect& out, const Rect& a, const Rect& b) {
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

bool IntersectRect(Rect& out, const Rect& a, const Rect& b) {
  Rect r;
  r.left = a.left > b.left ? a.left : b.left;
  r.top = a.top > b.top ? a.top : b.top;
  r.right = a.right < b.right ? a.right : b.right;
  r.bottom = a.bottom < b.bottom ? a.bottom : b.bottom;
  if (IsRectEmpty(r)) {
    SetRectEmpty(out);
    return false;
  }
  out = r;
  return true;
}

bool IsNear(int32_t a, int32_t b, float r) {
  if (b == 0) return false;
  const float diff = static_cast<float>(WSub(a, b));
  const float diffAbs = diff < 0 ? -diff : diff;
  const float lim = static_cast<float>(b) * r;
  return static_cast<double>(lim) > static_cast<double>(diffAbs);
}

}  // namespace ps
