// Input regions, pictures and tables carried into the layout tree.
#include "stage2/transmit.h"

#include <gtest/gtest.h>

#include <sstream>

#include "support/pass_alloc_sweep.h"
#include "support/xod_page_builder.h"
#include "support/tree_text.h"
#include "trees/arith.h"

using namespace ps;
using pstest::Box;
using pstest::XodPageBuilder;

namespace {

std::vector<NodeIndex> Children(const SldTree& t, NodeIndex n) {
  std::vector<NodeIndex> out;
  for (NodeIndex c = t.FirstChild(n); t.IsValid(c); c = t.NextSibling(c)) out.push_back(c);
  return out;
}

// A horizontal text region of three lines 40 apart (the spacing the block
// builder would merge across regions), each line with two characters.
NodeIndex ThreeLineRegion(XodPageBuilder& b, int32_t top) {
  const NodeIndex r = b.Region(kXHTextRegion, Rect{100, top, 500, top + 120});
  for (int i = 0; i < 3; ++i) {
    const int32_t y = top + 40 * i;
    const NodeIndex l = b.Line(r, Rect{100, y, 500, y + 30}, static_cast<uint16_t>((y + 15) * 8), 240, 2);
    b.Char(l, Rect{100, y, 130, y + 30}, static_cast<uint16_t>(0x4E00 + i));
    b.Char(l, Rect{140, y, 170, y + 30});
  }
  return r;
}

}  // namespace

TEST(TransmitRegions, TextRegionsStayBlocksInInputOrder) {
  XodPageBuilder b;
  SLD sld;
  pstest::NewSld(sld);
  const NodeIndex r0 = ThreeLineRegion(b, 100);
  b.xod.nodes.PayloadRef(r0).region.inputRect = Rect{90, 95, 510, 230};
  const NodeIndex pic = b.Region(kXPictureRegion, Rect{600, 100, 700, 200});
  const NodeIndex tab = b.Region(kXTableRegion, Rect{600, 300, 700, 400});
  ThreeLineRegion(b, 220);  // gap 40 from the first region's last line
  b.xod.nodes.PayloadRef(b.xod.nodes.LastChild(0)).region.regionNumber = 70003;

  ASSERT_TRUE(TransmitRegions(b.xod, sld));
  EXPECT_EQ(DumpSld(sld), "\n{R{TB{L}{L}{L}TB}{PIC}{TABTAB}{TB{L}{L}{L}TB}R}\n");

  const std::vector<NodeIndex> top = Children(sld.nodes, 0);
  ASSERT_EQ(top.size(), 4u);
  const SldNode first = sld.nodes.GetPayload(top[0]);
  EXPECT_EQ(first.type, kSldHTextBlock);
  EXPECT_EQ(first.block.blockMark, 1);
  EXPECT_EQ(first.block.regionNumber, 0);
  EXPECT_EQ(Box(first.block.inputRect), Box(Rect{90, 95, 510, 230}));
  EXPECT_EQ(Box(first.rect), Box(Rect{100, 100, 500, 210}));  // refreshed from the lines
  EXPECT_EQ(first.block.charSize, 240);
  EXPECT_EQ(first.block.sizeSamples, 6);
  const SldNode last = sld.nodes.GetPayload(top[3]);
  EXPECT_EQ(last.block.regionNumber, Lo16(70003));
  EXPECT_EQ(Box(last.block.inputRect), Box(Rect{100, 220, 500, 340}));
  EXPECT_EQ(last.block.blockMark, 1);

  // Lines keep their order, fields and characters.
  const std::vector<NodeIndex> lines = Children(sld.nodes, top[0]);
  ASSERT_EQ(lines.size(), 3u);
  const SldNode l1 = sld.nodes.GetPayload(lines[1]);
  EXPECT_EQ(l1.type, kSldHLine);
  EXPECT_EQ(Box(l1.rect), Box(Rect{100, 140, 500, 170}));
  EXPECT_EQ(l1.line.centre, 155 * 8);
  const std::vector<NodeIndex> chars = Children(sld.nodes, lines[1]);
  ASSERT_EQ(chars.size(), 2u);
  EXPECT_EQ(sld.nodes.PayloadRef(chars[0]).chr.code, 0x4E01);

  // Text regions left the XOD; the picture and the table stayed.
  const XodTree& x = b.xod.nodes;
  EXPECT_EQ(x.ChildCount(0), 2);
  EXPECT_EQ(x.FirstChild(0), pic);
  EXPECT_EQ(x.NextSibling(pic), tab);
  EXPECT_FALSE(x.IsValid(r0));
}

TEST(TransmitRegions, VerticalRegionGivesVerticalBlockOfVerticalLines) {
  XodPageBuilder b;
  SLD sld;
  pstest::NewSld(sld);
  const NodeIndex r = b.Region(kXVTextRegion, Rect{100, 100, 200, 500});
  const NodeIndex l0 = b.Line(r, Rect{160, 100, 200, 500}, 180 * 8, 320, 3);
  b.Char(l0, Rect{160, 100, 200, 140});
  const NodeIndex l1 = b.Line(r, Rect{100, 100, 140, 400}, 120 * 8, 320, 1);
  b.Char(l1, Rect{100, 100, 140, 140});

  ASSERT_TRUE(TransmitRegions(b.xod, sld));
  EXPECT_EQ(DumpSld(sld), "\n{R{TB{L}{L}TB}R}\n");
  const NodeIndex block = sld.nodes.FirstChild(0);
  EXPECT_EQ(sld.nodes.PayloadRef(block).type, kSldVTextBlock);
  EXPECT_EQ(Box(sld.nodes.PayloadRef(block).rect), Box(Rect{100, 100, 200, 500}));
  EXPECT_EQ(sld.nodes.PayloadRef(block).block.sizeSamples, 4);
  for (NodeIndex l : Children(sld.nodes, block)) EXPECT_EQ(sld.nodes.PayloadRef(l).type, kSldVLine);
  EXPECT_EQ(b.xod.nodes.ChildCount(0), 0);
}

TEST(TransmitRegions, RegionWithoutLinesGivesEmptyBlock) {
  XodPageBuilder b;
  SLD sld;
  pstest::NewSld(sld);
  b.Region(kXHTextRegion, Rect{100, 100, 200, 200});
  ASSERT_TRUE(TransmitRegions(b.xod, sld));
  const SldNode block = sld.nodes.GetPayload(sld.nodes.FirstChild(0));
  EXPECT_EQ(block.type, kSldHTextBlock);
  EXPECT_EQ(Box(block.rect), Box(Rect{0, 0, 0, 0}));
  EXPECT_EQ(Box(block.block.inputRect), Box(Rect{100, 100, 200, 200}));
}

// A table of a one-line cell and a three-line cell, through both paths.
class TableCells : public ::testing::TestWithParam<bool> {};

TEST_P(TableCells, OneLineHangsUnderCellMoreGetACellBlock) {
  const bool keep = GetParam();
  XodPageBuilder b;
  SLD sld;
  pstest::NewSld(sld);
  const NodeIndex t = b.Region(kXTableRegion, Rect{100, 100, 700, 400}, 7);
  b.xod.nodes.PayloadRef(t).region.inputRect = Rect{95, 95, 705, 405};
  const NodeIndex c0 = b.Cell(t, Rect{100, 100, 300, 200}, 0xA5);
  const NodeIndex l = b.Line(c0, Rect{110, 110, 290, 140}, 125 * 8, 240, 4);
  b.xod.nodes.PayloadRef(l).line.lineData3 = 0xBEEF;
  b.Char(l, Rect{110, 110, 140, 140}, 0x41);
  const NodeIndex c1 = b.Cell(t, Rect{300, 100, 700, 400});
  b.Line(c1, Rect{310, 110, 690, 140});
  b.Line(c1, Rect{320, 150, 600, 180});
  b.Line(c1, Rect{305, 190, 650, 220});

  ASSERT_TRUE(keep ? TransmitRegions(b.xod, sld) : CopyTables(b.xod, sld));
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
  EXPECT_EQ(Box(cp.obj.inputRect), Box(Rect{100, 100, 300, 200}));
  const SldNode lp = sld.nodes.GetPayload(sld.nodes.FirstChild(cells[0]));
  EXPECT_EQ(lp.type, kSldHLine);
  EXPECT_EQ(lp.line.centre, 125 * 8);
  EXPECT_EQ(lp.line.charSize, 240);
  EXPECT_EQ(lp.line.sizeSamples, 4);
  EXPECT_EQ(lp.line.lineData3, 0xBEEF);
  const SldNode ch = sld.nodes.GetPayload(sld.nodes.FirstChild(sld.nodes.FirstChild(cells[0])));
  EXPECT_EQ(ch.chr.code, 0x41);
  EXPECT_EQ(Box(ch.chr.inputRect), Box(Rect{110, 110, 140, 140}));

  const SldNode cb = sld.nodes.GetPayload(sld.nodes.FirstChild(cells[1]));
  EXPECT_EQ(cb.type, kSldHTextBlock);
  EXPECT_EQ(Box(cb.rect), Box(Rect{305, 110, 690, 220}));
  EXPECT_EQ(cb.block.charSize, 0);
  EXPECT_EQ(cb.block.sizeSamples, 0);
  EXPECT_EQ(cb.block.blockMark, 0);

  // Tables stay in the XOD on both paths.
  EXPECT_EQ(b.xod.nodes.FirstChild(0), t);
  EXPECT_EQ(b.xod.nodes.ChildCount(c1), 3);
}

INSTANTIATE_TEST_SUITE_P(BothPaths, TableCells, ::testing::Values(false, true));

TEST(CopyTables, TablesInInputOrderAndEmptyTableHasNoChildren) {
  XodPageBuilder b;
  SLD sld;
  pstest::NewSld(sld);
  const NodeIndex t0 = b.Region(kXTableRegion, Rect{0, 0, 10, 10});
  b.Region(kXHTextRegion, Rect{0, 20, 10, 30});
  b.Region(kXTableRegion, Rect{0, 40, 10, 50});
  const NodeIndex c = b.Cell(t0, Rect{0, 0, 10, 10});
  b.Line(c, Rect{0, 0, 10, 5});
  b.Line(c, Rect{0, 5, 10, 10});
  ASSERT_TRUE(CopyTables(b.xod, sld));
  EXPECT_EQ(DumpSld(sld), "\n{R{TAB{Cell{TB{L}{L}TB}CELL}TAB}{TABTAB}R}\n");
  EXPECT_EQ(Box(sld.nodes.PayloadRef(sld.nodes.LastChild(0)).rect), Box(Rect{0, 40, 10, 50}));
}

TEST(CopyPictures, PicturesGoFirstInReverseInputOrder) {
  XodPageBuilder b;
  SLD sld;
  pstest::NewSld(sld);
  sld.nodes.AppendChild(MakeSldNode(kSldHTextBlock, Rect{0, 0, 5, 5}), 0);
  b.Region(kXPictureRegion, Rect{10, 10, 20, 20});             // A
  b.Region(kXHTextRegion, Rect{0, 30, 5, 40});
  b.Region(kXPictureRegion, Rect{30, 10, 40, 20}, 70000);      // B
  ASSERT_TRUE(CopyPictures(b.xod, sld));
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
  EXPECT_EQ(b.xod.nodes.ChildCount(0), 3);  // the XOD keeps its pictures
}

TEST(TransmitRegions, PictureAppendedWithItsFields) {
  XodPageBuilder b;
  SLD sld;
  pstest::NewSld(sld);
  b.Region(kXPictureRegion, Rect{10, 10, 20, 20}, 3);
  b.Region(kXPictureRegion, Rect{30, 10, 40, 20}, 4);
  ASSERT_TRUE(TransmitRegions(b.xod, sld));
  const std::vector<NodeIndex> top = Children(sld.nodes, 0);
  ASSERT_EQ(top.size(), 2u);
  EXPECT_EQ(sld.nodes.PayloadRef(top[0]).obj.regionNumber, 3);
  EXPECT_EQ(sld.nodes.PayloadRef(top[1]).obj.regionNumber, 4);
  EXPECT_EQ(sld.nodes.PayloadRef(top[1]).obj.hfPicture, 0);
}

namespace {

void MixedPage(XOD& xod, SLD& sld) {
  pstest::NewSld(sld);
  XodPageBuilder b;
  ThreeLineRegion(b, 100);
  b.Region(kXPictureRegion, Rect{600, 100, 700, 200});
  const NodeIndex t = b.Region(kXTableRegion, Rect{600, 300, 700, 400});
  const NodeIndex c0 = b.Cell(t, Rect{600, 300, 650, 400});
  b.Char(b.Line(c0, Rect{600, 300, 650, 320}), Rect{600, 300, 610, 320});
  const NodeIndex c1 = b.Cell(t, Rect{650, 300, 700, 400});
  b.Char(b.Line(c1, Rect{650, 300, 700, 320}), Rect{650, 300, 660, 320});
  b.Line(c1, Rect{650, 330, 700, 350});
  // Move the built page into the caller's XOD.
  std::stringstream s;
  b.xod.Write(s);
  xod.Read(s);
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
  ASSERT_TRUE(pstest::ReadSld("{R}", sld));
  ASSERT_TRUE(TransmitRegions(xod, sld));
  EXPECT_TRUE(pstest::SldMatches(sld, R"({R {TB [100 100 900 170] blockMark=1 regionNumber=0 {L "a"}{L "b"}}
      {PIC [0 500 300 800] regionNumber=1 placedMark=0} {TAB regionNumber=2 {Cell cellData=4 {L "x"}}}
      {TB v blockMark=1 regionNumber=3 inputRect=[2000 100 2030 900] {L "g"}}})"));
  EXPECT_TRUE(pstest::XodMatches(xod, R"({P {I} {T {C {h "x"}}}})"));
}

// The block's sample sum is 16 bits: 257 lines of 255 samples and one of 1
// wrap it to 0, and the block keeps the size of the last refresh whose sum
// was not 0 (here 240, from the first 257 lines), not the 16 of the last line.
TEST(TransmitRegions, SampleSumWrappingToZeroKeepsTheLastSize) {
  XodPageBuilder b;
  SLD sld;
  pstest::NewSld(sld);
  const NodeIndex r = b.Region(kXHTextRegion, Rect{0, 0, 500, 40 * 259});
  for (int i = 0; i < 258; ++i) {
    const int32_t y = 40 * i;
    const NodeIndex l = b.Line(r, Rect{0, y, 500, y + 30}, static_cast<uint16_t>(8 * (y + 15)),
                               i < 257 ? 240 : 16, i < 257 ? 255 : 1);
    b.Char(l, Rect{0, y, 30, y + 30});
  }
  ASSERT_TRUE(TransmitRegions(b.xod, sld));
  const SldNode block = sld.nodes.GetPayload(sld.nodes.FirstChild(0));
  EXPECT_EQ(block.block.sizeSamples, 0);
  EXPECT_EQ(block.block.charSize, 240);
}
