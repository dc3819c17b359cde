// Paragraph building on hand-built column sets with end marks in place.
#include "stage3/paragraphs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stage3/paraend.h"
#include "support/alloc_fail.h"
#include "support/colset_fixtures.h"
#include "support/tree_text.h"

using namespace ps;
using pstest::ColSetPage;
using pstest::RectStr;

namespace {

struct Span {
  int32_t start, end;
  bool mark;
};

// Lines 20 high at a 30-pixel pitch from y = top in a horizontal block
// (charSize 160: 20 pixels) spanning x 100..600 of its column.
std::vector<NodeIndex> AddLines(ColSetPage& pg, NodeIndex blk, const std::vector<Span>& spans, int32_t top = 100) {
  std::vector<NodeIndex> lines;
  for (size_t i = 0; i < spans.size(); ++i) {
    const int32_t y = top + 30 * static_cast<int32_t>(i);
    const NodeIndex l = pg.Line(blk, Rect{spans[i].start, y, spans[i].end, y + 20});
    if (spans[i].mark) pg.Mark(l);
    lines.push_back(l);
  }
  return lines;
}

struct OneBlock {
  NodeIndex set, col, blk;
  std::vector<NodeIndex> lines;
};

OneBlock MakeBlock(ColSetPage& pg, const std::vector<Span>& spans, Rect blockRect = Rect{100, 100, 600, 1000}) {
  OneBlock b;
  b.set = pg.Set();
  b.col = pg.Column(b.set, Rect{100, 100, 600, 1000});
  b.blk = pg.Block(b.col, blockRect);
  b.lines = AddLines(pg, b.blk, spans);
  return b;
}

// Paragraph children of every text block of the column, in order.
std::vector<SldNode> Paragraphs(const ColSetPage& pg, NodeIndex col) {
  std::vector<SldNode> v;
  for (NodeIndex blk : pg.Children(col)) {
    for (NodeIndex p : pg.Children(blk)) {
      if (pg.t.PayloadRef(p).type == kSldParagraph) v.push_back(pg.t.GetPayload(p));
    }
  }
  return v;
}

std::vector<int> Codes(const ColSetPage& pg, NodeIndex col) {
  std::vector<int> v;
  for (const SldNode& p : Paragraphs(pg, col)) v.push_back(p.para.continuity);
  return v;
}

}  // namespace

TEST(BuildParagraphs, MarkedBlockBecomesOneParagraphAndItsOnlyChild) {
  ColSetPage pg;
  const OneBlock b = MakeBlock(pg, {{130, 600, false}, {100, 600, false}, {100, 400, true}});
  ASSERT_TRUE(BuildParagraphs(pg.sld));
  EXPECT_EQ(DumpSld(pg.sld), "\n{R\n{A{CS{C{TB{PT{L}{L}{L}P}TB}C}CS}A}\nR}\n");
  ASSERT_EQ(pg.t.ChildCount(b.blk), 1);
  const NodeIndex p = pg.t.FirstChild(b.blk);
  EXPECT_EQ(pg.Children(p), b.lines);
  const SldNode para = pg.t.GetPayload(p);
  EXPECT_EQ(RectStr(para.rect), "[100,100,600,180]");
  EXPECT_EQ(para.para.vertical, 0);
}

TEST(BuildParagraphs, IndentsDecideContinuity) {
  // Line charSize 160: one character is 20 pixels; the test is strict.
  struct Case {
    int32_t indent, shortfall;
    int continuity, firstIndent, lastShortfall;
  } cases[] = {
      {30, 5, kContOpenEnd, 30, 0},    {0, 0, kContOpenBoth, 0, 0},   {30, 40, kContWhole, 30, 40},
      {0, 40, kContOpenStart, 0, 40},  {20, 20, kContOpenBoth, 0, 0}, {21, 21, kContWhole, 21, 21},
  };
  for (const Case& c : cases) {
    ColSetPage pg;
    const OneBlock b =
        MakeBlock(pg, {{100 + c.indent, 600, false}, {100, 600, false}, {100, 600 - c.shortfall, true}});
    ASSERT_TRUE(BuildParagraphs(pg.sld));
    const SldNode p = pg.t.GetPayload(pg.t.FirstChild(b.blk));
    EXPECT_EQ(p.para.continuity, c.continuity) << c.indent << " " << c.shortfall;
    EXPECT_EQ(p.para.firstIndent, c.firstIndent) << c.indent;
    EXPECT_EQ(p.para.lastShortfall, c.lastShortfall) << c.shortfall;
  }
}

TEST(BuildParagraphs, GapsToTheBlockDecideAlignment) {
  // Block charSize 160: a gap counts beyond 80 pixels.
  struct Case {
    int32_t start, end;
    int alignment, startGap, endGap;
  } cases[] = {
      {100, 600, kAlignFull, 0, 0},     {100, 400, kAlignStart, 0, 200}, {300, 600, kAlignEnd, 200, 0},
      {200, 500, kAlignCentre, 100, 100}, {180, 520, kAlignFull, 0, 0},  {181, 519, kAlignCentre, 81, 81},
  };
  for (const Case& c : cases) {
    ColSetPage pg;
    const OneBlock b = MakeBlock(pg, {{c.start, c.end, false}, {c.start, c.end, true}});
    ASSERT_TRUE(BuildParagraphs(pg.sld));
    const SldNode p = pg.t.GetPayload(pg.t.FirstChild(b.blk));
    EXPECT_EQ(p.para.alignment, c.alignment) << c.start << ".." << c.end;
    EXPECT_EQ(p.para.startGap, c.startGap) << c.start;
    EXPECT_EQ(p.para.endGap, c.endGap) << c.end;
  }
}

TEST(BuildParagraphs, DistancesAreComparedBeforeTheyAreNarrowed) {
  // An indent and a start gap of 65546 pixels are wide although their
  // stored 16-bit values are 10.
  ColSetPage pg;
  const OneBlock b =
      MakeBlock(pg, {{65646, 70000, false}, {100, 70000, true}}, Rect{-65446, 100, 70000, 1000});
  ASSERT_TRUE(BuildParagraphs(pg.sld));
  const SldNode p = pg.t.GetPayload(pg.t.FirstChild(b.blk));
  EXPECT_EQ(p.para.continuity, kContOpenEnd);
  EXPECT_EQ(p.para.firstIndent, 10);
  EXPECT_EQ(p.para.alignment, kAlignEnd);
  EXPECT_EQ(p.para.startGap, 10);
}

TEST(BuildParagraphs, VerticalParagraphMeasuresTopsAndBottoms) {
  ColSetPage pg;
  const NodeIndex set = pg.Set(true);
  const NodeIndex col = pg.Column(set, Rect{100, 100, 600, 900});
  const NodeIndex blk = pg.Block(col, Rect{100, 100, 600, 900});
  pg.Line(blk, Rect{500, 130, 520, 900});
  pg.Mark(pg.Line(blk, Rect{470, 100, 490, 700}));
  ASSERT_TRUE(BuildParagraphs(pg.sld));
  const SldNode p = pg.t.GetPayload(pg.t.FirstChild(blk));
  EXPECT_EQ(p.type, kSldParagraph);
  EXPECT_EQ(p.para.vertical, 1);
  EXPECT_EQ(RectStr(p.rect), "[470,100,520,900]");
  EXPECT_EQ(p.para.continuity, kContWhole);
  EXPECT_EQ(p.para.firstIndent, 30);
  EXPECT_EQ(p.para.lastShortfall, 200);
  EXPECT_EQ(p.para.alignment, kAlignFull);
}

TEST(BuildParagraphs, ContinuityAgreesAlongEachColumn) {
  ColSetPage pg;
  const NodeIndex set = pg.Set();
  // Column 1: codes 3, 2, 5 as measured; column 2 starts with a 2.
  const NodeIndex c1 = pg.Column(set, Rect{100, 100, 600, 1000});
  const NodeIndex b1 = pg.Block(c1, Rect{100, 100, 600, 400});
  AddLines(pg, b1, {{130, 600, false}, {100, 600, true},    // 3: begins, runs on
                    {130, 600, false}, {100, 400, true}});  // 2: whole
  const NodeIndex b2 = pg.Block(c1, Rect{100, 500, 600, 600});
  AddLines(pg, b2, {{100, 600, false}, {100, 600, true}}, 500);  // 5: runs on both ways
  const NodeIndex c2 = pg.Column(set, Rect{700, 100, 1200, 1000});
  const NodeIndex b3 = pg.Block(c2, Rect{700, 100, 1200, 400});
  AddLines(pg, b3, {{730, 1200, false}, {700, 1000, true},    // 2
                    {700, 1200, false}, {700, 1000, true}}); // 4
  ASSERT_TRUE(BuildParagraphs(pg.sld));
  EXPECT_EQ(Codes(pg, c1), (std::vector<int>{kContOpenEnd, kContOpenStart, kContOpenEnd}));
  EXPECT_EQ(Codes(pg, c2), (std::vector<int>{kContWhole, kContWhole}));
}

TEST(BuildParagraphs, ColumnFirstParagraphKeepsItsCode) {
  // Column 1 ends running on; column 2 begins with a whole paragraph,
  // which is not made a continuation.
  ColSetPage pg;
  const NodeIndex set = pg.Set();
  const NodeIndex c1 = pg.Column(set, Rect{100, 100, 600, 1000});
  AddLines(pg, pg.Block(c1, Rect{100, 100, 600, 200}), {{130, 600, false}, {100, 600, true}});
  const NodeIndex c2 = pg.Column(set, Rect{700, 100, 1200, 1000});
  AddLines(pg, pg.Block(c2, Rect{700, 100, 1200, 200}), {{730, 1200, false}, {700, 1000, true}});
  ASSERT_TRUE(BuildParagraphs(pg.sld));
  EXPECT_EQ(Codes(pg, c1), (std::vector<int>{kContOpenEnd}));
  EXPECT_EQ(Codes(pg, c2), (std::vector<int>{kContWhole}));
}

TEST(BuildParagraphs, LastLineOfEachColumnsLastBlockIsFlagged) {
  ColSetPage pg;
  const NodeIndex set = pg.Set();
  const NodeIndex c1 = pg.Column(set, Rect{100, 100, 600, 1000});
  const std::vector<NodeIndex> a = AddLines(pg, pg.Block(c1, Rect{100, 100, 600, 200}), {{100, 600, false}, {100, 600, true}});
  const std::vector<NodeIndex> b =
      AddLines(pg, pg.Block(c1, Rect{100, 300, 600, 400}), {{100, 600, false}, {100, 600, true}}, 300);
  // Pictures after the last block.
  const NodeIndex c2 = pg.Column(set, Rect{700, 100, 1200, 1000});
  const std::vector<NodeIndex> c = AddLines(pg, pg.Block(c2, Rect{700, 100, 1200, 200}), {{700, 1200, true}});
  pg.Add(c2, kSldPicture, Rect{700, 300, 1200, 400});
  pg.Add(c2, kSldPicture, Rect{700, 500, 1200, 600});
  // The last block has no lines: nothing is flagged.
  const NodeIndex c3 = pg.Column(set, Rect{1300, 100, 1800, 1000});
  const std::vector<NodeIndex> d = AddLines(pg, pg.Block(c3, Rect{1300, 100, 1800, 200}), {{1300, 1800, true}});
  pg.Block(c3, Rect{1300, 300, 1800, 400});
  // Only a picture: nothing to flag.
  pg.Add(pg.Column(set, Rect{1900, 100, 2400, 1000}), kSldPicture);
  ASSERT_TRUE(BuildParagraphs(pg.sld));
  auto flag = [&](NodeIndex l) { return pg.t.PayloadRef(l).line.columnEnd; };
  EXPECT_EQ(flag(a[0]) + flag(a[1]) + flag(b[0]), 0);
  EXPECT_EQ(flag(b[1]), 1);
  EXPECT_EQ(flag(c[0]), 1);
  EXPECT_EQ(flag(d[0]), 0);
}

TEST(BuildParagraphs, ParagraphEndsAtItsBlocksLastLine) {
  // No mark in the first block: its lines end where the next block begins.
  // The one-line paragraph measures 5 and stays 5 after one that runs on.
  ColSetPage pg;
  const NodeIndex set = pg.Set();
  const NodeIndex col = pg.Column(set, Rect{100, 100, 600, 1000});
  const NodeIndex x = pg.Block(col, Rect{100, 100, 600, 200});
  AddLines(pg, x, {{130, 600, false}, {100, 600, false}});
  const NodeIndex y = pg.Block(col, Rect{100, 300, 600, 400});
  AddLines(pg, y, {{100, 400, true}}, 300);
  ASSERT_TRUE(BuildParagraphs(pg.sld));
  EXPECT_EQ(DumpSld(pg.sld), "\n{R\n{A{CS{C{TB{PTC{L}{L}P}TB}{TB{PCTC{L}P}TB}C}CS}A}\nR}\n");
}

TEST(BuildParagraphs, TableLineEndsTheParagraphAndStaysPut) {
  ColSetPage pg;
  const NodeIndex set = pg.Set();
  const NodeIndex col = pg.Column(set, Rect{100, 100, 600, 1000});
  const NodeIndex x = pg.Block(col, Rect{100, 100, 600, 200});
  const std::vector<NodeIndex> l = AddLines(pg, x, {{100, 600, false}, {100, 600, false}, {100, 600, false}});
  const NodeIndex cell = pg.Add(pg.Add(col, kSldTable, Rect{100, 300, 600, 400}), kSldCell, Rect{100, 300, 600, 400});
  const NodeIndex inTable = pg.Line(pg.Add(cell, kSldHTextBlock, Rect{100, 300, 600, 320}), Rect{100, 300, 600, 320});
  ASSERT_TRUE(BuildParagraphs(pg.sld));
  ASSERT_EQ(pg.t.ChildCount(x), 1);
  EXPECT_EQ(pg.Children(pg.t.FirstChild(x)), l);
  EXPECT_EQ(pg.t.PayloadRef(pg.t.Parent(inTable)).type, kSldHTextBlock);
}

TEST(BuildParagraphs, LineWithoutCharactersDoesNotEndAParagraph) {
  ColSetPage pg;
  const OneBlock b = MakeBlock(pg, {});
  const NodeIndex bare = pg.Line(b.blk, Rect{100, 100, 600, 120}, 160, 0);
  pg.Mark(pg.Line(b.blk, Rect{100, 130, 600, 150}));
  ASSERT_TRUE(BuildParagraphs(pg.sld));
  ASSERT_EQ(pg.t.ChildCount(b.blk), 1);
  EXPECT_EQ(pg.t.ChildCount(pg.t.FirstChild(b.blk)), 2);
  EXPECT_EQ(pg.t.PayloadRef(pg.t.Parent(bare)).type, kSldParagraph);
}

TEST(BuildParagraphs, UnendedLinesRunToTheirParentsLastChild) {
  // Nothing marked: the lines up to the block's last child form one
  // paragraph.
  {
    ColSetPage pg;
    const OneBlock b = MakeBlock(pg, {{100, 600, false}, {100, 600, false}});
    ASSERT_TRUE(BuildParagraphs(pg.sld));
    EXPECT_EQ(DumpSld(pg.sld), "\n{R\n{A{CS{C{TB{PCTC{L}{L}P}TB}C}CS}A}\nR}\n");
  }
  // After a first paragraph the block's last child is that paragraph: the
  // unended lines are gathered up to it, and it stays where it is.
  {
    ColSetPage pg;
    const OneBlock b = MakeBlock(pg, {{130, 600, true}, {100, 600, false}, {100, 600, false}});
    ASSERT_TRUE(BuildParagraphs(pg.sld));
    ASSERT_EQ(pg.t.ChildCount(b.blk), 2);
    const std::vector<NodeIndex> ps = pg.Children(b.blk);
    EXPECT_EQ(pg.Children(ps[0]), (std::vector<NodeIndex>{b.lines[0]}));
    EXPECT_EQ(pg.Children(ps[1]), (std::vector<NodeIndex>{b.lines[1], b.lines[2]}));
  }
}

TEST(BuildParagraphs, UnendedLastLineStopsTheSetBeforeContinuityIsFixed) {
  // Column 1 measures 3, 2 (FixContinuity would make them 3, 4); column 2
  // holds one line without a mark and no sibling: the set is left there.
  ColSetPage pg;
  const NodeIndex set = pg.Set();
  const NodeIndex c1 = pg.Column(set, Rect{100, 100, 600, 1000});
  AddLines(pg, pg.Block(c1, Rect{100, 100, 600, 400}),
           {{130, 600, false}, {100, 600, true}, {130, 600, false}, {100, 400, true}});
  const NodeIndex c2 = pg.Column(set, Rect{700, 100, 1200, 1000});
  const NodeIndex blk = pg.Block(c2, Rect{700, 100, 1200, 200});
  const NodeIndex lone = pg.Line(blk, Rect{700, 100, 1200, 120});
  ASSERT_TRUE(BuildParagraphs(pg.sld));
  EXPECT_EQ(Codes(pg, c1), (std::vector<int>{kContOpenEnd, kContWhole}));
  EXPECT_EQ(pg.t.Parent(lone), blk);
  EXPECT_EQ(pg.t.PayloadRef(lone).line.columnEnd, 1);
}

TEST(BuildParagraphs, LinesOutsideColumnSetsKeepTheirBlocks) {
  ColSetPage pg;
  const NodeIndex blk = pg.Add(0, kSldHTextBlock, Rect{0, 0, 500, 100});
  pg.Mark(pg.Line(blk, Rect{0, 0, 500, 20}));
  const std::string before = DumpSld(pg.sld);
  ASSERT_TRUE(BuildParagraphs(pg.sld));
  EXPECT_EQ(DumpSld(pg.sld), before);
}

TEST(BuildParagraphs, CutThenBuiltColumn) {
  // Two indented paragraphs in one block, the second running past the
  // column's foot.
  ColSetPage pg;
  const OneBlock b = MakeBlock(pg, {{140, 600, false}, {100, 600, false}, {100, 400, false},
                                    {140, 600, false}, {100, 600, false}});
  ASSERT_TRUE(CutColumnSets(pg.sld));
  ASSERT_TRUE(BuildParagraphs(pg.sld));
  EXPECT_EQ(DumpSld(pg.sld), "\n{R\n{A{CS{C{TB{PT{L}{L}{L}P}{PTC{L}{L}P}TB}C}CS}A}\nR}\n");
  EXPECT_EQ(pg.t.PayloadRef(b.lines[4]).line.columnEnd, 1);
}

TEST(BuildParagraphs, FailsWhenTheListOrAParagraphCannotBeMade) {
  const int64_t live = pstest::LiveBlocks();
  {
    ColSetPage pg;
    MakeBlock(pg, {{100, 600, true}});
    pstest::AllocFailScope fail(1);  // the set list
    EXPECT_FALSE(BuildParagraphs(pg.sld));
  }
  {
    ColSetPage pg;
    MakeBlock(pg, {{100, 600, true}, {100, 600, true}});
    pstest::FillSlotsTo(pg.sld, 1023, pg.t.InsertFirstChild(MakeSldNode(kSldPicture), 0));  // room for the first paragraph only
    {
      pstest::AllocFailScope fail(2);  // the list, then the slot array
      EXPECT_FALSE(BuildParagraphs(pg.sld));
    }
    // The first paragraph stays; the second line is left in the block.
    EXPECT_NE(DumpSld(pg.sld).find("{TB{L}{PCTC{L}P}TB}"), std::string::npos);
  }
  {
    ColSetPage pg;
    MakeBlock(pg, {{100, 600, true}});
    pstest::FillSlotsTo(pg.sld, kMaxNodes, pg.t.InsertFirstChild(MakeSldNode(kSldPicture), 0));
    EXPECT_FALSE(BuildParagraphs(pg.sld));
  }
  EXPECT_EQ(pstest::LiveBlocks(), live);
}

TEST(BuildParagraphs, DistanceOfTwoToThe31IsNegativeIn32Bits) {
  // |INT32_MIN - 0| wraps to INT32_MIN: neither gap is wide.
  ColSetPage pg;
  const OneBlock b = MakeBlock(pg, {{INT32_MIN, INT32_MIN + 600, false}, {INT32_MIN, INT32_MIN + 600, true}},
                               Rect{0, 100, 600, 1000});
  ASSERT_TRUE(BuildParagraphs(pg.sld));
  const SldNode p = pg.t.GetPayload(pg.t.FirstChild(b.blk));
  EXPECT_EQ(p.para.alignment, kAlignFull);
  EXPECT_EQ(p.para.startGap, 0);
  EXPECT_EQ(p.para.endGap, 0);
}

// Paragraphs in the tree notation: one paragraph per marked end, with its
// indent and continuity; the column's last line carries columnEnd.
TEST(BuildParagraphs, PageInTreeNotation) {
  SLD sld;
  ASSERT_TRUE(pstest::ReadSld(R"({R {A {CS {C {TB {L [160 100 700 130] "ab"} {L [100 140 500 170] "cd\r"}
      {L [160 180 700 210] "ef"} {L [100 220 700 250] "gh\r"}}}}}})",
                              sld));
  ASSERT_TRUE(BuildParagraphs(sld));
  EXPECT_TRUE(pstest::SldMatches(
      sld, R"({R {A {CS {C {TB {PT [100 100 700 170] alignment=3 firstIndent=60 {L "ab"} {L columnEnd=0 "cd\r"}}
                              {PTC [100 180 700 250] firstIndent=60 {L "ef"} {L columnEnd=1 "gh\r"}}}}}}})"));
}

namespace {

// MakeParagraph as it moved the lines before they moved as one run: the
// first to the paragraph, each later one after the one moved before it.
bool MakeParagraphByMoves(SldTree& t, NodeIndex set, NodeIndex first, NodeIndex last) {
  const NodeIndex blk = t.Parent(first);
  if (t.Parent(last) != blk) return true;
  const SldNode block = t.GetPayload(blk);
  SldNode para = MakeSldNode(kSldParagraph, t.PayloadRef(first).rect);
  para.para.vertical = t.PayloadRef(first).type == kSldHLine ? 0 : 1;
  for (NodeIndex cur = first; cur != last;) {
    cur = t.NextSibling(cur);
    if (cur == kNoNode) break;
    UnionRect(para.rect, para.rect, t.PayloadRef(cur).rect);
  }
  ParagraphBuilder(t, set).SetIndents(para, first, last);
  ParagraphBuilder::SetAlignment(para, block);
  const NodeIndex p = t.AppendChild(para, blk);
  if (p == kNoNode) return false;
  for (NodeIndex cur = first, moved = kNoNode;;) {
    const NodeIndex next = t.NextSibling(cur);
    if (moved == kNoNode) {
      t.MoveToLastChild(cur, p);
    } else {
      t.MoveAfter(cur, moved);
    }
    if (cur == last || next == kNoNode || !IsSldLine(t.PayloadRef(next).type)) break;
    moved = cur;
    cur = next;
  }
  return true;
}

// Every slot's links, and the payloads by the dump.
void ExpectSameTrees(const ColSetPage& a, const ColSetPage& b, const std::string& what) {
  ASSERT_EQ(a.t.SlotCount(), b.t.SlotCount()) << what;
  for (int32_t i = 0; i < a.t.SlotCount(); ++i) {
    const auto& x = a.t.SlotAt(static_cast<NodeIndex>(i));
    const auto& y = b.t.SlotAt(static_cast<NodeIndex>(i));
    EXPECT_EQ(x.parent, y.parent) << what << " slot " << i;
    EXPECT_EQ(x.prevSibling, y.prevSibling) << what << " slot " << i;
    EXPECT_EQ(x.nextSibling, y.nextSibling) << what << " slot " << i;
    EXPECT_EQ(x.firstChild, y.firstChild) << what << " slot " << i;
  }
  EXPECT_EQ(DumpSld(a.sld), DumpSld(b.sld)) << what;
}

}  // namespace

TEST(MakeParagraph, RunOfLinesLinksAsTheMovesOneByOne) {
  // Block children: five lines, with a picture after the third in some
  // cases and a paragraph made before in others; runs from and to every
  // line, across the picture and out of the block.
  for (int picture = 0; picture < 2; ++picture) {
    for (int before = 0; before < 2; ++before) {
      for (int f = 0; f < 5; ++f) {
        for (int l = 0; l < 6; ++l) {
          ColSetPage pg[2];
          std::vector<NodeIndex> lines[2];
          NodeIndex set[2];
          for (int k = 0; k < 2; ++k) {
            const OneBlock b = MakeBlock(pg[k], {{130, 600, false}, {100, 600, true}, {100, 500, false}});
            set[k] = b.set;
            lines[k] = b.lines;
            if (picture) pg[k].Add(b.blk, kSldPicture, Rect{100, 190, 600, 210});
            const std::vector<NodeIndex> more = AddLines(pg[k], b.blk, {{100, 600, false}, {140, 400, true}}, 220);
            lines[k].insert(lines[k].end(), more.begin(), more.end());
            // l == 5: a line of another block.
            lines[k].push_back(pg[k].Line(pg[k].Block(b.col, Rect{100, 400, 600, 500}), Rect{100, 400, 600, 420}));
          }
          if (before && f == 0) continue;
          if (before) {
            ParagraphBuilder(pg[0].t, set[0]).MakeParagraph(lines[0][0], lines[0][0]);
            MakeParagraphByMoves(pg[1].t, set[1], lines[1][0], lines[1][0]);
          }
          if (l < f) continue;
          const std::string what = "picture " + std::to_string(picture) + " before " + std::to_string(before) +
                                   " first " + std::to_string(f) + " last " + std::to_string(l);
          ASSERT_TRUE(ParagraphBuilder(pg[0].t, set[0]).MakeParagraph(lines[0][f], lines[0][l])) << what;
          ASSERT_TRUE(MakeParagraphByMoves(pg[1].t, set[1], lines[1][f], lines[1][l])) << what;
          ExpectSameTrees(pg[0], pg[1], what);
        }
      }
    }
  }
}
