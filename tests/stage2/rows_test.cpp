#include "stage2/rows.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "support/alloc_fail.h"

#include "support/sld_fixtures.h"
#include "support/tree_text.h"

using namespace ps;
using pstest::AddSldBlock;
using pstest::AddSld;
using pstest::NewSld;

namespace {

const SldBlockArea& Row(const SLD& sld, NodeIndex n) { return sld.nodes.PayloadRef(n).block; }

// Horizontal lines of height 10 whose centres (in eighths) are 8 x (y + 5).
Rect HLine(int32_t left, int32_t y, int32_t width) { return Rect{left, y, left + width, y + 10}; }

TEST(FindBlockRows, ThreeEqualBlocksFormOneRow) {
  SLD sld;
  NewSld(sld);
  // Equal widths 100, gaps 20; first/last line centres A 120/680, B 40/520, E 200/760.
  const NodeIndex a = AddSldBlock(sld, kSldHTextBlock, {HLine(0, 10, 100), HLine(0, 80, 100)});
  const NodeIndex e = AddSldBlock(sld, kSldHTextBlock, {HLine(240, 20, 100), HLine(240, 90, 100)});
  const NodeIndex b = AddSldBlock(sld, kSldHTextBlock, {HLine(120, 0, 100), HLine(120, 60, 100)});
  FindBlockRows(sld);

  EXPECT_EQ(Row(sld, a).leftNeighbour, kNoNode);
  EXPECT_EQ(Row(sld, a).rightNeighbour, b);  // E is two widths away: not adjacent
  EXPECT_EQ(Row(sld, b).leftNeighbour, a);
  EXPECT_EQ(Row(sld, b).rightNeighbour, e);
  EXPECT_EQ(Row(sld, e).leftNeighbour, b);
  EXPECT_EQ(Row(sld, e).rightNeighbour, kNoNode);
  for (NodeIndex n : {a, b, e}) {
    EXPECT_EQ(Row(sld, n).rowSize, 2) << n;
    EXPECT_EQ(Row(sld, n).rowFirstCentre, 40) << n;
    EXPECT_EQ(Row(sld, n).rowLastCentre, 760) << n;
  }
}

TEST(FindBlockRows, LoneBlockKeepsItsOwnCentres) {
  SLD sld;
  NewSld(sld);
  const NodeIndex a = AddSldBlock(sld, kSldHTextBlock, {HLine(0, 10, 100), HLine(0, 80, 100)});
  sld.nodes.PayloadRef(a).block.rowSize = 7;  // stale values are overwritten
  sld.nodes.PayloadRef(a).block.leftNeighbour = 3;
  FindBlockRows(sld);
  EXPECT_EQ(Row(sld, a).leftNeighbour, kNoNode);
  EXPECT_EQ(Row(sld, a).rightNeighbour, kNoNode);
  EXPECT_EQ(Row(sld, a).rowSize, 0);
  EXPECT_EQ(Row(sld, a).rowFirstCentre, 120);
  EXPECT_EQ(Row(sld, a).rowLastCentre, 680);
}

struct PairCase {
  const char* what;
  Rect right;          // the block beside X = (0, 0, 100, 50)
  bool xSeesRight;     // X takes it as rightNeighbour
  bool rightSeesX;     // it takes X as leftNeighbour
};

TEST(FindBlockRows, PairsByWidthAndEdges) {
  const PairCase cases[] = {
      {"width 109: within a tenth either way", {120, 0, 229, 50}, true, true},
      // IsNear is relative to its second value: 110 is not within a tenth
      // of 100, but 100 is within a tenth of 110.
      {"width 110: 10 % wider", {120, 0, 230, 50}, false, true},
      {"width 112: apart both ways", {120, 0, 232, 50}, false, false},
      {"touching edges", {100, 0, 200, 50}, true, true},
      {"one pixel of overlap", {99, 0, 199, 50}, false, false},
      {"touching across, at a corner", {100, 50, 200, 100}, true, true},
      {"one pixel apart across", {100, 51, 200, 101}, false, false},
      {"not the adjacent one", {150, 0, 250, 50}, false, false},  // 0.3 x 150 < 150 - 100
  };
  for (const PairCase& c : cases) {
    SLD sld;
    NewSld(sld);
    const NodeIndex x = AddSldBlock(sld, kSldHTextBlock, {}, 0, Rect{0, 0, 100, 50});
    const NodeIndex f = AddSldBlock(sld, kSldHTextBlock, {}, 0, c.right);
    FindBlockRows(sld);
    EXPECT_EQ(Row(sld, x).rightNeighbour, c.xSeesRight ? f : kNoNode) << c.what;
    EXPECT_EQ(Row(sld, x).leftNeighbour, kNoNode) << c.what;
    EXPECT_EQ(Row(sld, f).leftNeighbour, c.rightSeesX ? x : kNoNode) << c.what;
    EXPECT_EQ(Row(sld, x).rowSize, c.xSeesRight ? 1 : 0) << c.what;
    EXPECT_EQ(Row(sld, f).rowSize, c.rightSeesX ? 1 : 0) << c.what;
  }
}

// The first match on a side takes the slot; every match widens the span.
TEST(FindBlockRows, SecondMatchOnASideOnlyWidensTheSpan) {
  SLD sld;
  NewSld(sld);
  const NodeIndex x = AddSldBlock(sld, kSldHTextBlock, {HLine(0, 30, 100), HLine(0, 60, 100)});
  const NodeIndex f1 = AddSldBlock(sld, kSldHTextBlock, {HLine(120, 20, 100)});
  const NodeIndex f2 = AddSldBlock(sld, kSldHTextBlock, {HLine(120, 65, 100)});
  FindBlockRows(sld);
  EXPECT_EQ(Row(sld, x).rightNeighbour, f1);
  EXPECT_EQ(Row(sld, x).rowSize, 1);
  EXPECT_EQ(Row(sld, x).rowFirstCentre, 8 * 25);
  EXPECT_EQ(Row(sld, x).rowLastCentre, 8 * 70);
  EXPECT_EQ(Row(sld, f2).leftNeighbour, x);
  EXPECT_EQ(Row(sld, f2).rowFirstCentre, 8 * 25);  // X's whole span, read in the second pass
}

TEST(FindBlockRows, VerticalRowsStackTopToBottom) {
  SLD sld;
  NewSld(sld);
  // Vertical lines of width 10 whose centres are 8 x (x + 5).
  auto vl = [](int32_t x, int32_t top) { return Rect{x, top, x + 10, top + 100}; };
  const NodeIndex lower = AddSldBlock(sld, kSldVTextBlock, {vl(60, 120), vl(10, 120)});
  const NodeIndex upper = AddSldBlock(sld, kSldVTextBlock, {vl(80, 0), vl(30, 0)});
  FindBlockRows(sld);
  EXPECT_EQ(Row(sld, upper).rightNeighbour, lower);  // below
  EXPECT_EQ(Row(sld, upper).leftNeighbour, kNoNode);
  EXPECT_EQ(Row(sld, lower).leftNeighbour, upper);  // above
  for (NodeIndex n : {upper, lower}) {
    EXPECT_EQ(Row(sld, n).rowSize, 1);
    EXPECT_EQ(Row(sld, n).rowFirstCentre, 8 * 85);  // rightmost first line
    EXPECT_EQ(Row(sld, n).rowLastCentre, 8 * 15);   // leftmost last line
  }
}

TEST(FindBlockRows, OrientationsAndTitlesStayApart) {
  SLD sld;
  NewSld(sld);
  const NodeIndex h = AddSldBlock(sld, kSldHTextBlock, {HLine(0, 0, 100)});
  const NodeIndex v = AddSldBlock(sld, kSldVTextBlock, {}, 0, Rect{120, 0, 220, 10});
  const NodeIndex title = AddSldBlock(sld, kSldHTitle, {HLine(-120, 0, 100)});
  sld.nodes.PayloadRef(title).block.rowSize = 9;
  const NodeIndex nested = AddSldBlock(sld, kSldHTextBlock, {}, AddSld(sld, 0, kSldHColumn, {}),
                                       Rect{240, 0, 340, 10});
  FindBlockRows(sld);
  EXPECT_EQ(Row(sld, h).leftNeighbour, kNoNode);
  EXPECT_EQ(Row(sld, h).rightNeighbour, kNoNode);
  EXPECT_EQ(Row(sld, v).leftNeighbour, kNoNode);
  EXPECT_EQ(Row(sld, v).rightNeighbour, kNoNode);
  EXPECT_EQ(Row(sld, title).rowSize, 9);        // titles are not touched
  EXPECT_EQ(Row(sld, title).leftNeighbour, 0);  // (their titleColumnSet)
  EXPECT_EQ(Row(sld, nested).leftNeighbour, 0); // nor blocks below the root
}

// Not expected from the block builder, but must not read through kNoNode:
// the missing first and last lines read as centre 0.
TEST(FindBlockRows, BlockWithoutLinesReadsCentreZero) {
  SLD sld;
  NewSld(sld);
  const NodeIndex empty = AddSldBlock(sld, kSldHTextBlock, {}, 0, Rect{0, 0, 100, 50});
  const NodeIndex b = AddSldBlock(sld, kSldHTextBlock, {HLine(120, 10, 100), HLine(120, 30, 100)});
  FindBlockRows(sld);
  EXPECT_EQ(Row(sld, empty).rightNeighbour, b);
  for (NodeIndex n : {empty, b}) {
    EXPECT_EQ(Row(sld, n).rowFirstCentre, 0) << n;
    EXPECT_EQ(Row(sld, n).rowLastCentre, 8 * 35) << n;
  }
}

// LinkNeighbours never links in a circle (a left neighbour starts further
// left, a right one beyond the far edge), but SpanRow must end on foreign
// links too.
TEST(SpanRow, EndsOnACircleOfLinks) {
  SLD sld;
  NewSld(sld);
  const NodeIndex x = AddSldBlock(sld, kSldHTextBlock, {}, 0, Rect{0, 0, 100, 50});
  const NodeIndex y = AddSldBlock(sld, kSldHTextBlock, {}, 0, Rect{120, 0, 220, 50});
  sld.nodes.PayloadRef(x).block.leftNeighbour = y;
  sld.nodes.PayloadRef(y).block.leftNeighbour = x;
  sld.nodes.PayloadRef(x).block.rightNeighbour = kNoNode;
  sld.nodes.PayloadRef(y).block.rightNeighbour = kNoNode;
  SpanRowH(sld, x);
  SpanRowV(sld, y);
  SUCCEED();
}

}  // namespace

// Rows in the tree notation: three side-by-side blocks link up and share
// their row; the wide block below stands alone.
TEST(FindBlockRows, PageInTreeNotation) {
  SLD sld;
  ASSERT_TRUE(pstest::ReadSld("{R {TB [100 100 500 400] {L [100 100 500 130]} {L [100 370 500 400]}}"
                              " {TB [600 100 1000 400] {L [600 100 1000 130]} {L [600 370 1000 400]}}"
                              " {TB [1100 100 1500 400] {L [1100 100 1500 130]}}"
                              " {TB [100 1000 1500 1100] {L [100 1000 1500 1100]}}}",
                              sld));
  FindBlockRows(sld);
  EXPECT_TRUE(pstest::SldMatches(
      sld,
      "{R {TB #a leftNeighbour=none rightNeighbour=@b rowSize=2 rowFirstCentre=920 rowLastCentre=3080 ...}"
      " {TB #b leftNeighbour=@a rightNeighbour=@c rowSize=2 ...}"
      " {TB #c leftNeighbour=@b rightNeighbour=none rowSize=2 rowFirstCentre=920 rowLastCentre=3080 ...}"
      " {TB leftNeighbour=none rightNeighbour=none rowSize=0 rowFirstCentre=8400 rowLastCentre=8400 ...}}"));
}

// FindBlockRows against its steps taken one block at a time (each first
// pass reading the tree for its peers), on random rows of both
// orientations with titles among them and widths, edges and centres that
// tie often; and with its list of peers refused memory.
TEST(FindBlockRows, SameAsBlockByBlockSteps) {
  std::mt19937 rng(5);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  auto bytes = [](const SLD& sld) {
    std::ostringstream os;
    sld.Write(os);
    return os.str();
  };
  for (int page = 0; page < 300; ++page) {
    SLD a;
    NewSld(a);
    for (int i = pick(0, 14); i > 0; --i) {
      const int kind = pick(0, 4);
      const uint16_t type = kind == 4 ? kSldHTitle : kind >= 2 ? kSldVTextBlock : kSldHTextBlock;
      const int32_t x = 50 * pick(0, 8), y = 50 * pick(0, 8), w = 10 * pick(8, 12);
      std::vector<Rect> lines;
      for (int l = pick(0, 3); l > 0; --l) {
        lines.push_back(type == kSldVTextBlock ? Rect{x + 15 * l, y, x + 15 * l + 10, y + w} : HLine(x, y + 15 * l, w));
      }
      const NodeIndex b = AddSld(a, 0, type, Rect{x, y, x + w, y + w});
      for (const Rect& r : lines) pstest::AddSldLine(a, b, r);
    }
    std::stringstream copy;
    a.Write(copy);
    SLD ref, starved;
    ref.Read(copy);
    copy.seekg(0);
    starved.Read(copy);
    FindBlockRows(a);
    SldTree& t = ref.nodes;
    for (NodeIndex b = t.FirstChild(0); t.IsValid(b); b = t.NextSibling(b)) {
      if (t.PayloadRef(b).type == kSldHTextBlock) LinkNeighboursH(ref, b);
      if (t.PayloadRef(b).type == kSldVTextBlock) LinkNeighboursV(ref, b);
    }
    for (NodeIndex b = t.FirstChild(0); t.IsValid(b); b = t.NextSibling(b)) {
      if (t.PayloadRef(b).type == kSldHTextBlock) SpanRowH(ref, b);
      if (t.PayloadRef(b).type == kSldVTextBlock) SpanRowV(ref, b);
    }
    ASSERT_EQ(bytes(a), bytes(ref)) << "page " << page;
    {
      pstest::AllocFailScope fail(1);
      FindBlockRows(starved);
    }
    ASSERT_EQ(bytes(starved), bytes(ref)) << "page " << page << ", no memory";
  }
}
