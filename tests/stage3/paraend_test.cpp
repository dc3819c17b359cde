// Paragraph-end marking on hand-built column sets.
#include "stage3/paraend.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/alloc_fail.h"
#include "support/colset_fixtures.h"
#include "support/tree_text.h"

using namespace ps;
using pstest::ColSetPage;
using pstest::RectStr;

namespace {

struct Span {
  int32_t start, end;
};

// One horizontal column (left 100) with one block of lines 20 high at a
// 30-pixel pitch, spanning the given x ranges.
std::vector<NodeIndex> HLines(ColSetPage& pg, const std::vector<Span>& spans, uint16_t charSize = 160) {
  const NodeIndex set = pg.Set();
  const NodeIndex col = pg.Column(set, Rect{100, 100, 600, 1000});
  const NodeIndex blk = pg.Block(col, Rect{100, 100, 600, 1000}, charSize);
  std::vector<NodeIndex> lines;
  for (size_t i = 0; i < spans.size(); ++i) {
    const int32_t top = 100 + 30 * static_cast<int32_t>(i);
    lines.push_back(pg.Line(blk, Rect{spans[i].start, top, spans[i].end, top + 20}));
  }
  return lines;
}

std::vector<int> MarksOf(const ColSetPage& pg, const std::vector<NodeIndex>& lines) {
  std::vector<int> v;
  for (NodeIndex l : lines) v.push_back(pg.Marks(l));
  return v;
}

}  // namespace

TEST(CutColumnSets, SetWithoutLinesIsUntouched) {
  ColSetPage pg;
  const NodeIndex set = pg.Set();
  const NodeIndex col = pg.Column(set, Rect{0, 0, 100, 100});
  pg.Block(col, Rect{0, 0, 100, 100});
  pg.Add(col, kSldPicture, Rect{0, 0, 50, 50});
  pg.Set(true);  // a vertical set with nothing in it
  const std::string before = DumpSld(pg.sld);
  const int32_t slots = pg.t.SlotCount();
  ASSERT_TRUE(CutColumnSets(pg.sld));
  EXPECT_EQ(DumpSld(pg.sld), before);
  EXPECT_EQ(pg.t.SlotCount(), slots);
}

TEST(CutColumnSets, SingleLineMarkedOnceAtItsFarEdge) {
  ColSetPage pg;
  const std::vector<NodeIndex> l = HLines(pg, {{100, 600}});
  ASSERT_TRUE(CutColumnSets(pg.sld));
  ASSERT_EQ(pg.Marks(l[0]), 1);
  const SldNode mark = pg.t.GetPayload(pg.t.LastChild(l[0]));
  EXPECT_EQ(mark.type, kSldChar);
  EXPECT_EQ(mark.chr.code, 13);
  EXPECT_EQ(RectStr(mark.rect), "[600,100,600,120]");
  EXPECT_EQ(RectStr(mark.chr.inputRect), "[0,0,0,0]");
}

TEST(CutColumnSets, EndMarkOfVerticalLineAndOfLineWithoutCharacters) {
  ColSetPage pg;
  const NodeIndex set = pg.Set(true);
  const NodeIndex col = pg.Column(set, Rect{100, 100, 600, 900});
  const NodeIndex blk = pg.Block(col, Rect{100, 100, 600, 900});
  const NodeIndex v = pg.Line(blk, Rect{500, 100, 520, 700}, 160, 3);
  const NodeIndex hset = pg.Set();
  const NodeIndex hcol = pg.Column(hset, Rect{0, 0, 500, 100});
  const NodeIndex empty = pg.Line(pg.Block(hcol, Rect{0, 0, 500, 100}), Rect{0, 0, 500, 20}, 160, 0);
  ASSERT_TRUE(CutColumnSets(pg.sld));
  // The last of the three characters spans y 500..700.
  EXPECT_EQ(RectStr(pg.t.GetPayload(pg.t.LastChild(v)).rect), "[500,700,520,700]");
  ASSERT_EQ(pg.t.ChildCount(empty), 1);
  const SldNode mark = pg.t.GetPayload(pg.t.FirstChild(empty));
  EXPECT_EQ(mark.chr.code, 13);
  EXPECT_EQ(RectStr(mark.rect), "[0,0,0,0]");
}

// Block charSize 160 gives s = 20: edges within 10.4 pixels are the same.
TEST(CutColumnSets, PairsEndWhereTheirRelationSays) {
  struct Case {
    const char* name;
    Span a, b;
    std::vector<int> marks;
  } cases[] = {
      {"cc", {100, 600}, {105, 595}, {0, 1}},
      {"cl", {100, 600}, {100, 580}, {0, 1}},
      {"cr", {100, 580}, {100, 600}, {1, 1}},
      {"ll", {120, 600}, {100, 580}, {0, 1}},
      {"lr", {120, 580}, {100, 600}, {1, 1}},
      {"rl", {100, 600}, {120, 580}, {0, 1}},
      {"rr", {100, 580}, {120, 600}, {1, 1}},
      {"lc", {140, 600}, {100, 600}, {0, 1}},
      {"rc", {100, 600}, {140, 600}, {0, 1}},
  };
  for (const Case& c : cases) {
    ColSetPage pg;
    const std::vector<NodeIndex> l = HLines(pg, {c.a, c.b});
    ASSERT_TRUE(CutColumnSets(pg.sld));
    EXPECT_EQ(MarksOf(pg, l), c.marks) << c.name;
  }
}

TEST(CutColumnSets, BlocksOfDifferentSizeSplit) {
  // 0.52 x 400 = 208 < 240: not the same size; 0.52 x 200 = 104 > 40: same.
  for (uint16_t second : {uint16_t{400}, uint16_t{200}}) {
    ColSetPage pg;
    const NodeIndex set = pg.Set();
    const NodeIndex col = pg.Column(set, Rect{100, 100, 600, 1000});
    const NodeIndex a = pg.Line(pg.Block(col, Rect{100, 100, 600, 120}, 160), Rect{100, 100, 600, 120});
    const NodeIndex b = pg.Line(pg.Block(col, Rect{100, 130, 600, 150}, second), Rect{100, 130, 600, 150});
    ASSERT_TRUE(CutColumnSets(pg.sld));
    EXPECT_EQ(pg.Marks(a), second == 400 ? 1 : 0) << second;
    EXPECT_EQ(pg.Marks(b), 1);
  }
}

TEST(CutColumnSets, CentresTwoAndAHalfHeightsApartAreNotClose) {
  // Heights 20: close while the centres are less than 50 pixels apart.
  for (int32_t pitch : {50, 49}) {
    ColSetPage pg;
    const NodeIndex set = pg.Set();
    const NodeIndex col = pg.Column(set, Rect{100, 100, 600, 1000});
    const NodeIndex blk = pg.Block(col, Rect{100, 100, 600, 1000});
    const NodeIndex a = pg.Line(blk, Rect{100, 100, 600, 120});
    const NodeIndex b = pg.Line(blk, Rect{100, 100 + pitch, 600, 120 + pitch});
    HColumnSetCutter cutter(pg.t);
    EXPECT_EQ(cutter.LinesClose(a, b), pitch == 49) << pitch;
    ASSERT_TRUE(CutColumnSets(pg.sld));
    EXPECT_EQ(pg.Marks(a), pitch == 50 ? 1 : 0) << pitch;
  }
}

TEST(CutColumnSets, IndentedLineThenAlignedShortLineGivesOneMark) {
  ColSetPage pg;
  // a indented against b (lc), c ends short of b (cl).
  const std::vector<NodeIndex> l = HLines(pg, {{140, 600}, {100, 600}, {100, 400}});
  ASSERT_TRUE(CutColumnSets(pg.sld));
  EXPECT_EQ(MarksOf(pg, l), (std::vector<int>{0, 0, 1}));
}

TEST(CutColumnSets, AlignedRunEndingIndentedMarksItsFirstLine) {
  ColSetPage pg;
  // (a, b) cc, then (b, c) lc: the aligned scan gives back a.
  const std::vector<NodeIndex> l = HLines(pg, {{140, 600}, {140, 600}, {100, 600}});
  ASSERT_TRUE(CutColumnSets(pg.sld));
  EXPECT_EQ(MarksOf(pg, l), (std::vector<int>{1, 0, 1}));
}

TEST(CutColumnSets, HangingScanTestsSizesBothWays) {
  // Blocks of charSize 100 (a, b) and 200 (c): IsNear(100, 200) holds,
  // IsNear(200, 100) does not. After rc the scan stops at b; after lc the
  // one-way test lets c join.
  for (bool hanging : {true, false}) {
    ColSetPage pg;
    const NodeIndex set = pg.Set();
    const NodeIndex col = pg.Column(set, Rect{100, 100, 600, 1000});
    const NodeIndex x = pg.Block(col, Rect{100, 100, 600, 150}, 100);
    const NodeIndex a = pg.Line(x, Rect{hanging ? 100 : 140, 100, 600, 120});
    const NodeIndex b = pg.Line(x, Rect{hanging ? 140 : 100, 130, 600, 150});
    const NodeIndex y = pg.Block(col, Rect{100, 160, 600, 180}, 200);
    const NodeIndex c = pg.Line(y, Rect{hanging ? 140 : 100, 160, 600, 180});
    ASSERT_TRUE(CutColumnSets(pg.sld));
    EXPECT_EQ(MarksOf(pg, {a, b, c}), hanging ? (std::vector<int>{0, 1, 1}) : (std::vector<int>{0, 0, 1}))
        << hanging;
  }
}

TEST(CutColumnSets, VerticalSetsUseTopsBottomsAndWidths) {
  // Lines right to left, 20 wide; b ends 20 pixels higher (cl).
  for (int32_t gap : {30, 60}) {
    ColSetPage pg;
    const NodeIndex set = pg.Set(true);
    const NodeIndex col = pg.Column(set, Rect{100, 100, 600, 900});
    const NodeIndex blk = pg.Block(col, Rect{100, 100, 600, 900});
    const NodeIndex a = pg.Line(blk, Rect{500, 100, 520, 700});
    const NodeIndex b = pg.Line(blk, Rect{500 - gap, 100, 520 - gap, 680});
    ASSERT_TRUE(CutColumnSets(pg.sld));
    // Centres 30 apart are close; 60 apart (>= 50) are not.
    EXPECT_EQ(MarksOf(pg, {a, b}), gap == 30 ? (std::vector<int>{0, 1}) : (std::vector<int>{1, 1})) << gap;
  }
}

TEST(Relation, LettersAgainstEachLinesOwnColumn) {
  // a in a column at 100 (horizontal) / top 100 (vertical), b in one at
  // 700; offsets taken against each column, s = 20.
  struct Case {
    int32_t aS, aE, bS, bE;
    uint16_t code;
  } cases[] = {
      {0, 500, 10, 510, kRelCC},  {0, 500, 0, 480, kRelCL},   {0, 500, -10, 511, kRelCR},
      {20, 500, 0, 505, kRelLC},  {20, 500, 0, 489, kRelLL},  {20, 500, 0, 520, kRelLR},
      {0, 500, 11, 500, kRelRC},  {0, 500, 20, 480, kRelRL},  {0, 500, 20, 520, kRelRR},
  };
  for (const Case& c : cases) {
    for (bool vertical : {false, true}) {
      ColSetPage pg;
      const NodeIndex set = pg.Set(vertical);
      const NodeIndex ca = pg.Column(set, Rect{100, 100, 650, 650});
      const NodeIndex cb = pg.Column(set, Rect{700, 700, 1250, 1250});
      const Rect ra = vertical ? Rect{500, 100 + c.aS, 520, 100 + c.aE} : Rect{100 + c.aS, 100, 100 + c.aE, 120};
      const Rect rb = vertical ? Rect{900, 700 + c.bS, 920, 700 + c.bE} : Rect{700 + c.bS, 700, 700 + c.bE, 720};
      const NodeIndex a = pg.Line(pg.Block(ca, ra), ra);
      const NodeIndex b = pg.Line(pg.Block(cb, rb), rb);
      HColumnSetCutter h(pg.t);
      VColumnSetCutter v(pg.t);
      const uint16_t got = vertical ? v.Relation(a, b) : h.Relation(a, b);
      EXPECT_EQ(got, c.code) << std::hex << c.code << " vertical " << vertical;
    }
  }
}

TEST(Relation, BlockBelowEightNeverGivesC) {
  // charSize 7 >> 3 is 0, and IsNear against 0 is false: identical lines
  // come out ll. At 8 they are cc.
  for (uint16_t size : {uint16_t{7}, uint16_t{8}}) {
    ColSetPage pg;
    const std::vector<NodeIndex> l = HLines(pg, {{100, 600}, {100, 600}}, size);
    HColumnSetCutter cutter(pg.t);
    EXPECT_EQ(cutter.Relation(l[0], l[1]), size == 7 ? kRelLL : kRelCC) << size;
  }
}

TEST(CutColumnSets, SetsAreCutFromTheLastListedToTheFirst) {
  ColSetPage pg;
  const NodeIndex first = HLines(pg, {{100, 600}})[0];
  const NodeIndex second = HLines(pg, {{100, 600}})[0];
  ASSERT_TRUE(CutColumnSets(pg.sld));
  // Marks are new slots in the order they were made.
  EXPECT_GT(pg.t.LastChild(first), pg.t.LastChild(second));
}

TEST(CutColumnSets, LinesOutsideColumnSetsAndInTablesAreNotCut) {
  ColSetPage pg;
  const NodeIndex free = pg.Line(pg.Add(0, kSldHTextBlock, Rect{0, 0, 500, 20}), Rect{0, 0, 500, 20});
  const NodeIndex set = pg.Set();
  const NodeIndex col = pg.Column(set, Rect{100, 100, 600, 1000});
  const NodeIndex a = pg.Line(pg.Block(col, Rect{100, 100, 600, 120}), Rect{100, 100, 600, 120});
  const NodeIndex cell = pg.Add(pg.Add(col, kSldTable, Rect{100, 130, 600, 150}), kSldCell, Rect{100, 130, 600, 150});
  const NodeIndex inTable = pg.Line(pg.Add(cell, kSldHTextBlock, Rect{100, 130, 600, 150}), Rect{100, 130, 600, 150});
  ASSERT_TRUE(CutColumnSets(pg.sld));
  EXPECT_EQ(pg.Marks(free), 0);
  EXPECT_EQ(pg.Marks(inTable), 0);
  EXPECT_EQ(pg.Marks(a), 1);
}

TEST(CutColumnSets, FailsWhenTheListOrAMarkCannotBeMade) {
  const int64_t live = pstest::LiveBlocks();
  {
    ColSetPage pg;
    HLines(pg, {{100, 600}});
    pstest::AllocFailScope fail(1);  // the set list
    EXPECT_FALSE(CutColumnSets(pg.sld));
  }
  {
    ColSetPage pg;
    const NodeIndex line = HLines(pg, {{100, 600}})[0];
    pstest::FillSlotsTo(pg.sld, 1024, pg.t.InsertFirstChild(MakeSldNode(kSldPicture), 0));  // the first slot block is full
    {
      pstest::AllocFailScope fail(2);  // the list, then the slot array
      EXPECT_FALSE(CutColumnSets(pg.sld));
    }
    EXPECT_EQ(pg.Marks(line), 0);
    EXPECT_TRUE(CutColumnSets(pg.sld));
    EXPECT_EQ(pg.Marks(line), 1);
  }
  {
    ColSetPage pg;
    HLines(pg, {{100, 600}});
    pstest::FillSlotsTo(pg.sld, kMaxNodes, pg.t.InsertFirstChild(MakeSldNode(kSldPicture), 0));  // a full tree
    EXPECT_FALSE(CutColumnSets(pg.sld));
  }
  EXPECT_EQ(pstest::LiveBlocks(), live);
}

TEST(CutColumnSets, CoordinatesAtTheEdgesOfTheRangeWrap) {
  // Offsets against the column wrap around; the cut still ends with one
  // mark on the last line.
  ColSetPage pg;
  const NodeIndex set = pg.Set();
  const NodeIndex col = pg.Column(set, Rect{-1000, INT32_MIN, 1000, INT32_MAX});
  const NodeIndex blk = pg.Block(col, Rect{-1000, INT32_MIN, 1000, INT32_MAX});
  const NodeIndex a = pg.Line(blk, Rect{INT32_MAX - 100, INT32_MIN, INT32_MAX, INT32_MAX}, 160, 0);
  const NodeIndex b = pg.Line(blk, Rect{INT32_MIN, INT32_MAX - 20, INT32_MIN + 100, INT32_MAX}, 160, 0);
  HColumnSetCutter cutter(pg.t);
  // Start offsets INT32_MIN + 899 and INT32_MIN + 1000: 101 apart, r.
  EXPECT_EQ(cutter.Relation(a, b) >> 8, 'r');
  ASSERT_TRUE(CutColumnSets(pg.sld));
  EXPECT_LE(pg.Marks(a), 1);
  EXPECT_EQ(pg.Marks(b), 1);
}

// Paragraph ends in the tree notation: a short line followed by an
// indented one ends a paragraph, and so does the column's last line.
TEST(CutColumnSets, PageInTreeNotation) {
  SLD sld;
  ASSERT_TRUE(pstest::ReadSld(R"({R {A {CS {C {TB {L [100 100 700 130] "ab"} {L [100 140 500 170] "cd"}
      {L [160 180 700 210] "ef"} {L [100 220 700 250] "gh"}}}}}})",
                              sld));
  ASSERT_TRUE(CutColumnSets(sld));
  EXPECT_TRUE(pstest::SldMatches(sld, R"({R {A {CS {C {TB {L "ab"} {L "cd\r"} {L "ef"} {L "gh\r"}}}}}})"));
}

TEST(SameSizeBlocks, SharedBlockAgreesWithTheSizeComparison) {
  // Lines of one block skip the comparison; it has to give what the
  // comparison of the size with itself gives, for every size.
  for (int32_t s = 0; s <= 0xFFFF; ++s) {
    ASSERT_EQ(IsNear(s, s, 0.52f), s != 0) << s;
  }
  // The same answer through the cutter, for pairs in one block and in two.
  for (uint16_t sa : {uint16_t{0}, uint16_t{1}, uint16_t{7}, uint16_t{160}, uint16_t{0xFFFF}}) {
    for (uint16_t sb : {uint16_t{0}, uint16_t{1}, uint16_t{100}, uint16_t{160}, uint16_t{0xFFFF}}) {
      ColSetPage pg;
      const NodeIndex set = pg.Set();
      const NodeIndex col = pg.Column(set, Rect{100, 100, 600, 1000});
      const NodeIndex b1 = pg.Block(col, Rect{100, 100, 600, 200}, sa);
      const NodeIndex b2 = pg.Block(col, Rect{100, 200, 600, 300}, sb);
      const NodeIndex l1 = pg.Line(b1, Rect{100, 100, 600, 120});
      const NodeIndex l2 = pg.Line(b1, Rect{100, 130, 600, 150});
      const NodeIndex l3 = pg.Line(b2, Rect{100, 200, 600, 220});
      HColumnSetCutter cutter(pg.t);
      EXPECT_EQ(cutter.SameSizeBlocks(l1, l2), IsNear(sa, sa, 0.52f)) << sa;
      EXPECT_EQ(cutter.SameSizeBlocks(l1, l3), IsNear(sa, sb, 0.52f)) << sa << " " << sb;
      EXPECT_EQ(cutter.SameSizeBlocks(l3, l1), IsNear(sb, sa, 0.52f)) << sa << " " << sb;
    }
  }
}
