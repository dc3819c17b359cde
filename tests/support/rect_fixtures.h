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

// A horizontal line's box from top to bottom, spanning x 0..100 unless
// told; a vertical line's from left to right, spanning y 0..100.
inline ps::Rect HBox(int32_t top, int32_t bottom, int32_t left = 0, int32_t right = 100) {
  return ps::Rect{left, top, right, bottom};
}
inline ps::Rect VBox(int32_t left, int32_t right, int32_t top = 0, int32_t bottom = 100) {
  return ps::Rect{left, top, right, bottom};
}

// {left, top, right, bottom}.
inline std::array<int32_t, 4> Box(const ps::Rect& r) { return {r.left, r.top, r.right, r.bottom}; }

}  // namespace pstest
