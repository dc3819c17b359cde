// Input regions, pictures and tables carried into the layout tree.
#include "stage2/transmit.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "stage2/blocks.h"
#include "support/pass_alloc_sweep.h"
#include "support/sld_fixtures.h"
#include "support/tree_text.h"
#include "support/xod_fixtures.h"
#include "trees/arith.h"

using namespace ps;
using pstest::Box;

namespace {

// The result is a snapshot of node indexes in sibling order. Nodes added or removed afterwards
// don't show up in it, so take the list after the pass under test has run.
std::vector<NodeIndex> Children(const SldTree& t, NodeIndex n) {
  std::vector<NodeIndex> out;
  for (NodeIndex c = t.FirstChild(n); t.IsValid(c); c = t.NextSibling(c)) out.push_back(c);
  return out;
}

// A horizontal text region of three lines 40 apart (the spacing the block
// builder would merge across regions), in the tree notation: each line
// with centre (y + 15) * 8, charSize 240, two samples and two characters,
// the first coded 0x4E00 + its line's place. `fields` go on the region.
std::string ThreeLineRegion(int32_t top, const std::string& fields = "") {
  // The four numbers are edges (left, top, right, bottom), not a corner and a size.
  auto box = [](int32_t l, int32_t t, int32_t r, int32_t b) {
    return "[" + std::to_string(l) + " " + std::to_string(t) + " " + std::to_string(r) + " " + std::to_string(b) + "]";
  };
  // The region box ends at top + 120, while the last line ends at top + 80 + 30 = top + 110. The
  // 10 between them lets a test tell a rect taken from the region from one computed from the
  // lines. `fields` follows the box directly, so it has to bring its own leading space.
  std::string s = "{H " + box(100, top, 500, top + 120) + fields;
  for (int i = 0; i < 3; ++i) {
    // With top = 100 the lines start at 100, 140 and 180, each 30 high with a gap of 10, and their
    // centres are 115 * 8 = 920, 1240 and 1560.
    const int32_t y = top + 40 * i;
    s += " {h " + box(100, y, 500, y + 30) + " centre=" + std::to_string((y + 15) * 8) +
         " charSize=240 centreSamples=2 sizeSamples=2 {c " + box(100, y, 130, y + 30) +
         " code=" + std::to_string(0x4E00 + i) + "} {c " + box(140, y, 170, y + 30) + " code=0x4E00}}";
  }
  return s + "}";
}

}  // namespace

// Checks the mixed page in three steps: the shape and order of the layout tree, then the fields of
// the two text blocks and one line, then what is left in the XOD.
TEST(TransmitRegions, TextRegionsStayBlocksInInputOrder) {
  XOD xod;
  SLD sld;
  pstest::NewSld(sld);
  pstest::Labels at;
  // The second text region lies 40 below the first region's last line.
  ASSERT_TRUE(pstest::ReadXod("{P " + ThreeLineRegion(100, " #r0 inputRect=[90 95 510 230]") +
                                  " {I #pic [600 100 700 200]} {T #tab [600 300 700 400]} " +
                                  ThreeLineRegion(220, " regionNumber=70003") + "}",
                              xod, &at));
  // The indexes are copied out before the pass runs, because the checks at the end need r0 after
  // its node has been deleted.
  const NodeIndex r0 = at["r0"], pic = at["pic"], tab = at["tab"];

  ASSERT_TRUE(TransmitRegions(xod, sld));
  // The two text regions must come out as two TB nodes, with the picture and the table between
  // them. The even 40 spacing across the regions must not join them.
  EXPECT_EQ(DumpSld(sld), "\n{R{TB{L}{L}{L}TB}{PIC}{TABTAB}{TB{L}{L}{L}TB}R}\n");

  const std::vector<NodeIndex> top = Children(sld.nodes, 0);
  ASSERT_EQ(top.size(), 4u);
  const SldNode first = sld.nodes.GetPayload(top[0]);
  EXPECT_EQ(first.type, kSldHTextBlock);
  EXPECT_EQ(first.block.blockMark, 1);
  EXPECT_EQ(first.block.regionNumber, 0);
  EXPECT_EQ(Box(first.block.inputRect), Box(Rect{90, 95, 510, 230}));
  // The bottom is 210, where the third line ends (180 + 30), and not the region's 220.
  EXPECT_EQ(Box(first.rect), Box(Rect{100, 100, 500, 210}));  // refreshed from the lines
  EXPECT_EQ(first.block.charSize, 240);
  // Three lines of two samples each. All have size 240, so the block's size is 240 as well.
  EXPECT_EQ(first.block.sizeSamples, 6);
  const SldNode last = sld.nodes.GetPayload(top[3]);
  // 70003 is above 65535, the largest value a 16-bit region number can hold, so the expected
  // number goes through Lo16.
  EXPECT_EQ(last.block.regionNumber, Lo16(70003));
  // The text gives this region no inputRect, and the expected one is the region's own box. Its
  // bottom is 220 + 120 = 340, whereas the last line ends at 330.
  EXPECT_EQ(Box(last.block.inputRect), Box(Rect{100, 220, 500, 340}));
  EXPECT_EQ(last.block.blockMark, 1);

  // Lines keep their order, fields and characters.
  const std::vector<NodeIndex> lines = Children(sld.nodes, top[0]);
  ASSERT_EQ(lines.size(), 3u);
  const SldNode l1 = sld.nodes.GetPayload(lines[1]);
  EXPECT_EQ(l1.type, kSldHLine);
  EXPECT_EQ(Box(l1.rect), Box(Rect{100, 140, 500, 170}));
  // The second line starts at 140, so its centre is (140 + 15) * 8 = 1240.
  EXPECT_EQ(l1.line.centre, 155 * 8);
  const std::vector<NodeIndex> chars = Children(sld.nodes, lines[1]);
  ASSERT_EQ(chars.size(), 2u);
  // The second line's first character has code 0x4E00 + 1, which shows that the characters
  // travelled with their own line.
  EXPECT_EQ(sld.nodes.PayloadRef(chars[0]).chr.code, 0x4E01);

  // Text regions left the XOD; the picture and the table stayed.
  const XodTree& x = xod.nodes;
  EXPECT_EQ(x.ChildCount(0), 2);
  EXPECT_EQ(x.FirstChild(0), pic);
  EXPECT_EQ(x.NextSibling(pic), tab);
  // The region node itself must be gone, not merely emptied of its lines.
  EXPECT_FALSE(x.IsValid(r0));
}

// Column text takes the same route as horizontal text, but both the block and its lines must get
// the vertical types. The second line lies to the left of the first and is shorter, so the block's
// rect needs both lines: left 100 comes from the second, right 200 and bottom 500 from the first.
TEST(TransmitRegions, VerticalRegionGivesVerticalBlockOfVerticalLines) {
  XOD xod;
  SLD sld;
  pstest::NewSld(sld);
  ASSERT_TRUE(pstest::ReadXod("{P {V [100 100 200 500]"
                              " {v [160 100 200 500] centre=1440 charSize=320 centreSamples=3 sizeSamples=3"
                              " {c [160 100 200 140] code=0x4E00}}"
                              " {v [100 100 140 400] centre=960 charSize=320 {c [100 100 140 140] code=0x4E00}}}}",
                              xod));

  ASSERT_TRUE(TransmitRegions(xod, sld));
  EXPECT_EQ(DumpSld(sld), "\n{R{TB{L}{L}TB}R}\n");
  const NodeIndex block = sld.nodes.FirstChild(0);
  EXPECT_EQ(sld.nodes.PayloadRef(block).type, kSldVTextBlock);
  EXPECT_EQ(Box(sld.nodes.PayloadRef(block).rect), Box(Rect{100, 100, 200, 500}));
  // The first line has 3 samples. The second states no sizeSamples and is expected to count as 1,
  // giving 4.
  EXPECT_EQ(sld.nodes.PayloadRef(block).block.sizeSamples, 4);
  for (NodeIndex l : Children(sld.nodes, block)) EXPECT_EQ(sld.nodes.PayloadRef(l).type, kSldVLine);
  EXPECT_EQ(xod.nodes.ChildCount(0), 0);
}

TEST(TransmitRegions, RegionWithoutLinesGivesEmptyBlock) {
  XOD xod;
  SLD sld;
  pstest::NewSld(sld);
  ASSERT_TRUE(pstest::ReadXod("{P {H [100 100 200 200]}}", xod));
  ASSERT_TRUE(TransmitRegions(xod, sld));
  const SldNode block = sld.nodes.GetPayload(sld.nodes.FirstChild(0));
  EXPECT_EQ(block.type, kSldHTextBlock);
  // The block's rect comes from its lines, so without lines it is empty and doesn't fall back to
  // the region's box. That box survives in inputRect, checked next.
  EXPECT_EQ(Box(block.rect), Box(Rect{0, 0, 0, 0}));
  EXPECT_EQ(Box(block.block.inputRect), Box(Rect{100, 100, 200, 200}));
}

// A table of a one-line cell and a three-line cell, through both paths.
class TableCells : public ::testing::TestWithParam<bool> {};

// The parameter picks the path: true runs TransmitRegions, which handles the whole page, and false
// runs CopyTables, which handles tables alone. The page holds nothing but one table, so both must
// build the same tree.
TEST_P(TableCells, OneLineHangsUnderCellMoreGetACellBlock) {
  const bool keep = GetParam();
  XOD xod;
  SLD sld;
  pstest::NewSld(sld);
  pstest::Labels at;
  ASSERT_TRUE(pstest::ReadXod("{P {T #t [100 100 700 400] regionNumber=7 inputRect=[95 95 705 405]"
                              " {C [100 100 300 200] cellData=0xA5"
                              " {h [110 110 290 140] centre=1000 charSize=240 centreSamples=4 sizeSamples=4"
                              " lineData3=0xBEEF {c [110 110 140 140] code=0x41}}}"
                              " {C #c1 [300 100 700 400] {h [310 110 690 140]} {h [320 150 600 180]}"
                              " {h [305 190 650 220]}}}}",
                              xod, &at));
  const NodeIndex t = at["t"], c1 = at["c1"];

  ASSERT_TRUE(keep ? TransmitRegions(xod, sld) : CopyTables(xod, sld));
  EXPECT_EQ(DumpSld(sld), "\n{R{TAB{Cell{L}CELL}{Cell{TB{L}{L}{L}TB}CELL}TAB}R}\n");

  const NodeIndex table = sld.nodes.FirstChild(0);
  const SldNode tp = sld.nodes.GetPayload(table);
  EXPECT_EQ(Box(tp.rect), Box(Rect{100, 100, 700, 400}));
  EXPECT_EQ(Box(tp.obj.inputRect), Box(Rect{95, 95, 705, 405}));
  EXPECT_EQ(tp.obj.regionNumber, 7);
  const std::vector<NodeIndex> cells = Children(sld.nodes, table);
  ASSERT_EQ(cells.size(), 2u);
  const SldNode cp = sld.nodes.GetPayload(cells[0]);
  EXPECT_EQ(cp.obj.cellData, 0xA5);
  // The cell has no inputRect in the text, so its own box is expected here, unlike the table,
  // whose inputRect is stated and differs from its box.
  EXPECT_EQ(Box(cp.obj.inputRect), Box(Rect{100, 100, 300, 200}));
  const SldNode lp = sld.nodes.GetPayload(sld.nodes.FirstChild(cells[0]));
  EXPECT_EQ(lp.type, kSldHLine);
  // The line spans 110 to 140 vertically, so its middle is 125, and 125 * 8 is the 1000 given in
  // the input.
  EXPECT_EQ(lp.line.centre, 125 * 8);
  EXPECT_EQ(lp.line.charSize, 240);
  EXPECT_EQ(lp.line.sizeSamples, 4);
  EXPECT_EQ(lp.line.lineData3, 0xBEEF);
  const SldNode ch = sld.nodes.GetPayload(sld.nodes.FirstChild(sld.nodes.FirstChild(cells[0])));
  EXPECT_EQ(ch.chr.code, 0x41);
  EXPECT_EQ(Box(ch.chr.inputRect), Box(Rect{110, 110, 140, 140}));

  const SldNode cb = sld.nodes.GetPayload(sld.nodes.FirstChild(cells[1]));
  EXPECT_EQ(cb.type, kSldHTextBlock);
  // The union of the three lines: left 305 from the third, top 110 and right 690 from the first,
  // bottom 220 from the third.
  EXPECT_EQ(Box(cb.rect), Box(Rect{305, 110, 690, 220}));
  // A cell's block gets its rect from the lines, but its size, sample count and mark are expected
  // to stay 0. A block made from a text region has blockMark 1 instead.
  EXPECT_EQ(cb.block.charSize, 0);
  EXPECT_EQ(cb.block.sizeSamples, 0);
  EXPECT_EQ(cb.block.blockMark, 0);

  // Tables stay in the XOD on both paths.
  EXPECT_EQ(xod.nodes.FirstChild(0), t);
  // Cell lines are copied, not moved: all three are still under the cell in the XOD, whereas a
  // text region loses its lines to the layout tree.
  EXPECT_EQ(xod.nodes.ChildCount(c1), 3);
}

INSTANTIATE_TEST_SUITE_P(BothPaths, TableCells, ::testing::Values(false, true));

// The text region between the two tables must leave no trace in the layout tree, since CopyTables
// passes over it. The second table has no cells and still gets a node.
TEST(CopyTables, TablesInInputOrderAndEmptyTableHasNoChildren) {
  XOD xod;
  SLD sld;
  pstest::NewSld(sld);
  ASSERT_TRUE(pstest::ReadXod(
      "{P {T [0 0 10 10] {C [0 0 10 10] {h [0 0 10 5]} {h [0 5 10 10]}}} {H [0 20 10 30]} {T [0 40 10 50]}}", xod));
  ASSERT_TRUE(CopyTables(xod, sld));
  EXPECT_EQ(DumpSld(sld), "\n{R{TAB{Cell{TB{L}{L}TB}CELL}TAB}{TABTAB}R}\n");
  EXPECT_EQ(Box(sld.nodes.PayloadRef(sld.nodes.LastChild(0)).rect), Box(Rect{0, 40, 10, 50}));
}

TEST(CopyPictures, PicturesGoFirstInReverseInputOrder) {
  XOD xod;
  SLD sld;
  pstest::NewSld(sld);
  // This block is there before the pass, so the dump can show that pictures go in front of
  // existing children.
  sld.nodes.AppendChild(MakeSldNode(kSldHTextBlock, Rect{0, 0, 5, 5}), 0);
  // Pictures A and B.
  ASSERT_TRUE(pstest::ReadXod("{P {I [10 10 20 20]} {H [0 30 5 40]} {I [30 10 40 20] regionNumber=70000}}", xod));
  ASSERT_TRUE(CopyPictures(xod, sld));
  // A is put in front of the block, then B in front of A, which gives B, A, block. TransmitRegions
  // appends instead and keeps the input order.
  EXPECT_EQ(DumpSld(sld), "\n{R{PIC}{PIC}{TBTB}R}\n");
  const std::vector<NodeIndex> top = Children(sld.nodes, 0);
  const SldNode pb = sld.nodes.GetPayload(top[0]);
  const SldNode pa = sld.nodes.GetPayload(top[1]);
  EXPECT_EQ(Box(pb.rect), Box(Rect{30, 10, 40, 20}));
  EXPECT_EQ(pb.obj.regionNumber, Lo16(70000));
  EXPECT_EQ(Box(pb.obj.inputRect), Box(Rect{30, 10, 40, 20}));
  EXPECT_EQ(pb.obj.hfPicture, 0);
  EXPECT_EQ(Box(pa.rect), Box(Rect{10, 10, 20, 20}));
  EXPECT_EQ(pa.obj.regionNumber, 0);
  EXPECT_EQ(xod.nodes.ChildCount(0), 3);  // the XOD keeps its pictures
}

TEST(TransmitRegions, PictureAppendedWithItsFields) {
  XOD xod;
  SLD sld;
  pstest::NewSld(sld);
  ASSERT_TRUE(pstest::ReadXod("{P {I [10 10 20 20] regionNumber=3} {I [30 10 40 20] regionNumber=4}}", xod));
  ASSERT_TRUE(TransmitRegions(xod, sld));
  const std::vector<NodeIndex> top = Children(sld.nodes, 0);
  ASSERT_EQ(top.size(), 2u);
  EXPECT_EQ(sld.nodes.PayloadRef(top[0]).obj.regionNumber, 3);
  EXPECT_EQ(sld.nodes.PayloadRef(top[1]).obj.regionNumber, 4);
  EXPECT_EQ(sld.nodes.PayloadRef(top[1]).obj.hfPicture, 0);
}

namespace {

// A text region, a picture, and a table of a one-line and a two-line cell.
void MixedPage(XOD& xod, SLD& sld) {
  // The page reaches the text, picture and table branches and both cell shapes (a line directly
  // under the cell, and a block of two lines), so the allocation sweeps can fail in each of them.
  pstest::NewSld(sld);
  ASSERT_TRUE(pstest::ReadXod("{P " + ThreeLineRegion(100) +
                                  " {I [600 100 700 200]} {T [600 300 700 400]"
                                  " {C [600 300 650 400] {h [600 300 650 320] {c [600 300 610 320] code=0x4E00}}}"
                                  " {C [650 300 700 400] {h [650 300 700 320] {c [650 300 660 320] code=0x4E00}}"
                                  " {h [650 330 700 350]}}}}",
                              xod));
}

}  // namespace

TEST(TransmitRegions, EveryAllocationFailureGivesFalseWithoutLeaks) {
  pstest::SweepAllocationFailures(MixedPage, [](XOD& x, SLD& s) { return TransmitRegions(x, s); }, 24);
}

TEST(CopyPicturesAndTables, EveryAllocationFailureGivesFalseWithoutLeaks) {
  pstest::SweepAllocationFailures(MixedPage, [](XOD& x, SLD& s) { return CopyPictures(x, s); }, 2);
  pstest::SweepAllocationFailures(MixedPage, [](XOD& x, SLD& s) { return CopyTables(x, s); }, 12);
}

TEST(TransmitRegions, FullLayoutTreeGivesFalse) {
  XOD xod;
  SLD sld;
  MixedPage(xod, sld);
  // With the layout tree padded to kMaxNodes no further node fits. The page has a text region, a
  // picture and a table, so each of the three passes has something to add and must report the
  // failure.
  pstest::PadSld(sld, kMaxNodes);
  EXPECT_FALSE(TransmitRegions(xod, sld));
  EXPECT_FALSE(CopyTables(xod, sld));
  EXPECT_FALSE(CopyPictures(xod, sld));
}

// Kept input regions in the tree notation: one node per region in input
// order; text regions leave the XOD, pictures and tables stay.
TEST(TransmitRegions, PageInTreeNotation) {
  XOD xod;
  SLD sld;
  ASSERT_TRUE(pstest::ReadXod(R"({P {H {h [100 100 900 130] "a"} {h [100 140 900 170] "b"}} {I [0 500 300 800]}
      {T {C [0 900 100 950] cellData=4 {h [0 900 100 950] "x"}}} {V {v [2000 100 2030 900] "g"}}})",
                              xod));
  // The passes append under node 0, so the layout tree needs its root beforehand.
  ASSERT_TRUE(pstest::ReadSld("{R}", sld));
  ASSERT_TRUE(TransmitRegions(xod, sld));
  // The input states no region numbers. The expected ones, 0 to 3, follow the input order across
  // all kinds of region.
  EXPECT_TRUE(pstest::SldMatches(sld, R"({R {TB [100 100 900 170] blockMark=1 regionNumber=0 {L "a"}{L "b"}}
      {PIC [0 500 300 800] regionNumber=1 placedMark=0} {TAB regionNumber=2 {Cell cellData=4 {L "x"}}}
      {TB v blockMark=1 regionNumber=3 inputRect=[2000 100 2030 900] {L "g"}}})"));
  EXPECT_TRUE(pstest::XodMatches(xod, R"({P {I} {T {C {h "x"}}}})"));
}

// The block's sample sum is 16 bits: 257 lines of 255 samples and one of 1
// wrap it to 0, and the block keeps the size of the last refresh whose sum
// was not 0 (here 240, from the first 257 lines), not the 16 of the last line.
TEST(TransmitRegions, SampleSumWrappingToZeroKeepsTheLastSize) {
  XOD xod;
  SLD sld;
  pstest::NewXod(xod);
  pstest::NewSld(sld);
  const NodeIndex r = pstest::AddXRegion(xod, kXHTextRegion, Rect{0, 0, 500, 40 * 259});
  for (int i = 0; i < 258; ++i) {
    const int32_t y = 40 * i;
    // From the line with i = 205 on, 8 * (y + 15) exceeds 65535 (8 * 8215 = 65720), so the cast
    // keeps the low 16 bits. This test doesn't check centres.
    pstest::AddXLine(xod, r, Rect{0, y, 500, y + 30}, static_cast<uint16_t>(8 * (y + 15)), i < 257 ? 240 : 16,
                     i < 257 ? 255 : 1);
  }
  ASSERT_TRUE(TransmitRegions(xod, sld));
  const SldNode block = sld.nodes.GetPayload(sld.nodes.FirstChild(0));
  // 257 * 255 = 65535, and the last line's single sample makes it 65536, which is 0 in 16 bits.
  EXPECT_EQ(block.block.sizeSamples, 0);
  EXPECT_EQ(block.block.charSize, 240);
}

namespace {

template <typename Tree>
std::string TreeBytes(const Tree& t) {
  // Comparing the written form catches differences in stored fields that DumpSld, which shows the
  // shape of the tree, would let through.
  std::ostringstream os;
  t.Write(os);
  return os.str();
}

// TransmitRegions for text regions as TransferLine once per line: the
// reference of the kept-regions copy.
bool TransmitTextRegionsByTransferLine(XOD& xod, SLD& sld) {
  XodTree& x = xod.nodes;
  for (NodeIndex a = x.FirstChild(0); x.IsValid(a);) {
    // The sibling is read first, because the region is deleted at the end of the pass through the
    // loop and can't be asked for it then.
    const NodeIndex next = x.NextSibling(a);
    // This reference into the XOD is used just to fill in the block, before TransferLine and
    // DeleteSubtree start changing that tree.
    const Xnode& r = x.PayloadRef(a);
    // Every type other than kXHTextRegion becomes a vertical block, so this reference holds for
    // pages of text regions alone.
    SldNode b = MakeSldNode(r.type == kXHTextRegion ? kSldHTextBlock : kSldVTextBlock, r.rect);
    b.block.blockMark = 1;
    b.block.inputRect = r.region.inputRect;
    b.block.regionNumber = Lo16(r.region.regionNumber);
    const NodeIndex block = sld.nodes.AppendChild(b, 0);
    if (block == kNoNode) return false;
    // The loop asks for the first child again each time, and so relies on TransferLine taking the
    // line out of the region. A line left in place would be picked up forever.
    for (NodeIndex l = x.FirstChild(a); x.IsValid(l); l = x.FirstChild(a)) {
      if (!TransferLine(xod, sld, l, block)) return false;
    }
    // A region without lines is refreshed all the same (an empty rect).
    if (!sld.nodes.IsValid(sld.nodes.FirstChild(block))) RefreshBlock(sld, block);
    x.DeleteSubtree(a);
    a = next;
  }
  return true;
}

}  // namespace

// Text regions leave both trees as moving their lines one TransferLine at
// a time does, byte for byte: lines with and without characters and
// rectangles, sample sums that wrap to 0, regions without lines, an XOD
// giving its pages back or not.
TEST(TransmitRegions, TextRegionsAsOneTransferLineAtATime) {
  uint32_t seed = 9;
  // A small generator with a fixed sequence per seed. The unsigned product wraps by definition,
  // and the result comes from the upper 16 bits, so it lies in 0 to k - 1 for k up to 65536.
  auto rnd = [&](uint32_t k) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % k;
  };
  for (const uint32_t shape : {1u, 2u, 3u, 4u, 5u}) {
    for (const bool releasing : {false, true}) {
      XOD xa, xb;
      SLD sa, sb;
      for (XOD* xod : {&xa, &xb}) {
        // Restarting the sequence for each XOD gives both the same draws and so the same page.
        // Without it the two passes would run on different input.
        seed = shape;
        pstest::NewXod(*xod);
        for (int region = 0; region < 5; ++region) {
          const NodeIndex r = pstest::AddXRegion(*xod, rnd(2) == 0 ? kXHTextRegion : kXVTextRegion,
                                                 Rect{int32_t(rnd(50)), 0, 900, int32_t(rnd(900))});
          // This differs from the box passed to AddXRegion, whose right edge is 900. It must not
          // survive in a block either: the rect is refreshed from the lines, or becomes empty when
          // there are none.
          xod->nodes.PayloadRef(r).rect = Rect{10, 20, 30, int32_t(40 + rnd(10))};
          const int lines = static_cast<int>(rnd(12));
          for (int i = 0; i < lines; ++i) {
            const int32_t y = static_cast<int32_t>(rnd(2000));
            const Rect box = rnd(5) == 0 ? Rect{0, 0, 0, 0} : Rect{int32_t(rnd(100)), y, int32_t(200 + rnd(700)), y + 30};
            // About a quarter of the lines get a size from 65533 to 65535, at the top of the
            // 16-bit range, and the others stay below 400.
            const uint16_t size = static_cast<uint16_t>(rnd(4) == 0 ? 65535 - rnd(3) : rnd(400));
            // A third or more of the lines have no samples, so some lines add nothing to their
            // block's size.
            pstest::AddXLine(*xod, r, box, static_cast<uint16_t>(rnd(65536)), size, static_cast<uint8_t>(rnd(3) == 0 ? 0 : rnd(256)),
                             static_cast<int>(rnd(90)));
          }
        }
      }
      pstest::NewSld(sa);
      pstest::NewSld(sb);
      // The setting must be the same on both sides and made before the passes, since it concerns
      // the pages that emptying the regions frees.
      if (releasing) {
        xa.nodes.ReleaseEmptiedPages();
        xb.nodes.ReleaseEmptiedPages();
      }
      ASSERT_TRUE(TransmitRegions(xa, sa));
      ASSERT_TRUE(TransmitTextRegionsByTransferLine(xb, sb));
      const std::string what = "shape " + std::to_string(shape) + (releasing ? " releasing" : "");
      EXPECT_EQ(TreeBytes(sa.nodes), TreeBytes(sb.nodes)) << what;
      // The XODs are compared too, so the faster copy must also leave the source tree just as the
      // line-by-line moves and deletions do.
      EXPECT_EQ(TreeBytes(xa.nodes), TreeBytes(xb.nodes)) << what;
    }
  }
}
