// Line searches: first line, next line and the two obstacle checkers.
#include "stage2/lines.h"

#include <gtest/gtest.h>

#include <climits>

#include "support/sld_fixtures.h"
#include "support/tree_text.h"
#include "support/xod_fixtures.h"

using namespace ps;
using namespace pstest;

namespace {

struct Page : TwoTrees {
  NodeIndex Next(NodeIndex cur) { return NextHXLtoHXLfinder::FindNextLine(xod, sld, cur); }
  NodeIndex VNext(NodeIndex cur) { return NextVXLtoVXLfinder::FindNextLine(xod, sld, cur); }
};

}  // namespace

TEST(FirstLine, NoLinesAndTableLinesGiveNone) {
  Page p;
  EXPECT_EQ(HXLfinder::FindFirstLine(p.xod), kNoNode);
  EXPECT_EQ(VXLfinder::FindFirstLine(p.xod), kNoNode);
  AddXRegion(p.xod, kXPictureRegion, Rect{0, 0, 50, 50});
  const NodeIndex table = AddXRegion(p.xod, kXTableRegion, Rect{0, 100, 200, 200});
  const NodeIndex cell = p.xod.nodes.AppendChild(MakeXnode(kXCell), table);
  AddXLine(p.xod, cell, HBox(110, 120), 920, 80);
  EXPECT_EQ(HXLfinder::FindFirstLine(p.xod), kNoNode);
  EXPECT_EQ(VXLfinder::FindFirstLine(p.xod), kNoNode);
}

TEST(FirstLine, TopmostAndRightmostFirstVisitedOfEquals) {
  Page p;
  const NodeIndex h1 = AddXRegion(p.xod, kXHTextRegion);
  const NodeIndex v1 = AddXRegion(p.xod, kXVTextRegion);
  const NodeIndex h2 = AddXRegion(p.xod, kXHTextRegion);
  const NodeIndex v2 = AddXRegion(p.xod, kXVTextRegion);
  AddXLine(p.xod, h1, HBox(30, 40), 0, 80);
  const NodeIndex hFirst = AddXLine(p.xod, h1, HBox(10, 20, 0, 50), 0, 80);
  AddXLine(p.xod, h2, HBox(10, 20, 200, 300), 0, 80);  // same top, visited later
  AddXLine(p.xod, v1, VBox(400, 410), 0, 80);
  const NodeIndex vFirst = AddXLine(p.xod, v1, VBox(500, 510), 0, 80);
  AddXLine(p.xod, v2, VBox(490, 510, 200, 300), 0, 80);  // same right edge, visited later
  FitRegions(p.xod);
  EXPECT_EQ(HXLfinder::FindFirstLine(p.xod), hFirst);
  EXPECT_EQ(VXLfinder::FindFirstLine(p.xod), vFirst);
}

// The first line found is taken whatever its coordinate, so no line is
// stranded in the XOD; after that the best coordinate rules as usual.
TEST(FirstLine, AnyLineQualifiesUntilOneIsFound) {
  {
    Page p;
    const NodeIndex v = AddXRegion(p.xod, kXVTextRegion);
    const NodeIndex neg = AddXLine(p.xod, v, VBox(-60, -20), 0, 320);
    FitRegions(p.xod);
    EXPECT_EQ(VXLfinder::FindFirstLine(p.xod), neg);
  }
  {
    Page p;
    const NodeIndex v = AddXRegion(p.xod, kXVTextRegion);
    const NodeIndex blank = AddXLine(p.xod, v, Rect{0, 0, 0, 0}, 0, 0);
    EXPECT_EQ(VXLfinder::FindFirstLine(p.xod), blank);
  }
  {
    Page p;
    const NodeIndex h = AddXRegion(p.xod, kXHTextRegion);
    const NodeIndex low = AddXLine(p.xod, h, Rect{0, INT32_MAX, 100, INT32_MAX}, 0, 0);
    FitRegions(p.xod);
    EXPECT_EQ(HXLfinder::FindFirstLine(p.xod), low);
  }
  {
    // A region at negative x comes first in the walk; the rightmost line
    // of the later region still wins.
    Page p;
    const NodeIndex va = AddXRegion(p.xod, kXVTextRegion);
    const NodeIndex vb = AddXRegion(p.xod, kXVTextRegion);
    AddXLine(p.xod, va, VBox(-60, -20), 0, 320);
    AddXLine(p.xod, vb, VBox(100, 140), 0, 320);
    const NodeIndex right = AddXLine(p.xod, vb, VBox(200, 240), 0, 320);
    FitRegions(p.xod);
    EXPECT_EQ(VXLfinder::FindFirstLine(p.xod), right);
  }
}

TEST(NextLine, PositionAndSize) {
  struct Case {
    int32_t candTop;
    uint16_t candSize;
    bool follows;
  } cases[] = {
      {10, 100, true},   // touching cur's bottom
      {9, 100, false},   // one pixel higher
      {12, 119, true},   // size within a fifth
      {12, 120, false},  // exactly a fifth: not near
      {12, 81, true},
      {12, 80, false},
  };
  for (const Case& c : cases) {
    Page p;
    const NodeIndex r = AddXRegion(p.xod, kXHTextRegion);
    const NodeIndex cur = AddXLine(p.xod, r, HBox(0, 10), 40, 100);
    const NodeIndex cand = AddXLine(p.xod, r, HBox(c.candTop, c.candTop + 10), 120, c.candSize);
    FitRegions(p.xod);
    EXPECT_EQ(p.Next(cur), c.follows ? cand : kNoNode) << c.candTop << " " << c.candSize;
  }
}

TEST(NextLine, NoneForNoNodeOrSizeZero) {
  Page p;
  const NodeIndex r = AddXRegion(p.xod, kXHTextRegion);
  const NodeIndex cur = AddXLine(p.xod, r, HBox(0, 10), 40, 0);
  AddXLine(p.xod, r, HBox(20, 30), 200, 0);
  FitRegions(p.xod);
  EXPECT_EQ(p.Next(kNoNode), kNoNode);
  EXPECT_EQ(p.Next(cur), kNoNode);
}

TEST(NextLine, NearestWinsAndOtherRegionsCount) {
  Page p;
  const NodeIndex r1 = AddXRegion(p.xod, kXHTextRegion);
  const NodeIndex r2 = AddXRegion(p.xod, kXHTextRegion);
  const NodeIndex cur = AddXLine(p.xod, r1, HBox(0, 10, 100, 200), 40, 80);
  const NodeIndex far = AddXLine(p.xod, r1, HBox(60, 70, 100, 200), 520, 80);
  const NodeIndex nearer = AddXLine(p.xod, r2, HBox(20, 30, 0, 100), 200, 80);
  FitRegions(p.xod);
  // The walk of cur's region finds the line at 60; the page walk replaces
  // it by the nearer one in the other region (which only touches the
  // union of cur and the farther line).
  EXPECT_EQ(p.Next(cur), nearer);
  p.xod.nodes.DeleteSubtree(nearer);
  EXPECT_EQ(p.Next(cur), far);
}

// Two candidates with equal tops, left and right of cur's column so that
// neither lies in the other's union with cur: the one visited last wins,
// whichever it is.
TEST(NextLine, EqualTopsLastVisitedWins) {
  for (const bool leftFirst : {true, false}) {
    Page p;
    const NodeIndex r0 = AddXRegion(p.xod, kXHTextRegion);
    const NodeIndex ra = AddXRegion(p.xod, kXHTextRegion);
    const NodeIndex rb = AddXRegion(p.xod, kXHTextRegion);
    const NodeIndex cur = AddXLine(p.xod, r0, HBox(0, 10, 100, 200), 40, 80);
    const Rect left = HBox(20, 30, 0, 100), right = HBox(20, 30, 200, 300);
    AddXLine(p.xod, ra, leftFirst ? left : right, 200, 80);
    const NodeIndex later = AddXLine(p.xod, rb, leftFirst ? right : left, 200, 80);
    FitRegions(p.xod);
    EXPECT_EQ(p.Next(cur), later) << leftFirst;
  }
}

TEST(NextLine, VerticalLeftwardsNearestAndEqualLastVisited) {
  Page p;
  const NodeIndex r = AddXRegion(p.xod, kXVTextRegion);
  const NodeIndex cur = AddXLine(p.xod, r, VBox(200, 210, 100, 200), 1640, 80);
  AddXLine(p.xod, r, VBox(210, 220, 100, 200), 1720, 80);  // to the right: not a follower
  AddXLine(p.xod, r, VBox(140, 150, 100, 200), 1160, 80);  // farther left
  AddXLine(p.xod, r, VBox(180, 190, 0, 100), 1480, 80);
  const NodeIndex last = AddXLine(p.xod, r, VBox(180, 190, 200, 300), 1480, 80);
  FitRegions(p.xod);
  EXPECT_EQ(p.VNext(cur), last);
  // Touching cur's left edge follows; one pixel over does not.
  Page q;
  const NodeIndex rq = AddXRegion(q.xod, kXVTextRegion);
  const NodeIndex c2 = AddXLine(q.xod, rq, VBox(200, 210), 1640, 80);
  const NodeIndex touch = AddXLine(q.xod, rq, VBox(190, 200), 1560, 80);
  FitRegions(q.xod);
  EXPECT_EQ(q.VNext(c2), touch);
  q.xod.nodes.PayloadRef(touch).rect.right = 201;
  EXPECT_EQ(q.VNext(c2), kNoNode);
}

TEST(NextLine, NeighbouringColumnRejectedByXodChecker) {
  for (const bool withBlocker : {false, true}) {
    Page p;
    const NodeIndex left = AddXRegion(p.xod, kXHTextRegion);
    const NodeIndex right = AddXRegion(p.xod, kXHTextRegion);
    const NodeIndex cur = AddXLine(p.xod, left, HBox(0, 10, 0, 100), 40, 80);
    if (withBlocker) AddXLine(p.xod, right, HBox(0, 10, 200, 300), 40, 80);
    const NodeIndex below = AddXLine(p.xod, right, HBox(20, 30, 200, 300), 200, 80);
    FitRegions(p.xod);
    EXPECT_EQ(p.Next(cur), withBlocker ? kNoNode : below);
    EXPECT_EQ(NextXLtoXLchecker::Check(p.xod, cur, below), !withBlocker);
  }
}

TEST(NextLine, ObstaclesInTheXod) {
  // A picture or a table in the union rectangle keeps two lines apart;
  // one that only touches it does not.
  struct Case {
    uint16_t type;
    Rect rect;
    bool clear;
  } cases[] = {
      {kXPictureRegion, Rect{40, 12, 60, 18}, false},
      {kXTableRegion, Rect{90, 25, 300, 40}, false},
      {kXPictureRegion, Rect{100, 0, 200, 40}, true},  // touches the right edge
      {kXPictureRegion, Rect{0, 30, 100, 40}, true},   // touches the bottom edge
  };
  for (const Case& c : cases) {
    Page p;
    const NodeIndex r = AddXRegion(p.xod, kXHTextRegion);
    const NodeIndex cur = AddXLine(p.xod, r, HBox(0, 10), 40, 80);
    const NodeIndex cand = AddXLine(p.xod, r, HBox(20, 30), 200, 80);
    AddXRegion(p.xod, c.type, c.rect);
    FitRegions(p.xod);
    EXPECT_EQ(NextXLtoXLchecker::Check(p.xod, cur, cand), c.clear);
    EXPECT_EQ(p.Next(cur), c.clear ? cand : kNoNode);
  }
  // A line of the other orientation between them counts; one touching the
  // union's edge does not.
  for (const int32_t left : {50, 100}) {
    Page p;
    const NodeIndex r = AddXRegion(p.xod, kXHTextRegion);
    const NodeIndex v = AddXRegion(p.xod, kXVTextRegion);
    const NodeIndex cur = AddXLine(p.xod, r, HBox(0, 10), 40, 80);
    const NodeIndex cand = AddXLine(p.xod, r, HBox(20, 30), 200, 80);
    AddXLine(p.xod, v, VBox(left, left + 10, 10, 20), 0, 80);
    FitRegions(p.xod);
    EXPECT_EQ(p.Next(cur), left == 100 ? cand : kNoNode) << left;
  }
}

TEST(NextLine, LineAlreadyInSldRejects) {
  struct Case {
    bool inHeader;
    Rect rect;
    bool follows;
  } cases[] = {
      {false, HBox(15, 25), false},
      {true, HBox(15, 25), false},
      {false, HBox(15, 25, 100, 200), true},  // touches the union only
  };
  for (const Case& c : cases) {
    Page p;
    const NodeIndex r = AddXRegion(p.xod, kXHTextRegion);
    const NodeIndex cur = AddXLine(p.xod, r, HBox(0, 10), 40, 80);
    const NodeIndex cand = AddXLine(p.xod, r, HBox(30, 40), 280, 80);
    FitRegions(p.xod);
    NodeIndex parent = 0;
    if (c.inHeader) {
      parent = p.sld.nodes.AppendChild(MakeSldNode(kSldHeader), 0);
      parent = p.sld.nodes.AppendChild(MakeSldNode(kSldHColumn), parent);
    }
    AddSldLine(p.sld, AddEmptySldBlock(p.sld, false, parent), c.rect, 160, 80);
    EXPECT_EQ(NextXLtoXLcheckerSLD::Check(p.xod, p.sld, cur, cand), c.follows);
    EXPECT_EQ(p.Next(cur), c.follows ? cand : kNoNode);
  }
}

TEST(NextLine, TableLinesAreNeverNextLines) {
  Page p;
  const NodeIndex r = AddXRegion(p.xod, kXHTextRegion);
  const NodeIndex cur = AddXLine(p.xod, r, HBox(0, 10), 40, 80);
  FitRegions(p.xod);
  const NodeIndex table = AddXRegion(p.xod, kXTableRegion, Rect{500, 20, 600, 40});
  const NodeIndex cell = p.xod.nodes.AppendChild(MakeXnode(kXCell), table);
  AddXLine(p.xod, cell, HBox(20, 30, 0, 100), 200, 80);
  EXPECT_EQ(p.Next(cur), kNoNode);
}

// First lines in the tree notation: the labelled line each finder takes.
TEST(FirstLine, PagesInTreeNotation) {
  struct Case {
    const char* xod;
    const char* horizontal;  // label, or "" for none
    const char* vertical;
  };
  const Case cases[] = {
      {"{P {H {h #low [0 30 100 40]} {h #top [0 10 50 20]}} {H {h #same [200 10 300 20]}}}", "top", ""},
      {"{P {V {v #left [400 0 410 100]} {v #right [500 0 510 100]}} {V {v [490 200 510 300]}}}", "", "right"},
      {"{P {T {C {h [0 110 200 120]}}} {I [0 0 50 50]}}", "", ""},
      {"{P {V {v #neg [-60 0 -20 100]}} {H {h #only [0 500 100 520]}}}", "only", "neg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xod);
    XOD xod;
    pstest::Labels at;
    ASSERT_TRUE(pstest::ReadXod(c.xod, xod, &at));
    auto want = [&at](const std::string& label) { return label.empty() ? kNoNode : at.at(label); };
    EXPECT_EQ(HXLfinder::FindFirstLine(xod), want(c.horizontal));
    EXPECT_EQ(VXLfinder::FindFirstLine(xod), want(c.vertical));
  }
}
