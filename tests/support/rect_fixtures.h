// Rectangles in forms that compare and print well in test assertions.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "trees/rect.h"

namespace pstest {

// "[left,top,right,bottom]".
inline std::string RectStr(const ps::Rect& r) {
  return "[" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom) + "]";
}

// {left, top, right, bottom}.
inline std::array<int32_t, 4> Box(const ps::Rect& r) { return {r.left, r.top, r.right, r.bottom}; }

}  // namespace pstest
