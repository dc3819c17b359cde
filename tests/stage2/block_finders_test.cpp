// First-block finders.
#include "stage2/block_finders.h"

#include <gtest/gtest.h>

#include "support/sld_fixtures.h"
#include "support/xod_fixtures.h"

using namespace ps;
using namespace pstest;

namespace {

NodeIndex Block(SLD& sld, uint16_t type, Rect r, uint16_t mark, NodeIndex parent = 0) {
  SldNode b = MakeSldNode(type, r);
  b.block.blockMark = mark;
  return sld.nodes.AppendChild(b, parent);
}

}  // namespace

TEST(FindFirstBlock, TopmostOrRightmostWithTheMark) {
  SLD sld;
  NewSld(sld);
  EXPECT_EQ(HTBfinder::FindFirstBlock(sld, 0), kNoNode);
  EXPECT_EQ(VTBfinder::FindFirstBlock(sld, 0), kNoNode);
  // Higher blocks inside a column, a header and a footer, and of another
  // mark, are passed over.
  const NodeIndex col = sld.nodes.AppendChild(MakeSldNode(kSldHColumn), 0);
  Block(sld, kSldHTextBlock, Rect{0, 0, 100, 10}, 0, col);
  const NodeIndex hdr = sld.nodes.AppendChild(MakeSldNode(kSldHeader), 0);
  Block(sld, kSldHTextBlock, Rect{0, 1, 100, 10}, 0, hdr);
  const NodeIndex ftr = sld.nodes.AppendChild(MakeSldNode(kSldFooter), 0);
  Block(sld, kSldVTextBlock, Rect{900, 0, 1000, 10}, 0, ftr);
  Block(sld, kSldHTextBlock, Rect{0, 2, 100, 10}, 1);
  Block(sld, kSldVTextBlock, Rect{800, 0, 890, 10}, 1);
  const NodeIndex h1 = Block(sld, kSldHTextBlock, Rect{0, 50, 100, 60}, 0);
  Block(sld, kSldHTextBlock, Rect{200, 50, 300, 60}, 0);  // equal top, later
  const NodeIndex v1 = Block(sld, kSldVTextBlock, Rect{500, 0, 600, 10}, 0);
  Block(sld, kSldVTextBlock, Rect{550, 20, 600, 30}, 0);  // equal right, later
  Block(sld, kSldVTextBlock, Rect{-50, 20, -10, 30}, 0);
  EXPECT_EQ(HTBfinder::FindFirstBlock(sld, 0), h1);
  EXPECT_EQ(VTBfinder::FindFirstBlock(sld, 0), v1);
  EXPECT_NE(HTBfinder::FindFirstBlock(sld, 1), kNoNode);
  EXPECT_EQ(HTBfinder::FindFirstBlock(sld, 2), kNoNode);
}

// A vertical block must have its right edge above 0 to be found.
TEST(FindFirstBlock, VerticalBlockAtOrLeftOfZeroIsNotFound) {
  SLD sld;
  NewSld(sld);
  Block(sld, kSldVTextBlock, Rect{-50, 0, 0, 10}, 0);
  EXPECT_EQ(VTBfinder::FindFirstBlock(sld, 0), kNoNode);
}
