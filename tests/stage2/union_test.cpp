/*
 * Tests two ways of hanging the loose blocks of a page tree under new column nodes:
 * UnionBlocksIntoColumns goes by position and row size, UnionBlocksInOrder takes the blocks by
 * region number. A test builds a small tree under the root, node 0, runs one of them, then
 * compares parents, child order, payload fields or a text dump. The helpers give blocks evenly
 * spaced lines, because lines are what can keep two blocks apart. Region numbers must be set
 * before the in-order call, and allocation failures are armed only once the tree stands.
 */
#include "stage2/union.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "support/alloc_fail.h"
#include "support/sld_fixtures.h"
#include "support/tree_text.h"

using namespace ps;
using pstest::AddSldBlock;
using pstest::AddSld;
using pstest::NewSld;

namespace {

// Follows the sibling links until an invalid index, so the result holds direct children only, in
// tree order; comparing it with a literal list checks membership and order at once.
std::vector<NodeIndex> Children(const SLD& sld, NodeIndex n) {
  std::vector<NodeIndex> out;
  for (NodeIndex c = sld.nodes.FirstChild(n); sld.nodes.IsValid(c); c = sld.nodes.NextSibling(c)) {
    out.push_back(c);
  }
  return out;
}

const SldNode& Node(const SLD& sld, NodeIndex n) { return sld.nodes.PayloadRef(n); }

// Horizontal block of full-width lines 20 high every 40 pixels from top to bottom.
NodeIndex HBlock(SLD& sld, Rect r, uint16_t rowSize = 0, uint16_t type = kSldHTextBlock) {
  const NodeIndex b = AddSldBlock(sld, type, {}, 0, r);
  for (int32_t y = r.top; y < r.bottom; y += 40) {
    pstest::AddSldLine(sld, b, Rect{r.left, y, r.right, y + 20 < r.bottom ? y + 20 : r.bottom});
  }
  sld.nodes.PayloadRef(b).block.rowSize = rowSize;
  return b;
}

// Vertical block of full-height lines 20 wide every 40 pixels from right to left.
NodeIndex VBlock(SLD& sld, Rect r, uint16_t type = kSldVTextBlock) {
  const NodeIndex b = AddSldBlock(sld, type, {}, 0, r);
  for (int32_t x = r.right; x > r.left; x -= 40) {
    pstest::AddSldLine(sld, b, Rect{x - 20 > r.left ? x - 20 : r.left, r.top, x, r.bottom});
  }
  return b;
}

void SetRegion(SLD& sld, NodeIndex n, uint16_t region) {
  SldNode& p = sld.nodes.PayloadRef(n);
  // The type decides which part of the payload holds the region number. The parts share storage,
  // so writing through the wrong one may change another field.
  if (p.type == kSldPicture || p.type == kSldTable) {
    p.obj.regionNumber = region;
  } else {
    p.block.regionNumber = region;
  }
}

// --- Default mode ------------------------------------------------------

TEST(UnionBlocksIntoColumns, OneBlockBecomesAColumnCopy) {
  SLD sld;
  NewSld(sld);
  const NodeIndex a = HBlock(sld, {10, 20, 410, 100}, 0);
  sld.nodes.PayloadRef(a).block.charSize = 77;
  sld.nodes.PayloadRef(a).block.rowFirstCentre = 5;
  ASSERT_TRUE(UnionBlocksIntoColumns(sld));
  EXPECT_EQ(DumpSld(sld), "\n{R{C{TB{L}{L}TB}C}R}\n");
  const NodeIndex col = Children(sld, 0)[0];
  // Only the type may differ between starter and column. The comparison is bytewise, so it also
  // covers block fields that have another meaning in a column.
  SldNode want = Node(sld, a);
  want.type = kSldHColumn;
  EXPECT_EQ(std::memcmp(&want, &Node(sld, col), sizeof(SldNode)), 0);
  EXPECT_EQ(Node(sld, col).column.columnOrder, 77);  // the starter's bytes 20-21
}

TEST(UnionBlocksIntoColumns, StackedBlocksJoinTopFirst) {
  SLD sld;
  NewSld(sld);
  // The lower block is added first, so root order would give lower, upper; the expected order
  // shows that the topmost block starts the column.
  const NodeIndex lower = HBlock(sld, {0, 200, 400, 300});
  const NodeIndex upper = HBlock(sld, {0, 0, 400, 100});
  ASSERT_TRUE(UnionBlocksIntoColumns(sld));
  const std::vector<NodeIndex> top = Children(sld, 0);
  ASSERT_EQ(top.size(), 1u);
  EXPECT_EQ(Children(sld, top[0]), (std::vector<NodeIndex>{upper, lower}));
  EXPECT_TRUE((Node(sld, top[0]).rect == Rect{0, 0, 400, 300}));
}

// A joins only after B has brought the column down to it: C comes first in
// root order, but B's lines stand between A and C until B has joined.
TEST(UnionBlocksIntoColumns, RepeatsPassesUntilNothingJoins) {
  SLD sld;
  NewSld(sld);
  // In the first pass C is tried against the column at 0 to 100, and the area 0 to 500 holds B's
  // lines, so C stays out. B then joins and the column reaches 300. Only a second pass finds
  // nothing between the column and C.
  const NodeIndex c = HBlock(sld, {0, 400, 400, 500});
  const NodeIndex b = HBlock(sld, {0, 200, 400, 300});
  const NodeIndex a = HBlock(sld, {0, 0, 400, 100});
  ASSERT_TRUE(UnionBlocksIntoColumns(sld));
  const std::vector<NodeIndex> top = Children(sld, 0);
  ASSERT_EQ(top.size(), 1u);
  EXPECT_EQ(Children(sld, top[0]), (std::vector<NodeIndex>{a, b, c}));
}

// One scene for the gap test. The add function runs after A and before B is created, so its node
// also stands between them in root order.
struct GapCase {
  const char* what;
  std::function<void(SLD&)> add;  // adds the node standing near the gap
  bool joined;                    // A and B end in one column
};

// A = (0,0)-(400,100) above B = (0,200)-(400,300), both without rows; a
// third node's line near the gap may keep them apart.
TEST(UnionBlocksIntoColumns, WhatStandsBetweenDecides) {
  // What counts is the rectangle around column and candidate, here (0,0) to (400,300). A line from
  // y 180 to 220 reaches into B at 200 and is ignored, as is one from 90 to 130 that overlaps A. A
  // line starting at x 400 only touches the right edge and does not block.
  const GapCase cases[] = {
      // Its row (rowSize 1, narrower) keeps C itself out of A's column.
      {"line of a third block in the gap",
       [](SLD& s) { HBlock(s, {100, 120, 300, 180}, 1); }, false},
      {"line of a block in another column",
       [](SLD& s) {
         // This block already hangs under a column, not the root, and its line still keeps A and B
         // apart.
         const NodeIndex col = AddSld(s, 0, kSldHColumn, {100, 120, 300, 180});
         const NodeIndex blk = AddSldBlock(s, kSldHTextBlock, {{100, 120, 300, 180}}, col);
         s.nodes.PayloadRef(blk).block.blockMark = 0;
       },
       false},
      {"line overlapping the candidate",
       [](SLD& s) { AddSldBlock(s, kSldHTextBlock, {{350, 50, 600, 80}, {350, 180, 600, 220}}); }, true},
      {"line overlapping the column",
       [](SLD& s) { AddSldBlock(s, kSldHTextBlock, {{350, 60, 600, 90}, {350, 90, 600, 130}}); }, true},
      {"line touching the union's edge",
       [](SLD& s) { HBlock(s, {400, 120, 500, 180}, 1); }, true},
      {"title in the gap", [](SLD& s) { HBlock(s, {100, 120, 300, 180}, 0, kSldHTitle); }, true},
      {"vertical block in the gap", [](SLD& s) { VBlock(s, {100, 120, 300, 180}); }, true},
      {"picture in the gap", [](SLD& s) { AddSld(s, 0, kSldPicture, {100, 120, 300, 180}); }, true},
  };
  for (const GapCase& c : cases) {
    SLD sld;
    NewSld(sld);
    const NodeIndex a = HBlock(sld, {0, 0, 400, 100});
    c.add(sld);
    const NodeIndex b = HBlock(sld, {0, 200, 400, 300});
    ASSERT_TRUE(UnionBlocksIntoColumns(sld)) << c.what;
    // A gets a column in either outcome. Without this check, A and B both left at the root would
    // have equal parents and pass as joined.
    EXPECT_EQ(Node(sld, sld.nodes.Parent(a)).type, kSldHColumn) << c.what;
    EXPECT_EQ(sld.nodes.Parent(a) == sld.nodes.Parent(b), c.joined) << c.what;
  }
}

TEST(UnionBlocksIntoColumns, TitlesPicturesAndTablesStayAtTheRoot) {
  SLD sld;
  NewSld(sld);
  const NodeIndex title = HBlock(sld, {0, 0, 400, 50}, 0, kSldHTitle);
  const NodeIndex a = HBlock(sld, {0, 100, 400, 200});
  const NodeIndex pic = AddSld(sld, 0, kSldPicture, {0, 250, 400, 300});
  const NodeIndex tab = AddSld(sld, 0, kSldTable, {0, 350, 400, 400});
  ASSERT_TRUE(UnionBlocksIntoColumns(sld));
  EXPECT_EQ(sld.nodes.Parent(title), 0);
  EXPECT_EQ(sld.nodes.Parent(pic), 0);
  EXPECT_EQ(sld.nodes.Parent(tab), 0);
  EXPECT_EQ(Node(sld, title).type, kSldHTitle);
  EXPECT_EQ(Node(sld, sld.nodes.Parent(a)).type, kSldHColumn);
}

// One pair for the row rule: cc is the rowSize of the starting block, nc that of the candidate,
// and 0 means no row.
struct RowCase {
  const char* what;
  Rect column;  // the starting block, lines from y 0 to 100
  uint16_t cc;
  Rect cand;  // the candidate below it
  uint16_t nc;
  bool joined;
};

TEST(UnionBlocksIntoColumns, RowRule) {
  constexpr int32_t kBig = 167772160;  // 10 x 2^24
  // The width that gives the tenth depends on the case. With rows on both sides, 444 against 400
  // passes because 44 is within 44.4, while 445 fails with 45 against 44.5. With a row only in the
  // column, its own 400 allows 40, so 41 fails although a tenth of the block's 441 would be 44.1.
  // With a row only in the block, its 300 allows 30.
  const RowCase cases[] = {
      {"no rows: any width", {10, 0, 410, 100}, 0, {-500, 200, 2000, 300}, 0, true},
      {"column sticks out of a row block by 110 > 30", {10, 0, 410, 100}, 0, {0, 200, 300, 300}, 2, false},
      {"column within a tenth of a row block", {10, 0, 410, 100}, 0, {0, 200, 400, 300}, 2, true},
      {"row sizes 2 and 1", {0, 0, 400, 100}, 2, {0, 200, 400, 300}, 1, false},
      {"row sizes 2 and 2, alike", {0, 0, 400, 100}, 2, {0, 200, 400, 300}, 2, true},
      {"rows: width and right edge within a tenth", {0, 0, 400, 100}, 2, {0, 200, 444, 300}, 2, true},
      {"rows: width 445 against 400", {0, 0, 400, 100}, 2, {0, 200, 445, 300}, 2, false},
      {"rows: right edge 445 against 400", {0, 0, 400, 100}, 2, {45, 200, 445, 300}, 2, false},
      {"row column, block out right by a tenth", {0, 0, 400, 100}, 2, {0, 200, 440, 300}, 0, true},
      {"row column, block out right by 41", {0, 0, 400, 100}, 2, {0, 200, 441, 300}, 0, false},
      {"row column, block out left by a tenth", {0, 0, 400, 100}, 2, {-40, 200, 400, 300}, 0, true},
      {"row column, block out left by 41", {0, 0, 400, 100}, 2, {-41, 200, 400, 300}, 0, false},
      // t = 0.1f x 167772160 = 16777216 in single precision, and the
      // difference 16777217 converted to single is 16777216 as well.
      {"single precision: 16777217 <= t", {0, 0, kBig, 100}, 1, {0, 200, kBig + 16777217, 300}, 0, true},
      {"single precision: 16777219 > t", {0, 0, kBig, 100}, 1, {0, 200, kBig + 16777219, 300}, 0, false},
  };
  for (const RowCase& c : cases) {
    SLD sld;
    NewSld(sld);
    const NodeIndex s = HBlock(sld, c.column, c.cc);
    const NodeIndex n = HBlock(sld, c.cand, c.nc);
    // Marker values: the column must show 11 and 22 only where it took over the candidate's row,
    // since the centres travel together with rowSize.
    sld.nodes.PayloadRef(n).block.rowFirstCentre = 11;
    sld.nodes.PayloadRef(n).block.rowLastCentre = 22;
    ASSERT_TRUE(UnionBlocksIntoColumns(sld)) << c.what;
    EXPECT_EQ(sld.nodes.Parent(s) == sld.nodes.Parent(n), c.joined) << c.what;
    const SldNode& col = Node(sld, sld.nodes.Parent(s));
    // A column without a row takes the row of the first member that brings one.
    const bool takesRow = c.joined && c.cc == 0 && c.nc != 0;
    EXPECT_EQ(col.column.rowSize, takesRow ? c.nc : c.cc) << c.what;
    EXPECT_EQ(col.column.rowFirstCentre, takesRow ? 11 : 0) << c.what;
    EXPECT_EQ(col.column.rowLastCentre, takesRow ? 22 : 0) << c.what;
  }
}

// The rightmost vertical block starts; blocks wholly to its left join.
// X starts further right, but R's lines stand between it and the others.
TEST(UnionBlocksIntoColumns, VerticalColumnGrowsLeftwards) {
  SLD sld;
  NewSld(sld);
  // X has the largest right edge, 420, and starts first. Joining M would need the area (150,0) to
  // (420,700), which contains R's lines, and R itself ends at 400, not left of X's 320. So X stays
  // alone and R starts the next column.
  const NodeIndex m = VBlock(sld, {150, 0, 250, 500});
  const NodeIndex l = VBlock(sld, {0, 0, 100, 500});
  const NodeIndex r = VBlock(sld, {300, 0, 400, 500});
  const NodeIndex x = VBlock(sld, {320, 600, 420, 700});
  const NodeIndex h = HBlock(sld, {0, 800, 400, 900});
  ASSERT_TRUE(UnionBlocksIntoColumns(sld));
  const std::vector<NodeIndex> top = Children(sld, 0);
  ASSERT_EQ(top.size(), 3u);
  EXPECT_EQ(Children(sld, top[0]), (std::vector<NodeIndex>{h}));  // horizontal blocks go first
  EXPECT_EQ(Children(sld, top[1]), (std::vector<NodeIndex>{x}));
  EXPECT_EQ(Children(sld, top[2]), (std::vector<NodeIndex>{r, m, l}));
  EXPECT_EQ(Node(sld, top[0]).type, kSldHColumn);
  EXPECT_EQ(Node(sld, top[1]).type, kSldVColumn);
  EXPECT_EQ(Node(sld, top[2]).type, kSldVColumn);
  EXPECT_TRUE((Node(sld, top[2]).rect == Rect{0, 0, 400, 500}));
}

// Columns stay when a later one cannot be inserted.
TEST(UnionBlocksIntoColumns, InsertionFailureReturnsFalse) {
  SLD sld;
  NewSld(sld);
  HBlock(sld, {0, 0, 100, 100});
  HBlock(sld, {200, 0, 300, 100});  // beside the first: a column of its own
  const NodeIndex pic = AddSld(sld, 0, kSldPicture, {});
  pstest::FillSlotsTo(sld, 1023, pic);  // the first column takes the array's last free slot
  {
    // Armed after the tree is built and closed before the dump, so that the failing allocation
    // falls inside the call.
    pstest::AllocFailScope fail(1);
    EXPECT_FALSE(UnionBlocksIntoColumns(sld));
  }
  // The finished column comes last because it is appended behind the existing children. The other
  // block still hangs at the root, as a block is moved only once its column exists.
  EXPECT_EQ(DumpSld(sld), "\n{R{TB{L}{L}{L}TB}{PIC}{C{TB{L}{L}{L}TB}C}R}\n");

  SLD vertical;
  NewSld(vertical);
  VBlock(vertical, {0, 0, 100, 100});
  // All 1024 slots are taken here, so even the first vertical column needs the array to grow.
  pstest::FillSlotsTo(vertical, 1024, AddSld(vertical, 0, kSldPicture, {}));
  pstest::AllocFailScope fail(1);
  EXPECT_FALSE(UnionBlocksIntoColumns(vertical));
}

// --- Keep-input-regions mode ------------------------------------------

TEST(UnionBlocksInOrder, TitleBetweenBlocksJoinsAsTextBlock) {
  SLD sld;
  NewSld(sld);
  const NodeIndex a = HBlock(sld, {0, 0, 400, 100});
  // The title is reached while the column is growing, so it is taken in and turned into a text
  // block; the default mode leaves titles at the root.
  const NodeIndex t = HBlock(sld, {0, 120, 400, 160}, 0, kSldHTitle);
  const NodeIndex b = HBlock(sld, {0, 200, 400, 300});
  SetRegion(sld, a, 1);
  SetRegion(sld, t, 2);
  SetRegion(sld, b, 3);
  ASSERT_TRUE(UnionBlocksInOrder(sld));
  const std::vector<NodeIndex> top = Children(sld, 0);
  ASSERT_EQ(top.size(), 1u);
  EXPECT_EQ(Children(sld, top[0]), (std::vector<NodeIndex>{a, t, b}));
  EXPECT_EQ(Node(sld, t).type, kSldHTextBlock);
  EXPECT_EQ(Node(sld, top[0]).type, kSldHColumn);
  EXPECT_EQ(Node(sld, top[0]).column.columnOrder, 0);
}

TEST(UnionBlocksInOrder, TitleStartingAColumnKeepsItsType) {
  SLD sld;
  NewSld(sld);
  // With the lowest region number the title starts the column itself and is not converted. In the
  // dump T is a title and TB a text block. The vertical title needs a vertical column, so it
  // cannot join this one.
  const NodeIndex t = HBlock(sld, {0, 0, 400, 60}, 0, kSldHTitle);
  const NodeIndex a = HBlock(sld, {0, 100, 400, 200});
  const NodeIndex vt = VBlock(sld, {500, 0, 540, 400}, kSldVTitle);
  SetRegion(sld, t, 1);
  SetRegion(sld, a, 2);
  SetRegion(sld, vt, 3);
  ASSERT_TRUE(UnionBlocksInOrder(sld));
  EXPECT_EQ(DumpSld(sld), "\n{R{C{T{L}{L}T}{TB{L}{L}{L}TB}C}{C{T{L}T}C}R}\n");
  EXPECT_EQ(Node(sld, sld.nodes.Parent(vt)).type, kSldVColumn);
}

// Columns follow the region numbers, not the geometry or the root order.
TEST(UnionBlocksInOrder, RegionNumbersGiveTheOrder) {
  SLD sld;
  NewSld(sld);
  const NodeIndex below = HBlock(sld, {0, 200, 400, 300});
  const NodeIndex above = HBlock(sld, {0, 0, 400, 100});
  const NodeIndex twin = HBlock(sld, {600, 0, 700, 100});
  SetRegion(sld, below, 5);
  SetRegion(sld, above, 1);
  SetRegion(sld, twin, 5);  // equal numbers: the first visited comes first
  ASSERT_TRUE(UnionBlocksInOrder(sld));
  const std::vector<NodeIndex> top = Children(sld, 0);
  ASSERT_EQ(top.size(), 3u);
  EXPECT_EQ(Children(sld, top[0]), (std::vector<NodeIndex>{above}));
  EXPECT_EQ(Children(sld, top[1]), (std::vector<NodeIndex>{below}));
  EXPECT_EQ(Children(sld, top[2]), (std::vector<NodeIndex>{twin}));
  // This mode numbers the columns from 0 as it makes them, where the default mode leaves the
  // starter's bytes in columnOrder.
  for (uint16_t k = 0; k < 3; ++k) EXPECT_EQ(Node(sld, top[k]).column.columnOrder, k);
}

TEST(UnionBlocksInOrder, OtherOrientationEndsTheColumn) {
  SLD sld;
  NewSld(sld);
  const NodeIndex a = HBlock(sld, {0, 0, 400, 100});
  const NodeIndex v = VBlock(sld, {500, 0, 600, 400});
  // B lies straight below A and would fit its column, but V comes between them in region order and
  // closes it. A closed column is not taken up again, so B starts a third.
  const NodeIndex b = HBlock(sld, {0, 200, 400, 300});
  SetRegion(sld, a, 1);
  SetRegion(sld, v, 2);
  SetRegion(sld, b, 3);
  ASSERT_TRUE(UnionBlocksInOrder(sld));
  const std::vector<NodeIndex> top = Children(sld, 0);
  ASSERT_EQ(top.size(), 3u);
  const uint16_t types[] = {kSldHColumn, kSldVColumn, kSldHColumn};
  const NodeIndex members[] = {a, v, b};
  for (uint16_t k = 0; k < 3; ++k) {
    EXPECT_EQ(Node(sld, top[k]).type, types[k]);
    EXPECT_EQ(Node(sld, top[k]).column.columnOrder, k);
    EXPECT_EQ(Children(sld, top[k]), (std::vector<NodeIndex>{members[k]}));
  }
}

TEST(UnionBlocksInOrder, PictureAboveTheBottomJoinsABlockThereEndsTheColumn) {
  SLD sld;
  NewSld(sld);
  const NodeIndex a = HBlock(sld, {0, 100, 400, 200});
  // The picture lies wholly above the column, yet it joins and moves the column's top from 100 to
  // 0.
  const NodeIndex pic = AddSld(sld, 0, kSldPicture, {0, 0, 300, 50});
  const NodeIndex b = HBlock(sld, {0, 250, 400, 350});
  SetRegion(sld, a, 1);
  SetRegion(sld, pic, 2);
  SetRegion(sld, b, 3);
  ASSERT_TRUE(UnionBlocksInOrder(sld));
  ASSERT_EQ(Children(sld, 0).size(), 1u);
  const NodeIndex col = Children(sld, 0)[0];
  EXPECT_EQ(Children(sld, col), (std::vector<NodeIndex>{a, pic, b}));
  EXPECT_TRUE((Node(sld, col).rect == Rect{0, 0, 400, 350}));
  EXPECT_EQ(Node(sld, pic).obj.placedMark, 0);  // only a picture that starts a column is marked

  SLD ends;
  NewSld(ends);
  const NodeIndex a2 = HBlock(ends, {0, 100, 400, 200});
  const NodeIndex x2 = HBlock(ends, {0, 0, 400, 50});
  const NodeIndex b2 = HBlock(ends, {0, 250, 400, 350});
  SetRegion(ends, a2, 1);
  SetRegion(ends, x2, 2);
  SetRegion(ends, b2, 3);
  ASSERT_TRUE(UnionBlocksInOrder(ends));
  // A's column ends at X although B lies below it; A's lines then stand
  // between X and B.
  EXPECT_EQ(Children(ends, 0).size(), 3u);
  EXPECT_EQ(Children(ends, ends.nodes.Parent(a2)), (std::vector<NodeIndex>{a2}));
}

TEST(UnionBlocksInOrder, PictureOrTableStartsAColumnOfItsOwn) {
  SLD sld;
  NewSld(sld);
  const NodeIndex pic = AddSld(sld, 0, kSldPicture, {0, 0, 400, 100});
  const NodeIndex a = HBlock(sld, {0, 200, 400, 300});
  const NodeIndex tab = AddSld(sld, 0, kSldTable, {0, 400, 400, 500});
  const NodeIndex v = VBlock(sld, {500, 0, 600, 400});
  SetRegion(sld, pic, 1);
  SetRegion(sld, a, 2);
  SetRegion(sld, tab, 3);
  SetRegion(sld, v, 4);
  sld.nodes.PayloadRef(tab).obj.placedMark = 1;  // already placed: never found
  ASSERT_TRUE(UnionBlocksInOrder(sld));
  const std::vector<NodeIndex> top = Children(sld, 0);
  ASSERT_EQ(top.size(), 3u);
  // A is next in region order and lies right below, but a column started by a picture takes in
  // nothing else.
  EXPECT_EQ(Children(sld, top[0]), (std::vector<NodeIndex>{pic}));
  EXPECT_EQ(Node(sld, top[0]).type, kSldHColumn);
  EXPECT_EQ(Node(sld, top[0]).column.columnOrder, 0);
  EXPECT_EQ(Node(sld, top[0]).obj.regionNumber, 1);  // a copy of the picture's payload
  EXPECT_EQ(Node(sld, pic).obj.placedMark, 1);
  // A's column takes in the table (a joining table keeps its mark), then
  // meets the vertical block.
  EXPECT_EQ(Children(sld, top[1]), (std::vector<NodeIndex>{a, tab}));
  EXPECT_EQ(Children(sld, top[2]), (std::vector<NodeIndex>{v}));
  EXPECT_EQ(Node(sld, top[2]).column.columnOrder, 2);
}

// A block that fails the row rule is passed over; the column goes on.
TEST(UnionBlocksInOrder, RowRuleFailurePassesOver) {
  SLD sld;
  NewSld(sld);
  const NodeIndex a = HBlock(sld, {0, 0, 400, 100});
  // B has a row and is 300 wide, which allows 30, but the column sticks out by 500 on the left. C
  // can still join afterwards: B's lines start at x 500, outside the 0 to 400 that the column and
  // C span.
  const NodeIndex b = HBlock(sld, {500, 150, 800, 250}, 2);
  const NodeIndex c = HBlock(sld, {0, 600, 400, 700});
  SetRegion(sld, a, 1);
  SetRegion(sld, b, 2);
  SetRegion(sld, c, 3);
  ASSERT_TRUE(UnionBlocksInOrder(sld));
  const std::vector<NodeIndex> top = Children(sld, 0);
  ASSERT_EQ(top.size(), 2u);
  EXPECT_EQ(Children(sld, top[0]), (std::vector<NodeIndex>{a, c}));
  EXPECT_EQ(Children(sld, top[1]), (std::vector<NodeIndex>{b}));
}

TEST(UnionBlocksInOrder, VerticalColumnTakesTitleLeftOfIt) {
  SLD sld;
  NewSld(sld);
  const NodeIndex r = VBlock(sld, {300, 0, 400, 500});
  // The title ends at x 260, left of R's 300, and L ends at 100, left of the title's 220, so the
  // column grows leftwards step by step.
  const NodeIndex t = VBlock(sld, {220, 0, 260, 500}, kSldVTitle);
  const NodeIndex l = VBlock(sld, {0, 0, 100, 500});
  SetRegion(sld, r, 1);
  SetRegion(sld, t, 2);
  SetRegion(sld, l, 3);
  ASSERT_TRUE(UnionBlocksInOrder(sld));
  ASSERT_EQ(Children(sld, 0).size(), 1u);
  const NodeIndex col = Children(sld, 0)[0];
  EXPECT_EQ(Node(sld, col).type, kSldVColumn);
  EXPECT_EQ(Children(sld, col), (std::vector<NodeIndex>{r, t, l}));
  EXPECT_EQ(Node(sld, t).type, kSldVTextBlock);
}

TEST(UnionBlocksInOrder, InsertionFailureReturnsFalse) {
  // Both kinds of starter are tried, a text block and a picture. With every slot in use the new
  // column cannot be inserted, and the starter must then still hang at the root.
  for (const bool picture : {false, true}) {
    SLD sld;
    NewSld(sld);
    const NodeIndex e = picture ? AddSld(sld, 0, kSldPicture, {0, 0, 10, 10}) : HBlock(sld, {0, 0, 100, 100});
    pstest::FillSlotsTo(sld, 1024, AddSld(sld, 0, kSldFooter, {}));
    pstest::AllocFailScope fail(1);
    EXPECT_FALSE(UnionBlocksInOrder(sld)) << picture;
    EXPECT_EQ(sld.nodes.Parent(e), 0) << picture;
  }
}

}  // namespace

// Columns in the tree notation: blocks one above the other unite, the
// block beside them starts its own column; the title stays at the root.
TEST(UnionBlocksIntoColumns, PageInTreeNotation) {
  // The input gives rectangles for lines only; the expected block rectangles enclose them, so 100
  // to 130 and 140 to 170 make 100 to 170. The third block starts at x 800, right of the first
  // column's edge at 700, and at the same height.
  SLD sld;
  ASSERT_TRUE(pstest::ReadSld("{R {TB blockMark=1 {L [100 100 700 130]} {L [100 140 700 170]}}"
                              " {TB blockMark=1 {L [100 300 700 330]} {L [100 340 700 370]}}"
                              " {TB blockMark=1 {L [800 100 1400 130]} {L [800 140 1400 170]}}"
                              " {T blockMark=1 {L [100 10 1400 60]}}}",
                              sld));
  ASSERT_TRUE(UnionBlocksIntoColumns(sld));
  EXPECT_TRUE(pstest::SldMatches(sld, "{R {T {L}}"
                                      " {C [100 100 700 370] {TB [100 100 700 170] {L}{L}} {TB [100 300 700 370] {L}{L}}}"
                                      " {C [800 100 1400 170] {TB {L}{L}}}}"));
}
