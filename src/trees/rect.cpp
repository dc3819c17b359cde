/*
 * Intersects two rectangles by keeping the innermost of each pair of edges.
 */
#include "trees/rect.h"

#include "trees/arith.h"

namespace ps {

bool IntersectRect(Rect& out, const Rect& a, const Rect& b) {
  // Built in a local so that out may be the same object as a or b.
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

}  // namespace ps
