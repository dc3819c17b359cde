// The empty-line and empty-text-region removal passes on hand-built trees.
#include <gtest/gtest.h>

#include "stage1/removal.h"
#include "support/sld_fixtures.h"
#include "support/alloc_fail.h"
#include "support/xod_fixtures.h"

using namespace pstest;
using ps::NodeIndex;

namespace {

const PsRect kBox{10, 10, 40, 40};

// t refers to the tree inside this same object's xod, so xod must stay declared before it. Node 0
// is the page, and regions hang under it in the order they are added.
struct Page {
  ps::XOD xod;
  ps::XodTree& t = xod.nodes;
  Page() { pstest::NewXod(xod); }
  NodeIndex Region(uint16_t type, int32_t number) { return t.AppendChild(XRegion(type, kBox, number), 0); }
  // Joins the region numbers in sibling order with no separator, so a result such as "012" is only
  // unambiguous while each number has one digit.
  std::string Numbers() {
    std::string s;
    for (NodeIndex r = t.FirstChild(0); t.IsValid(r); r = t.NextSibling(r)) {
      s += std::to_string(t.PayloadRef(r).region.regionNumber);
    }
    return s;
  }
};

// Each call builds a fresh pass object, so nothing carries over from one run to the next.
bool RemoveLines(ps::XodTree& t) {
  ps::EmptyLineRemover pass;
  return pass.Run(t);
}
bool RemoveRegions(ps::XodTree& t) {
  ps::EmptyTextRegionRemover pass;
  return pass.Run(t);
}

}  // namespace

TEST(EmptyLineRemover, RemovesLinesWithoutCharactersEverywhereButInPictures) {
  Page p;
  const NodeIndex h = p.Region(ps::kXHTextRegion, 0);
  AddXLineOfChars(p.t, h, ps::kXHLine, {kBox});
  AddXLineOfChars(p.t, h, ps::kXHLine, {});                    // removed
  AddXLineOfChars(p.t, h, ps::kXHLine, {PsRect{}}, {0x20});    // a lone space keeps its line
  const NodeIndex v = p.Region(ps::kXVTextRegion, 1);
  AddXLineOfChars(p.t, v, ps::kXVLine, {});                    // removed, the region is left empty
  const NodeIndex table = p.Region(ps::kXTableRegion, 2);
  const NodeIndex cell = p.t.AppendChild(XCell(kBox), table);
  AddXLineOfChars(p.t, cell, ps::kXHLine, {});                 // lines in cells are examined too
  AddXLineOfChars(p.t, cell, ps::kXHLine, {kBox});
  // A picture region is not entered, whatever it holds.
  const NodeIndex pic = p.Region(ps::kXPictureRegion, 3);
  p.t.AppendChild(ps::MakeXnode(ps::kXHLine), pic);
  ASSERT_TRUE(RemoveLines(p.t));
  EXPECT_EQ(XodShape(p.t), "P{H{h{c} h{c}} V T{C{h{c}}} I{h}}");
}

TEST(EmptyTextRegionRemover, RemovesEmptyTextRegionsAndRenumbersAllRegions) {
  // Regions 0..4; 1 and 3 are empty text regions; picture and table
  // regions take part in the renumbering.
  Page p;
  AddXLineOfChars(p.t, p.Region(ps::kXHTextRegion, 0), ps::kXHLine, {kBox});
  p.Region(ps::kXHTextRegion, 1);
  p.Region(ps::kXPictureRegion, 2);
  p.Region(ps::kXVTextRegion, 3);
  p.Region(ps::kXTableRegion, 4);  // holds no cell: stays
  ASSERT_TRUE(RemoveRegions(p.t));
  EXPECT_EQ(XodShape(p.t), "P{H{h{c}} I T}");
  // The survivors were numbered 0, 2 and 4; closing the gaps makes the picture 1 and the table 2.
  EXPECT_EQ(p.Numbers(), "012");
}

TEST(EmptyTextRegionRemover, KeepsTablesWithEmptyCellsAndTextRegionsWithBlankLines) {
  Page p;
  const NodeIndex table = p.Region(ps::kXTableRegion, 0);
  p.t.AppendChild(XCell(kBox), table);
  AddXLineOfChars(p.t, p.Region(ps::kXHTextRegion, 1), ps::kXHLine, {PsRect{}}, {0x20});
  // This region never had a line, so it is the one node the two passes remove here. It comes last,
  // so the other regions keep 0 and 1.
  p.Region(ps::kXHTextRegion, 2);
  ASSERT_TRUE(RemoveLines(p.t));
  ASSERT_TRUE(RemoveRegions(p.t));
  EXPECT_EQ(XodShape(p.t), "P{T{C} H{h{c}}}");
  EXPECT_EQ(p.Numbers(), "01");
}

TEST(Removal, PageAloneIsLeftAsItIs) {
  Page p;
  EXPECT_TRUE(RemoveLines(p.t));
  EXPECT_TRUE(RemoveRegions(p.t));
  EXPECT_EQ(XodShape(p.t), "P");
}

TEST(Removal, ListThatCannotGrowFailsWithoutRemovingAnything) {
  Page p;
  // One empty line and one empty region give each pass something to remove; H is not empty itself,
  // since it still holds that line.
  AddXLineOfChars(p.t, p.Region(ps::kXHTextRegion, 0), ps::kXHLine, {});
  p.Region(ps::kXVTextRegion, 1);
  // Counted once the tree is built, so that a block left behind by either failed pass shows up as
  // a difference.
  const int64_t live = LiveBlocks();
  {
    AllocFailScope fail(1);
    EXPECT_FALSE(RemoveLines(p.t));
  }
  {
    AllocFailScope fail(1);
    EXPECT_FALSE(RemoveRegions(p.t));
  }
  EXPECT_EQ(LiveBlocks(), live);
  EXPECT_EQ(XodShape(p.t), "P{H{h} V}");
  EXPECT_EQ(p.Numbers(), "01");
}
