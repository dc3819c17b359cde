// What the obstacle checkers of the line and block searches share, and
// the ratios those searches and their indexed forms (line_index) both use.
#pragma once

#include <cmath>
#include <cstdint>

#include "trees/jtree.h"
#include "trees/rect.h"
#include "trees/xod.h"

namespace ps {

// A next line's charSize within a fifth of the current line's (lines.h).
inline constexpr float kLineSizeRatio = 0.2f;
// A growing block's next line (blocks.h): the step to it within 15 % of
// the block's pitch, its size within 23 % of the block's; refused when
// 0.7 × the step exceeds the step from it to its own next line.
inline constexpr float kGrowPitchRatio = 0.15f;
inline constexpr float kGrowSizeRatio = 0.23f;
inline constexpr float kLookAheadRatio = 0.7f;

// The largest |a - b| that IsNear(a, b, r) (trees/rect.h) accepts for
// this b and r > 0, or -1 when it accepts none (b 0 or less). IsNear
// compares b * r, rounded to single precision, with the difference,
// which single precision holds exactly below 2^24: so it accepts exactly
// the differences below that bound's ceiling. For a search that tests
// many a against one b, with differences far below 2^24.
inline int32_t NearSpan(int32_t b, float r) {
  if (b <= 0) return -1;
  const float lim = static_cast<float>(b) * r;
  return static_cast<int32_t>(std::ceil(static_cast<double>(lim))) - 1;
}

// What the XOD checkers take as an obstacle: a picture region, a table
// region or a line of either orientation (their subtrees never matter).
inline bool IsXodObstacle(uint16_t type) {
  return type == kXPictureRegion || type == kXTableRegion || IsXLine(type);
}

// A walk over one tree asking whether the rectangle a candidate would
// span (union_) is clear of obstacles. Each checker's PreVisit decides
// which nodes are obstacles and hands them to Meet.
class ObstacleWalk : public JTreeClient {
 protected:
  // Starts a check of the rectangle spanning a and b.
  void Start(const Rect& a, const Rect& b) {
    UnionRect(union_, a, b);
    clear_ = 1;
  }
  // Checks the rectangle spanning a and b by one walk of the whole tree.
  template <typename Tree>
  bool ClearOver(const Tree& t, const Rect& a, const Rect& b) {
    Start(a, b);
    t.Walk(0, *this);
    return clear_ != 0;
  }
  // An obstacle overlapping union_ ends the walk, not clear; any other is
  // passed over with its subtree.
  WalkResult Meet(const Rect& obstacle) {
    if (Overlaps(obstacle, union_)) {
      clear_ = 0;
      return kWalkStop;
    }
    return kWalkSkipChildren;
  }

  uint8_t clear_ = 1;
  Rect union_{0, 0, 0, 0};
};

}  // namespace ps
