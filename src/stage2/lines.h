// Text line searches over the XOD.
//
// Horizontal lines follow one another downwards, vertical lines leftwards
// (right to left). Each search is a whole-tree walk; every finder and
// checker lives for one call of its static entry point and resets its
// state before it walks. None of them changes either tree, so they may be
// started from inside another walk of the same store (the store's nested
// Walk hands the outer walk its client back).
#pragma once

#include <cstdint>

#include "stage2/obstacle_walk.h"
#include "trees/sld.h"
#include "trees/xod.h"

namespace ps {

// First line of one orientation still in the XOD. Shared by the two forms;
// use HXLfinder / VXLfinder.
class XLfinder : public JTreeClient {
 public:
  WalkResult PreVisit(NodeIndex n) override;

 protected:
  XLfinder(const XOD& xod, bool vertical);
  NodeIndex Find();

 private:
  const XOD& xod_;
  int32_t best_ = 0;
  NodeIndex result_ = kNoNode;
  bool vertical_;
};

// Topmost horizontal line (smallest top; of equal tops the first visited).
// Reads line and horizontal-region rectangles; lines in tables and in
// vertical regions are never taken. Until a first line is found any
// horizontal line is taken and no region is skipped, so every horizontal
// line can come first, whatever its top. kNoNode when there is none.
class HXLfinder final : public XLfinder {
 public:
  static NodeIndex FindFirstLine(const XOD& xod);

 private:
  explicit HXLfinder(const XOD& xod) : XLfinder(xod, false) {}
};

// Rightmost vertical line (largest right edge; of equal right edges the
// first visited). Until a first line is found any vertical line is taken
// and no region is skipped, so a line at or left of x = 0 is found too.
// kNoNode when there is none.
class VXLfinder final : public XLfinder {
 public:
  static NodeIndex FindFirstLine(const XOD& xod);

 private:
  explicit VXLfinder(const XOD& xod) : XLfinder(xod, true) {}
};

// The region rule of the following-line searches: a text region of the
// searched orientation is worth entering only when it reaches below ref's
// bottom (vertical: left of ref's left) and, once a result exists, does
// not start beyond that result (horizontal: its top below the result's
// top; vertical: its right edge left of the result's).
bool MayHoldFollowingLine(const XodTree& t, const Xnode& region, const Rect& ref, NodeIndex result,
                          bool vertical);

// Their line rule, tested before the costlier ones: a line of the searched
// orientation lies wholly past ref (its top at or below ref's bottom;
// vertical: its right edge at or left of ref's left) and, once a result
// exists, not beyond it (equal is allowed: of equals the last visited wins).
inline bool MayFollow(const XodTree& t, const Xnode& line, const Rect& ref, NodeIndex result, bool vertical) {
  const bool found = result != kNoNode;
  if (!vertical) {
    if (!(line.rect.top >= ref.bottom)) return false;
    if (found && !(line.rect.top <= t.PayloadRef(result).rect.top)) return false;
  } else {
    if (!(line.rect.right <= ref.left)) return false;
    if (found && !(line.rect.right >= t.PayloadRef(result).rect.right)) return false;
  }
  return true;
}

// The line that follows a given line. Shared by the two forms; use
// NextHXLtoHXLfinder / NextVXLtoVXLfinder.
class NextXLtoXLfinder : public JTreeClient {
 public:
  WalkResult PreVisit(NodeIndex n) override;

  // The orientation-selected entry point (the forms below call it).
  static NodeIndex FindNextLine(const XOD& xod, const SLD& sld, NodeIndex line, bool vertical);

 protected:
  NextXLtoXLfinder(const XOD& xod, const SLD& sld, NodeIndex cur, bool vertical);
  NodeIndex Find();

 private:
  const XOD& xod_;
  const SLD& sld_;
  NodeIndex cur_;
  NodeIndex result_ = kNoNode;
  bool vertical_;
};

// Nearest line of the same orientation below cur (top >= cur's bottom,
// touching allowed) whose charSize is within a fifth of cur's (IsNear 0.2)
// and whose union rectangle with cur meets no other XOD line, picture or
// table (NextXLtoXLchecker) and no SLD line (NextXLtoXLcheckerSLD). The
// candidate may sit in any horizontal region. Smallest top wins; of equal
// tops the one visited last wins (cur's region is walked first, then the
// page). kNoNode when none qualifies or cur is kNoNode.
class NextHXLtoHXLfinder final : public NextXLtoXLfinder {
 public:
  static NodeIndex FindNextLine(const XOD& xod, const SLD& sld, NodeIndex line) {
    return NextXLtoXLfinder::FindNextLine(xod, sld, line, false);
  }
};

// Vertical mirror: the nearest line wholly left of cur (right <= cur's
// left); largest right edge wins, of equal ones the last visited.
class NextVXLtoVXLfinder final : public NextXLtoXLfinder {
 public:
  static NodeIndex FindNextLine(const XOD& xod, const SLD& sld, NodeIndex line) {
    return NextXLtoXLfinder::FindNextLine(xod, sld, line, true);
  }
};

// True when the union rectangle of XOD lines a and b overlaps no picture
// region, table region or other line of either orientation still in the
// XOD (touching edges do not count). a's and b's regions are walked first
// only to meet a near obstacle sooner; the page walk decides.
class NextXLtoXLchecker final : public ObstacleWalk {
 public:
  static bool Check(const XOD& xod, NodeIndex a, NodeIndex b);
  WalkResult PreVisit(NodeIndex n) override;

 private:
  NextXLtoXLchecker(const XOD& xod, NodeIndex a, NodeIndex b);
  // Walks a few siblings on each side of region; false once an obstacle
  // is met.
  bool WalkNeighbours(NodeIndex region);

  const XOD& xod_;
  NodeIndex a_;
  NodeIndex b_;
  // Subtrees already walked and found clear.
  NodeIndex walkedA_ = kNoNode;
  NodeIndex walkedB_ = kNoNode;
};

// True when the union rectangle of XOD lines a and b overlaps no line
// already in the SLD (of a block built earlier, a header or a footer).
class NextXLtoXLcheckerSLD final : public ObstacleWalk {
 public:
  static bool Check(const XOD& xod, const SLD& sld, NodeIndex a, NodeIndex b);
  WalkResult PreVisit(NodeIndex n) override;

 private:
  explicit NextXLtoXLcheckerSLD(const SLD& sld) : sld_(sld) {}

  const SLD& sld_;
};

}  // namespace ps
